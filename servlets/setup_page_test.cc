/*
 * Checks the setup frame that setupPage builds, using a small message table written to
 * message.properties so that each label can be told apart. SetUp writes that table, clears the
 * settings, sets port 8080 and language "en", and loads the messages. TearDown deletes the file,
 * clears the settings and loads the table again, so later tests see none of this. One test
 * compares the whole page byte for byte; the others count fragments with countOf to cover each
 * language and port case.
 */
#include "servlets/setup_page.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "config/messages.h"
#include "config/settings.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/scoped_temp_dir.h"
#include "tests/fixtures/text_count.h"

namespace dodura {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using fixtures::countOf;

class SetupPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // Each label its own text, so a label in the wrong entry shows.
    std::ofstream("message.properties")
        << "15|Setup|SJ\n22|Startup|TJ\n49|Frame|FJ\n50|Port|PJ\n"
           "51|Service|VJ\n57|Bookmarks|BJ\n62|Books|KJ\n68|Links|LJ\n"
           "70|Items|IJ\n";
    settings().clear();
    settings().setPort("8080");
    settings().setLanguage("en");
    setMessageTable();
  }
  // Loading the table again after the file is gone keeps these test labels from reaching other
  // tests.
  void TearDown() override {
    std::remove("message.properties");
    settings().clear();
    setMessageTable();
  }

  static std::string page(const std::string& content) {
    // The body starts out non-empty, so every test also shows that setupPage replaces the body
    // rather than appending to it.
    std::string body = "stale";
    setupPage(content, body);
    return body;
  }

  ScopedTempDir dir_;
};

TEST_F(SetupPageTest, WholeFrameAroundTheContent) {
  const std::string base = "<a href=\"http://localhost:8080";
  std::string expected =
      "<html><head><title>Setup - Vovediroz</title><meta "
      "http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">"
      "</head><body><table width=\"100%\"><tr><td align=\"right\" "
      "colspan=\"2\" style=\"line-height:0.9\">" +
      base +
      "/FileServlet?name=index&engine=yahoo\" title=\"Yahoo Search\"><font "
      "size=\"-1\">Yahoo</font></a>&nbsp;" +
      base +
      "/FileServlet?name=index&engine=google\" title=\"Google Search\"><font "
      "size=\"-1\">Google</font></a>&nbsp;" +
      base +
      "/FileServlet?name=index&engine=technorati\" title=\"Technorati Blog "
      "Search\"><font size=\"-1\">Technorati</font></a>&nbsp;" +
      base +
      "/FileServlet?name=index&engine=icerocket\" title=\"IceRocket Blog "
      "Search\"><font size=\"-1\">IceRocket</font></a>&nbsp;" +
      base +
      "/FileServlet?name=index&engine=opensearch\" title=\"OpenSearch\">"
      "<font size=\"-1\">OpenSearch</font></a>&nbsp;" +
      base +
      "/FileServlet?name=index&engine=rss\" title=\"RSS Reader\"><font "
      "size=\"-1\">RSS</font></a>&nbsp;" +
      base +
      "/FileServlet?name=index&engine=book\" title=\"Bookmarks\"><font "
      "size=\"-1\">Books</font></a>&nbsp;</td></tr><tr><td valign=\"top\">"
      "<table width=\"100\" cellspacing=\"5\" bgcolor=\"#FFFF77\">";
  // The ten groups in the order the menu must keep, each with the label expected under language
  // "en".
  const std::pair<const char*, const char*> menu[] = {
      {"frame", "Frame"},           {"link", "Links"},
      {"items", "Items"},           {"port", "Port"},
      {"startup", "Startup"},       {"primary", "Service"},
      {"google", "Google"},         {"technorati", "Technorati"},
      {"opensearch", "OpenSearch"}, {"book", "Bookmarks"},
  };
  for (const auto& [group, label] : menu) {
    expected +=
        "<tr><td width=\"100\" height=\"30\" bgcolor=\"#808080\" "
        "align=\"center\">" +
        base + "/SetupServlet?mode=" + group +
        "\"><font color=\"#FFFFFF\"><strong>" + label +
        "</strong></font></a></td></tr>";
  }
  expected +=
      "</table></td><td align=\"left\" valign=\"top\"><b>x</b></td></tr>"
      "</table></body></html>";
  EXPECT_EQ(expected, page("<b>x</b>"));
}

TEST_F(SetupPageTest, JapaneseMenuLabelsAreSmaller) {
  // smaller counts how many of the ten menu labels get size "-1". It is 10 for "ja" and 0 for
  // every other language, the empty one included. frame_label shows which column of the table was
  // used.
  const struct {
    const char* language;
    int smaller;
    const char* frame_label;
  } cases[] = {{"ja", 10, "FJ"},
               {"en", 0, "Frame"},
               {"de", 0, "Frame"},
               {"", 0, "Frame"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // The message table is not loaded again here, so the "ja" case expects the label column to be
    // chosen when the page is built.
    settings().setLanguage(c.language);
    std::string body = page("");
    EXPECT_EQ(c.smaller,
              countOf(body, "<font color=\"#FFFFFF\" size=\"-1\"><strong>"));
    // Together the two counts cover all ten entries, so a label drawn twice or left out fails the
    // test.
    EXPECT_EQ(10 - c.smaller,
              countOf(body, "<font color=\"#FFFFFF\"><strong>"));
    EXPECT_THAT(body, HasSubstr("mode=frame\"><font color=\"#FFFFFF\"" +
                                std::string(c.smaller ? " size=\"-1\"" : "") +
                                "><strong>" + c.frame_label + "</strong>"));
  }
}

TEST_F(SetupPageTest, LinksFollowThePortAndEmptyContentLeavesTheFrame) {
  settings().setPort("80");
  std::string body = page("");
  // 17 is the 7 service links plus the 10 menu links. The second count is also 17, so no link on
  // the page is missing the local base.
  EXPECT_EQ(17, countOf(body, "<a href=\"http://localhost/"));
  EXPECT_EQ(17, countOf(body, "<a href="));
  // Empty content leaves the right-hand cell empty while the rest of the frame stays whole.
  EXPECT_THAT(body, EndsWith("<td align=\"left\" valign=\"top\"></td></tr>"
                             "</table></body></html>"));
  EXPECT_THAT(body, StartsWith("<html><head><title>Setup - Vovediroz"));
}

}  // namespace
}  // namespace dodura
