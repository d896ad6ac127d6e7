/*
 * Tests routeStylesheetLinks on fixed tags, on a base holding a double quote and with zigzag off,
 * then checks it against plainRouteStylesheetLinks, which edits the page in place tag by tag, on
 * corpus pages and random pages.
 */
#include "proxy/stylesheet_link_pass.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "proxy/narrowing_test_support.h"
#include "proxy/rewritten_url.h"
#include "tests/fixtures/corpus.h"
#include "text/scanners.h"
#include "text/url.h"

namespace dodura {
namespace {

using narrowing_testing::runPass;
using narrowing_testing::testContext;

// The proxy prefix that the expected texts assume testContext sets as cssLinkPrefix.
const std::string kCss =
    "http://localhost/ProxyServlet?engine=yahoo&type=css&url=";

TEST(RouteStylesheetLinksTest, Cases) {
  struct Case {
    std::string page;
    std::string expected;
  };
  // Tags and rel values are matched in the lowered copy, so LINK and StyleSheet count while the
  // href keeps its case; "&" in a proxied value shows as %123, and a link without href is left
  // alone.
  const std::vector<Case> cases = {
      {"<link rel=\"stylesheet\" href=\"css/Main.css\">",
       "<link rel=\"stylesheet\" href=\"" + kCss +
           "http://example.com/dir/css/Main.css\">"},
      {"<LINK REL=StyleSheet HREF='/a.css?x=1&y=2' type=text/css>",
       "<LINK REL=StyleSheet HREF='" + kCss +
           "http://example.com/a.css?x=1%123y=2' type=text/css>"},
      {"<link href=http://o.example/s.css rel=stylesheet>",
       "<link href=" + kCss + "http://o.example/s.css rel=stylesheet>"},
      // The comparison is exact.
      {"<link rel=\"alternate stylesheet\" href=\"b.css\">",
       "<link rel=\"alternate stylesheet\" href=\"b.css\">"},
      {"<link rel=\"icon\" href=\"f.ico\"><link rel=stylesheet>",
       "<link rel=\"icon\" href=\"f.ico\"><link rel=stylesheet>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(runPass(routeStylesheetLinks, c.page), c.expected);
  }
}

TEST(RouteStylesheetLinksTest, AQuoteFromTheBaseCannotEndTheValue) {
  ProxyContext context = testContext();
  // The expected text shows the base's double quote as %22, so the double-quoted href does not end
  // inside the base.
  context.pageBase = "http://h/a\"b/";
  EXPECT_EQ(runPass(routeStylesheetLinks,
                    "<link rel=stylesheet href=\"s.css\" title=x>", context),
            "<link rel=stylesheet href=\"" + kCss +
                "http://h/a%22b/s.css\" title=x>");
}

TEST(RouteStylesheetLinksTest, NothingWithoutTwoColumnMode) {
  ProxyContext context = testContext();
  context.zigzag = "off";
  const std::string page = "<link rel=stylesheet href=a.css>";
  EXPECT_EQ(runPass(routeStylesheetLinks, page, context), page);
}

// Edits the page as it goes instead of collecting edits, and does not look at zigzag.
void plainRouteStylesheetLinks(PageText& page, ProxyContext& context) {
  int pos = 0;
  while (std::optional<TextSpan> tag = tagParse1(page.lowered(), "link", pos)) {
    int end = tag->end;
    std::optional<TextSpan> rel = tagParse3(page.lowered(), "rel=", *tag);
    std::optional<TextSpan> href = tagParse3(page.lowered(), "href=", *tag);
    if (rel && href &&
        page.lowered().substr(rel->start, rel->end - rel->start) ==
            "stylesheet") {
      std::string value =
          absolutePath(page.body().substr(href->start, href->end - href->start),
                       context.pageBase);
      escapeLink(value);
      value = context.cssLinkPrefix + value;
      protectValue(value, quoteBefore(page.lowered(), href->start));
      page.replace(href->start, href->end - href->start, value);
      // The tag's end follows the edit so the next search starts after this tag in the edited
      // page. Example: a 5-byte href such as a.css replaced by a 40-byte value moves end by 35.
      end += static_cast<int>(value.size()) - (href->end - href->start);
    }
    pos = end;
  }
}

TEST(RouteStylesheetLinksTest, SameAsPlainVersion) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [name, page] : narrowing_testing::corpusPages()) {
    narrowing_testing::expectSame(routeStylesheetLinks,
                                  plainRouteStylesheetLinks, page,
                                  testContext(), name);
  }
  // Fragments that form link tags with quoted, unquoted and missing values, stray quotes and "<",
  // and hrefs holding "&" and "url=".
  const std::vector<std::string> pieces = {"<link",
                                           "<LINK ",
                                           " rel=",
                                           "stylesheet",
                                           "\"stylesheet\"",
                                           " href=",
                                           "a.css",
                                           "\"b.css?u=1&url=2\"",
                                           ">",
                                           "'",
                                           "\"",
                                           " ",
                                           "<",
                                           "x",
                                           "http://o/c.css"};
  for (const std::string& page :
       narrowing_testing::randomPages(pieces, 4000, 20, 14)) {
    narrowing_testing::expectSame(routeStylesheetLinks,
                                  plainRouteStylesheetLinks, page);
  }
}

}  // namespace
}  // namespace dodura
