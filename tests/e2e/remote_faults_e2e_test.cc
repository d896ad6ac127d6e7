// Remote faults end to end: every place the program reads a remote answer
// from (the proxy view, each search service, the feed reader) meets a server
// that misbehaves on purpose, one case per fault. Every request must end in
// a page (an error page, or the page cut where the program stopped reading)
// rather than hang or crash, and the program's peak resident memory must stay
// under a bound that follows from its read limits.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "server/http_types.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/fault_fixture.h"

namespace dodura::e2e {
namespace {

using fixtures::Fault;
using fixtures::FaultFixture;
using ::testing::HasSubstr;
using ::testing::Not;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr uint64_t kMiB = uint64_t{1} << 20;
// The program's own footprint and the small pages of a case's requests.
constexpr uint64_t kBaseMemory = 96 * kMiB;
// Largest body the proxy view reads for an engine without a preview limit.
constexpr uint64_t kProxyBodyCap = 256 * kMiB;
// Every other fetch stops there (the fetcher's default and the feed limit;
// the Google SOAP client's own answer limit is the same).
constexpr uint64_t kFetchCap = 16 * kMiB;
// How many times the body it read one request may hold at its peak, in
// halves: the body and its lowered copy, each with an eighth of room, or the
// body and the reply made of it.
constexpr uint64_t kPeakHalves = 5;

// Longest any request of a case may take: the slowest fetch limit (60 s
// without a byte), with room for a loaded machine.
constexpr auto kAnswerDeadline = std::chrono::seconds(150);

// The first bytes of a body kept for checks; the rest is only counted.
constexpr size_t kKeptBody = 1 << 16;

// A URL as a form sends it in a field.
std::string formEncoded(const std::string& url) {
  std::string out;
  for (unsigned char c : url) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The heading of the error page for `code`, as it stands in any page that
// shows it ("408 Request Timeout -").
std::string errorHeading(const std::string& code, const std::string& marker) {
  return code + " " + std::string(reasonPhrase(code)) + marker;
}

struct Reply {
  std::string head;  // status line and header lines
  std::string body;  // its first kKeptBody bytes
  uint64_t body_bytes = 0;
  // The whole response arrived (as many body bytes as its Content-Length).
  bool complete = false;
  double seconds = 0;
};

// GET `target` on a fresh connection; reads until the server closes, the
// response is complete, or `deadline` passes. Big bodies are counted, not
// kept.
Reply fetchReply(uint16_t port, const std::string& target,
                 std::chrono::seconds deadline) {
  const auto start = std::chrono::steady_clock::now();
  Reply reply;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: localhost\r\n"
                              "Connection: close\r\n\r\n";
  if (fd < 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
          0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
    if (fd >= 0) ::close(fd);
    return reply;
  }
  std::string pending;
  bool in_body = false;
  uint64_t length = 0;
  bool has_length = false;
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        start + deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd poll_fd{fd, POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    std::string_view data(buffer, static_cast<size_t>(got));
    if (!in_body) {
      pending.append(data);
      size_t end = pending.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      reply.head = pending.substr(0, end);
      std::string lowered = reply.head;
      for (char& c : lowered) c = static_cast<char>(std::tolower(c));
      size_t at = lowered.find("\r\ncontent-length: ");
      if (at != std::string::npos) {
        has_length = true;
        length = std::strtoull(lowered.c_str() + at + 18, nullptr, 10);
      }
      data = std::string_view(pending).substr(end + 4);
      in_body = true;
    }
    reply.body_bytes += data.size();
    if (reply.body.size() < kKeptBody) {
      reply.body.append(data.substr(0, kKeptBody - reply.body.size()));
    }
    if (has_length && reply.body_bytes >= length) break;
  }
  reply.complete = in_body && has_length && reply.body_bytes == length;
  ::close(fd);
  reply.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  return reply;
}

// The process started from `binary` (each instance runs its own copy).
pid_t pidOf(const std::string& binary) {
  pid_t found = -1;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    char target[4096];
    std::string link = std::string("/proc/") + entry->d_name + "/exe";
    ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
    if (size <= 0) continue;
    if (std::string(target, static_cast<size_t>(size)) == binary) {
      found = static_cast<pid_t>(pid);
      break;
    }
  }
  ::closedir(proc);
  return found;
}

// A "VmHWM:"-style line of /proc/<pid>/status in bytes; 0 when unreadable.
uint64_t statusBytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    }
  }
  return 0;
}

