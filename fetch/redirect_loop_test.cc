/*
 * Checks followRedirects against a local SiteFixture serving scripted and raw answers, reading the
 * error log back from a temporary working folder and header prints from captured stdout.
 * Table-driven cases cover each failure end with its status, page, final URL, kept body and log
 * line. Further cases cover redirect resolution and counting, the on_ready and on_ok_headers
 * hooks, refusal of the own server under several address forms, and the three layout flags with a
 * size limit. The error log grows across cases within a test, so lines are matched as substrings.
 */
#include "fetch/redirect_loop.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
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

// Rules unlike either caller's, so that every line and page shows where its
// caller-given parts come from.
FetchRules testRules() {
  FetchRules rules;
  rules.caller = "loop";
  rules.marker = " ~";
  rules.limits = {std::chrono::milliseconds(2000), std::chrono::seconds(1)};
  rules.shown_request = "as-received";
  // size_limit keeps its default of -1, so bodies are read whole unless a test sets a limit.
  return rules;
}

// Runs in a temporary folder with debug writing on, so the error log and the
// console can be read.
class RedirectLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    ASSERT_FALSE(folder_.path().empty());
    // Turns debug writing on; without it no error-log line or header print is written at all.
    setDebugSwitchesForTest(true, false);
  }
  void TearDown() override {
    // Also clears the own-server port, so a port set in one test does not carry into the next.
    setDebugSwitchesForTest(false, false);
    setOwnServerPort(0);
  }

  std::string errorLog() {
    std::string text;
    // The read's result is not checked: a missing log gives empty text, and the HasSubstr checks
    // then fail.
    readWholeFile("errorLog", &text);
    return text;
  }

  // Declared before site_, so the folder is made first and removed last.
  ScopedTempDir folder_;
  SiteFixture site_;
};

TEST_F(RedirectLoopTest, FailuresEndWithTheirPageAndLine) {
  // A 9000-byte header line passes the header limit; the expected log line carries curl code 23.
  site_.answerRaw(
      "/huge-header",
      {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(9000, 'x') + "\r\n\r\n"});
  // There is no HTTP/1 status line, and the expected log line has nothing after its "|".
  site_.answerRaw("/no-status", {"hello there\r\n\r\n"});
  // Content-Length promises 100 bytes but only 10 arrive, so the body breaks off with curl code
  // 18.
  site_.answerRaw("/short", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"
                             "first part"});
  // The status is the text up to the first blank, "418<b>", which the page must show escaped.
  site_.answerRaw("/teapot", {"HTTP/1.1 418<b> no\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n"});
  site_.answer("/missing", {404, {}, "gone"});
  // Eleven hops, /hop1 to /hop11, with the last one pointing at /never.
  site_.redirectChain("/hop", 11, "/never");
  // Nothing listens on this port, so connecting fails with curl code 7.
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  struct Case {
    std::string url;
    FetchEnd end;
    std::string status;
    std::string error_page;
    std::string final_url;
    std::string body;
    std::string log_line;
  };
  // Status stays empty for every case that ends before a status line is read.
  const Case kCases[] = {
      {site_.rawUrl("/huge-header"), FetchEnd::kHeaderOverflow, "",
       makeErrorPage("500", " ~"), site_.rawUrl("/huge-header"), "",
       "loop: HttpQueryInfo 23|" + site_.rawUrl("/huge-header") + "\n"},
      {closed, FetchEnd::kNotAnswered, "", makeErrorPage("500", " ~"), closed,
       "", "loop: InternetOpenUrl 7|" + closed + "\n"},
      {"ftp://127.0.0.1/x", FetchEnd::kNotAnswered, "",
       makeErrorPage("404", " ~"), "ftp://127.0.0.1/x", "",
       "loop: InternetOpenUrl 1|ftp://127.0.0.1/x\n"},
      {site_.rawUrl("/no-status"), FetchEnd::kNoStatus, "",
       makeErrorPage("204", " ~"), site_.rawUrl("/no-status"), "",
       "loop: No Content " + site_.rawUrl("/no-status") + "|\n"},
      // What arrived before the break stays with the caller.
      {site_.rawUrl("/short"), FetchEnd::kReadFailed, "200",
       makeErrorPage("500", " ~"), site_.rawUrl("/short"), "first part",
       "loop: InternetReadFile 18|" + site_.rawUrl("/short") + "\n"},
      // The server's own status, escaped, without the marker.
      {site_.url("/missing"), FetchEnd::kErrorStatus, "404",
       makeErrorPage("404", ""), site_.url("/missing"), "",
       "loop: error code " + site_.url("/missing") + "|404\n"},
      {site_.rawUrl("/teapot"), FetchEnd::kErrorStatus, "418<b>",
       makeErrorPage("418&lt;b&gt;", ""), site_.rawUrl("/teapot"), "",
       "loop: error code " + site_.rawUrl("/teapot") + "|418<b>\n"},
      {site_.url("/hop1"), FetchEnd::kTooManyRedirects, "302",
       makeErrorPage("500", " ~"), site_.url("/never"), "",
       "loop: max reload exceeded " + site_.url("/never") + "\n"},
  };
  // Each case gets a fresh body, but the log is shared, so each line is only looked for somewhere
  // in it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    std::string body;
    FetchOutcome outcome = followRedirects(c.url, "agent", testRules(), body);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.error_page, c.error_page);
    EXPECT_EQ(outcome.final_url, c.final_url);
    EXPECT_EQ(body, c.body);
    EXPECT_THAT(errorLog(), HasSubstr(c.log_line));
  }
  // The Location past the last redirect is never asked for.
  EXPECT_TRUE(site_.requestsFor("/never").empty());
  // The last hop is asked exactly once: eleven requests in all, none past kMaxRedirects.
  EXPECT_EQ(site_.requestsFor("/hop11").size(), 1u);
}

