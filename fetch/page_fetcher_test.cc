#include "fetch/page_fetcher.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/logs.h"
#include "fetch/own_server.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "server/http_types.h"
#include "tests/fixtures/site_fixture.h"

namespace dodura {
namespace {

using fixtures::closedPort;
using fixtures::patternText;
using fixtures::RawAnswer;
using fixtures::SiteAnswer;
using fixtures::SiteFixture;
using ::testing::HasSubstr;
using ::testing::Not;

const TimeLimits kQuickLimits{std::chrono::milliseconds(2000),
                              std::chrono::seconds(1)};

std::string rawPage(std::string_view head, std::string_view body) {
  return std::string(head) + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

struct Fetch {
  bool ok = false;
  std::string body;
  std::string final_url;
  std::string error_page;
  std::string content_type;
  std::string charset;
};

Fetch fetch(const std::string& url, int32_t size_limit = -1) {
  PageFetcher fetcher;
  fetcher.setTimeouts(false);
  fetcher.setSizeLimit(size_limit);
  fetcher.setTimeLimitsForTest(kQuickLimits);
  Fetch result;
  result.ok = fetcher.fetchPage(url, "dodura-test", result.body, "test");
  result.final_url = fetcher.finalUrl();
  result.error_page = fetcher.errorPage();
  result.content_type = fetcher.contentType();
  result.charset = fetcher.charset();
  return result;
}

class PageFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(site_.ok()); }
  SiteFixture site_;
};

TEST(RawHeaderReaders, StatusCode) {
  const struct {
    const char* raw;
    const char* code;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n", "200"},
      {"HTTP/1.0 404 Not Found\r\n\r\n", "404"},
      {"HTTP/1.1 200\r\n\r\n", "200"},  // no reason phrase
      {"HTTP/1.1 301 \r\n\r\n", "301"},
      {"HTTP/2 200\r\n\r\n", ""},  // not HTTP/1
      {"HTTP/1.1\r\n\r\n", ""},    // no blank
      {"HTTP/1.1 200 OK", ""},     // no line end
      {"", ""},
      {"X: HTTP/1.1 302 y\r\n", "302"},  // first "HTTP/1" wherever
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(c.code, rawStatusCode(c.raw));
  }
}

TEST(RawHeaderReaders, HeaderValue) {
  const std::string raw =
      "HTTP/1.1 302 Found\r\nContent-Type:text/html\r\n"
      "X-Location: /decoy\r\nLOCATION: /Path?A=B\r\nEmpty: \r\n\r\n";
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"content-type: ", ""},  // written without the blank
      // Plain text search: the first occurrence wins, even inside another
      // header's name.
      {"location: ", "/decoy"},
      {"empty: ", ""},
      {"missing: ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, rawHeaderValue(raw, c.name));
  }
  EXPECT_EQ("/Path?A=B", rawHeaderValue("HTTP/1.1 302 x\r\nLOCATION: /Path?A=B"
                                        "\r\n\r\n",
                                        "location: "));
}

