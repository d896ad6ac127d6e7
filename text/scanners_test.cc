#include "text/scanners.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/logs.h"
#include "tests/fixtures/corpus.h"
#include "text/strings.h"

namespace dodura {
namespace {

using std::string_literals::operator""s;

// The bytes a span covers, or "<none>".
std::string cut(std::string_view text, std::optional<TextSpan> span) {
  if (!span) return "<none>";
  if (span->start < 0 || span->end < span->start ||
      static_cast<size_t>(span->end) > text.size()) {
    return "<bad span>";
  }
  return std::string(text.substr(span->start, span->end - span->start));
}

TextSpan whole(std::string_view text) {
  return TextSpan{0, static_cast<int32_t>(text.size())};
}

struct FindCase {
  std::string text;
  std::string pattern;
  int offset;
  int limit;
  int from;  // findFrom
  int before;
  int last_before;
};

TEST(FindTest, PrimitivesTable) {
  const std::vector<FindCase> cases = {
      {"abcabc", "bc", 0, 6, 1, 1, 4},
      {"abcabc", "bc", 2, 6, 4, 4, 4},
      {"abcabc", "bc", 0, 4, 1, 1, 1},
      // An occurrence that starts before the limit counts even when it ends
      // past it.
      {"abcabc", "bc", 2, 5, 4, 4, 4},
      {"abcabc", "bc", 2, 4, 4, -1, -1},
      {"abcabc", "bc", 5, 6, -1, -1, -1},
      // Occurrences are counted without overlap.
      {"aaaa", "aa", 0, 4, 0, 0, 2},
      {"aaaaa", "aa", 1, 5, 1, 1, 3},
      // Out-of-range offsets and limits give nothing.
      {"abc", "a", -1, 3, -1, -1, -1},
      {"abc", "c", 3, 9, -1, -1, -1},
      {"abc", "c", 1000, 2000, -1, -1, -1},
      {"abc", "a", 0, -5, 0, -1, -1},
      {"abc", "a", 2, 1, -1, -1, -1},
      {"abc", "", 0, 3, -1, -1, -1},
      {"", "a", 0, 1, -1, -1, -1},
      // A zero byte ends the search; one before the offset does not matter.
      {"ab\0cd"s, "cd", 0, 5, -1, -1, -1},
      {"ab\0cd"s, "cd", 3, 5, 3, 3, 3},
      {"ab\0cd"s, "b", 0, 5, 1, 1, 1},
      {"cd\0cd"s, "cd", 0, 5, 0, 0, 0},
      // A pattern ends at its own zero byte.
      {"xcy", "c\0zz"s, 0, 3, 1, 1, 1},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "text=\"" << c.text << "\" pattern=\"" << c.pattern
                 << "\" offset=" << c.offset << " limit=" << c.limit);
    EXPECT_EQ(findFrom(c.text, c.pattern, c.offset), c.from);
    EXPECT_EQ(findBefore(c.text, c.pattern, c.offset, c.limit), c.before);
    EXPECT_EQ(findLastBefore(c.text, c.pattern, c.offset, c.limit),
              c.last_before);
  }
}

struct TagCase {
  std::string text;
  std::string name;
  TextSpan window;      // end -1: the offset form from window.start
  std::string tag;      // tagParse1
  std::string content;  // tagParse2
};

TEST(TagParseTest, OpeningTagAndContentTable) {
  const std::vector<TagCase> cases = {
      // "a" skips "abbr"; an empty-element tag is found.
      {"<abbr>x</abbr><a href=x>y</a>", "a", {0, -1}, "<a href=x>", "y"},
      {"x<br/>y", "br", {0, -1}, "<br/>", "<none>"},
      {"<p\tclass=c>t</p\n>", "p", {0, -1}, "<p\tclass=c>", "t"},
      {"<p\r\n>t</p\r>", "p", {0, -1}, "<p\r\n>", "t"},
      // The first ">" ends the tag, even inside a quoted value.
      {"<img alt=\"a>b\" src=x>", "img", {0, -1}, "<img alt=\"a>", "<none>"},
      // A longer closing name does not end the content; nor does "</p/".
      {"<script>a</scripts>b</script>",
       "script",
       {0, -1},
       "<script>",
       "a</scripts>b"},
      {"<p>a</p/>b</p >", "p", {0, -1}, "<p>", "a</p/>b"},
      // Nesting is not considered.
      {"<div><div>x</div></div>", "div", {0, -1}, "<div>", "<div>x"},
      {"<b></b>", "b", {0, -1}, "<b>", ""},
      // Unterminated markup gives nothing.
      {"<a href=x", "a", {0, -1}, "<none>", "<none>"},
      {"text <a", "a", {0, -1}, "<none>", "<none>"},
      {"<p>open only", "p", {0, -1}, "<p>", "<none>"},
      {"<p>x</p", "p", {0, -1}, "<p>", "<none>"},
      // Offsets.
      {"<i>1</i><i>2</i>", "i", {1, -1}, "<i>", "2"},
      {"<i>1</i>", "i", {-4, -1}, "<none>", "<none>"},
      {"<i>1</i>", "i", {99, -1}, "<none>", "<none>"},
      // A zero byte ends the search.
      {"<p>a\0</p>"s, "p", {0, -1}, "<p>", "<none>"},
      {"x\0<p>a</p>"s, "p", {0, -1}, "<none>", "<none>"},
      {"<p\0>"s, "p", {0, -1}, "<none>", "<none>"},
      // Windows: the tag must end at or before the window's end; the content
      // must end there, the closing tag may run past it.
      {"<p><a href=x></a></p>", "a", {0, 13}, "<a href=x>", ""},
      {"<p><a href=x></a></p>", "a", {0, 12}, "<none>", "<none>"},
      {"<b>xy</b>", "b", {0, 5}, "<b>", "xy"},
      {"<b>xy</b>", "b", {0, 4}, "<b>", "<none>"},
      {"<b>xy</b>", "b", {0, 3}, "<b>", "<none>"},
      {"<b></b>", "b", {0, 3}, "<b>", ""},
      {"<b>x</bb>y</b>", "b", {0, 4}, "<b>", "<none>"},
      {"<b>x</b><b>y</b>", "b", {3, 16}, "<b>", "y"},
      {"<b>x</b>", "b", {5, 2}, "<none>", "<none>"},
      {"<b>x</b>", "b", {0, 1000}, "<b>", "x"},
      {"<b>x</b>", "b", {-1, 8}, "<none>", "<none>"},
      // A name holding ">" ends its tag before the byte after the name, which
      // may lie past the window (found by fuzzing).
      {"xx<>>", ">", {0, 4}, "<>", "<none>"},
      {"a<x>yz b", "x>yz", {0, 4}, "<x>", "<none>"},
      {"a<x>yz b", "x>yz", {0, 3}, "<none>", "<none>"},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "text=\"" << c.text << "\" name=" << c.name << " window={"
                 << c.window.start << "," << c.window.end << "}");
    if (c.window.end < 0) {
      EXPECT_EQ(cut(c.text, tagParse1(c.text, c.name, c.window.start)), c.tag);
      EXPECT_EQ(cut(c.text, tagParse2(c.text, c.name, c.window.start)),
                c.content);
    } else {
      EXPECT_EQ(cut(c.text, tagParse1(c.text, c.name, c.window)), c.tag);
      EXPECT_EQ(cut(c.text, tagParse2(c.text, c.name, c.window)), c.content);
    }
  }
}

