// The result page as a browser builds it: Debian's chromium, headless, loads
// pages of the real program and prints the DOM after the page's scripts ran.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/service_fixture.h"
#include "tests/fixtures/text_count.h"

namespace dodura::e2e {
namespace {

using ::testing::HasSubstr;

using fixtures::countOf;

// The value of attribute `name` in the first tag that holds `marker`.
std::string attributeOf(const std::string& html, const std::string& marker,
                        const std::string& name) {
  size_t at = html.find(marker);
  if (at == std::string::npos) return "";
  size_t tag_start = html.rfind('<', at);
  size_t tag_end = html.find('>', at);
  std::string tag = html.substr(tag_start, tag_end - tag_start);
  size_t value = tag.find(" " + name + "=\"");
  if (value == std::string::npos) return "";
  value += name.size() + 3;
  return tag.substr(value, tag.find('"', value) - value);
}

class BrowserE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kChromium, X_OK) != 0) {
      GTEST_SKIP() << kChromium
                   << " is missing: install it with scripts/deps.sh";
    }
    ASSERT_TRUE(services_.running());
    ProgramOptions options;
    options.settings = {
        {"perpage", "6"}, {"yahoo", "appid"},   {"language", "en"},
        {"locale", "us"}, {"highlight", "off"}, {"zigzag", "off"},
        {"popup", "off"}, {"height", "200"},    {"primary", "yahoo"}};
    options.environment = services_.environment();
    ASSERT_TRUE(program_.start(options)) << program_.error();
    base_ = "http://localhost:" + std::to_string(program_.port());
  }

  // The result page's DOM holds what its scripts wrote: the four layout
  // tables, one cell per perpage and one frame per result.
  static void expectResultDom(const std::string& dom, int frames) {
    EXPECT_EQ(countOf(dom, "<table id=\"vemto_table\""), 4) << dom;
    EXPECT_EQ(countOf(dom, "<td id=\"vemto_cell\""), 6);
    EXPECT_EQ(countOf(dom, "<iframe id=\"vemto_frame\""), frames);
    EXPECT_EQ(countOf(dom, "<iframe"), frames);
    EXPECT_THAT(dom, HasSubstr("<form name=\"F1\""));
  }

  ServiceFixture services_;
  Program program_;
  std::string base_;
};

TEST_F(BrowserE2eTest, ResultPageIsBuiltByItsScript) {
  std::string dom = withoutScriptText(
      dumpDom(base_ + "/SearchServlet?engine=yahoo&key=Alpha&page=1&web=all"
                      "&search=web&lang=en"));
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  expectResultDom(dom, 4);
  EXPECT_THAT(dom, HasSubstr(">Alpha &amp; Omega</a>"));
  EXPECT_THAT(dom, HasSubstr("<b>1</b>"));
  // The resize ran on load: every layout table got a number as its width.
  EXPECT_THAT(attributeOf(dom, "id=\"vemto_table\"", "width"),
              ::testing::MatchesRegex("[0-9.]+"));
  // The header's reload link survived the script string whole.
  EXPECT_THAT(dom, HasSubstr("doClick2('" + base_ +
                             "/SearchServlet?engine=yahoo&amp;page=1&amp;"
                             "key=Alpha&amp;web=all&amp;search=web')"));
}

TEST_F(BrowserE2eTest, HostileResultsStayText) {
  services_.setMode(ServiceFixture::Mode::kHostile);
  std::string dom = withoutScriptText(
      dumpDom(base_ + "/SearchServlet?engine=yahoo&key=x&page=1&web=all"
                      "&search=web&lang=en"));
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  expectResultDom(dom, 4);
  EXPECT_THAT(dom, HasSubstr("&lt;img src=x onerror=alert(1)&gt;</a>"));
  // The quote stays inside the link, percent-encoded; no handler attribute.
  EXPECT_THAT(dom, HasSubstr("<a href=\"http://evil.example/"
                             "a%22onmouseover=%22alert(1)\">Quote</a>"));
  EXPECT_EQ(countOf(dom, " onmouseover="), 0);
  EXPECT_EQ(countOf(dom, "href=\"javascript"), 0);
  EXPECT_EQ(countOf(dom, "<img"), 0);
}

// Backslashes, quotes and line breaks in a service's texts and URLs end no
// script string early: the page is still written whole and shows them.
TEST_F(BrowserE2eTest, BackslashesAndLineBreaksKeepThePageWhole) {
  services_.setAnswer(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ResultSet totalResultsAvailable=\"2\">\n"
      "<Result><Title>C:\\dir\\'); document.title='pwned';//</Title>"
      "<Summary>line one\nline two \\x41</Summary>"
      "<Url>http://one.example/a\\b'c</Url></Result>\n"
      "<Result><Title>Two</Title><Url>\nhttp://two.example/</Url></Result>\n"
      "</ResultSet>\n");
  std::string dom = withoutScriptText(
      dumpDom(base_ + "/SearchServlet?engine=yahoo&key=a%5C&page=1"
                      "&web=all&search=web&lang=en"));
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  expectResultDom(dom, 2);
  EXPECT_THAT(dom, HasSubstr("<title>YahooCPM - a\\</title>"));
  EXPECT_THAT(dom, HasSubstr("<a href=\"http://one.example/a%5Cb%27c\">"
                             "C:\\dir\\'); document.title='pwned';//</a>"));
  EXPECT_THAT(dom, HasSubstr("line one\nline two \\x41"));
  EXPECT_THAT(dom, HasSubstr("name=\"key\" value=\"a\\\""));
}

TEST_F(BrowserE2eTest, EntryPageFormReachesTheResultPage) {
  std::string entry = withoutScriptText(
      dumpDom(base_ + "/FileServlet?name=index&engine=yahoo"));
  ASSERT_FALSE(entry.empty()) << "chromium printed nothing";
  std::string action = attributeOf(entry, "name=\"F1\"", "action");
  EXPECT_EQ(action, base_ + "/SearchServlet");
  std::string query = formQuery(entry, {{"key", "Alpha"}});
  EXPECT_EQ(query,
            "key=Alpha&page=1&engine=yahoo&from=fileservlet&search=web"
            "&lang=en&web=lang");
  std::string dom = withoutScriptText(dumpDom(action + "?" + query));
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  expectResultDom(dom, 4);
  EXPECT_EQ(services_.lastRequest(),
            "/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=appid"
            "&language=en&query=Alpha&start=1");
  EXPECT_THAT(dom, HasSubstr("<title>YahooCPM - Alpha</title>"));
}

}  // namespace
}  // namespace dodura::e2e
