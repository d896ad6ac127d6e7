#include "fetch/own_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fetch/http_exchange.h"
#include "gtest/gtest.h"
#include "tests/fixtures/site_fixture.h"

namespace dodura {
namespace {

using fixtures::SiteAnswer;
using fixtures::SiteFixture;

TEST(OwnServerUrlTest, Table) {
  struct Case {
    const char* url;
    uint16_t port;
    bool own;
  };
  const Case kCases[] = {
      // Names of this machine, in any case, with a final dot, under it.
      {"http://localhost:8080/FileServlet?name=locale&locale=jp", 8080, true},
      {"HTTP://LocalHost:8080/", 8080, true},
      {"http://localhost.:8080/", 8080, true},
      {"http://books.localhost:8080/", 8080, true},
      {"http://%6cocalhost:8080/", 8080, true},
      {"http://user:secret@localhost:8080/", 8080, true},
      {"https://localhost:8080/", 8080, true},
      {"http://localhost:8080", 8080, true},
      {"http://localhost:8080?name=stop", 8080, true},
      {"http://localhost:08080/", 8080, true},
      {"http://localhost:8080/a b", 8080, true},
      // The whole loopback net and the unspecified address, in every form.
      {"http://127.0.0.1:8080/", 8080, true},
      {"http://127.0.0.2:8080/", 8080, true},
      {"http://127.255.255.254:8080/", 8080, true},
      {"http://127.1:8080/", 8080, true},
      {"http://2130706433:8080/", 8080, true},
      {"http://0x7f.0.0.1:8080/", 8080, true},
      {"http://0177.0.0.1:8080/", 8080, true},
      {"http://0.0.0.0:8080/", 8080, true},
      {"http://0:8080/", 8080, true},
      {"http://[::1]:8080/", 8080, true},
      {"http://[0:0:0:0:0:0:0:1]:8080/", 8080, true},
      {"http://[::1%25lo]:8080/", 8080, true},
      {"http://[::]:8080/", 8080, true},
      {"http://[::ffff:127.0.0.1]:8080/", 8080, true},
      {"http://[::ffff:7f00:2]:8080/", 8080, true},
      // The port unwritten is the scheme's.
      {"http://localhost/", 80, true},
      {"http://localhost:80/", 80, true},
      {"https://127.0.0.1/", 443, true},
      {"https://localhost/", 80, false},
      {"http://127.0.0.1/", 443, false},
      {"http://localhost/", 8080, false},
      // Other servers of this machine, and other machines.
      {"http://localhost:8081/", 8080, false},
      {"http://127.0.0.1:18080/", 8080, false},
      {"http://128.0.0.1:8080/", 8080, false},
      {"http://126.255.255.255:8080/", 8080, false},
      {"http://10.0.0.1:8080/", 8080, false},
      {"http://[::2]:8080/", 8080, false},
      {"http://[::ffff:10.0.0.1]:8080/", 8080, false},
      {"http://localhostx:8080/", 8080, false},
      {"http://localhost.example:8080/", 8080, false},
      {"http://localhost:8080@example.com/", 8080, false},
      {"http://localhost\\@example.com:8080/", 8080, false},
      {"http://example.com:8080/http://localhost:8080/", 8080, false},
      {"http://example.com:8080/?u=http://127.0.0.1:8080/", 8080, false},
      // Not fetched over the web, or not a URL libcurl reads.
      {"ftp://localhost:8080/", 8080, false},
      {"http://localhost:65536/", 8080, false},
      {"", 8080, false},
      // No port known: nothing is the own server.
      {"http://localhost:8080/", 0, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(isOwnServerUrl(c.url, c.port), c.own)
        << c.url << " port " << c.port;
  }
}

sockaddr_in ipv4(const char* text, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, text, &address.sin_addr);
  return address;
}

sockaddr_in6 ipv6(const char* text, uint16_t port) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  inet_pton(AF_INET6, text, &address.sin6_addr);
  return address;
}

TEST(OwnServerAddressTest, Table) {
  const struct {
    const char* text;
    uint16_t port;
    bool own;
  } kIpv4[] = {
      {"127.0.0.1", 8080, true}, {"127.9.8.7", 8080, true},
      {"0.0.0.0", 8080, true},   {"127.0.0.1", 8081, false},
      {"10.0.0.1", 8080, false}, {"128.0.0.1", 8080, false},
  };
  for (const auto& c : kIpv4) {
    sockaddr_in address = ipv4(c.text, c.port);
    EXPECT_EQ(isOwnServerAddress(reinterpret_cast<sockaddr*>(&address),
                                 sizeof address, 8080),
              c.own)
        << c.text << ":" << c.port;
  }
  const struct {
    const char* text;
    uint16_t port;
    bool own;
  } kIpv6[] = {
      {"::1", 8080, true},
      {"::", 8080, true},
      {"::ffff:127.0.0.1", 8080, true},
      {"::ffff:0.0.0.0", 8080, true},
      {"::1", 8081, false},
      {"::ffff:10.0.0.1", 8080, false},
      {"2001:db8::1", 8080, false},
  };
  for (const auto& c : kIpv6) {
    sockaddr_in6 address = ipv6(c.text, c.port);
    EXPECT_EQ(isOwnServerAddress(reinterpret_cast<sockaddr*>(&address),
                                 sizeof address, 8080),
              c.own)
        << c.text << ":" << c.port;
  }
  // Cut short, another family, no port known.
  sockaddr_in loopback = ipv4("127.0.0.1", 8080);
  EXPECT_FALSE(isOwnServerAddress(reinterpret_cast<sockaddr*>(&loopback),
                                  sizeof loopback - 1, 8080));
  EXPECT_FALSE(isOwnServerAddress(reinterpret_cast<sockaddr*>(&loopback),
                                  sizeof loopback, 0));
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  EXPECT_FALSE(isOwnServerAddress(reinterpret_cast<sockaddr*>(&local),
                                  sizeof local, 8080));
}

// A fixture site stands in for the program's own server.
class OwnServerExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(own_.ok());
    own_.answer("/page", {200, {{"Content-Type", "text/html"}}, "mine"});
    setOwnServerPort(own_.port());
  }
  void TearDown() override { setOwnServerPort(0); }

  SiteFixture own_;
};

