/*
 * Checks coverPluginObjects on chosen pages: notices and their labels, tags commented out with
 * "//", the picture's local server and the debug lines. It also compares it with
 * plainCoverPluginObjects, which applies each edit to the page at once and searches the changed
 * lowered text again. That comparison runs over the corpus pages and over random pages built from
 * kPieces.
 */
#include "proxy/plugin_pass.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "proxy/narrowing_test_support.h"
#include "tests/fixtures/corpus.h"
#include "text/html_escape.h"
#include "text/scanners.h"

namespace dodura {
namespace {

using narrowing_testing::expectSame;
using narrowing_testing::runPass;
using narrowing_testing::testContext;

// Builds the expected notice on its own, without calling pluginNotice, so it must match that text
// byte for byte. The default base is what localBaseOf gives when the link prefix names no server.
std::string notice(const std::string& label,
                   const std::string& base = "http://localhost") {
  return "<div align='left' style='opacity: 0.6 !important;margin-top:0px "
         "!important;margin-left:0px !important;border:solid 1px blue "
         "!important;background:white !important;color:black !important;'>"
         "<img src='" +
         base + "/image/forbid32.gif' style='filter: alpha(opacity=60);'>" +
         label + "</div>";
}

// The "<OBJECT" is found through the lowered copy. The first "</object" after it lies past the
// inner embed, so everything up to its ">" becomes one notice. The "<embed" pass that runs later
// then finds no "<embed" left. The classid loses "clsid:" and reads "Flash".
TEST(CoverPluginObjectsTest, FlashObjectWithEmbedFallbackBecomesOneNotice) {
  const std::string page =
      "<p>before</p>"
      "<OBJECT classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" "
      "width=\"550\" height=\"400\">"
      "<param name=\"movie\" value=\"movie.swf\">"
      "<embed src=\"movie.swf\" width=\"550\" height=\"400\"></embed>"
      "</OBJECT><p>after</p>";
  EXPECT_EQ(runPass(coverPluginObjects, page),
            "<p>before</p>" + notice("Flash") + "<p>after</p>");
}

TEST(CoverPluginObjectsTest, Cases) {
  struct Case {
    std::string page;
    std::string expected;
  };
  // In "<object a</object", the "</object" starts at offset 10 and no ">" follows it. So "//" goes
  // in at 1 and at 11, and the second "<" ends up followed by "///".
  const std::vector<Case> cases = {
      {"<embed src=\"a.swf\" width=10>text after",
       notice("Embed") + "text after"},
      {"<applet code=\"A.class\"><param name=a value=b>No Java</applet>!",
       notice("Applet") + "!"},
      {"<object classid='clsid:166B1BCA-3F9C-11CF-8075-444553540000'>"
       "</object>",
       notice("Shockwave")},
      // An unknown class number is the label itself.
      {"<object classid=\"clsid:12345678-9abc\"></object>",
       notice("12345678-9abc")},
      {"<object data=\"a.swf\"></object>", notice("")},
      // The class number is page text now: no markup out of it.
      {"<object classid=\"clsid:<b>x</b>\"></object>",
       notice("&lt;b&gt;x&lt;/b&gt;")},
      // Without a ">" after the closing text, both tags are commented out.
      {"<object a</object", "<//object a<///object"},
      // Without closing text or ">", the opening text alone.
      {"x<embed src=a", "x<//embed src=a"},
      // Two kinds, each element on its own.
      {"<applet></applet><embed src=b><object></object>",
       notice("Applet") + notice("Embed") + notice("")},
      {"<p>no plug-ins</p>", "<p>no plug-ins</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(runPass(coverPluginObjects, c.page), c.expected);
  }
}

TEST(CoverPluginObjectsTest, PictureComesFromTheLocalServerOfTheLinks) {
  ProxyContext context = testContext();
  context.proxyLinkPrefix =
      "http://localhost:8080/ProxyServlet?engine=yahoo&key=&url=";
  EXPECT_EQ(runPass(coverPluginObjects, "<embed src=a>", context),
            notice("Embed", "http://localhost:8080"));
  context.proxyLinkPrefix.clear();
  EXPECT_EQ(runPass(coverPluginObjects, "<embed src=a>", context),
            notice("Embed"));
}

// Each line is the open text and case number, then the request id, the URL and a snippet. The
// applet line comes first although it is later in the page, because "<applet" is handled before
// "<embed". "<applet q" has no closing text and no ">", which is case 6.
TEST(CoverPluginObjectsTest, DebugLines) {
  EXPECT_EQ(narrowing_testing::debugLinesOf(coverPluginObjects,
                                            "<embed src=a>x<applet q"),
            "<applet6: 7|http://example.com/dir/page.html|<applet q\n"
            "<embed5: 7|http://example.com/dir/page.html|<embed src=a>\n");
}

// The pass as written down, one edit at a time in place.
std::string plainLabel(const std::string& lowered, TextSpan element) {
  std::optional<TextSpan> value = tagParse3(lowered, "classid=", element);
  if (!value) return "";
  std::string id = lowered.substr(value->start, value->end - value->start);
  id = id.size() > 6 ? id.substr(6) : "";
  if (id == "d27cdb6e-ae6d-11cf-96b8-444553540000") return "Flash";
  if (id == "166b1bca-3f9c-11cf-8075-444553540000") return "Shockwave";
  htmlEscape(id);
  return id;
}

// After a notice, the search goes on just past the notice's text in the changed page. After "//"
// is put in, it goes on past the two new bytes.
void plainCoverPluginObjects(PageText& page, ProxyContext& context) {
  struct Kind {
    std::string open, close, label;
  };
  const Kind kinds[] = {{"<applet", "</applet", "Applet"},
                        {"<object", "</object", ""},
                        {"<embed", "</embed", "Embed"}};
  for (const Kind& kind : kinds) {
    int close_length = static_cast<int>(kind.close.size());
    int pos = 0;
    for (;;) {
      int at = findFrom(page.lowered(), kind.open, pos);
      if (at < 0) break;
      int close = findFrom(page.lowered(), kind.close, at);
      // The ">" is searched after the closing text when one exists, otherwise after the opening
      // text.
      int gt = findFrom(page.lowered(), ">", close >= 0 ? close : at);
      if (gt >= 0) {
        std::string label = kind.open == "<object"
                                ? plainLabel(page.lowered(), {at, gt + 1})
                                : kind.label;
        std::string text = notice(label);
        page.replace(at, gt + 1 - at, text);
        pos = at + static_cast<int>(text.size());
        continue;
      }
      page.insert(at + 1, "//");
      // The closing tag's "<" has moved on by the two bytes just put in.
      if (close >= 0) page.insert(close + 2 + 1, "//");
      pos = at + close_length + 2;
    }
  }
}

// Mixed at random, these give upper and lower case tags, cut-off tags, classid values in every
// quoting and a classid holding "<embed".
const std::vector<std::string> kPieces = {
    "<object",
    "</object",
    "<applet",
    "</applet",
    "<embed",
    "</embed",
    "<OBJECT",
    "</Embed",
    ">",
    "<",
    "x",
    " ",
    " classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\"",
    " classid='clsid:abc'",
    " classid=clsid:12>",
    " classid=\"",
    "classid=\"clsid:<embed",
    "<param name=a>",
    "</",
    "\"",
    "'"};

TEST(CoverPluginObjectsTest, SameAsPlainVersion) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [name, page] : narrowing_testing::corpusPages()) {
    expectSame(coverPluginObjects, plainCoverPluginObjects, page, testContext(),
               name);
  }
  for (const std::string& page :
       narrowing_testing::randomPages(kPieces, 4000, 20, 11)) {
    expectSame(coverPluginObjects, plainCoverPluginObjects, page);
  }
}

}  // namespace
}  // namespace dodura
