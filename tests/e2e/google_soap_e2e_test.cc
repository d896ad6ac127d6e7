// Google searches under every language but Japanese: the real program calls
// the SOAP search service at a loopback stand-in and shows its results; a
// fault shows the error page; hostile texts run no script in a real browser
// (headless chromium).
#include <unistd.h>

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "server/http_types.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/site_fixture.h"
#include "tests/fixtures/soap_fixture.h"
#include "tests/fixtures/text_count.h"

namespace dodura::e2e {
namespace {

using fixtures::SiteFixture;
using fixtures::SoapFixture;
using ::testing::HasSubstr;
using ::testing::Not;

using fixtures::countOf;

// soap_ stands in for the SOAP search service, and its environment tells the program where to find
// it; site_ is the HTML result-page host. With English as the language, searches go to soap_, and
// the tests check that site_ sees nothing. Ten results per page fix the start offset sent to the
// service.
class GoogleSoapE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(soap_.ok());
    ASSERT_TRUE(site_.ok());
    ProgramOptions options;
    options.settings = {
        {"perpage", "10"},  {"language", "en"},   {"locale", "jp"},
        {"google", "gkey"}, {"highlight", "off"}, {"zigzag", "off"},
        {"popup", "off"},   {"height", "300"},    {"primary", "google"}};
    // This switch is written into qorb.properties; one test reads the eventLog that the program
    // leaves in its folder.
    options.switches = "debug.writer=on\n";
    options.environment = soap_.environment();
    // The result-page reader's host: only told apart by its requests.
    options.environment.emplace_back("DODURA_GOOGLE_URL", site_.url(""));
    ASSERT_TRUE(program_.start(options)) << program_.error();
    base_ = "http://localhost:" + std::to_string(program_.port());
  }

  // Each test must leave the program running, and its standard error must hold no sanitizer
  // report.
  void TearDown() override {
    EXPECT_FALSE(program_.hasEnded()) << program_.standardError();
    EXPECT_THAT(program_.standardError(), Not(HasSubstr("Sanitizer")));
  }

