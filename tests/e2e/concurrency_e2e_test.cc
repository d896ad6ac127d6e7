// Everything at once: several clients search, dig, read feeds, view pages
// through the proxy, edit books, change settings and switch the locale of one
// running program for a few seconds. Every request is answered, nothing
// written is lost, and the program ends cleanly. Built with ThreadSanitizer
// (scripts/test-tsan.sh), the program halts with a report on the first race,
// which this test then shows.
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/dig_site_fixture.h"
#include "tests/fixtures/service_fixture.h"
#include "tests/fixtures/site_fixture.h"
#include "tests/fixtures/text_count.h"
#include "text/url.h"

namespace dodura::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kClosing[] =
    "<html><body onload=\"window.close()\"></body></html>";

using fixtures::countOf;

class ConcurrencyE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(services_.running());
    ASSERT_TRUE(site_.ok());
    fixtures::serveDigSite(site_);
    site_.answer("/page.html",
                 {200,
                  {{"Content-Type", "text/html; charset=UTF-8"}},
                  "<html><head><title>Proxied</title><script>x()</script>"
                  "</head><body onload=\"y()\"><p>news of the day, news "
                  "again</p><a href=\"/a.html\">A</a></body></html>"});
    site_.answer(
        "/feed.rss",
        {200,
         {{"Content-Type", "application/rss+xml"}},
         "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
         "<title>Feed</title><link>" +
             site_.url("/") + "</link><item><title>Feed item</title><link>" +
             site_.url("/a.html") + "</link></item></channel></rss>"});
    site_.answer("/sjis.html",
                 {200,
                  {{"Content-Type", "text/html; charset=Shift_JIS"}},
                  "<html><body>\x83\x6a\x83\x85\x81\x5b\x83\x58 news"
                  "</body></html>"});
    ProgramOptions options;
    options.settings = {{"perpage", "6"},       {"yahoo", "appid"},
                        {"technorati", "tkey"}, {"language", "en"},
                        {"locale", "us"},       {"highlight", "on"},
                        {"popup", "off"},       {"primary", "yahoo"}};
    options.environment = services_.environment();
    ASSERT_TRUE(program_.start(options)) << program_.error();
  }

  void TearDown() override {
    if (program_.running()) program_.stop();
  }

  // The whole answer; the program may be slow under a sanitizer.
  std::string get(const std::string& target) {
    return exchange(program_.port(),
                    "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n",
                    60000);
  }

  ServiceFixture services_;
  fixtures::SiteFixture site_;
  Program program_;
};