// One request of a case: which program asks and what.
struct Visit {
  std::string name;
  int program;  // 0: interface in English, 1: in Japanese
  std::string target;
};

class RemoteFaultsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(faults_.ok()); }

  void TearDown() override {
    for (Program& program : programs_) {
      if (!program.running()) continue;
      EXPECT_FALSE(program.hasEnded()) << program.standardError();
      EXPECT_THAT(program.standardError(), Not(HasSubstr("Sanitizer")));
    }
  }

  // Starts both programs with every service host at `fault`: one reading
  // the English services (Yahoo, the Google SOAP API), one the Japanese
  // ones (Yahoo Japan, Google's result page).
  void startFor(Fault fault) {
    const std::string host = faults_.url(fault);
    for (int i = 0; i < 2; ++i) {
      ProgramOptions options;
      options.settings = {{"perpage", "10"},
                          {"yahoo", "appid"},
                          {"technorati", "tkey"},
                          {"google", "gkey"},
                          {"language", i == 0 ? "en" : "ja"},
                          {"highlight", "on"},
                          {"zigzag", "off"},
                          {"popup", "off"}};
      for (const char* variable :
           {"DODURA_YAHOO_URL", "DODURA_YAHOO_JP_URL", "DODURA_TECHNORATI_URL",
            "DODURA_ICEROCKET_URL", "DODURA_GOOGLE_URL",
            "DODURA_GOOGLE_SOAP_URL"}) {
        options.environment.emplace_back(variable, host);
      }
      ASSERT_TRUE(programs_[i].start(options)) << programs_[i].error();
      pids_[i] = pidOf(programs_[i].binary());
      ASSERT_GT(pids_[i], 0);
    }
  }

  // Every place that reads a remote answer, aimed at `fault`.
  std::vector<Visit> visits(Fault fault) const {
    const std::string page = faults_.url(fault, "/page.html");
    const std::string feed = formEncoded(faults_.url(fault, "/feed.xml"));
    const std::string search = "&key=word&page=1&web=all&search=web";
    return {
        {"proxy (preview)", 0,
         "/ProxyServlet?engine=yahoo&key=word&url=" + page},
        {"proxy (whole page)", 0,
         "/ProxyServlet?engine=book&key=word&url=" + page},
        {"yahoo", 0, "/SearchServlet?engine=yahoo" + search},
        {"technorati", 0, "/SearchServlet?engine=technorati" + search},
        {"icerocket", 0, "/SearchServlet?engine=icerocket" + search},
        {"google soap", 0, "/SearchServlet?engine=google" + search},
        {"rss", 0, "/SearchServlet?engine=rss&page=1&key=" + feed},
        {"yahoo japan", 1, "/SearchServlet?engine=yahoo" + search},
        {"google page", 1, "/SearchServlet?engine=google" + search},
    };
  }

  // Runs every visit at once and waits for all of them.
  std::map<std::string, Reply> visitAll(Fault fault) {
    startFor(fault);
    std::vector<std::pair<std::string, std::future<Reply>>> pending;
    for (const Visit& visit : visits(fault)) {
      uint16_t port = programs_[visit.program].port();
      pending.emplace_back(
          visit.name, std::async(std::launch::async, [port, visit] {
            return fetchReply(port, visit.target, kAnswerDeadline);
          }));
    }
    std::map<std::string, Reply> replies;
    for (auto& [name, future] : pending) {
      Reply reply = future.get();
      if (std::getenv("DODURA_E2E_VERBOSE") != nullptr) {
        std::string shown = reply.body.substr(0, 160);
        for (char& c : shown) {
          if (c == '\n' || c == '\r' || c == '\0') c = ' ';
        }
        std::cout << faultName(fault) << " | " << name << " | "
                  << reply.head.substr(0, reply.head.find('\r')) << " | "
                  << reply.body_bytes << " bytes | " << reply.seconds << " s | "
                  << shown << "\n";
      }
      replies.emplace(name, std::move(reply));
    }
    return replies;
  }

  // Every reply is a whole page, and neither program's peak resident memory
  // passed what its requests may hold at once when the remote body is
  // `page_bytes` long: the proxy view reads up to kProxyBodyCap, every other
  // fetch up to kFetchCap, all at the same time. A sanitizer keeps freed
  // memory (up to 256 MiB) and its own shadow, so the bound doubles there.
  void expectAnsweredWithin(const std::map<std::string, Reply>& replies,
                            uint64_t page_bytes) {
    for (const auto& [name, reply] : replies) {
      EXPECT_TRUE(reply.complete) << name << " did not answer in time";
      EXPECT_THAT(reply.head, ::testing::StartsWith("HTTP/1.1 200 ")) << name;
      // A zero byte of the remote body never reaches the browser.
      EXPECT_EQ(std::string::npos, reply.body.find('\0')) << name;
    }
    const uint64_t proxy_read = std::min(page_bytes, kProxyBodyCap);
    const uint64_t fetch_read = std::min(page_bytes, kFetchCap);
    const uint64_t reads[2] = {proxy_read + 5 * fetch_read, 2 * fetch_read};
    for (int i = 0; i < 2; ++i) {
      uint64_t bound = kBaseMemory + reads[i] * kPeakHalves / 2;
      if (kSanitized) bound *= 2;
      uint64_t peak = statusBytes(pids_[i], "VmHWM");
      if (std::getenv("DODURA_E2E_VERBOSE") != nullptr) {
        std::cout << "program " << i << " VmHWM " << peak / kMiB << " MiB\n";
      }
      EXPECT_GT(peak, 0u);
      EXPECT_LT(peak, bound)
          << "program " << i << " peaked at " << peak / kMiB << " MiB";
    }
  }

  FaultFixture faults_;
  Program programs_[2];
  pid_t pids_[2] = {-1, -1};
};

