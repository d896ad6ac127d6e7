/*
 * Tests the proxy view. Two tables check decideMedia and settleHtmlCharset directly. The fixture
 * tests run ProxyServlet::service in this process against a loopback SiteFixture that serves
 * scripted answers, some of them as raw bytes. Debug writing is on, so the tests read the error,
 * event and access logs the servlet writes. The repeat guard refuses a URL asked for too often, so
 * tests that fetch one URL several times reset it before each case, and SetUp fixes the settings
 * the rewritten pages depend on, including port 8080, which the expected proxy links carry.
 */
#include "servlets/proxy_servlet.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/logs.h"
#include "config/settings.h"
#include "fetch/own_server.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "proxy/repeat_guard.h"
#include "server/http_types.h"
#include "tests/fixtures/corpus.h"
#include "tests/fixtures/site_fixture.h"
#include "text/charset.h"
#include "text/strings.h"
#include "text/url.h"

namespace dodura {
namespace {

using fixtures::closedPort;
using fixtures::patternText;
using fixtures::RawAnswer;
using fixtures::SiteAnswer;
using fixtures::SiteFixture;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Reads the text of a corpus file; the Japanese test asserts it is not empty before using it.
std::string corpusFile(const std::string& name) {
  std::string text;
  readWholeFile(std::string(DODURA_CORPUS_DIR) + "/" + name, &text);
  return text;
}

TEST(DecideMediaTest, Table) {
  struct Case {
    const char* media_type;
    const char* url;
    MediaDecision decision;
  };
  const Case kCases[] = {
      {"image/png", "http://h/a.png", MediaDecision::kImage},
      {"image/svg+xml", "http://h/", MediaDecision::kImage},
      // "image/" anywhere wins over the text types.
      {"text/html+image/x", "http://h/", MediaDecision::kImage},
      {"application/pdf", "http://h/a.pdf", MediaDecision::kNotHtml},
      {"", "http://h/", MediaDecision::kNotHtml},
      // Compared as the server wrote it.
      {"Text/HTML", "http://h/", MediaDecision::kNotHtml},
      {"application/xhtml+xml", "http://h/", MediaDecision::kNotHtml},
      {"text/html", "http://h/readme", MediaDecision::kRead},
      {"text/css", "http://h/style", MediaDecision::kRead},
      {"text/plain", "http://h/readme", MediaDecision::kPlainWithoutExtension},
      {"text/plain", "http://h/", MediaDecision::kPlainWithoutExtension},
      // The dot must stand in the path, before the query.
      {"text/plain", "http://h.example.com/readme?f=a.txt",
       MediaDecision::kPlainWithoutExtension},
      {"text/plain", "http://h/a.txt", MediaDecision::kRead},
      {"text/plain", "http://h/a.txt?x=1", MediaDecision::kRead},
      {"text/plain", "http://h/dir.d/readme", MediaDecision::kRead},
      // No "/" after the "://": no path to judge.
      {"text/plain", "http://h.example.com", MediaDecision::kRead},
      {"text/plain", "http://h?x=1", MediaDecision::kRead},
      {"text/plain", "about:x", MediaDecision::kRead},
      {" text/plain", "http://h/x", MediaDecision::kPlainWithoutExtension},
  };
  // SCOPED_TRACE names the failing row in the output.
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.media_type) + " " + c.url);
    EXPECT_EQ(decideMedia(c.media_type, c.url), c.decision);
  }
}

