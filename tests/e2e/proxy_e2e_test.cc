// The proxy view end to end: the real program fetches pages from a loopback
// site and answers them rewritten, with the bytes checked on the wire.
#include <filesystem>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "server/http_types.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/corpus.h"
#include "tests/fixtures/site_fixture.h"
#include "text/url.h"

namespace dodura::e2e {
namespace {

using fixtures::patternText;
using fixtures::RawAnswer;
using fixtures::SiteAnswer;
using fixtures::SiteFixture;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The site fixture must see exactly this agent on the fetched page, which shows that the program
// passes the browser's User-Agent through to the remote site.
constexpr char kAgent[] = "Mozilla/5.0 (e2e)";
// The exact header line every proxy reply carries. It begins and ends with CRLF, so the tests can
// append it to a Content-Type line and match that header and the policy as neighbours in the
// header block.
constexpr char kPolicy[] =
    "\r\nContent-Security-Policy: script-src 'none'; object-src 'none'; "
    "sandbox allow-scripts allow-popups allow-popups-to-escape-sandbox "
    "allow-forms allow-top-navigation-by-user-activation\r\n";

// The header block of a response, up to and including its empty line.
std::string headOf(const std::string& response) {
  // With no blank line the whole response counts as head. Otherwise the four CRLF bytes are kept,
  // so a pattern ending in "\r\n" still matches the last header line.
  size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? response : response.substr(0, end + 4);
}

// Each test gets a fresh loopback site and a fresh program. The program's port is only known after
// start, so links are built from it at run time.
class ProxyE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    // The expected rewrites in the tests below are checked under these settings, so changing one
    // may change what the proxy produces.
    ProgramOptions options;
    options.settings = {{"language", "en"},
                        {"highlight", "off"},
                        {"zigzag", "on"},
                        {"popup", "on"},
                        {"width", "800"}};
    options.switches = "debug.writer=on\n";
    ASSERT_TRUE(program_.start(options)) << program_.error();
    // Rewritten links in proxied pages are absolute URLs to this program, so proxyPrefix and
    // cssPrefix build on this base.
    local_ = "http://localhost:" + std::to_string(program_.port());
  }

  // A program that ended, or a sanitizer report on its standard error, fails the test even when
  // every expectation passed.
  void TearDown() override {
    EXPECT_FALSE(program_.hasEnded()) << program_.standardError();
    EXPECT_THAT(program_.standardError(), Not(HasSubstr("Sanitizer")));
  }

  // The whole response to GET `target`, asked as a browser would.
  std::string get(const std::string& target, int timeout_ms = 30000) {
    // A single raw HTTP/1.1 request, returning the whole response, head and body, as exchange read
    // it.
    return exchange(program_.port(),
                    "GET " + target +
                        " HTTP/1.1\r\nHost: localhost\r\nUser-Agent: " +
                        kAgent + "\r\n\r\n",
                    timeout_ms);
  }
  // The proxy's answer for `url` as a result page links it.
  std::string proxy(const std::string& url, const std::string& engine = "yahoo",
                    const std::string& extra = "") {
    // The URL is escaped and goes last. `extra` lands between key and url, as in
    // "&key=word&type=css&url=...".
    return get("/ProxyServlet?engine=" + engine + "&key=word" + extra +
               "&url=" + escapeLinkCopy(url));
  }
  // What a link to a page starts with once the proxy rewrote it; it matches the query that proxy()
  // sends.
  std::string proxyPrefix(const std::string& engine = "yahoo") const {
    return local_ + "/ProxyServlet?engine=" + engine + "&key=word&url=";
  }
  // Stylesheet links carry type=css and no key, unlike page links.
  std::string cssPrefix(const std::string& engine = "yahoo") const {
    return local_ + "/ProxyServlet?engine=" + engine + "&type=css&url=";
  }

  SiteFixture site_;
  Program program_;
  std::string local_;
};