TEST(TagParseTest, ContentSpanAddressesTheText) {
  const std::string text = "<title>Hello</title>";
  std::optional<TextSpan> span = tagParse2(text, "title", 0);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->start, 7);
  EXPECT_EQ(span->end, 12);
}

struct AttributeCase {
  std::string text;
  std::string pattern;
  TextSpan window;  // end -1: to the text's end
  std::string value;
};

TEST(TagParse3Test, ValueFormsTable) {
  const std::vector<AttributeCase> cases = {
      {"<a href=\"x.html\">", "href=", {0, -1}, "x.html"},
      {"<a href='x.html'>", "href=", {0, -1}, "x.html"},
      {"<a href=x.html>", "href=", {0, -1}, "x.html"},
      {"<a href=x.html title=t>", "href=", {0, -1}, "x.html"},
      {"url(href=x.png)", "href=", {0, -1}, "x.png"},
      {"<a href=\"\">", "href=", {0, -1}, ""},
      {"<a href=>", "href=", {0, -1}, ""},
      // Values written inside a script string.
      {"document.write(\"<img src=\\\"a.gif\\\">\")", "src=", {0, -1}, "a.gif"},
      {"document.write('<img src=\\'a.gif\\'>')", "src=", {0, -1}, "a.gif"},
      // Tabs and line breaks do not end an unquoted value.
      {"<a href=a\tb\nc>", "href=", {0, -1}, "a\tb\nc"},
      // A plain substring search: a longer name matches too.
      {"<a data-href=d href=h>", "href=", {0, -1}, "d"},
      // Unterminated values give nothing.
      {"<a href=x.html", "href=", {0, -1}, "<none>"},
      {"<a href=\"x.html>", "href=", {0, -1}, "<none>"},
      {"<a href='x.html>", "href=", {0, -1}, "<none>"},
      {"<a href=\\\"x.html>", "href=", {0, -1}, "<none>"},
      // The window: the pattern must start in it, the value must end in it.
      {"<a href=x.html>", "href=", {0, 15}, "x.html"},
      {"<a href=x.html>", "href=", {0, 14}, "<none>"},
      {"<a href=\"x\">", "href=", {0, 11}, "x"},
      {"<a href=\"x\">", "href=", {0, 10}, "<none>"},
      {"<a href=x>", "href=", {0, 3}, "<none>"},
      {"<a href=x>", "href=", {3, 10}, "x"},
      {"<a href=x>", "href=", {4, 10}, "<none>"},
      {"<a href=x>", "href=", {-1, 10}, "<none>"},
      {"<a href=x>", "href=", {10, 5}, "<none>"},
      // A zero byte ends the search.
      {"<a href=x\0y>"s, "href=", {0, -1}, "<none>"},
      {"<a href=\"x\0\">"s, "href=", {0, -1}, "<none>"},
      {"<a \0href=x>"s, "href=", {0, -1}, "<none>"},
      {"<a href=\0>"s, "href=", {0, -1}, "<none>"},
      {"href=", "href=", {0, -1}, "<none>"},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "text=\"" << c.text << "\" pattern=" << c.pattern
                 << " window={" << c.window.start << "," << c.window.end
                 << "}");
    TextSpan window = c.window;
    if (window.end < 0) window.end = static_cast<int32_t>(c.text.size());
    EXPECT_EQ(cut(c.text, tagParse3(c.text, c.pattern, window)), c.value);
  }
}