// Each case starts with lowered equal to the lowered body, as serve prepares it. It then checks
// the returned name, the suffix and body afterwards, and that lowered still matches the body.
TEST(CharsetStepTest, SuffixAndCharsetRules) {
  const std::string kUtf8Meta =
      "<html><head><meta http-equiv=\"Content-Type\" "
      "content=\"text/html; charset=UTF-8\"></head><body>x</body></html>";
  // An ISO-2022-JP body; its expected Shift_JIS form is given in the last two cases.
  const std::string kJis = "<p>\x1B$B$\"\x1B(B</p>";
  struct Case {
    const char* name;
    std::string suffix;
    std::string body;
    std::string charset;
    std::string suffix_after;
    std::string body_after;
  };
  // A server suffix is used as written: the name is everything after the first "charset=" ("utf-8;
  // x=1"), and "Charset=" is not found. Only the cases without a suffix take the name from the
  // page and build "; charset=" + name.
  const Case kCases[] = {
      {"the server's charset is kept", "; charset=EUC-JP", "<p>a</p>", "EUC-JP",
       "; charset=EUC-JP", "<p>a</p>"},
      {"everything after the first charset=", ";charset=utf-8; x=1", "<p>a</p>",
       "utf-8; x=1", ";charset=utf-8; x=1", "<p>a</p>"},
      {"a suffix without charset= names none", "; boundary=x", "<p>a</p>", "",
       "; boundary=x", "<p>a</p>"},
      {"charset= is looked for as written", "; Charset=UTF-8", "<p>a</p>", "",
       "; Charset=UTF-8", "<p>a</p>"},
      {"no suffix: the meta tag names it", "", kUtf8Meta, "utf-8",
       "; charset=utf-8", kUtf8Meta},
      {"no suffix and no meta tag outside Japanese", "", "<p>a</p>",
       "ISO-8859-1", "; charset=ISO-8859-1", "<p>a</p>"},
      {"ISO-2022-JP from the server becomes Shift_JIS", "; charset=ISO-2022-JP",
       kJis, "Shift_JIS", ";charset=Shift_JIS", "<p>\x82\xA0</p>"},
      {"in any case", ";charset=iso-2022-JP", kJis, "Shift_JIS",
       ";charset=Shift_JIS", "<p>\x82\xA0</p>"},
  };
  // The language is fixed because the case without suffix or meta tag expects ISO-8859-1 under
  // this setting.
  settings().setLanguage("en");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string body = c.body;
    std::string lowered = lowerCopy(body);
    std::string suffix = c.suffix;
    EXPECT_EQ(settleHtmlCharset(body, lowered, suffix), c.charset);
    EXPECT_EQ(suffix, c.suffix_after);
    EXPECT_EQ(body, c.body_after);
    // lowered must follow the body, including after the ISO-2022-JP conversion.
    EXPECT_EQ(lowered, lowerCopy(body));
  }
}

// The servlet in this process against a loopback site, with debug writing on
// so its log lines can be read.
class ProxyServletTest : public ::testing::Test {
 protected:
  // Turning debug writing on makes the servlet write the log files the tests read. The guard
  // starts empty. Port 8080 is the one the expected proxy links carry. Highlight, zigzag and popup
  // stay off unless a test turns one on.
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    ASSERT_FALSE(folder_.path().empty());
    setDebugSwitchesForTest(true, false);
    proxyRepeatGuard().reset();
    settings().setPort("8080");
    settings().setLanguage("en");
    settings().setHighlight("off");
    settings().setZigzag("off");
    settings().setPopup("off");
    settings().setWidth("800");
  }
  // Puts back debug writing, the guard and the own-server port, so later tests do not inherit
  // them.
  void TearDown() override {
    setDebugSwitchesForTest(false, false);
    proxyRepeatGuard().reset();
    setOwnServerPort(0);
  }

  struct Reply {
    std::string body;
    std::string content_type = "text/html";
    std::string suffix;
    std::string headers;
  };

  // Makes a fresh servlet for each call, as the router makes one per request. content_type starts
  // as "text/html", like a type taken from the path, and the suffix starts empty.
  Reply get(const std::string& query) {
    HttpRequest request;
    request.path = "/ProxyServlet?" + query;
    request.user_agent = "agent";
    HttpResponse response;
    response.content_type = "text/html";
    ProxyServlet().service(request, response);
    return {std::move(response.body), std::move(response.content_type),
            std::move(response.content_type_suffix),
            std::move(response.extra_headers)};
  }
  // The proxy path for `url` under `engine`, as proxied links write it.
  Reply proxy(const std::string& url, const std::string& engine = "yahoo",
              const std::string& extra = "") {
    // The target URL is written in escaped link form, as the proxy's rewritten links write it; the
    // key is always "k".
    return get("engine=" + engine + "&key=k" + extra +
               "&url=" + escapeLinkCopy(url));
  }

  // Returns the whole named log file as written so far.
  std::string log(const char* name) {
    std::string text;
    readWholeFile(name, &text);
    return text;
  }

  ScopedTempDir folder_;
  SiteFixture site_;
};