TEST(RawHeaderReaders, ContentTypeSplit) {
  const struct {
    const char* value;
    const char* type;
    const char* charset;
  } cases[] = {
      {"text/html", "text/html", ""},
      {"text/xml; charset=UTF-8", "text/xml", "UTF-8"},
      {"text/html;charset=Shift_JIS", "text/html", "Shift_JIS"},
      {"text/html; Charset=EUC-JP", "text/html", ";Charset=EUC-JP"},
      {"Text/HTML ; charset = x", "Text/HTML ", "x"},
      {"text/plain;", "text/plain", ";"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string type = "old";
    std::string charset = "old";
    splitContentType(c.value, type, charset);
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(c.charset, charset);
  }
}

TEST_F(PageFetcherTest, ContentTypeAndCharsetOfA200Answer) {
  site_.answer("/html", {200, {{"Content-Type", "text/html"}}, "<p>a</p>"});
  site_.answer("/xml",
               {200, {{"Content-Type", "text/xml; charset=UTF-8"}}, "<a/>"});
  site_.answer("/upper",
               {200, {{"Content-Type", "text/html; Charset=Shift_JIS"}}, "x"});
  site_.answerRaw("/noblank", {rawPage("HTTP/1.1 200 OK\r\n"
                                       "Content-Type:text/html\r\n",
                                       "x")});
  site_.answerRaw("/none", {rawPage("HTTP/1.1 200 OK\r\n", "x")});
  site_.answerRaw("/noreason", {rawPage("HTTP/1.1 200\r\n"
                                        "content-type: text/plain\r\n",
                                        "x")});
  site_.answerRaw("/interim",
                  {"HTTP/1.1 100 Continue\r\n\r\n" +
                   rawPage("HTTP/1.1 200 OK\r\nContent-Type: a/b\r\n", "x")});
  const struct {
    std::string url;
    std::string type;
    std::string charset;
  } cases[] = {
      {site_.url("/html"), "text/html", ""},
      {site_.url("/xml"), "text/xml", "UTF-8"},
      {site_.url("/upper"), "text/html", ";Charset=Shift_JIS"},
      {site_.rawUrl("/noblank"), "", ""},
      {site_.rawUrl("/none"), "", ""},
      {site_.rawUrl("/noreason"), "text/plain", ""},
      {site_.rawUrl("/interim"), "a/b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Fetch got = fetch(c.url);
    ASSERT_TRUE(got.ok) << got.error_page;
    EXPECT_EQ(c.type, got.content_type);
    EXPECT_EQ(c.charset, got.charset);
    EXPECT_EQ(c.url, got.final_url);
    EXPECT_EQ("", got.error_page);
  }
}

TEST_F(PageFetcherTest, RedirectsAreFollowedUpToTen) {
  site_.answer("/target", {200, {{"Content-Type", "text/html"}}, "landed"});
  site_.redirect("/moved", 301, "/target");
  site_.redirect("/found", 302, "/target?x=1");
  site_.redirect("/dir/relative", 307, "../target");
  site_.redirect("/notfound-but-moved", 404, "/target");
  site_.redirect("/elsewhere", 302, site_.rawUrl("/raw"));
  site_.answerRaw("/raw", {rawPage("HTTP/1.1 200 OK\r\n", "landed")});
  site_.redirectChain("/ten", 10, "/target");
  site_.redirectChain("/eleven", 11, "/target");
  site_.answer("/final-404", {404, {}, "gone"});
  site_.redirect("/to-404", 302, "/final-404");
  site_.redirect("/to-file", 302, "file:///etc/passwd");

  const struct {
    std::string url;
    bool ok;
    std::string final_url;
    std::string error_page;  // when !ok
  } cases[] = {
      {site_.url("/moved"), true, site_.url("/target"), ""},
      {site_.url("/found"), true, site_.url("/target?x=1"), ""},
      {site_.url("/dir/relative"), true, site_.url("/target"), ""},
      {site_.url("/notfound-but-moved"), true, site_.url("/target"), ""},
      {site_.url("/elsewhere"), true, site_.rawUrl("/raw"), ""},
      {site_.url("/ten1"), true, site_.url("/target"), ""},
      {site_.url("/eleven1"), false, site_.url("/target"),
       makeErrorPage("500", " =")},
      {site_.url("/to-404"), false, site_.url("/final-404"),
       makeErrorPage("404", "")},
      // A remote page must not lead the fetcher to local files.
      {site_.url("/to-file"), false, "file:///etc/passwd",
       makeErrorPage("404", " =")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Fetch got = fetch(c.url);
    EXPECT_EQ(c.ok, got.ok);
    EXPECT_EQ(c.final_url, got.final_url);
    if (c.ok) {
      EXPECT_EQ("landed", got.body);
      EXPECT_EQ("", got.error_page);
    } else {
      EXPECT_EQ(c.error_page, got.error_page);
      EXPECT_EQ("", got.body);  // no body of a non-200 answer is kept
    }
  }
  // The eleventh redirect answer is the last request made.
  site_.clearRequests();
  fetch(site_.url("/eleven1"));
  EXPECT_EQ(11u, site_.requests().size());
  EXPECT_EQ(1u, site_.requestsFor("/eleven11").size());
}

TEST_F(PageFetcherTest, FailuresGiveTheirErrorPages) {
  site_.answer("/missing", {404, {{"Content-Type", "text/html"}}, "nope"});
  site_.answer("/busy", {503, {}, ""});
  site_.answer("/long-headers",
               {200, {{"X-Padding", std::string(9000, 'p')}}, "x"});
  site_.answerRaw("/http2", {rawPage("HTTP/2 200\r\n", "x")});
  site_.answerRaw("/not-http", {"hello there\r\n"});
  site_.answerRaw("/silent", {"", true});
  site_.answerRaw("/injected", {rawPage("HTTP/1.1 404<b>x</b> Oops\r\n", "")});
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort());
  const struct {
    std::string url;
    std::string error_page;
  } cases[] = {
      {site_.url("/missing"), makeErrorPage("404", "")},  // "404 Not Found"
      {site_.url("/busy"), makeErrorPage("503", "")},
      {site_.url("/long-headers"), makeErrorPage("500", " =")},
      {site_.rawUrl("/http2"), makeErrorPage("204", " =")},
      {site_.rawUrl("/not-http"), makeErrorPage("204", " =")},
      {site_.rawUrl("/silent"), makeErrorPage("408", " =")},
      {site_.rawUrl("/injected"), makeErrorPage("404&lt;b&gt;x&lt;/b&gt;", "")},
      {"http://nonexistent.invalid/", makeErrorPage("404", " =")},
      {"http://exa mple.com\t/", makeErrorPage("404", " =")},
      {"ftp://127.0.0.1/", makeErrorPage("404", " =")},
      {"file:///etc/passwd", makeErrorPage("404", " =")},
      {"127.0.0.1/no-scheme", makeErrorPage("404", " =")},
      {closed + "/refused", makeErrorPage("500", " =")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Fetch got = fetch(c.url);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(c.error_page, got.error_page);
    EXPECT_EQ("", got.body);
    EXPECT_EQ(c.url, got.final_url);
  }
  EXPECT_THAT(makeErrorPage("404", ""), HasSubstr("<h2>404 Not Found</h2>"));
}

// A second fixture site plays the program's own server, which the fetcher
// never asks, not even when a redirect points there.
TEST_F(PageFetcherTest, NeverFetchesTheOwnServer) {
  SiteFixture own;
  ASSERT_TRUE(own.ok());
  setOwnServerPort(own.port());
  const std::string own_url = own.url("/BookServlet?mode=new&folder=0");
  site_.redirect("/moved", 302, own_url);
  for (const std::string& url : {own_url, site_.url("/moved")}) {
    SCOPED_TRACE(url);
    Fetch got = fetch(url);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error_page, makeErrorPage("404", " ="));
    EXPECT_EQ(got.final_url, own_url);
  }
  setOwnServerPort(0);
  EXPECT_TRUE(own.requests().empty());
}

TEST_F(PageFetcherTest, ABodyThatBreaksOffKeepsWhatArrived) {
  site_.answerRaw("/short", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"
                             "first part"});
  site_.answerRaw("/stalls", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"
                              "first part",
                              true});
  for (const char* path : {"/short", "/stalls"}) {
    SCOPED_TRACE(path);
    Fetch got = fetch(site_.rawUrl(path));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(makeErrorPage("500", " ="), got.error_page);
    EXPECT_EQ("first part", got.body);
  }
}

