/*
 * Checks narrowLayout's four steps: width attributes of tables, rows, cells and images, body
 * margins, blockquotes and style attributes. It also checks the zigzag switch and the debug lines,
 * with cases run through expectCases, which defaults to testContext. plainNarrowLayout repeats the
 * four steps with in-place edits, re-reading the lowered text for each search and stepping past
 * each change. It must produce the same page on the corpus and on 5000 random pages rotated over
 * three widths.
 */
#include "proxy/layout_pass.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "proxy/css_property_pass.h"
#include "proxy/narrowing_test_support.h"
#include "tests/fixtures/corpus.h"
#include "text/scanners.h"

namespace dodura {
namespace {

using narrowing_testing::expectSame;
using narrowing_testing::runPass;
using narrowing_testing::testContext;

struct Case {
  std::string page;
  std::string expected;
};

void expectCases(const std::vector<Case>& cases,
                 const ProxyContext& context = testContext()) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(runPass(narrowLayout, c.page, context), c.expected);
  }
}

// With `width` "800" the maximum is 370.
TEST(NarrowLayoutTest, WidthAttributes) {
  // Values at or under 370 stay; a larger one becomes "370" whole, so its quotes stay but a unit
  // or "%" after the number goes, as in "999px" and "450%". In "<td width=9999<p width=1000>", the
  // first value runs to the blank and takes "<p" with it, so the second width still belongs to
  // "<td".
  expectCases({
      {"<table width=\"600\" border=0><tr><td width=100%>x</td>"
       "<td width='50'><img src=a.gif width=200></table>",
       "<table width=\"370\" border=0><tr><td width=100%>x</td>"
       "<td width='50'><img src=a.gif width=200></table>"},
      {"<TABLE WIDTH=800><TR WIDTH=\"1024\"><TD WIDTH=999px><IMG WIDTH=400>",
       "<TABLE WIDTH=370><TR WIDTH=\"370\"><TD WIDTH=370><IMG WIDTH=370>"},
      // A percentage reads as its number.
      {"<td width=\"450%\">", "<td width=\"370\">"},
      // Only tables, rows, cells and images; names compare over their own
      // length, so "<track" counts as "tr".
      {"<div width=900><tbody width=900><iframe width=900><track width=900>",
       "<div width=900><tbody width=900><iframe width=900><track width=370>"},
      // The last "<" before the value decides, the one inside a capped value
      // no more.
      {"<td x=a<b width=900>", "<td x=a<b width=900>"},
      {"<td width=9999<p width=1000>", "<td width=370 width=370>"},
      {"width=900 <table>", "width=900 <table>"},
  });
}

TEST(NarrowLayoutTest, BodyMarginsAndBlockquotes) {
  // Only the first body tag is touched, marginwidth before leftmargin, with quotes kept. Each
  // "<blockquote" and "</blockquote" gets "//" after its "<", whatever its case.
  expectCases({
      {"<BODY bgcolor=white marginwidth=\"10\" leftmargin=10 topmargin=5>"
       "<body marginwidth=10>",
       "<BODY bgcolor=white marginwidth=\"0\" leftmargin=0 topmargin=5>"
       "<body marginwidth=10>"},
      {"<body leftmargin='25'>", "<body leftmargin='0'>"},
      {"<blockquote cite=x>q</BLOCKQUOTE><blockquote>r",
       "<//blockquote cite=x>q<///BLOCKQUOTE><//blockquote>r"},
  });
}

TEST(NarrowLayoutTest, StyleAttributes) {
  // Only the value of style= is rewritten. An expression() value gives way to "auto" up to its
  // ")", and text that follows the property stays.
  expectCases({
      {"<div style=\"width:900px\">", "<div style=\"width:auto\">"},
      {"<div style=\"width: 300px; text-align: center\">",
       "<div style=\"width: 300px; text-align: left\">"},
      {"<div style='width:50%'>", "<div style='width:50%'>"},
      {"<div style=\"width:expression(document.body.clientWidth > 800 ? "
       "'800px' : 'auto'); color:red\">",
       "<div style=\"width:auto; color:red\">"},
      {"<p style=\"text-align:right\">", "<p style=\"text-align:right\">"},
      // The property rules see the style attribute, not the rest of the tag.
      {"<p style=\"color:red\" title=\"width:900px\">",
       "<p style=\"color:red\" title=\"width:900px\">"},
  });
  // With a maximum of 20, "999" grows into "auto": the search window keeps
  // the text's starting length, so a value closed by the very last byte is
  // no longer inside it.
  ProxyContext narrow = testContext();
  // With width 100, the maximum is 50 - 30 = 20. In the first page, 41 bytes long, the first value
  // grows by one byte, so the window shrinks to 40 bytes and the second value, closed by the final
  // quote, falls outside it. The ">" at the end of the second page keeps that value inside.
  narrow.width = "100";
  expectCases({{"<p style=\"width:999\"><p style=\"width:999\"",
                "<p style=\"width:auto\"><p style=\"width:999\""},
               {"<p style=\"width:999\"><p style=\"width:999\">",
                "<p style=\"width:auto\"><p style=\"width:auto\">"}},
              narrow);
}