// Covers a refused request (no url), about:blank, a read page and a 404 error page; each carries
// the same header line.
TEST_F(ProxyServletTest, EveryReplyCarriesTheScriptPolicy) {
  site_.answer("/p", {200, {{"Content-Type", "text/html"}}, "<p>x</p>"});
  for (const std::string& query :
       {std::string("engine=yahoo"), std::string("url=about:blank"),
        "url=" + site_.url("/p"), "url=" + site_.url("/missing")}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(
        get(query).headers,
        "Content-Security-Policy: script-src 'none'; object-src 'none'; "
        "sandbox allow-scripts allow-popups allow-popups-to-escape-sandbox "
        "allow-forms allow-top-navigation-by-user-activation\r\n");
  }
}

TEST_F(ProxyServletTest, RefusedRequestsProduceNothing) {
  // Without a url the body stays empty and the content type stays what it came in as.
  Reply empty = get("engine=yahoo&key=a");
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(empty.content_type, "text/html");
  EXPECT_THAT(log("errorLog"), HasSubstr(": ProxyServlet: empty url "));

  // about:blank needs no fetch, so the guard shows on its own.
  for (int i = 0; i < 4; ++i) {
    Reply blank = get("url=about:blank");
    EXPECT_EQ(blank.body, "<html><body></body></html>") << i;
    EXPECT_EQ(blank.content_type, "text/html");
  }
  // The fifth request in a row for one URL is refused with an empty body and logged with that URL
  // at the end of the error line.
  EXPECT_EQ(get("url=about:blank").body, "");
  EXPECT_THAT(log("errorLog"), HasSubstr("|about:blank\n"));
  EXPECT_THAT(log("errorLog"),
              HasSubstr(": ProxyServlet: exit at recusive call "));
  // The test expects the request after a refusal to be admitted again.
  EXPECT_EQ(get("url=about:blank").body, "<html><body></body></html>");
  // None of these requests reached the site.
  EXPECT_TRUE(site_.requests().empty());
}