TEST_F(PageFetcherTest, SizeLimitStopsReadingAndSucceeds) {
  const std::string big = patternText(200 * 1024);
  site_.answer("/big", {200, {{"Content-Type", "text/html"}}, big});
  Fetch whole = fetch(site_.url("/big"));
  ASSERT_TRUE(whole.ok);
  EXPECT_EQ(big, whole.body);

  Fetch limited = fetch(site_.url("/big"), 50000);
  ASSERT_TRUE(limited.ok) << limited.error_page;
  EXPECT_GT(limited.body.size(), 50000u);
  EXPECT_LE(limited.body.size(), 50000u + 8191u);
  EXPECT_EQ(big.substr(0, limited.body.size()), limited.body);
  EXPECT_EQ("text/html", limited.content_type);

  // Below 1: the default limit, far above this page.
  for (int32_t default_limit : {0, -1}) {
    EXPECT_EQ(big.size(), fetch(site_.url("/big"), default_limit).body.size());
  }
}

TEST_F(PageFetcherTest, NoFetchReadsPastTheDefaultLimit) {
  const size_t limit = static_cast<size_t>(kDefaultFetchSizeLimit);
  site_.answer("/huge", {200, {}, patternText(limit + 100000)});
  Fetch got = fetch(site_.url("/huge"));
  ASSERT_TRUE(got.ok) << got.error_page;
  EXPECT_GT(got.body.size(), limit);
  EXPECT_LE(got.body.size(), limit + 8191u);
}

// A body that trickles never stalls; only the limit in all ends it.
TEST_F(PageFetcherTest, ABodyThatTricklesEndsAtTheLimitInAll) {
  site_.answerRaw("/trickle",
                  {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<p>",
                   true, std::chrono::milliseconds(100)});
  PageFetcher fetcher;
  fetcher.setTimeLimitsForTest(TimeLimits{std::chrono::milliseconds(2000),
                                          std::chrono::seconds(1),
                                          std::chrono::seconds(2)});
  std::string body;
  EXPECT_FALSE(
      fetcher.fetchPage(site_.rawUrl("/trickle"), "dodura-test", body, "test"));
  EXPECT_EQ(makeErrorPage("500", " ="), fetcher.errorPage());
  EXPECT_THAT(body, ::testing::StartsWith("<p>x"));
}