// The error page each place shows when its fetch failed with `code`: the
// proxy's with its marker " -", a search service's with its name under the
// heading, the feed reader's and Google's result page reader's as the
// fetcher made it. The Google SOAP client has its own page.
void expectErrorPages(const std::map<std::string, Reply>& replies,
                      const std::string& code) {
  for (const auto& [name, reply] : replies) {
    SCOPED_TRACE(name);
    if (name.starts_with("proxy")) {
      EXPECT_THAT(reply.body, HasSubstr("<h2>" + errorHeading(code, " -")));
    } else if (name == "google soap") {
      EXPECT_THAT(reply.body, HasSubstr("<h2>500 Internal Server Error<br>["));
    } else if (name == "rss" || name == "google page") {
      EXPECT_THAT(reply.body,
                  HasSubstr("<h2>" + errorHeading(code, " =") + "</h2>"));
    } else {
      std::string engine = name.substr(0, name.find(' '));
      EXPECT_THAT(reply.body, HasSubstr("<h2>" + errorHeading(code, " =") +
                                        "<br>" + engine + " not available"));
    }
  }
}

// A place that read the body shows a page of its own: the proxy the page
// itself, the others their result page.
void expectShownPages(const std::map<std::string, Reply>& replies) {
  for (const auto& [name, reply] : replies) {
    SCOPED_TRACE(name);
    if (name.starts_with("proxy") || name == "google soap") continue;
    EXPECT_THAT(reply.body, Not(HasSubstr("<h2>")));
    EXPECT_THAT(reply.body, HasSubstr("</html>"));
  }
}

// No answer at all: every fetch gives up at its stall limit (20 s for the
// proxy, 60 s for the others) with the time-out page.
TEST_F(RemoteFaultsE2eTest, SilentServer) {
  auto replies = visitAll(Fault::kSilent);
  expectAnsweredWithin(replies, 0);
  expectErrorPages(replies, "408");
}

TEST_F(RemoteFaultsE2eTest, ResetInTheHeaders) {
  auto replies = visitAll(Fault::kResetInHeaders);
  expectAnsweredWithin(replies, 0);
  expectErrorPages(replies, "500");
}

// The part of the body that arrived is not shown as if it were the page.
TEST_F(RemoteFaultsE2eTest, ResetInTheBody) {
  auto replies = visitAll(Fault::kResetInBody);
  expectAnsweredWithin(replies, 64 << 10);
  expectErrorPages(replies, "500");
}