  std::string get(const std::string& target) {
    return bodyOf(exchange(
        program_.port(),
        "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 20000));
  }

  SoapFixture soap_;
  SiteFixture site_;
  Program program_;
  std::string base_;
};

// "alpha+%C3%A9" decodes to "alpha é"; page 3 at ten per page sends start=(3-1)*10=20; web=lang
// with language en gives lr=lang_en.
TEST_F(GoogleSoapE2eTest, SearchShowsTheServiceRows) {
  const std::string page =
      get("/SearchServlet?engine=google&key=alpha+%C3%A9&page=3&web=lang"
          "&search=web");
  // One search makes one SOAP call, carrying the configured Google key.
  ASSERT_EQ(soap_.requests().size(), 1u);
  const fixtures::SoapRequest request = soap_.lastRequest();
  EXPECT_EQ(request.field("key"), "gkey");
  EXPECT_EQ(request.field("q"), "alpha \xC3\xA9");
  EXPECT_EQ(request.field("start"), "20");
  EXPECT_EQ(request.field("maxResults"), "10");
  EXPECT_EQ(request.field("lr"), "lang_en");
  // No restrict value is sent for this search.
  EXPECT_EQ(request.field("restrict"), "");
  // The HTML reader's host is never asked.
  EXPECT_TRUE(site_.requests().empty());

  // The estimated total from the SOAP answer.
  EXPECT_THAT(page, HasSubstr("2930000&nbsp;"));
  const std::string frame =
      "<br><iframe id=\"vemto_frame\" width=\"'+winWidth+'\" height=\"300\" "
      "src=\"" +
      base_ + "/ProxyServlet?engine=google&key=alpha+%C3%A9&url=";
  // A row from the service: the title keeps its bold, the summary follows, and the preview goes
  // through the proxy view with the result URL unencoded.
  EXPECT_THAT(page,
              HasSubstr("<a href=\"http://alpha.example/\"><b>Alpha</b> "
                        "result</a><br><font size=\"-1\">Alpha summary</font>" +
                        frame + "http://alpha.example/\"></iframe>"));
  EXPECT_THAT(page, HasSubstr(">Beta</a><br><font size=\"-1\"><b>Beta</b> "
                              "snippet</font>"));
  EXPECT_THAT(page, HasSubstr("<a href=\"http://japan.example/\">"
                              "\xE6\x97\xA5\xE6\x9C\xAC Japan</a>"));
  // Three rows, each with its preview frame.
  EXPECT_EQ(countOf(page, "<iframe id=\"vemto_frame\""), 3);
  // The event log records the start offset, the two encodings and the language restriction of the
  // call.
  EXPECT_THAT(program_.programFile("eventLog"),
              HasSubstr(": parseGoogleApi: 20|UTF-8|UTF-8|lang_en|\n"));
}

// In fault mode the service answers with a SOAP fault. The page is the standard 500 error page
// with the fault text HTML-escaped, while the error log keeps the raw text.
TEST_F(GoogleSoapE2eTest, FaultShowsTheErrorPage) {
  soap_.setMode(SoapFixture::Mode::kFault);
  EXPECT_EQ(get("/SearchServlet?engine=google&key=a&page=1&web=all"),
            makeErrorPage("500",
                          "<br>[SOAP-ENV:Server | Exception from service "
                          "object: &lt;script&gt;alert(&quot;x&quot;)&lt;/"
                          "script&gt; &amp; more]<br>Please check the Google "
                          "API key on the setup page."));
  const std::string errors = program_.programFile("errorLog");
  EXPECT_THAT(errors, HasSubstr(": parseGoogleApi: doGoogleSearch a|1|SOAP-ENV:"
                                "Server|Exception from service object: "
                                "<script>alert(\"x\")</script> & more\n"));
  // The fault detail is logged as well.
  EXPECT_THAT(errors, HasSubstr("GoogleSearchFault: Daily limit exceeded"));
  EXPECT_THAT(errors, HasSubstr("SearchServlet: access error google\n"));
  // gSOAP's own report of the fault.
  EXPECT_THAT(program_.standardError(),
              HasSubstr("<script>alert(\"x\")</script> & more"));
}

// The lang parameter of each request picks the reader: "ja" fetches /search from the HTML host,
// "en" calls the SOAP service. The counts add up across requests, so the HTML host still shows one
// after the second search.
TEST_F(GoogleSoapE2eTest, LanguageChoosesBetweenTheTwoGoogleReaders) {
  get("/SearchServlet?engine=google&key=a&page=1&web=all&lang=ja");
  EXPECT_EQ(site_.requestsFor("/search").size(), 1u);
  EXPECT_TRUE(soap_.requests().empty());

  get("/SearchServlet?engine=google&key=a&page=1&web=all&lang=en");
  EXPECT_EQ(soap_.requests().size(), 1u);
  EXPECT_EQ(site_.requestsFor("/search").size(), 1u);
}

// In hostile mode the service returns titles, links and snippets holding markup, event handlers
// and script URLs; none may reach the page as live markup.
TEST_F(GoogleSoapE2eTest, HostileResultsRunNoScript) {
  soap_.setMode(SoapFixture::Mode::kHostile);
  const std::string target =
      "/SearchServlet?engine=google&key=x&page=1&web=all";
  const std::string page = get(target);
  EXPECT_THAT(page, HasSubstr("vemto_cell"));
  EXPECT_THAT(page, Not(HasSubstr("\"onmouseover")));
  EXPECT_THAT(page, Not(HasSubstr("href=\"javascript")));
  EXPECT_THAT(page, Not(HasSubstr("src=\"javascript")));
  EXPECT_THAT(page, Not(HasSubstr("<script>document")));
  EXPECT_THAT(page, Not(HasSubstr("<img src=x")));
  // A javascript: link shows its title without a link; its preview only
  // goes through the proxy view.
  EXPECT_THAT(page, HasSubstr("width=\"'+winWidth+'\">Script link<br><font"));
  // Its preview still goes through the proxy view, with the quotes percent-encoded.
  EXPECT_THAT(page, HasSubstr("src=\"" + base_ +
                              "/ProxyServlet?engine=google&key=x&url="
                              "javascript:document.title=%27PWNED%27\""));

  if (access(kChromium, X_OK) != 0) {
    GTEST_SKIP() << kChromium << " is missing: install it with scripts/deps.sh";
  }
  const std::string dom = withoutScriptText(dumpDom(base_ + target));
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  EXPECT_THAT(dom, Not(HasSubstr("<title>PWNED")));
  // Three rows with frames are rendered in the browser, and none of them has an image or an event
  // handler.
  EXPECT_EQ(countOf(dom, "<iframe id=\"vemto_frame\""), 3);
  EXPECT_EQ(countOf(dom, "<img"), 0);
  EXPECT_EQ(countOf(dom, " onmouseover="), 0);
  EXPECT_EQ(countOf(dom, "href=\"javascript"), 0);
  // The quotes stay inside the link, percent-encoded; Google's bold stays.
  EXPECT_THAT(dom, HasSubstr("<a href=\"http://evil.example/a%22onmouseover="
                             "%22document.title=%27PWNED%27\">&lt;script&gt;"
                             "document.title='PWNED'&lt;/script&gt;<b>Bold</b>"
                             "</a>"));
  // Bold from the snippet survives; other tags, including one that would close a textarea, stay
  // text.
  EXPECT_THAT(dom, HasSubstr("&lt;/textarea&gt;<b>kept</b>&lt;i&gt;not&lt;/"
                             "i&gt;"));
  // Apostrophes and double quotes in a title show as written once rendered.
  EXPECT_THAT(dom, HasSubstr(">it's &amp; \"it\"</a>"));
}

}  // namespace
}  // namespace dodura::e2e