TEST_F(RedirectLoopTest, RedirectsResolveAgainstTheUrlThatAnswered) {
  // "c?x=1" resolves against /a/b to /a/c?x=1.
  site_.redirect("/a/b", 301, "c?x=1");
  // "../d" from /a/c climbs to /d.
  site_.redirect("/a/c", 302, "../d");
  // A 404 with a Location is followed like any redirect, here to an absolute URL.
  site_.redirect("/d", 404, site_.rawUrl("/e"));
  site_.answerRaw("/e", {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                         "Content-Length: 6\r\nConnection: close\r\n\r\n"
                         "landed"});
  // Exactly kMaxRedirects hops: ten redirects and then /e make eleven requests, which is still
  // allowed.
  site_.redirectChain("/ten", 10, site_.rawUrl("/e"));
  const struct {
    std::string start;
    size_t requests;
  } kCases[] = {{site_.url("/a/b"), 4}, {site_.url("/ten1"), 11}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.start);
    // Requests are counted per case, so the counter is cleared first.
    site_.clearRequests();
    std::string body;
    FetchOutcome outcome = followRedirects(c.start, "agent", testRules(), body);
    ASSERT_TRUE(outcome.ok()) << outcome.error_page;
    EXPECT_EQ(outcome.end, FetchEnd::kRead);
    EXPECT_EQ(outcome.final_url, site_.rawUrl("/e"));
    EXPECT_EQ(outcome.status, "200");
    EXPECT_THAT(outcome.raw_headers, HasSubstr("Content-Type: text/html\r\n"));
    EXPECT_EQ(outcome.error_page, "");
    EXPECT_EQ(body, "landed");
    EXPECT_EQ(site_.requests().size(), c.requests);
  }
  // Each hop is logged with the request as the caller shows it.
  const std::string log = errorLog();
  // Each redirect line shows the resolved target and the status of the answer that carried the
  // Location.
  EXPECT_THAT(log, HasSubstr("loop: redirect as-received->" +
                             site_.url("/a/c?x=1") + "|301\n"));
  EXPECT_THAT(log, HasSubstr("loop: redirect as-received->" + site_.url("/d") +
                             "|302\n"));
  EXPECT_THAT(log, HasSubstr("loop: redirect as-received->" +
                             site_.rawUrl("/e") + "|404\n"));
}

