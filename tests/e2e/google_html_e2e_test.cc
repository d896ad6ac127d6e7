// Google searches under the Japanese interface: the real program reads
// Google's result page from a loopback stand-in and shows its results; a
// hostile result page runs no script in a real browser (headless chromium).
#include <unistd.h>

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/google_page_fixture.h"
#include "tests/fixtures/site_fixture.h"
#include "tests/fixtures/text_count.h"

namespace dodura::e2e {
namespace {

using fixtures::SiteFixture;
using ::testing::HasSubstr;
using ::testing::Not;

using fixtures::countOf;

// Routes Google-like result pages on site_ and points the program at it through DODURA_GOOGLE_URL;
// with the Japanese language the program reads those HTML pages. Six results per page fix both the
// start offset in the request and the number of cells.
class GoogleHtmlE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    fixtures::routeGooglePages(site_);
    ProgramOptions options;
    options.settings = {
        {"perpage", "6"},   {"language", "ja"},   {"locale", "jp"},
        {"google", "gkey"}, {"highlight", "off"}, {"zigzag", "off"},
        {"popup", "off"},   {"height", "300"},    {"primary", "google"}};
    // The whole environment list is replaced, so this is the only variable the test adds to the
    // program's own.
    options.environment = {{"DODURA_GOOGLE_URL", site_.url("")}};
    ASSERT_TRUE(program_.start(options)) << program_.error();
    base_ = "http://localhost:" + std::to_string(program_.port());
  }

  // After each test the program must still be running and its standard error must hold no
  // sanitizer report. The Program destructor then stops it.
  void TearDown() override {
    EXPECT_FALSE(program_.hasEnded()) << program_.standardError();
    EXPECT_THAT(program_.standardError(), Not(HasSubstr("Sanitizer")));
  }

  std::string get(const std::string& target) {
    return bodyOf(exchange(
        program_.port(),
        "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 20000));
  }

  SiteFixture site_;
  Program program_;
  std::string base_;
};

// Page 2 at six per page asks for start=(2-1)*6=6 and num=6; hl=ja follows from the language
// setting.
TEST_F(GoogleHtmlE2eTest, ResultPageIsRead) {
  const std::string page =
      get("/SearchServlet?engine=google&key=dodura&page=2&web=all");
  const auto requests = site_.requestsFor("/search");
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("/search?hl=ja&ie=UTF-8&q=dodura&start=6&num=6",
            requests[0].target);

  // The total result count read from the page.
  EXPECT_THAT(page, HasSubstr("1234&nbsp;"));
  const std::string cell =
      "document.write('<tr><td id=\"vemto_cell\" width=\"'+winWidth+'\">";
  const std::string frame =
      "<br><iframe id=\"vemto_frame\" width=\"'+winWidth+'\" height=\"300\" "
      "src=\"";
  const std::string proxy =
      base_ + "/ProxyServlet?engine=google&key=dodura&url=";
  // A result row: Google's bold tags stay, "&" in the title is escaped, the "&" in the link stays
  // raw, and the frame goes through the proxy view.
  EXPECT_THAT(page, HasSubstr(cell +
                              "<a href=\"http://alpha.example/page.html?a=1&b=2"
                              "\"><b>Dodura</b> Alpha &amp; Omega</a><br>"
                              "<font size=\"-1\">The first <b>dodura</b> "
                              "summary on two lines.</font>" +
                              frame + proxy));
  // A PDF is not previewed; its file-type label is gone from the summary.
  EXPECT_THAT(page,
              HasSubstr("\">Annual <b>dodura</b> report</a><br><font "
                        "size=\"-1\"> - Report text about <b>dodura</b> "
                        "&quot;2008&quot;</font>" +
                        frame + base_ + "/FileServlet?name=error1&ext=pdf\""));
  // The remaining rows; the fifth has a title and a frame but no summary.
  EXPECT_THAT(page, HasSubstr("\">Gamma page</a><br><font size=\"-1\">Gamma "
                              "text <b>dodura</b></font>"));
  EXPECT_THAT(page, HasSubstr("\">Delta</a><br><font size=\"-1\">Delta "
                              "summary, one cell</font>"));
  EXPECT_THAT(
      page,
      HasSubstr("<a href=\"http://epsilon.example/\">Epsilon</a>" + frame));
  EXPECT_EQ(countOf(page, "<iframe id=\"vemto_frame\""), 5);
}

TEST_F(GoogleHtmlE2eTest, HostileResultPageRunsNoScript) {
  const std::string target =
      "/SearchServlet?engine=google&key=hostile&page=1&web=all";
  const std::string page = get(target);
  EXPECT_THAT(page, Not(HasSubstr("<script>document")));
  EXPECT_THAT(page, Not(HasSubstr("href=\"javascript")));
  EXPECT_THAT(page, Not(HasSubstr("href=\"data:")));
  EXPECT_THAT(page, Not(HasSubstr("<img src=x")));
  EXPECT_THAT(page, HasSubstr(">Script &lt;script&gt;document.title=\\'PWNED"
                              "\\'&lt;/script&gt;link<br>"));

  if (access(kChromium, X_OK) != 0) {
    GTEST_SKIP() << kChromium << " is missing: install it with scripts/deps.sh";
  }
  const std::string dom = withoutScriptText(dumpDom(base_ + target));
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  // Nothing set the document title, so no injected script ran in the browser.
  EXPECT_THAT(dom, Not(HasSubstr("<title>PWNED")));
  EXPECT_EQ(countOf(dom, "<td id=\"vemto_cell\""), 6);
  EXPECT_EQ(countOf(dom, "<iframe id=\"vemto_frame\""), 3);
  EXPECT_EQ(countOf(dom, "<img"), 0);
  EXPECT_EQ(countOf(dom, "<b onmouseover"), 0);
  EXPECT_EQ(countOf(dom, "href=\"javascript"), 0);
  EXPECT_EQ(countOf(dom, "href=\"data:"), 0);
  // The quotes stay inside the link, percent-encoded; Google's bold stays.
  EXPECT_THAT(dom, HasSubstr("<a href=\"http://evil.example/a%22onmouseover="
                             "%22document.title=`PWNED`\"><b>Quote</b></a>"));
  // Markup Google did not use as bold reaches the page only as text.
  EXPECT_THAT(dom, HasSubstr("&lt;b onmouseover=\"document.title='PWNED'\"&gt;"
                             "bold &lt;i&gt;"));
  EXPECT_THAT(dom, HasSubstr("Script &lt;script&gt;document.title='PWNED'"
                             "&lt;/script&gt;link"));
}

}  // namespace
}  // namespace dodura::e2e