TEST_F(ProxyE2eTest, HtmlPageComesBackRewritten) {
  site_.answer(
      "/dir/page.html",
      {200,
       {{"Content-Type", "text/html; charset=utf-8"}},
       "<!DOCTYPE html>\n<html><head><title>Rewrite Me</title>\n"
       "<meta http-equiv=\"refresh\" content=\"5; url=next.html?a=1&b=2\">\n"
       "<link rel=\"stylesheet\" href=\"css/site.css\">\n"
       "<style>@import url(\"print.css\"); .w{width:900px}</style>\n"
       "<script src=\"app.js\"></script>\n"
       "<script>document.write(\"<scr\"+\"ipt>x()</scr\"+\"ipt>\");</script>\n"
       "</head><body onload=\"window.open('x')\">\n"
       "<p>Visible text stays</p>\n"
       "<a href=\"page2.html\" target=\"_self\">next</a>\n"
       "<a href=\"javascript:go()\">js</a>\n"
       "<iframe src=\"frame.html\"></iframe>\n"
       "<object classid=\"clsid:d27cdb6e-ae6d-11cf-96b8-444553540000\">"
       "<embed src=\"m.swf\"></object>\n"
       "<form action=\"/find\" target=\"_self\"><input name=\"q\"></form>\n"
       "<noscript>Shown now</noscript>\n"
       "</body></html>"});
  // The same URL later serves as the expected base href and as the base for every resolved link.
  const std::string page_url = site_.url("/dir/page.html");
  std::string response = proxy(page_url);
  std::string head = headOf(response);
  std::string body = bodyOf(response);

  EXPECT_THAT(head, StartsWith("HTTP/1.1 200 OK\r\n"));
  // The policy must come straight after the Content-Type line, so the match fails if any other
  // header sits between them.
  EXPECT_THAT(head, HasSubstr("\r\nContent-Type: text/html; charset=utf-8" +
                              std::string(kPolicy)));
  // Both inline and external scripts go, including the document.write one whose tag is assembled
  // from pieces.
  EXPECT_THAT(body, Not(HasSubstr("<script")));
  EXPECT_THAT(body, Not(HasSubstr("app.js")));
  EXPECT_THAT(body, HasSubstr("<p>Visible text stays</p>"));
  // The base element goes right after <html>. It lets links the proxy leaves relative, such as
  // page2.html, still resolve against the original site.
  EXPECT_THAT(body, HasSubstr("<html><base href=\"" + page_url + "\"><head>"));
  // The refresh target is resolved against /dir/ and sent back through the proxy.
  EXPECT_THAT(body, HasSubstr("content=\"5; url=" + proxyPrefix() +
                              site_.url("/dir/next.html?a=1%123b=2") + "\">"));
  // External stylesheets and @import rules inside style elements both go through the css prefix;
  // the fixed 900px width becomes auto.
  EXPECT_THAT(body, HasSubstr("<link rel=\"stylesheet\" href=\"" + cssPrefix() +
                              site_.url("/dir/css/site.css") + "\">"));
  EXPECT_THAT(body,
              HasSubstr("@import url(\"" + cssPrefix() +
                        site_.url("/dir/print.css") + "\"); .w{width:auto}"));
  // The handler stays in the page but is turned into a comment.
  EXPECT_THAT(body, HasSubstr("onload=\"//window.open('x')\""));
  EXPECT_THAT(body,
              HasSubstr("<a href=\"page2.html\" target=\"_blank\">next</a>"));
  // A javascript: link loses its href and ends as a u element.
  EXPECT_THAT(body, HasSubstr(">js</u>"));
  EXPECT_THAT(body, Not(HasSubstr("go()\">js")));
  EXPECT_THAT(body, HasSubstr("<iframe src=\"" + proxyPrefix() +
                              site_.url("/dir/frame.html") + "\">"));
  // The object element is replaced by a forbid image and a Flash note, and the embed's source is
  // dropped.
  EXPECT_THAT(body, HasSubstr("/image/forbid32.gif"));
  EXPECT_THAT(body, HasSubstr("Flash</div>"));
  EXPECT_THAT(body, Not(HasSubstr("m.swf")));
  // The form keeps its action; only its target changes, as the link's did.
  EXPECT_THAT(body, HasSubstr("<form action=\"/find\" target=\"_blank\">"));
  // The noscript tags are broken up, so their content shows as ordinary text.
  EXPECT_THAT(body, HasSubstr("<//noscript>Shown now<///noscript>"));
  // One proxied request costs exactly one fetch from the site.
  EXPECT_EQ(site_.requestsFor("/dir/page.html").size(), 1u);
  // The site sees the browser's agent.
  EXPECT_EQ(site_.requestsFor("/dir/page.html")[0].header("User-Agent"),
            kAgent);
}