TEST_F(ProxyServletTest, FetchFailures) {
  // A 9000-byte header value, which the case below expects to end in a 500 page.
  const std::string long_header(9000, 'x');
  site_.answerRaw("/nostatus", {"hello there\r\n\r\n"});
  site_.answerRaw("/hugeheader",
                  {"HTTP/1.1 200 OK\r\nX-Long: " + long_header + "\r\n\r\n"});
  site_.answerRaw("/short", {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                             "Content-Length: 500\r\n\r\n<p>cut"});
  // A status line with markup in its code: the page shows it escaped, the log shows it raw.
  site_.answerRaw("/teapot", {"HTTP/1.1 418<b>x</b> no\r\nContent-Length: 0"
                              "\r\n\r\n"});
  // Eleven redirects in a row from /hop1 that end at /final; the case expects a 500 page and a log
  // line naming /final.
  site_.redirectChain("/hop", 11, "/final");
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  struct Case {
    std::string url;
    std::string code;
    std::string marker;
    std::string suffix;
    std::string log_line;
  };
  // The marker is " -" for failures the proxy meets itself and empty for status codes the server
  // sent. Only the read failure, the error statuses and too many redirects carry the UTF-8 suffix;
  // the others leave it empty.
  const Case kCases[] = {
      {closed, "500", " -", "", "ProxyServlet: InternetOpenUrl 7|" + closed},
      {"ftp://127.0.0.1/x", "404", " -", "",
       "ProxyServlet: InternetOpenUrl 1|ftp://127.0.0.1/x\n"},
      // Local files are never read.
      {"file:///etc/passwd", "404", " -", "",
       "ProxyServlet: InternetOpenUrl 1|file:///etc/passwd\n"},
      {site_.rawUrl("/hugeheader"), "500", " -", "",
       "ProxyServlet: HttpQueryInfo 23|" + site_.rawUrl("/hugeheader") + "\n"},
      {site_.rawUrl("/nostatus"), "204", " -", "",
       "ProxyServlet: No Content " + site_.rawUrl("/nostatus") + "|\n"},
      {site_.url("/hop1"), "500", " -", "; charset=UTF-8",
       "ProxyServlet: max reload exceeded " + site_.url("/final") + "\n"},
      {site_.url("/missing"), "404", "", "; charset=UTF-8",
       "ProxyServlet: error code 404|" + site_.url("/missing") + "\n"},
      {site_.rawUrl("/teapot"), "418&lt;b&gt;x&lt;/b&gt;", "",
       "; charset=UTF-8",
       "ProxyServlet: error code 418<b>x</b>|" + site_.rawUrl("/teapot") +
           "\n"},
      {site_.rawUrl("/short"), "500", " -", "; charset=UTF-8",
       "ProxyServlet: InternetReadFile 18|" + site_.rawUrl("/short") + "\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    // Reset for each case so no URL reaches the guard's refusal.
    proxyRepeatGuard().reset();
    Reply reply = proxy(c.url);
    EXPECT_EQ(reply.body, makeErrorPage(c.code, c.marker));
    EXPECT_EQ(reply.content_type, "text/html");
    EXPECT_EQ(reply.suffix, c.suffix);
    EXPECT_THAT(log("errorLog"), HasSubstr(c.log_line));
  }
  // Each redirect followed is logged with the url as received.
  EXPECT_THAT(log("errorLog"),
              HasSubstr("ProxyServlet: redirect " + site_.url("/hop1") + "->" +
                        site_.url("/hop2") + "|302\n"));
}

// A page could route a refresh or a redirect at the program's own pages
// (here a second fixture site plays the program's server): the proxy view
// never fetches them.
TEST_F(ProxyServletTest, NeverFetchesTheOwnServer) {
  // The second site's port is registered as the own server's port.
  SiteFixture own;
  ASSERT_TRUE(own.ok());
  setOwnServerPort(own.port());
  const std::string set_locale =
      "http://localhost:" + std::to_string(own.port()) +
      "/FileServlet?name=locale&locale=jp";
  // A foreign page that redirects to the own server's locale switch.
  site_.redirect("/moved", 302, set_locale);
  for (const std::string& url : {set_locale, site_.url("/moved")}) {
    SCOPED_TRACE(url);
    proxyRepeatGuard().reset();
    Reply reply = proxy(url);
    // Both the direct URL and the redirect end in the proxy's 404 page with no suffix.
    EXPECT_EQ(reply.body, makeErrorPage("404", " -"));
    EXPECT_EQ(reply.content_type, "text/html");
    EXPECT_EQ(reply.suffix, "");
  }
  // The own server saw no request, while /moved was fetched once and its redirect was not
  // followed.
  EXPECT_TRUE(own.requests().empty());
  EXPECT_EQ(site_.requestsFor("/moved").size(), 1u);
  const std::string errors = log("errorLog");
  EXPECT_THAT(errors, HasSubstr("ProxyServlet: InternetOpenUrl 1|" +
                                set_locale + "\n"));
  EXPECT_THAT(errors,
              HasSubstr("ProxyServlet: redirect " + site_.url("/moved") + "->" +
                        set_locale + "|302\n"));
}

TEST_F(ProxyServletTest, MediaDecisionsSkipTheBody) {
  // Large bodies sit behind every typed answer; each case expects a short decided page instead.
  const std::string big = patternText(300000);
  site_.answer("/pic.png", {200, {{"Content-Type", "image/png"}}, big});
  site_.answer("/doc.pdf", {200, {{"Content-Type", "application/pdf"}}, big});
  site_.answer("/readme", {200, {{"Content-Type", "text/plain"}}, big});
  site_.answer("/odd", {200, {{"Content-Type", "<i>x</i>"}}, big});
  site_.answerRaw("/untyped", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
                               "Connection: close\r\n\r\nhi"});
  struct Case {
    std::string url;
    std::string body;
    std::string log_line;
  };
  // The refresh URL is the one received, and its query arrives in escaped link form.
  const std::string pic = escapeLinkCopy(site_.url("/pic.png?a=1&b=2"));
  // Each decision page goes out as HTML with the UTF-8 suffix. The odd type shows escaped in the
  // page and raw in the log, and an answer with no Content-Type shows "No HTML" alone.
  const Case kCases[] = {
      {site_.url("/pic.png?a=1&b=2"),
       "<html><head><meta http-equiv=\"Refresh\" content=\"0;URL=" + pic +
           "\"></head></html>",
       ""},
      {site_.url("/doc.pdf"), makeMessagePage("No HTML(application/pdf)"),
       "ProxyServlet: unexpected mime type "},
      {site_.url("/readme"), makeMessagePage("No HTML  (text/plain)"),
       "ProxyServlet: text/plain has no extension "},
      {site_.url("/odd"), makeMessagePage("No HTML(&lt;i&gt;x&lt;/i&gt;)"),
       "|<i>x</i>|"},
      {site_.rawUrl("/untyped"), makeMessagePage("No HTML"),
       "ProxyServlet: unexpected mime type "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    Reply reply = proxy(c.url);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.content_type, "text/html");
    EXPECT_EQ(reply.suffix, "; charset=UTF-8");
    EXPECT_THAT(log("errorLog"), HasSubstr(c.log_line));
  }
  // The log shows the url as received.
  EXPECT_THAT(
      log("errorLog"),
      HasSubstr("|text/plain|" + escapeLinkCopy(site_.url("/readme")) + "\n"));
}