TEST(TagParse3Test, WorksOnTheLoweredCopy) {
  const std::string page = "<A HREF=\"Page.HTML\">";
  const std::string lowered = lowerCopy(page);
  std::optional<TextSpan> tag = tagParse1(lowered, "a", 0);
  ASSERT_TRUE(tag);
  std::optional<TextSpan> value = tagParse3(lowered, "href=", *tag);
  EXPECT_EQ(cut(page, value), "Page.HTML");
}

struct StyleCase {
  std::string text;
  std::string property;
  TextSpan window;  // end -1: to the text's end
  std::string value;
};

TEST(StyleParseTest, PropertyTable) {
  const std::vector<StyleCase> cases = {
      {"width:100px;", "width", {0, -1}, "100px"},
      {"width: 100px;", "width", {0, -1}, "100px"},
      {"width :  100px}", "width", {0, -1}, "100px"},
      {"width  :100px;", "width", {0, -1}, "100px"},
      // Three spaces before or after the colon are too many.
      {"width   :100px;", "width", {0, -1}, "<none>"},
      {"width:   100px;", "width", {0, -1}, "<none>"},
      {"width=100px;", "width", {0, -1}, "<none>"},
      // "margin" takes its sides; other suffixes do not fit.
      {"margin-left :3px;", "margin", {0, -1}, "3px"},
      {"margin-top:1px", "margin", {0, -1}, "1px"},
      {"margin-bottom:2em;", "margin", {0, -1}, "2em"},
      {"margin-right: 0\n", "margin", {0, -1}, "0"},
      {"margin-inline:0;", "margin", {0, -1}, "<none>"},
      // Plain substring search.
      {"max-width: 30em;", "width", {0, -1}, "30em"},
      {"border-width:1px;", "width", {0, -1}, "1px"},
      // Terminators, with trailing spaces dropped.
      {"padding: 2px !important;", "padding", {0, -1}, "2px"},
      {"width: 5px  ;", "width", {0, -1}, "5px"},
      {"style=\"width:5px\"", "width", {0, -1}, "5px"},
      {"style='width:5px'", "width", {0, -1}, "5px"},
      {"<td style=width:5px>", "width", {0, -1}, "5px"},
      {"p{width:5px}", "width", {0, -1}, "5px"},
      // Unterminated: up to the window's end when fewer than 20 bytes remain.
      {"width:100", "width", {0, 9}, "100"},
      {"width:100px; x", "width", {0, 9}, "100"},
      {"width:" + std::string(19, 'x'), "width", {0, -1}, std::string(19, 'x')},
      {"width:" + std::string(20, 'x'), "width", {0, -1}, "<none>"},
      {"width:" + std::string(20, 'x'), "width", {0, 25}, std::string(19, 'x')},
      {"width:", "width", {0, -1}, ""},
      // The property must start in the window.
      {"a;width:1px;", "width", {0, 2}, "<none>"},
      {"width:1px;", "width", {1, 10}, "<none>"},
      {"width:1px;", "width", {-1, 10}, "<none>"},
      {"width:1px;", "width", {5, 1}, "<none>"},
      // A colon found past the window leaves nothing in it.
      {"width  :1px", "width", {0, 5}, "<none>"},
      // A zero byte ends the value.
      {"width:1\0px"s, "width", {0, -1}, "1"},
      {"width\0:1px"s, "width", {0, -1}, "<none>"},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "text=\"" << c.text << "\" property=" << c.property
                 << " window={" << c.window.start << "," << c.window.end
                 << "}");
    TextSpan window = c.window;
    if (window.end < 0) window.end = static_cast<int32_t>(c.text.size());
    EXPECT_EQ(cut(c.text, styleParse(c.text, c.property, window)), c.value);
  }
}