// The proxy decides by the remote Content-Type. An image comes back as a refresh to its original
// URL, PDF and untyped plain text become message pages, and plain text that names a charset passes
// through unchanged under that charset.
TEST_F(ProxyE2eTest, MediaTypesDecidedBeforeTheBody) {
  site_.answer("/pic.png", {200, {{"Content-Type", "image/png"}}, "PNG"});
  site_.answer("/doc.pdf", {200, {{"Content-Type", "application/pdf"}}, "%P"});
  site_.answer("/readme", {200, {{"Content-Type", "text/plain"}}, "text"});
  site_.answer("/notes.txt",
               {200, {{"Content-Type", "text/plain; charset=EUC-JP"}}, "t"});
  struct Case {
    std::string path;
    std::string content_type;
    std::string body;
  };
  const std::string pic = site_.url("/pic.png");
  const Case kCases[] = {
      {"/pic.png", "text/html; charset=UTF-8",
       "<html><head><meta http-equiv=\"Refresh\" content=\"0;URL=" + pic +
           "\"></head></html>"},
      {"/doc.pdf", "text/html; charset=UTF-8",
       makeMessagePage("No HTML(application/pdf)")},
      {"/readme", "text/html; charset=UTF-8",
       makeMessagePage("No HTML  (text/plain)")},
      {"/notes.txt", "text/plain; charset=EUC-JP", "t"},
  };
  // Each case checks the Content-Type together with the policy, and the body as a whole.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    std::string response = proxy(site_.url(c.path));
    EXPECT_THAT(headOf(response),
                HasSubstr("\r\nContent-Type: " + c.content_type + kPolicy));
    EXPECT_EQ(bodyOf(response), c.body);
  }
  EXPECT_THAT(program_.programFile("errorLog"),
              HasSubstr("ProxyServlet: unexpected mime type "));
}

TEST_F(ProxyE2eTest, Iso2022JpComesBackInShiftJis) {
  site_.answer("/jis.html",
               {200,
                {{"Content-Type", "text/html; charset=ISO-2022-JP"}},
                "<html><body><p>\x1B$B$3$s$K$A$O\x1B(B</p></body></html>"});
  std::string response = proxy(site_.url("/jis.html"));
  // Unlike the other replies, this header has no space after the semicolon.
  EXPECT_THAT(headOf(response),
              HasSubstr("\r\nContent-Type: text/html;charset=Shift_JIS\r\n"));
  EXPECT_THAT(bodyOf(response),
              HasSubstr("<p>\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD</p>"));
}

TEST_F(ProxyE2eTest, CharsetFoundInThePageBecomesTheSuffix) {
  site_.answer("/meta.html",
               {200,
                {{"Content-Type", "text/html"}},
                "<html><head><meta http-equiv=\"Content-Type\" "
                "content=\"text/html; charset=EUC-JP\"></head><body>x</body>"
                "</html>"});
  // The header carries no charset, so the one named in the page's meta element is used, written in
  // lower case.
  EXPECT_THAT(headOf(proxy(site_.url("/meta.html"))),
              HasSubstr("\r\nContent-Type: text/html; charset=euc-jp\r\n"));
}

// In a stylesheet fetched with type=css, @import targets go back through the css prefix, while
// url() values become absolute site URLs without the proxy.
TEST_F(ProxyE2eTest, StylesheetReferencesRewritten) {
  site_.answer("/css/site.css",
               {200,
                {{"Content-Type", "text/css"}},
                "@import url(\"more.css\");\n"
                "body { background: url(img/bg.png); width: 900px }"});
  std::string response =
      proxy(site_.url("/css/site.css"), "yahoo", "&type=css");
  EXPECT_THAT(headOf(response),
              HasSubstr("\r\nContent-Type: text/css" + std::string(kPolicy)));
  EXPECT_EQ(bodyOf(response),
            "@import url(\"" + cssPrefix() + site_.url("/css/more.css") +
                "\");\nbody { background: url(" + site_.url("/css/img/bg.png") +
                "); width: auto }");
  // Without type=css the stylesheet passes through as it is.
  EXPECT_THAT(bodyOf(proxy(site_.url("/css/site.css"))),
              StartsWith("@import url(\"more.css\");"));
}