TEST_F(ProxyServletTest, ImageRefreshKeepsTheAttributeWhole) {
  site_.answer("/pic.png", {200, {{"Content-Type", "image/png"}}, "x"});
  // The url goes in unescaped, so the quote and angle brackets reach the refresh attribute and
  // must come out as entities; the rest of the URL is unchanged.
  Reply reply = get("url=" + site_.url("/pic.png?q=\"><b>"));
  EXPECT_EQ(reply.body,
            "<html><head><meta http-equiv=\"Refresh\" content=\"0;URL=" +
                site_.url("/pic.png?q=&quot;&gt;&lt;b&gt;") +
                "\"></head></html>");
}

TEST_F(ProxyServletTest, PassThroughKeepsTheServersTypeAndBytes) {
  // The script text in a plain page stays, since only HTML answers are rewritten.
  std::string text = "plain <script>alert(1)</script>\n";
  text += std::string("zero\0byte", 9);
  site_.answer("/notes.txt",
               {200, {{"Content-Type", "text/plain; charset=EUC-JP"}}, text});
  site_.answer(
      "/site.css",
      {200, {{"Content-Type", "text/css"}}, "p{background:url(a.png)}"});
  struct Case {
    std::string query;
    std::string body;
    std::string content_type;
    std::string suffix;
  };
  // text/plain with an extension, text/css without type=css, and a type other than css all leave
  // with the server's bytes, type and suffix.
  const Case kCases[] = {
      // Only the bytes before a zero byte of a piece are kept.
      {"url=" + site_.url("/notes.txt"),
       "plain <script>alert(1)</script>\nzero", "text/plain",
       "; charset=EUC-JP"},
      {"url=" + site_.url("/site.css"), "p{background:url(a.png)}", "text/css",
       ""},
      {"type=js&url=" + site_.url("/site.css"), "p{background:url(a.png)}",
       "text/css", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.query);
    proxyRepeatGuard().reset();
    Reply reply = get(c.query);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.content_type, c.content_type);
    EXPECT_EQ(reply.suffix, c.suffix);
  }
}