TEST_F(RemoteFaultsE2eTest, GarbageHeaders) {
  auto replies = visitAll(Fault::kGarbageHeaders);
  expectAnsweredWithin(replies, 0);
  expectErrorPages(replies, "500");
}

TEST_F(RemoteFaultsE2eTest, HugeHeaderBlock) {
  auto replies = visitAll(Fault::kHugeHeaders);
  expectAnsweredWithin(replies, 0);
  expectErrorPages(replies, "500");
}

// Each fetch stops at its size limit and shows what it read.
TEST_F(RemoteFaultsE2eTest, BodyThatNeverEnds) {
  auto replies = visitAll(Fault::kEndlessBody);
  expectAnsweredWithin(replies, UINT64_MAX);
  expectShownPages(replies);
  const Reply& preview = replies["proxy (preview)"];
  EXPECT_GT(preview.body_bytes, 100000u);
  EXPECT_LT(preview.body_bytes, 100000u + (16u << 10));
  const Reply& whole = replies["proxy (whole page)"];
  EXPECT_GT(whole.body_bytes, kProxyBodyCap);
  EXPECT_LT(whole.body_bytes, kProxyBodyCap + kMiB);
}

// Each redirect costs one request, and the chain is given up after ten.
TEST_F(RemoteFaultsE2eTest, RedirectLoop) {
  auto replies = visitAll(Fault::kRedirectLoop);
  expectAnsweredWithin(replies, 0);
  expectErrorPages(replies, "500");
  EXPECT_LE(faults_.requestCount(Fault::kRedirectLoop),
            static_cast<int>(replies.size()) * 11);
}

// The proxy view, which has no other size limit for the engine "book", stops
// at its cap; the rest of the gigabyte is never read.
TEST_F(RemoteFaultsE2eTest, GigabyteBody) {
  auto replies = visitAll(Fault::kHugeBody);
  expectAnsweredWithin(replies, uint64_t{1} << 30);
  expectShownPages(replies);
  const Reply& whole = replies["proxy (whole page)"];
  EXPECT_GT(whole.body_bytes, kProxyBodyCap);
  EXPECT_LT(whole.body_bytes, kProxyBodyCap + kMiB);
  EXPECT_THAT(whole.body, HasSubstr("abcdefghijklmnopqrstuvwxyz"));
  EXPECT_LT(faults_.bodyBytesSent(Fault::kHugeBody), uint64_t{1} << 29);
}

// The body broke off short of its announced length: a failure, not a page.
TEST_F(RemoteFaultsE2eTest, LyingContentLength) {
  auto replies = visitAll(Fault::kLyingLength);
  expectAnsweredWithin(replies, 1000000);
  expectErrorPages(replies, "500");
}

// An image sent as text/html is read as a page up to its first zero byte.
TEST_F(RemoteFaultsE2eTest, TypeThatContradictsTheBody) {
  auto replies = visitAll(Fault::kWrongType);
  expectAnsweredWithin(replies, 8 << 10);
  expectShownPages(replies);
  EXPECT_THAT(replies["proxy (whole page)"].body, HasSubstr("PNG"));
}

// The page goes out with the charset it named; the feed reader reads the
// feed anyway.
TEST_F(RemoteFaultsE2eTest, CharsetThatDoesNotExist) {
  auto replies = visitAll(Fault::kUnknownCharset);
  expectAnsweredWithin(replies, 1 << 10);
  expectShownPages(replies);
  EXPECT_THAT(replies["proxy (whole page)"].head,
              HasSubstr("charset=x-no-such-charset"));
  EXPECT_THAT(replies["rss"].body, HasSubstr("http://127.0.0.1/item"));
}

// Scanners that look for the end of the tag meet the end of the page.
TEST_F(RemoteFaultsE2eTest, PageThatIsOneUnclosedTag) {
  auto replies = visitAll(Fault::kUnclosedTag);
  expectAnsweredWithin(replies, 50'000'000);
  expectShownPages(replies);
  EXPECT_GT(replies["proxy (whole page)"].body_bytes, 50'000'000u);
}

}  // namespace
}  // namespace dodura::e2e