// Traced: four identical requests succeed and the fifth is refused. After that, two for
// /again.html and two for /other.html succeed, and the next one, the fifth since the refusal, is
// refused again.
TEST_F(ProxyE2eTest, FifthRepeatProducesNothing) {
  site_.answer("/again.html",
               {200, {{"Content-Type", "text/html"}}, "<p>again</p>"});
  site_.answer("/other.html",
               {200, {{"Content-Type", "text/html"}}, "<p>other</p>"});
  for (int i = 0; i < 4; ++i) {
    EXPECT_THAT(bodyOf(proxy(site_.url("/again.html"))),
                HasSubstr("<p>again</p>"))
        << i;
  }
  // A refused request still gets the policy and an empty body, and the site is never asked a fifth
  // time.
  std::string refused = proxy(site_.url("/again.html"));
  EXPECT_THAT(headOf(refused), HasSubstr("\r\nContent-Length: 0\r\n"));
  EXPECT_THAT(headOf(refused), HasSubstr(kPolicy));
  EXPECT_EQ(bodyOf(refused), "");
  EXPECT_EQ(site_.requestsFor("/again.html").size(), 4u);
  EXPECT_THAT(program_.programFile("errorLog"),
              HasSubstr("ProxyServlet: exit at recusive call "));
  // The count starts again, and another URL in between does not reset it.
  EXPECT_THAT(bodyOf(proxy(site_.url("/again.html"))),
              HasSubstr("<p>again</p>"));
  EXPECT_THAT(bodyOf(proxy(site_.url("/again.html"))),
              HasSubstr("<p>again</p>"));
  EXPECT_THAT(bodyOf(proxy(site_.url("/other.html"))),
              HasSubstr("<p>other</p>"));
  EXPECT_THAT(bodyOf(proxy(site_.url("/other.html"))),
              HasSubstr("<p>other</p>"));
  EXPECT_EQ(bodyOf(proxy(site_.url("/other.html"))), "");
}

TEST_F(ProxyE2eTest, LargePageCutOnlyForPreviewEngines) {
  // The engine decides the limit. "google" gets a prefix of the 300 KiB text that stops more than
  // 100000 bytes in and at most 8191 bytes past that, while "book" gets all of it.
  const std::string big = patternText(300 * 1024);
  site_.answer("/big.txt", {200, {{"Content-Type", "text/plain"}}, big});
  std::string cut = bodyOf(proxy(site_.url("/big.txt"), "google"));
  EXPECT_GT(cut.size(), 100000u);
  EXPECT_LE(cut.size(), 100000u + 8191u);
  EXPECT_EQ(cut, big.substr(0, cut.size()));
  EXPECT_EQ(bodyOf(proxy(site_.url("/big.txt"), "book")), big);
  // The log names the full size of the page, not the size that was sent.
  EXPECT_THAT(program_.programFile("errorLog"),
              HasSubstr("ProxyServlet: too large content " +
                        std::to_string(big.size()) + "|"));
}