// Runs a test body in a fresh folder with debug writing on, so that the error
// log lands there; restores both afterwards.
class StyleParseLogTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    char pattern[] = "/tmp/dodura_scanners_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::current_path(folder_);
    setDebugSwitchesForTest(true, false);
  }
  void TearDown() override {
    setDebugSwitchesForTest(false, false);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }
  std::string errorLog() {
    std::ifstream in(folder_ / "errorLog");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path previous_;
  std::filesystem::path folder_;
};

TEST_F(StyleParseLogTest, StyleValueOver100BytesIsLoggedAndReturned) {
  const std::string value(101, 'v');
  const std::string text = "width: " + value + ";";
  testing::internal::CaptureStdout();
  std::optional<TextSpan> span = styleParse(text, "width", whole(text));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(cut(text, span), value);
  // The snippet is the 30 bytes from the property's start.
  EXPECT_THAT(errorLog(), testing::HasSubstr(": styleParse: too large 101|" +
                                             text.substr(0, 30) + "\n"));
}

TEST_F(StyleParseLogTest, StyleValueOf100BytesIsNotLogged) {
  const std::string text = "width: " + std::string(100, 'v') + ";";
  EXPECT_TRUE(styleParse(text, "width", whole(text)));
  EXPECT_EQ(errorLog(), "");
}

TEST(IsLocalFeedNameTest, Table) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"dodura001.rdf", true},
      {"dodura999.xyz", true},
      {"dodura01.rdf", false},
      {"dodura.xml", false},
      {"dodura0001.rdf", false},
      {"xodura001.rdf", false},
      {"Dodura001.rdf", false},
      {"dodura\0"
       "01.rdf"s,
       false},
      {"", false},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(isLocalFeedName(name), expected);
  }
}

// A walk over a real page, restarting each search at the previous end, finds
// each tag once and in order, with every span inside the text.
TEST(ScannerWalkTest, RealPagesWalkInOrder) {
  SKIP_WITHOUT_CORPUS();
  const std::filesystem::path pages =
      std::filesystem::path(DODURA_CORPUS_DIR) / "pages";
  int walked = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(pages)) {
    if (entry.path().extension() != ".html") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string lowered = lowerCopy(buffer.str());
    int tags = 0;
    int offset = 0;
    while (std::optional<TextSpan> tag = tagParse1(lowered, "a", offset)) {
      ASSERT_GE(tag->start, offset);
      ASSERT_LT(tag->start, tag->end);
      ASSERT_LE(static_cast<size_t>(tag->end), lowered.size());
      EXPECT_EQ(lowered.compare(tag->start, 2, "<a"), 0);
      EXPECT_EQ(lowered[tag->end - 1], '>');
      if (std::optional<TextSpan> href = tagParse3(lowered, "href=", *tag)) {
        EXPECT_GE(href->start, tag->start);
        EXPECT_LE(href->end, tag->end);
      }
      offset = tag->end;
      ++tags;
    }
    int pairs = 0;
    offset = 0;
    while (std::optional<TextSpan> content = tagParse2(lowered, "p", offset)) {
      ASSERT_GE(content->start, offset);
      ASSERT_LE(content->start, content->end);
      EXPECT_EQ(lowered.compare(content->end, 3, "</p"), 0);
      offset = content->end;
      ++pairs;
    }
    walked += tags + pairs > 0;
  }
  EXPECT_GT(walked, 5);
}

}  // namespace
}  // namespace dodura
