/*
 * Tests the pass tables: their rows and order, that each row calls the pass it names, when the
 * conditions let a pass run, and the progress lines runPasses writes. Each test builds its inputs
 * with inputsFor, which sets the engine-dependent fields the way the servlet does. Rows are
 * compared with direct calls of the same passes on kPage, not with fixed output text.
 */
#include "proxy/pass_list.h"

#include <string>
#include <vector>

#include "config/logs.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "proxy/base_url_pass.h"
#include "proxy/css_property_pass.h"
#include "proxy/form_target_pass.h"
#include "proxy/frame_source_pass.h"
#include "proxy/layout_pass.h"
#include "proxy/link_target_pass.h"
#include "proxy/meta_refresh_pass.h"
#include "proxy/noscript_pass.h"
#include "proxy/plugin_pass.h"
#include "proxy/script_keyword_pass.h"
#include "proxy/script_removal_pass.h"
#include "proxy/style_reference_pass.h"
#include "proxy/stylesheet_link_pass.h"
#include "text/highlight.h"
#include "text/strings.h"

namespace dodura {
namespace {

using ::testing::ElementsAreArray;

// A page with something for every pass to change.
const char kPage[] =
    "<html><head><meta http-equiv=\"refresh\" content=\"5; url=n.html\">"
    "<link rel=\"stylesheet\" href=\"s.css\">"
    "<style>@import url(\"p.css\"); td{width:900px;text-align:center}</style>"
    "<script>alert(1)</script></head>"
    "<body marginwidth=\"9\" onload=\"window.open('x')\">"
    "<p style=\"width:900px\">Alpha words</p>"
    "<table width=\"600\"><tr><td>x</td></tr></table>"
    "<blockquote>q</blockquote>"
    "<a href=\"a.html\" class=\"c\" target=\"_self\">a</a>"
    "<iframe src=\"f.html\"></iframe>"
    "<embed src=\"m.swf\">"
    "<noscript>n</noscript>"
    "<form action=\"/s\"></form>"
    "</body></html>";

PassInputs inputsFor(const std::string& engine) {
  PassInputs inputs;
  ProxyContext& context = inputs.context;
  // The progress-line test looks for request id 7 as ": 7|". With highlight and zigzag both "on",
  // every conditional pass runs unless a test changes them.
  context.requestId = 7;
  context.engine = engine;
  // What the servlet reads from the engine's row.
  context.diggerPage = engine == "digger";
  // Here "digger" switches the link-target pass and "rss" or "book" turns highlighting off. Every
  // other name, the empty one included, keeps it on.
  inputs.engineHighlights = engine != "rss" && engine != "book";
  context.url = "http://h/d/p.html";
  context.pageBase = "http://h/d/p.html";
  context.proxyLinkPrefix =
      "http://l/ProxyServlet?engine=" + engine + "&key=alpha&url=";
  context.cssLinkPrefix =
      "http://l/ProxyServlet?engine=" + engine + "&type=css&url=";
  context.popup = "on";
  context.zigzag = "on";
  context.width = "800";
  inputs.highlight = "on";
  inputs.highlightKey = "alpha";
  inputs.charset = "UTF-8";
  return inputs;
}

TEST(PassListTest, HtmlPassesInTheirOrder) {
  struct Row {
    std::string name;
    int line;
    PassCondition condition;
  };
  const std::vector<Row> kExpected = {
      {"script element removal", 12, PassCondition::kAlways},
      {"script keyword commenting", 13, PassCondition::kAlways},
      {"base URL", 14, PassCondition::kAlways},
      {"meta refresh", 15, PassCondition::kAlways},
      {"style element references", 16, PassCondition::kAlways},
      {"frame sources", 17, PassCondition::kAlways},
      {"link targets", 18, PassCondition::kAlways},
      {"plug-in objects", 19, PassCondition::kAlways},
      {"noscript", 20, PassCondition::kAlways},
      {"form targets", 21, PassCondition::kAlways},
      {"highlighting", 22, PassCondition::kHighlight},
      {"widths and margins", 23, PassCondition::kZigzag},
      {"style element properties", 24, PassCondition::kZigzag},
      {"stylesheet links", 25, PassCondition::kZigzag},
  };
  // The size is asserted first so that the indexing below stays in range.
  ASSERT_EQ(htmlPasses().size(), kExpected.size());
  for (size_t i = 0; i < kExpected.size(); ++i) {
    SCOPED_TRACE(kExpected[i].name);
    EXPECT_EQ(htmlPasses()[i].name, kExpected[i].name);
    EXPECT_EQ(htmlPasses()[i].progressLine, kExpected[i].line);
    EXPECT_EQ(htmlPasses()[i].condition, kExpected[i].condition);
  }
  ASSERT_EQ(stylesheetPasses().size(), 2u);
  EXPECT_EQ(stylesheetPasses()[0].progressLine, 31);
  EXPECT_EQ(stylesheetPasses()[1].progressLine, 32);
}

// Each row runs the pass its name promises: on the same page, the row and
// the pass called directly give the same text, and that text differs from
// the page (so the comparison says something).
TEST(PassListTest, EachRowRunsItsPass) {
  using Direct = void (*)(PageText&, PassInputs&);
  struct Case {
    const char* engine;
    bool stylesheet;
    size_t row;
    Direct direct;
  };
// The lambda captures nothing and passes only the context, so it converts to the Direct function
// pointer. The macro is undefined after the table.
#define DODURA_DIRECT(pass) \
  [](PageText& page, PassInputs& inputs) { pass(page, inputs.context); }
  const Case kCases[] = {
      {"yahoo", false, 0, DODURA_DIRECT(removeScriptElements)},
      {"yahoo", false, 1, DODURA_DIRECT(commentScriptKeywords)},
      {"yahoo", false, 2, DODURA_DIRECT(insertBaseUrl)},
      {"yahoo", false, 3, DODURA_DIRECT(rewriteMetaRefresh)},
      {"yahoo", false, 4, DODURA_DIRECT(rewriteStyleReferences)},
      {"yahoo", false, 5, DODURA_DIRECT(rewriteFrameSources)},
      {"yahoo", false, 6, DODURA_DIRECT(modifyLinkTargets)},
      {"digger", false, 6, DODURA_DIRECT(modifyLinkTargets2)},
      {"yahoo", false, 7, DODURA_DIRECT(coverPluginObjects)},
      {"yahoo", false, 8, DODURA_DIRECT(showNoscriptContent)},
      {"yahoo", false, 9, DODURA_DIRECT(retargetForms)},
      {"yahoo", false, 10,
       [](PageText& page, PassInputs& inputs) {
         // The highlighting row is redone the long way: take the body, lower a fresh copy,
         // highlight with "utf-8" (the lowered form of the inputs' "UTF-8"), then reset, which
         // lowers again. The row's editInStep route must give the same body.
         std::string body = page.takeBody();
         std::string lowered = lowerCopy(body);
         insertHighlight(inputs.highlightKey, body, lowered, "utf-8",
                         inputs.context.url);
         page.reset(std::move(body));
       }},
      {"yahoo", false, 11, DODURA_DIRECT(narrowLayout)},
      {"yahoo", false, 12, DODURA_DIRECT(narrowStyleElements)},
      {"yahoo", false, 13, DODURA_DIRECT(routeStylesheetLinks)},
      {"yahoo", true, 0, DODURA_DIRECT(rewriteStylesheetReferences)},
      {"yahoo", true, 1, DODURA_DIRECT(narrowStylesheet)},
  };
#undef DODURA_DIRECT
  for (const Case& c : kCases) {
    const ProxyPass& row =
        c.stylesheet ? stylesheetPasses()[c.row] : htmlPasses()[c.row];
    SCOPED_TRACE(std::string(row.name) + " under " + c.engine);
    // Each side has its own inputs and page, so nothing one run changes can reach the other.
    PassInputs by_row = inputsFor(c.engine);
    PassInputs by_hand = inputsFor(c.engine);
    PageText row_page{std::string(kPage)};
    PageText hand_page{std::string(kPage)};
    row.run(row_page, by_row);
    c.direct(hand_page, by_hand);
    // If the pass changed nothing, both sides would equal kPage and the match below would prove
    // nothing.
    EXPECT_NE(hand_page.body(), kPage);
    EXPECT_EQ(row_page.body(), hand_page.body());
    // The row's page must still hold an exact lowered copy after the pass.
    EXPECT_EQ(row_page.lowered(), lowerCopy(row_page.body()));
  }
}

TEST(PassListTest, Conditions) {
  struct Case {
    const char* engine;
    const char* highlight;
    const char* zigzag;
    bool highlighting;
    bool narrowing;
  };
  // "rss" and "book" lose highlighting through engineHighlights. "On"/"ON" fail the exact compare.
  // The empty engine still highlights, and its empty zigzag is not "on".
  const Case kCases[] = {
      {"yahoo", "on", "on", true, true},
      {"digger", "on", "off", true, false},
      {"rss", "on", "on", false, true},
      {"book", "on", "on", false, true},
      {"google", "off", "on", false, true},
      {"google", "On", "ON", false, false},
      {"", "on", "", true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.engine) + " highlight " + c.highlight +
                 " zigzag " + c.zigzag);
    PassInputs inputs = inputsFor(c.engine);
    inputs.highlight = c.highlight;
    inputs.context.zigzag = c.zigzag;
    for (const ProxyPass& pass : htmlPasses()) {
      bool expected =
          pass.condition == PassCondition::kAlways ||
          (pass.condition == PassCondition::kHighlight ? c.highlighting
                                                       : c.narrowing);
      EXPECT_EQ(passApplies(pass, inputs), expected) << pass.name;
    }
  }
}

// The progress lines name the passes that ran, in order, with the request.
TEST(PassListTest, ProgressLinesFollowThePassesThatRan) {
  struct Case {
    const char* engine;
    const char* zigzag;
    std::vector<int> lines;
  };
  // For "rss" with zigzag "off", highlighting (22) and the three zigzag rows (23 to 25) are
  // skipped, which leaves 12 to 21.
  const Case kCases[] = {
      {"yahoo", "on", {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
      {"rss", "off", {12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
  };
  // Turns debug writing on so that runPasses prints its progress lines. The switches are set back
  // at the end so that later tests do not see them.
  setDebugSwitchesForTest(true, false);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.engine);
    PassInputs inputs = inputsFor(c.engine);
    inputs.context.zigzag = c.zigzag;
    PageText page{std::string(kPage)};
    ::testing::internal::CaptureStdout();
    runPasses(htmlPasses(), page, inputs);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::vector<int> lines;
    size_t at = 0;
    // Splits the captured output at each '\n'; any text after the last newline is not read.
    for (size_t end; (end = out.find('\n', at)) != std::string::npos;
         at = end + 1) {
      std::string line = out.substr(at, end - at);
      size_t colon = line.find(": 7|");
      // Keeps only lines of one or more digits followed by ": 7|". Any other debug output the
      // passes write is skipped.
      if (colon == std::string::npos || colon == 0 ||
          line.find_first_not_of("0123456789") != colon) {
        continue;
      }
      // The digits before the colon are the progress line, so "18: 7|1234" gives 18.
      lines.push_back(std::stoi(line.substr(0, colon)));
    }
    EXPECT_THAT(lines, ElementsAreArray(c.lines)) << out;
  }
  setDebugSwitchesForTest(false, false);
}

}  // namespace
}  // namespace dodura