TEST_F(RedirectLoopTest, TheCallerJudgesA200AnswerBeforeItsBody) {
  site_.redirect("/moved", 302, "/page");
  site_.answer("/page", {200, {{"Content-Type", "image/png"}}, "pixels"});
  std::vector<std::string> judged;
  // Starts at 99, so a 0 can only come from the hook running before the first request.
  size_t requests_when_ready = 99;
  int ready_calls = 0;
  FetchRules rules = testRules();
  rules.on_ready = [&] {
    ++ready_calls;
    requests_when_ready = site_.requests().size();
  };
  // First the hook refuses the body, then it accepts it.
  for (bool wanted : {false, true}) {
    SCOPED_TRACE(wanted);
    judged.clear();
    site_.clearRequests();
    // Reassigned on each pass, so it returns that pass's wanted.
    rules.on_ok_headers = [&](std::string_view raw_headers) {
      judged.emplace_back(raw_headers);
      return wanted;
    };
    std::string body;
    FetchOutcome outcome =
        followRedirects(site_.url("/moved"), "agent", rules, body);
    EXPECT_EQ(outcome.end, wanted ? FetchEnd::kRead : FetchEnd::kDeclined);
    EXPECT_EQ(outcome.ok(), wanted);
    EXPECT_EQ(body, wanted ? "pixels" : "");
    EXPECT_EQ(outcome.error_page, "");
    EXPECT_EQ(outcome.final_url, site_.url("/page"));
    // Only the 200 answer is judged, not the redirect before it.
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_THAT(judged[0], HasSubstr("Content-Type: image/png\r\n"));
  }
  // on_ready runs once per fetch, not once per hop.
  EXPECT_EQ(ready_calls, 2);
  EXPECT_EQ(requests_when_ready, 0u);
  // Refusing a body writes no read-failure line.
  EXPECT_THAT(errorLog(), Not(HasSubstr("loop: InternetReadFile")));
}