TEST_F(ProxyServletTest, SizeLimitByEngine) {
  // 300000 bytes, three times the preview limit.
  const std::string big = patternText(300000);
  site_.answer("/big.txt", {200, {{"Content-Type", "text/plain"}}, big});
  struct Case {
    const char* engine;
    bool cut;
  };
  // The limited-preview rows expect a prefix of the page just over 100000 bytes; the other rows,
  // the empty engine included, expect the whole page.
  const Case kCases[] = {{"yahoo", true},       {"google", true},
                         {"digger", true},      {"book", false},
                         {"technorati", false}, {"", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.engine);
    proxyRepeatGuard().reset();
    Reply reply = get(std::string("engine=") + c.engine +
                      "&url=" + site_.url("/big.txt"));
    if (c.cut) {
      EXPECT_GT(reply.body.size(), 100000u);
      EXPECT_LE(reply.body.size(), 100000u + 8191u);
      EXPECT_EQ(reply.body, big.substr(0, reply.body.size()));
    } else {
      EXPECT_EQ(reply.body, big);
    }
    EXPECT_EQ(reply.content_type, "text/plain");
  }
  // The log names the announced length, not the number of bytes read.
  EXPECT_THAT(log("errorLog"),
              HasSubstr("ProxyServlet: too large content 300000|" +
                        site_.url("/big.txt") + "\n"));
}

TEST_F(ProxyServletTest, HtmlPageIsRewritten) {
  site_.answer("/dir/page.html",
               {200,
                {{"Content-Type", "text/html"}},
                "<html><head><script>alert(1)</script></head><body>"
                "<a href=\"next.html\" onclick=\"go()\">n</a>"
                "<iframe src=\"in.html\"></iframe></body></html>"});
  site_.redirect("/moved", 301, "/dir/page.html");
  // Fetched through a 301, so the page's final URL differs from the one asked for.
  Reply reply = proxy(site_.url("/moved"));
  // The expected page shows the rewriting: the script element is dropped, onclick is emptied, the
  // link gets a _top target, the iframe is routed through the proxy with its URL resolved against
  // the final URL, and a base element names that URL.
  const std::string prefix =
      "http://localhost:8080/ProxyServlet?engine=yahoo&key=k&url=";
  // The base is the URL that answered, not the one asked for.
  EXPECT_EQ(reply.body,
            "<html><base href=\"" + site_.url("/dir/page.html") +
                "\"><head></head><body>"
                "<a href=\"next.html\" onclick=\"    \" target=\"_top\">n</a>"
                "<iframe src=\"" +
                prefix + site_.url("/dir/in.html") +
                "\"></iframe></body></html>");
  EXPECT_EQ(reply.content_type, "text/html");
  // The page names no charset and the server sends no suffix, so the fallback ISO-8859-1 of the
  // English setting is added.
  EXPECT_EQ(reply.suffix, "; charset=ISO-8859-1");
  // The start line carries the engine, the url as received and the decoded url; the end line
  // carries the media type, the charset and the url as received.
  EXPECT_THAT(log("eventLog"), HasSubstr("ProxyServlet: start "));
  EXPECT_THAT(log("eventLog"),
              HasSubstr("|yahoo|" + escapeLinkCopy(site_.url("/moved")) + "|" +
                        site_.url("/moved") + "\n"));
  EXPECT_THAT(log("eventLog"),
              HasSubstr("|text/html|ISO-8859-1|" +
                        escapeLinkCopy(site_.url("/moved")) + "\n"));
  EXPECT_THAT(log("accessLog"), HasSubstr(site_.url("/moved")));
}

TEST_F(ProxyServletTest, HighlightingFollowsSettingAndEngine) {
  site_.answer("/h.html", {200,
                           {{"Content-Type", "text/html; charset=utf-8"}},
                           "<html><body><p>Alpha beta</p></body></html>"});
  // Highlighting is on for the whole test, so the rows differ only by engine.
  settings().setHighlight("on");
  struct Case {
    const char* engine;
    bool highlighted;
  };
  const Case kCases[] = {
      {"yahoo", true}, {"digger", true}, {"rss", false}, {"book", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.engine);
    proxyRepeatGuard().reset();
    // The key arrives with a "+" between the words and a percent escape in the second. Both words
    // are expected to be wrapped, with the page's own case kept ("Alpha").
    Reply reply = get(std::string("engine=") + c.engine +
                      "&key=alpha+%62eta&url=" + site_.url("/h.html"));
    EXPECT_EQ(reply.body.find("zudovoza-highlight\" style=\"background:#F6FF00"
                              "\">Alpha</span>") != std::string::npos,
              c.highlighted)
        << reply.body;
    EXPECT_EQ(reply.body.find(">beta</span>") != std::string::npos,
              c.highlighted);
  }
}