TEST(NarrowLayoutTest, NothingWithoutTwoColumnMode) {
  // With zigzag off, none of the four steps runs, even on a page that each of them would change.
  ProxyContext off = testContext();
  off.zigzag = "off";
  const std::string page =
      "<body marginwidth=10><table width=600><blockquote>"
      "<div style=\"width:900px\">";
  EXPECT_EQ(runPass(narrowLayout, page, off), page);
}

TEST(NarrowLayoutTest, DebugLines) {
  // Lines come in step order. The blockquote line shows up to 50 bytes from the match, here the
  // rest of the page.
  EXPECT_EQ(
      narrowing_testing::debugLinesOf(
          narrowLayout, "<body marginwidth=10><table width=600><blockquote>"),
      "width1: 7|http://example.com/dir/page.html|table|600\n"
      "marginwidth: 7|http://example.com/dir/page.html|10\n"
      "blockquote: 7|http://example.com/dir/page.html|<blockquote>\n");
}

// The pass as written down, each change made in place.
void plainNarrowLayout(PageText& page, ProxyContext& context) {
  if (context.zigzag != "on") return;
  const int max_width = maxLayoutWidth(context.width);
  const std::string max_text = std::to_string(max_width);

  int pos = 0;
  while (std::optional<TextSpan> value =
             tagParse3(page.lowered(), "width=", TextSpan{pos, page.size()})) {
    int end = value->end;
    // The last "<" is looked for over the whole current text; a capped value now holds only
    // digits, so a "<" it carried no longer counts.
    int lt = findLastBefore(page.lowered(), "<", 0, value->start);
    if (lt >= 0) {
      std::string after = page.lowered().substr(lt + 1);
      bool sized = false;
      // Each name is compared over its own length, so "<track" matches "tr".
      for (std::string name : {"table", "tr", "td", "img"}) {
        if (after.compare(0, name.size(), name) == 0) sized = true;
      }
      std::string text =
          page.lowered().substr(value->start, value->end - value->start);
      if (sized && narrowing_testing::plainDecimal(text) > max_width) {
        page.replace(value->start, value->end - value->start, max_text);
        // The next search starts after the new digits, not at the old value's end.
        end = value->start + static_cast<int>(max_text.size());
      }
    }
    pos = end + 1;
  }

  if (std::optional<TextSpan> tag = tagParse1(page.lowered(), "body", 0)) {
    for (std::string pattern : {"marginwidth=", "leftmargin="}) {
      if (std::optional<TextSpan> value =
              tagParse3(page.lowered(), pattern, *tag)) {
        page.replace(value->start, value->end - value->start, "0");
        // The tag's end moves by the change in length, so leftmargin is still searched inside the
        // tag.
        tag->end += 1 - (value->end - value->start);
      }
    }
  }

  // pos skips the matched text and the two inserted bytes. All opening tags are done before
  // closing ones; the fast pass gets the same result by merging two sorted lists.
  for (std::string text : {"<blockquote", "</blockquote"}) {
    pos = 0;
    for (int at = findFrom(page.lowered(), text, pos); at >= 0;
         at = findFrom(page.lowered(), text, pos)) {
      page.insert(at + 1, "//");
      pos = at + static_cast<int>(text.size()) + 2;
    }
  }

  // The window keeps the length the text had when this step began. Because edits happen in place,
  // this fixed end matches the fast pass's end less its growth.
  const int window_end = page.size();
  pos = 0;
  while (std::optional<TextSpan> value =
             tagParse3(page.lowered(), "style=", TextSpan{pos, window_end})) {
    // plainPropertyRules returns the end of the rewritten value, and the search goes on from the
    // byte after it.
    pos = narrowing_testing::plainPropertyRules(page, *value, max_width) + 1;
  }
}

TEST(NarrowLayoutTest, SameAsPlainVersion) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [name, page] : narrowing_testing::corpusPages()) {
    expectSame(narrowLayout, plainNarrowLayout, page, testContext(), name);
  }
  const std::vector<std::string> pieces = {"<table",
                                           "<TR ",
                                           "<td",
                                           "<img ",
                                           "<track",
                                           "<tbody",
                                           "<p",
                                           "<",
                                           ">",
                                           " width=",
                                           "WIDTH=",
                                           "600",
                                           "\"900\"",
                                           "'1000'",
                                           "100%",
                                           "200",
                                           "9999",
                                           "99999999999",
                                           "<body ",
                                           " marginwidth=",
                                           " leftmargin=",
                                           "10",
                                           "<blockquote",
                                           "</blockquote",
                                           " style=\"",
                                           " style='",
                                           "style=",
                                           "width:",
                                           "width: 900px",
                                           "width:999",
                                           "text-align:center",
                                           "expression(",
                                           ")",
                                           ";",
                                           "\"",
                                           "'",
                                           " ",
                                           "x"};
  ProxyContext narrow = testContext();
  narrow.width = "100";  // maximum 20: "999" grows into "auto"
  ProxyContext odd = testContext();
  odd.width = "20";  // maximum -20: values grow into "-20"
  int round = 0;
  for (const std::string& page :
       narrowing_testing::randomPages(pieces, 5000, 24, 16)) {
    // The three contexts take turns, one page each.
    const ProxyContext& context = round % 3 == 0   ? testContext()
                                  : round % 3 == 1 ? narrow
                                                   : odd;
    ++round;
    expectSame(narrowLayout, plainNarrowLayout, page, context);
  }
}

}  // namespace
}  // namespace dodura