TEST_F(OwnServerExchangeTest, TheRuleFollowsTheListeningPort) {
  const std::string url = own_.url("/page");
  EXPECT_EQ(ownServerPort(), own_.port());
  EXPECT_TRUE(isOwnServerUrl(url));
  setOwnServerPort(0);
  EXPECT_FALSE(isOwnServerUrl(url));
}

// This machine's own host name when it resolves to a loopback address (as
// /etc/hosts makes it on many systems); empty otherwise.
std::string loopbackHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return "";
  bool loopback = false;
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
    loopback = loopback || (ntohl(address->sin_addr.s_addr) >> 24) == 127;
  }
  freeaddrinfo(found);
  return loopback ? name : "";
}

// The exchange sees the address a name resolved to, so a name that the URL
// rule cannot know (the machine's own host name) never reaches the own
// server either.
TEST_F(OwnServerExchangeTest, NoConnectionReachesTheOwnServer) {
  const std::string port = std::to_string(own_.port());
  std::vector<std::string> urls = {own_.url("/page"),
                                   "http://localhost:" + port + "/page"};
  if (std::string host = loopbackHostName(); !host.empty()) {
    urls.push_back("http://" + host + ":" + port + "/page");
  }
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    HttpExchange exchange("agent");
    std::string body;
    HttpExchange::Result result =
        exchange.get(url, nullptr, [&](std::string_view piece) {
          body.append(piece);
          return true;
        });
    EXPECT_EQ(result.code, CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_FALSE(result.headers_complete);
    EXPECT_EQ(body, "");
  }
  EXPECT_TRUE(own_.requests().empty());

  // Another port of this machine is another server.
  SiteFixture other;
  ASSERT_TRUE(other.ok());
  other.answer("/page", {200, {}, "theirs"});
  HttpExchange exchange("agent");
  std::string body;
  HttpExchange::Result result =
      exchange.get("http://localhost:" + std::to_string(other.port()) + "/page",
                   nullptr, [&](std::string_view piece) {
                     body.append(piece);
                     return true;
                   });
  EXPECT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(body, "theirs");
}

}  // namespace
}  // namespace dodura