TEST_F(ConcurrencyE2eTest, MixedRequestsFromManyClients) {
  // Book 1 exists before the edits start, so that pages can be added to it.
  ASSERT_EQ(bodyOf(get("/BookServlet?mode=new&folder=0&title=Shared&pageurl=" +
                       site_.url("/0"))),
            kClosing);

  std::atomic<int> next_view{0};
  std::atomic<int> next_page{1};
  std::atomic<int> next_book{0};
  constexpr int kNewBooks = 60;
  std::mutex guard;
  std::vector<std::string> added;     // guarded by `guard`
  std::vector<std::string> failures;  // guarded by `guard`

  // Each kind of request: a target made fresh each time, and a piece of
  // text its answer must hold.
  struct Request {
    std::string target;
    std::string expected;
  };
  struct Kind {
    const char* name;
    std::function<Request()> make;
  };
  const std::string refresh = "http-equiv=\"refresh\"";
  const std::vector<Kind> kinds = {
      {"yahoo search",
       [] {
         return Request{
             "/SearchServlet?engine=yahoo&key=zz&page=1&search=web"
             "&lang=en",
             "Alpha &amp; Omega"};
       }},
      {"technorati search",
       [] {
         return Request{
             "/SearchServlet?engine=technorati&key=zz&page=1"
             "&search=key",
             "Post One"};
       }},
      {"dig",
       [this] {
         return Request{"/SearchServlet?engine=digger&page=1&mode=root&key=" +
                            escapeLinkCopy(site_.url("/")),
                        "Page A"};
       }},
      // Each view names its page with a query of its own: the proxy view
      // answers the fifth request in a row for one address with nothing.
      {"proxy view",
       [&] {
         return Request{"/ProxyServlet?engine=technorati&key=news&url=" +
                            escapeLinkCopy(site_.url(
                                "/page.html?v=" + std::to_string(next_view++))),
                        "of the day"};
       }},
      {"proxy view, Shift_JIS",
       [&] {
         return Request{"/ProxyServlet?engine=yahoo&key=news&url=" +
                            escapeLinkCopy(site_.url(
                                "/sjis.html?v=" + std::to_string(next_view++))),
                        "</body>"};
       }},
      {"feed search",
       [this] {
         return Request{"/SearchServlet?engine=rss&page=1&lang=en&key=" +
                            escapeLinkCopy(site_.url("/feed.rss")),
                        "Feed item"};
       }},
      {"book entry page",
       [this] {
         return Request{"/BookServlet?mode=entry&url=" +
                            escapeLinkCopy(site_.url("/page.html")),
                        "Proxied"};
       }},
      {"page added",
       [&] {
         const std::string link = site_.url("/p" + std::to_string(next_page++));
         {
           std::lock_guard<std::mutex> lock(guard);
           added.push_back(link);
         }
         return Request{
             "/BookServlet?mode=add&book=dodura001.rdf&pagetitle=P"
             "&pageurl=" +
                 link,
             kClosing};
       }},
      {"new book",
       [&] {
         // The bookmark file holds a limited number of books.
         const int n = next_book++;
         if (n >= kNewBooks) {
           return Request{"/FileServlet?name=script", "generateDocEntry("};
         }
         return Request{"/BookServlet?mode=new&folder=0&title=N" +
                            std::to_string(n) + "&pageurl=" + site_.url("/n"),
                        kClosing};
       }},
      {"book list",
       [] {
         return Request{"/FileServlet?name=script", "generateDocEntry("};
       }},
      {"setup: results per page",
       [&] {
         return Request{"/SetupServlet?mode=items&items=" +
                            std::to_string(next_page % 2 == 0 ? 6 : 8),
                        refresh};
       }},
      {"setup: links",
       [&] {
         return Request{std::string("/SetupServlet?mode=link&link=") +
                            (next_page % 2 == 0 ? "on" : "off"),
                        refresh};
       }},
      {"setup: book renamed",
       [&] {
         return Request{"/SetupServlet?mode=book&no=1&seq0=1&title0=S" +
                            std::to_string(next_page.load()) +
                            "&description0=d",
                        refresh};
       }},
      {"locale",
       [&] {
         return Request{std::string("/FileServlet?name=locale&locale=") +
                            (next_page % 2 == 0 ? "jp" : "us"),
                        refresh};
       }},
  };

  constexpr int kClients = 6;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      // Every client goes through every kind at least once, starting at a
      // different one, so that each kind meets every other.
      for (size_t i = client; i < client + kinds.size() ||
                              std::chrono::steady_clock::now() < until;
           ++i) {
        const Kind& kind = kinds[i % kinds.size()];
        const Request request = kind.make();
        const std::string response = get(request.target);
        if (response.rfind("HTTP/1.1 200 OK\r\n", 0) != 0 ||
            bodyOf(response).find(request.expected) == std::string::npos) {
          std::lock_guard<std::mutex> lock(guard);
          failures.push_back(std::string(kind.name) + " " + request.target +
                             " -> " + response.substr(0, 300));
          if (program_.hasEnded()) return;
        } else {
          ++answered;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();

  EXPECT_FALSE(program_.hasEnded()) << program_.standardError();
  EXPECT_THAT(failures, ::testing::IsEmpty());
  EXPECT_GE(answered.load(), static_cast<int>(kClients * kinds.size()));

  // Every page added and every book made is in the files.
  const std::string book = program_.programFile("xml/dodura001.rdf");
  for (const std::string& link : added) {
    EXPECT_THAT(book, HasSubstr("<link>" + link + "</link>"));
  }
  EXPECT_EQ(countOf(program_.programFile("xml/dodura.xml"), "<book>"),
            1 + std::min(next_book.load(), kNewBooks));

  const int status = program_.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Any sanitizer's report (ThreadSanitizer's above all).
  EXPECT_THAT(program_.standardError(), Not(HasSubstr("Sanitizer")));
}

}  // namespace
}  // namespace dodura::e2e