// The " -" marker goes with failures of the program's own fetch, including the unresolved host,
// the oversized or missing status line, eleven redirects and a body shorter than its length. A
// plain 404 from the remote server has no marker.
TEST_F(ProxyE2eTest, FetchFailuresGiveTheirPages) {
  site_.answerRaw("/nostatus", {"hello\r\n\r\n"});
  site_.answerRaw(
      "/hugeheader",
      {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(9000, 'x') + "\r\n\r\n"});
  site_.answerRaw("/short", {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                             "Content-Length: 500\r\n\r\n<p>cut"});
  site_.redirectChain("/hop", 11, "/final");
  struct Case {
    std::string url;
    std::string page;
    std::string suffix;
  };
  const Case kCases[] = {
      {"http://unresolvable.invalid/", makeErrorPage("404", " -"), ""},
      {site_.rawUrl("/hugeheader"), makeErrorPage("500", " -"), ""},
      {site_.rawUrl("/nostatus"), makeErrorPage("204", " -"), ""},
      {site_.url("/hop1"), makeErrorPage("500", " -"), "; charset=UTF-8"},
      {site_.rawUrl("/short"), makeErrorPage("500", " -"), "; charset=UTF-8"},
      // The remote server's own status carries no marker.
      {site_.url("/missing"), makeErrorPage("404", ""), "; charset=UTF-8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    std::string response = proxy(c.url);
    EXPECT_THAT(headOf(response),
                HasSubstr("\r\nContent-Type: text/html" + c.suffix + kPolicy));
    EXPECT_EQ(bodyOf(response), c.page);
  }
}

TEST_F(ProxyE2eTest, SilentServerTimesOut) {
  // The site accepts the request and never answers, so the fetch ends with the time-out page.
  site_.answerRaw("/silent", {"", true});
  std::string response = proxy(site_.rawUrl("/silent"));
  EXPECT_EQ(bodyOf(response), makeErrorPage("408", " -"));
  EXPECT_THAT(program_.programFile("errorLog"),
              HasSubstr("ProxyServlet: InternetOpenUrl 28|"));
}

// A proxy request without engine or key still gets the policy and an empty document.
TEST_F(ProxyE2eTest, ScriptPolicyOnlyOnProxyReplies) {
  EXPECT_THAT(headOf(get("/ProxyServlet?url=about:blank")), HasSubstr(kPolicy));
  EXPECT_EQ(bodyOf(get("/ProxyServlet?url=about:blank")),
            "<html><body></body></html>");
  // Search, file and static replies, missing files included, must not carry the script policy.
  for (const char* target : {"/yahoo", "/FileServlet?name=index&engine=yahoo",
                             "/image/forbid32.gif", "/no-such-file.html"}) {
    SCOPED_TRACE(target);
    std::string head = headOf(get(target));
    EXPECT_THAT(head, StartsWith("HTTP/1."));
    EXPECT_THAT(head, Not(HasSubstr("Content-Security-Policy")));
  }
}

// Every real page of the corpus goes through the whole flow: fetched from the
// site, given a charset, rewritten by every pass. Under the sanitizers any
// fault ends the program, which TearDown notices.
TEST_F(ProxyE2eTest, CorpusPagesGoThrough) {
  // The test is skipped when the corpus folder is not present.
  SKIP_WITHOUT_CORPUS();
  namespace fs = std::filesystem;
  const fs::path corpus = fs::path(DODURA_CORPUS_DIR) / "pages";
  std::vector<fs::path> files;
  // Only the top folder and frameset are listed, without recursion.
  for (const fs::path& folder : {corpus, corpus / "frameset"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  ASSERT_GE(files.size(), 18u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::string page = readFileBytes(file.string());
    // The served path is the parent folder's name plus the file name, for example
    // "/pages/cnn.html" for a top-level page.
    std::string path = "/" + file.parent_path().filename().string() + "/" +
                       file.filename().string();
    site_.answer(path, {200, {{"Content-Type", "text/html"}}, page});
    // A different query for each engine keeps the repeat guard out of it.
    for (const char* engine : {"icerocket", "digger"}) {
      SCOPED_TRACE(engine);
      std::string response = proxy(site_.url(path + "?from=" + engine), engine);
      std::string body = bodyOf(response);
      EXPECT_THAT(headOf(response), StartsWith("HTTP/1.1 200 OK\r\n"));
      // Every page gets the inserted base element, with or without a head.
      EXPECT_THAT(body, HasSubstr("<base href=\""));
      // The digger reads only the first 100000 bytes, which may end inside
      // a script element; such an element stays.
      if (std::string(engine) != "digger") {
        EXPECT_EQ(body.find("<script"), std::string::npos);
      }
      // ASSERT stops the loop at the first crash, so later pages do not run against an ended
      // program.
      ASSERT_FALSE(program_.hasEnded()) << program_.standardError();
    }
  }
}

}  // namespace
}  // namespace dodura::e2e