TEST_F(PageFetcherTest, APieceWithAZeroByteKeepsOnlyWhatPrecedesIt) {
  site_.answer("/nul", {200, {}, std::string("abc\0def", 7)});
  Fetch got = fetch(site_.url("/nul"));
  ASSERT_TRUE(got.ok);
  EXPECT_EQ("abc", got.body);
}

TEST_F(PageFetcherTest, TheRequestAsTheServerSeesIt) {
  site_.answer("/q", {200, {}, "x"});
  PageFetcher fetcher;
  std::string body;
  ASSERT_TRUE(fetcher.fetchPage(site_.url("/q?a=1&b=%20c&d=%E3%81%82"),
                                "Agent/1.0", body, "test"));
  // Blanks and high bytes go out escaped; escapes stay as written.
  site_.answer("/p%20q", {200, {}, "no"});
  ASSERT_TRUE(fetcher.fetchPage(site_.url("/p q?k=\xE3\x81\x82"),
                                "\r\nX-Injected: 1", body, "test"));
  const std::vector<fixtures::SiteRequest> requests = site_.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("GET", requests[0].method);
  EXPECT_EQ("/q?a=1&b=%20c&d=%E3%81%82", requests[0].target);
  EXPECT_EQ("Agent/1.0", requests[0].header("user-agent"));
  EXPECT_EQ("", requests[0].header("Accept-Encoding"));
  EXPECT_EQ("/p%20q?k=%E3%81%82", requests[1].target);
  EXPECT_EQ("", requests[1].header("User-Agent"));
  EXPECT_EQ("", requests[1].header("X-Injected"));
  EXPECT_EQ(site_.url("/p q?k=\xE3\x81\x82"), fetcher.finalUrl());
}

TEST_F(PageFetcherTest, LogLinesWithDebugWritingOn) {
  ScopedTempDir dir;
  setDebugSwitchesForTest(true, false);
  site_.redirect("/old", 301, "/new");
  site_.answer("/new", {404, {}, ""});
  site_.answer("/big", {200, {}, patternText(100000)});
  const std::string long_query(1500, 'q');
  ::testing::internal::CaptureStdout();
  fetch(site_.url("/old"));
  fetch("http://nonexistent.invalid/");
  fetch(site_.rawUrl("/unknown-raw?" + long_query));
  fetch(site_.url("/big"), 50000);
  std::string console = ::testing::internal::GetCapturedStdout();
  setDebugSwitchesForTest(false, false);

  std::string log;
  ASSERT_TRUE(readWholeFile("errorLog", &log));
  EXPECT_THAT(log, HasSubstr("test: redirect " + site_.url("/old") + "->" +
                             site_.url("/new") + "|301\n"));
  EXPECT_THAT(log,
              HasSubstr("test: error code " + site_.url("/new") + "|404\n"));
  EXPECT_THAT(log, HasSubstr("test: InternetOpenUrl 6|"
                             "http://nonexistent.invalid/\n"));
  EXPECT_THAT(log, HasSubstr("test: too large content "));
  // A line too long for its buffer is cut to 999 bytes, line break and all,
  // so the next entry's time stamp follows at once.
  const std::string start = "test: error code " + site_.rawUrl("/unknown-raw?");
  size_t at = log.find(start);
  ASSERT_NE(std::string::npos, at);
  ASSERT_GT(log.size(), at + 999);
  EXPECT_EQ(std::string::npos, log.substr(at, 999).find('\n'));
  EXPECT_EQ('q', log[at + 998]);
  EXPECT_EQ(localTimeText().substr(0, 4), log.substr(at + 999, 4));
  EXPECT_THAT(console, HasSubstr("HTTP_QUERY_RAW_HEADERS_CRLF: " +
                                 site_.url("/old") + "\nHTTP/1.1 301 "));
}

TEST_F(PageFetcherTest, NothingIsLoggedWhileDebugWritingIsOff) {
  ScopedTempDir dir;
  setDebugSwitchesForTest(false, false);
  ::testing::internal::CaptureStdout();
  fetch("http://nonexistent.invalid/");
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  std::string log;
  EXPECT_FALSE(readWholeFile("errorLog", &log));
}

TEST_F(PageFetcherTest, FetchesRunAtOnceOnSeveralThreads) {
  site_.answer("/slow", {200, {}, "done", std::chrono::milliseconds(300)});
  std::vector<std::thread> threads;
  std::vector<Fetch> results(6);
  for (Fetch& result : results) {
    threads.emplace_back([&] { result = fetch(site_.url("/slow")); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Fetch& result : results) {
    EXPECT_TRUE(result.ok);
    EXPECT_EQ("done", result.body);
  }
}

}  // namespace
}  // namespace dodura