// A second fixture site stands in for the program's own server: neither the
// URL asked for nor a redirect's target may reach it, whatever the form of
// its address; the site on another loopback port is fetched as ever.
TEST_F(RedirectLoopTest, NeverAsksTheOwnServer) {
  SiteFixture own;
  ASSERT_TRUE(own.ok());
  setOwnServerPort(own.port());
  const std::string port = std::to_string(own.port());
  // The host name is written in capitals and must still be caught.
  const std::string set_locale =
      "http://LOCALHOST:" + port + "/FileServlet?name=locale&locale=jp";
  const std::string new_book =
      "http://127.1:" + port + "/BookServlet?mode=new&folder=0&title=X";
  site_.redirect("/to-own", 302, set_locale);
  // A scheme-relative Location to the IPv6 loopback; as the expected final URL shows, it resolves
  // to http.
  site_.redirect("/to-own-path", 301, "//[::1]:" + port + "/BookServlet");
  // Three remote hops come before the own server's URL, so the check applies to later redirects
  // too.
  site_.redirectChain("/via", 3, new_book);
  site_.answer("/page", {200, {}, "remote"});
  struct Case {
    std::string url;
    std::string final_url;
    std::string redirect_line;  // empty: none
  };
  const Case kCases[] = {
      {own.url("/FileServlet?name=locale&locale=jp"),
       own.url("/FileServlet?name=locale&locale=jp"), ""},
      {set_locale, set_locale, ""},
      {new_book, new_book, ""},
      {site_.url("/to-own"), set_locale,
       "loop: redirect as-received->" + set_locale + "|302\n"},
      {site_.url("/to-own-path"), "http://[::1]:" + port + "/BookServlet",
       "loop: redirect as-received->http://[::1]:" + port +
           "/BookServlet|301\n"},
      {site_.url("/via1"), new_book,
       "loop: redirect as-received->" + new_book + "|302\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    std::string body;
    FetchOutcome outcome = followRedirects(c.url, "agent", testRules(), body);
    EXPECT_EQ(outcome.end, FetchEnd::kNotAnswered);
    // Ends as an unsupported scheme would: curl code 1 and a 404 page with the marker.
    EXPECT_EQ(outcome.error_page, makeErrorPage("404", " ~"));
    EXPECT_EQ(outcome.final_url, c.final_url);
    EXPECT_EQ(outcome.status, "");
    // No request went out, so there is no header block.
    EXPECT_EQ(outcome.raw_headers, "");
    EXPECT_EQ(body, "");
    const std::string log = errorLog();
    EXPECT_THAT(log,
                HasSubstr("loop: InternetOpenUrl 1|" + c.final_url + "\n"));
    if (!c.redirect_line.empty()) {
      EXPECT_THAT(log, HasSubstr(c.redirect_line));
    }
  }
  // The own fixture received no request in any case.
  EXPECT_TRUE(own.requests().empty());

  // With the own-server port still set, the remote site is fetched as usual.
  std::string body;
  EXPECT_TRUE(
      followRedirects(site_.url("/page"), "agent", testRules(), body).ok());
  EXPECT_EQ(body, "remote");
}

// The details in which the callers' lines differ, each way.
TEST_F(RedirectLoopTest, LinesFollowTheRules) {
  // 100000 bytes with no zero byte, well past the 10000-byte limit set below.
  const std::string big = patternText(100000);
  site_.answer("/big", {200, {}, big});
  site_.answer("/missing", {404, {}, ""});
  struct Case {
    bool proxy_layout;
    std::string trace;
    std::string error_code;
  };
  const Case kCases[] = {
      {false,
       "HTTP_QUERY_RAW_HEADERS_CRLF: " + site_.url("/big") + "\nHTTP/1.1 200",
       "loop: error code " + site_.url("/missing") + "|404\n"},
      {true, "HTTP_QUERY_RAW_HEADERS_CRLF: HTTP/1.1 200",
       "loop: error code 404|" + site_.url("/missing") + "\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.proxy_layout);
    FetchRules rules = testRules();
    rules.size_limit = 10000;
    rules.trace_names_url = !c.proxy_layout;
    rules.too_large_shows_content_length = c.proxy_layout;
    rules.error_code_status_first = c.proxy_layout;
    ::testing::internal::CaptureStdout();
    std::string body;
    FetchOutcome big_outcome =
        followRedirects(site_.url("/big"), "agent", rules, body);
    std::string missing_body;
    followRedirects(site_.url("/missing"), "agent", rules, missing_body);
    const std::string console = ::testing::internal::GetCapturedStdout();
    // Reading stops at the piece that passes the limit, and that is success.
    EXPECT_TRUE(big_outcome.ok());
    EXPECT_GT(body.size(), 10000u);
    // At most one piece past the limit.
    EXPECT_LE(body.size(), 10000u + kReadPiece);
    // The body is an unbroken prefix of the text.
    EXPECT_EQ(body, big.substr(0, body.size()));
    EXPECT_THAT(console, HasSubstr(c.trace));
    // The bytes received (all kept: the text has no zero byte), or the
    // server's Content-Length.
    const std::string figure =
        c.proxy_layout ? "100000" : std::to_string(body.size());
    EXPECT_THAT(errorLog(), HasSubstr("loop: too large content " + figure +
                                      "|" + site_.url("/big") + "\n"));
    EXPECT_THAT(errorLog(), HasSubstr(c.error_code));
  }
}

}  // namespace
}  // namespace dodura
