/*
 * Checks the narrowing of CSS widths and centring. The number reader leadingDecimal and the
 * maximum maxLayoutWidth are checked first. Then narrowStylesheet is run over whole stylesheets,
 * narrowStyleElements over the content of closed style elements, and the debug lines each change
 * writes are checked. Last, both passes are compared with in-place versions on the corpus and on
 * random pages built from kPieces, rotating three widths so that values both shrink and grow.
 */
#include "proxy/css_property_pass.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "proxy/narrowing_test_support.h"
#include "tests/fixtures/corpus.h"
#include "text/scanners.h"
#include "text/strings.h"

namespace dodura {
namespace {

using narrowing_testing::expectSame;
using narrowing_testing::runPass;
using narrowing_testing::testContext;

// leadingDecimal skips leading blanks and a sign, then reads digits up to the first other byte. It
// gives 0 when there are no digits, and stops at the int limits instead of wrapping.
TEST(CssPropertyPassTest, NumbersAndTheMaximum) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {{"600", 600},
                        {"100%", 100},
                        {" 37px", 37},
                        {"\t+5", 5},
                        {"-12", -12},
                        {"auto", 0},
                        {"", 0},
                        {"12 34", 12},
                        {"99999999999", INT_MAX},
                        {"-99999999999", INT_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(leadingDecimal(c.text), c.value);
  }
  // The expected maxima fit half the leading number, rounded down, less 30: 800 gives 400 - 30 =
  // 370, 801 gives the same, and 1024 gives 482. A width with no number reads as 0 and gives -30.
  EXPECT_EQ(maxLayoutWidth("800"), 370);
  EXPECT_EQ(maxLayoutWidth("1024"), 482);
  EXPECT_EQ(maxLayoutWidth("801"), 370);
  EXPECT_EQ(maxLayoutWidth("wide"), -30);
}

// The rules over a whole stylesheet, with `width` "800" (maximum 370).
TEST(CssPropertyPassTest, PropertyRules) {
  struct Case {
    std::string css;
    std::string expected;
  };
  // A width above 370 becomes "auto" whatever its unit, since only the leading number is compared;
  // "50%" and "10em" stay because 50 and 10 are under it. Spacing and separators around the value
  // are kept as written.
  const std::vector<Case> cases = {
      {"div { width: 900px; }", "div { width: auto; }"},
      {"div { width: 300px; }", "div { width: 300px; }"},
      {"div { width: 371px } p { width:370px }",
       "div { width: auto } p { width:370px }"},
      {"div { width: 50%; }", "div { width: 50%; }"},
      {"div { width: 1000 }", "div { width: auto }"},
      {"div { width: 10em }", "div { width: 10em }"},
      // The value runs to the ")" after "expression(", the parenthesis gone
      // with it.
      {"td { width: expression(document.body.clientWidth > 800 ? \"800px\" : "
       "\"auto\"); color: red }",
       "td { width: auto; color: red }"},
      {"td{width:expression(a(b))}", "td{width:auto)}"},
      // Longer names ending in the property count.
      {"img { max-width: 1200px; border-width: 2px }",
       "img { max-width: auto; border-width: 2px }"},
      {"h1 { text-align: center } h2 { text-align: right }",
       "h1 { text-align: left } h2 { text-align: right }"},
      {"H1 { TEXT-ALIGN: CENTER; WIDTH: 900PX }",
       "H1 { TEXT-ALIGN: left; WIDTH: auto }"},
      {"p { text-align: centered }", "p { text-align: centered }"},
      // A width value that swallows a text-align (no ";" between) takes it
      // with it before text-align is looked at.
      {"p { width: 900px text-align: center }", "p { width: auto }"},
      // The scan of a property ends at an occurrence that gives no value.
      {"#width-box { width: 900px }", "#width-box { width: 900px }"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.css);
    EXPECT_EQ(runPass(narrowStylesheet, c.css), c.expected);
  }
}

// The same rules apply only between a style start tag, in any case and with attributes, and its
// closing tag. A style attribute on another element is left alone, and each style element on the
// page is handled in turn.
TEST(CssPropertyPassTest, StyleElements) {
  struct Case {
    std::string page;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"<style>h1{text-align:center}</style><p style=\"text-align:center\">",
       "<style>h1{text-align:left}</style><p style=\"text-align:center\">"},
      {"<STYLE type=text/css>.a{width:900px}</STYLE><style>.b{width:800px}"
       "</style>",
       "<STYLE type=text/css>.a{width:auto}</STYLE><style>.b{width:auto}"
       "</style>"},
      // A style element without its closing tag is not one.
      {"<style>.a{width:900px}", "<style>.a{width:900px}"},
      // Outside style elements nothing changes.
      {"<p>width: 900px</p>", "<p>width: 900px</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(runPass(narrowStyleElements, c.page), c.expected);
  }
  // With zigzag off, narrowStyleElements changes nothing, while narrowStylesheet does not look at
  // the setting.
  ProxyContext off = testContext();
  off.zigzag = "off";
  EXPECT_EQ(runPass(narrowStyleElements, cases[0].page, off), cases[0].page);
  // A stylesheet fetched through the proxy is narrowed all the same.
  EXPECT_EQ(runPass(narrowStylesheet, "a{width:900px}", off), "a{width:auto}");
}

// Each changed property writes one line, in page order: its name, the request id and page URL of
// testContext, the old value and the new one.
TEST(CssPropertyPassTest, DebugLines) {
  EXPECT_EQ(narrowing_testing::debugLinesOf(narrowStylesheet,
                                            "a{width:900px;text-align:center}"),
            "width: 7|http://example.com/dir/page.html|900px|auto\n"
            "text-align: 7|http://example.com/dir/page.html|center|left\n");
}

// Works in place and reads page.lowered() afresh for each search, so every search sees the edits
// made before it. plainPropertyRules returns the position the next style element is looked for
// from.
void plainNarrowStyleElements(PageText& page, ProxyContext& context) {
  if (context.zigzag != "on") return;
  int max_width = maxLayoutWidth(context.width);
  int pos = 0;
  while (std::optional<TextSpan> content =
             tagParse2(page.lowered(), "style", pos)) {
    pos = narrowing_testing::plainPropertyRules(page, *content, max_width);
  }
}

// The whole page is one span, so a stylesheet is narrowed with no tag around it.
void plainNarrowStylesheet(PageText& page, ProxyContext& context) {
  narrowing_testing::plainPropertyRules(page, TextSpan{0, page.size()},
                                        maxLayoutWidth(context.width));
}

// Fragments that, joined at random, build closed and unclosed style tags and properties with and
// without spacing. They also give values below and above the maximum, expression() parentheses,
// prefixes that lengthen a property name, and a number too large for an int.
const std::vector<std::string> kPieces = {"<style>",
                                          "</style>",
                                          "<STYLE media=x>",
                                          "<style",
                                          "</style",
                                          "width",
                                          "width:",
                                          "width: ",
                                          "width:   ",
                                          "text-align:",
                                          "text-align: ",
                                          "center",
                                          "CENTER",
                                          "right",
                                          "900px",
                                          "300px",
                                          "999",
                                          " 1000 ",
                                          "50%",
                                          "expression(",
                                          "(",
                                          ")",
                                          ";",
                                          "}",
                                          "{",
                                          "\n",
                                          "!important",
                                          "\"",
                                          "'",
                                          ">",
                                          "max-",
                                          "-left",
                                          " ",
                                          "x",
                                          "99999999999px",
                                          "                    "};

// Corpus pages run under testContext only. Random pages then rotate through three contexts, since
// with small or negative maxima a replacement can be longer than the value it replaces.
TEST(CssPropertyPassTest, SameAsPlainVersion) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [name, page] : narrowing_testing::corpusPages()) {
    expectSame(narrowStyleElements, plainNarrowStyleElements, page,
               testContext(), name);
    expectSame(narrowStylesheet, plainNarrowStylesheet, page, testContext(),
               name);
  }
  ProxyContext narrow = testContext();
  narrow.width = "100";  // maximum 20: "999" grows into "auto"
  ProxyContext odd = testContext();
  odd.width = "40";  // maximum -10: empty values and zeros change too
  int round = 0;
  for (const std::string& page :
       narrowing_testing::randomPages(kPieces, 4000, 24, 15)) {
    // round cycles 0, 1, 2, so the three contexts take turns page by page.
    const ProxyContext& context = round % 3 == 0   ? testContext()
                                  : round % 3 == 1 ? narrow
                                                   : odd;
    ++round;
    expectSame(narrowStyleElements, plainNarrowStyleElements, page, context);
    expectSame(narrowStylesheet, plainNarrowStylesheet, page, context);
  }
}

}  // namespace
}  // namespace dodura