// The digger's row sends the page's links through the frameset page.
TEST_F(ProxyServletTest, LinkTargetsFollowTheEngine) {
  // A single relative link, so the target rewriting shows.
  site_.answer("/l.html",
               {200,
                {{"Content-Type", "text/html"}},
                "<html><body><a href=\"n.html\">n</a></body></html>"});
  const struct {
    const char* engine;
    bool framed;
  } kCases[] = {{"digger", true}, {"yahoo", false}, {"", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.engine);
    proxyRepeatGuard().reset();
    Reply reply =
        get(std::string("engine=") + c.engine + "&url=" + site_.url("/l.html"));
    // Only the digger row routes the link through the frameset page; every row gets a target
    // attribute beginning with "_".
    EXPECT_EQ(
        reply.body.find("/FileServlet?name=frameset&url=") != std::string::npos,
        c.framed)
        << reply.body;
    EXPECT_THAT(reply.body, HasSubstr("target=\"_"));
  }
}

TEST_F(ProxyServletTest, StylesheetPathRewritesReferences) {
  // Zigzag on makes the stylesheet passes change the width and the centering, as the expected text
  // shows.
  settings().setZigzag("on");
  site_.answer("/css/site.css",
               {200,
                {{"Content-Type", "text/css"}},
                "@import url(\"more.css\");\nbody{background:url(bg.png);"
                "width:900px;text-align:center}"});
  Reply reply = proxy(site_.url("/css/site.css"), "yahoo", "&type=css");
  // @import is routed through the stylesheet prefix, which carries no key, while url(bg.png) is
  // only made absolute against the stylesheet's URL. width:900px becomes auto and
  // text-align:center becomes left.
  EXPECT_EQ(reply.body,
            "@import url(\"http://localhost:8080/ProxyServlet?engine=yahoo"
            "&type=css&url=" +
                site_.url("/css/more.css") + "\");\nbody{background:url(" +
                site_.url("/css/bg.png") + ");width:auto;text-align:left}");
  EXPECT_EQ(reply.content_type, "text/css");
  EXPECT_EQ(reply.suffix, "");
}

TEST_F(ProxyServletTest, Iso2022JpComesBackInShiftJis) {
  // Skipped when the corpus is not present.
  SKIP_WITHOUT_CORPUS();
  std::string jis = corpusFile("japanese/iso-2022-jp/sample-crlf.txt");
  ASSERT_FALSE(jis.empty());
  std::string sjis = corpusFile("japanese/shift_jis/sample.txt");
  // The sample's CRLF line ends become LF before serving, to match the line ends of the Shift_JIS
  // sample the reply is compared with.
  replaceAll(jis, "\r\n", "\n");
  site_.answer("/jis.html",
               {200,
                {{"Content-Type", "text/html; charset=ISO-2022-JP"}},
                "<html><body><pre>" + jis + "</pre></body></html>"});
  // The server names ISO-2022-JP in its suffix, so settleHtmlCharset converts the body and the
  // reply carries ";charset=Shift_JIS".
  Reply reply = proxy(site_.url("/jis.html"));
  EXPECT_THAT(reply.body, HasSubstr("<pre>" + sjis + "</pre>"));
  EXPECT_EQ(reply.suffix, ";charset=Shift_JIS");
  EXPECT_THAT(log("eventLog"),
              HasSubstr("ProxyServlet: convert from iso-2022-jp to sjis\n"));
}

}  // namespace
}  // namespace dodura
