#include "text/html_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace dodura {
namespace {

using std::string_literals::operator""s;

TEST(HtmlEscapeTest, Table) {
  // text, htmlEscape, htmlEscapeTags
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"a<b & \"c\" 'd'>", "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;",
       "a&lt;b & \"c\" 'd'&gt;"},
      // An existing entity is escaped again: the "&" goes first.
      {"&lt;", "&amp;lt;", "&lt;"},
      {"plain \xE3\x81\x82", "plain \xE3\x81\x82", "plain \xE3\x81\x82"},
      {"", "", ""},
      // Bytes after a zero byte are escaped too: they still reach the
      // page.
      {"x\0<script>"s, "x\0&lt;script&gt;"s, "x\0&lt;script&gt;"s},
  };
  for (const auto& [text, escaped, tags] : cases) {
    SCOPED_TRACE(text);
    std::string all = text;
    htmlEscape(all);
    EXPECT_EQ(all, escaped);
    std::string only_tags = text;
    htmlEscapeTags(only_tags);
    EXPECT_EQ(only_tags, tags);
  }
}

TEST(EscapeElementTextTest, Table) {
  // text, escapeElementText, escapeElementTextKeepingReferences
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"a<b>&c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c"},
      // Quotes are text inside an element.
      {"\"x\" 'y'", "\"x\" 'y'", "\"x\" 'y'"},
      // A decoded entity of the outside text must not become markup.
      {"&lt;img src=x onerror=1&gt;", "&amp;lt;img src=x onerror=1&amp;gt;",
       "&lt;img src=x onerror=1&gt;"},
      // References: named, decimal, hex; a name without ";" is no reference.
      {"&#8217;&#x24;&amp;", "&amp;#8217;&amp;#x24;&amp;amp;",
       "&#8217;&#x24;&amp;"},
      {"AT&T &co", "AT&amp;T &amp;co", "AT&amp;T &amp;co"},
      {"&#;&#x;&1;", "&amp;#;&amp;#x;&amp;1;", "&amp;#;&amp;#x;&amp;1;"},
      // The ";" must come within 32 bytes of the "&".
      {"&" + std::string(40, 'a') + ";", "&amp;" + std::string(40, 'a') + ";",
       "&amp;" + std::string(40, 'a') + ";"},
      {"x\0<"s, "x\0&lt;"s, "x\0&lt;"s},
      {"", "", ""},
  };
  for (const auto& [text, escaped, keeping] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(escapedElementText(text), escaped);
    std::string in_place = text;
    escapeElementText(in_place);
    EXPECT_EQ(in_place, escaped);
    std::string kept = text;
    escapeElementTextKeepingReferences(kept);
    EXPECT_EQ(kept, keeping);
  }
}

TEST(EscapeElementTextKeepingBoldTest, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<b>a</b> &amp; b", "<b>a</b> &amp; b"},
      {"<B>a</B>", "<B>a</B>"},
      {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
      // A bold tag with anything inside it is markup of another kind.
      {"<b onmouseover=x>", "&lt;b onmouseover=x&gt;"},
      {"<b", "&lt;b"},
      {"</b", "&lt;/b"},
      {"<br>", "&lt;br&gt;"},
      {"<<b>>", "&lt;<b>&gt;"},
      {"AT&T", "AT&amp;T"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::string escaped = text;
    escapeElementTextKeepingBold(escaped);
    EXPECT_EQ(escaped, expected);
  }
}

TEST(HtmlUnescapeTest, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&amp;&lt;&gt;&quot;&apos;&nbsp;", "&<>\"' "},
      // The entities go one after the other, so an escaped entity is undone
      // twice; other entities stay.
      {"&amp;lt;b&amp;gt;", "<b>"},
      {"&amp;amp;", "&amp;"},
      {"&#39;&copy;&AMP;", "&#39;&copy;&AMP;"},
      {"a & b", "a & b"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::string value = text;
    htmlUnescape(value);
    EXPECT_EQ(value, expected);
  }
}

TEST(HtmlEscapeTest, UnescapeUndoesEscape) {
  const std::string text = "<a href=\"x?a=1&b='2'\">&amp;</a>";
  std::string value = text;
  htmlEscape(value);
  htmlUnescape(value);
  EXPECT_EQ(value, text);
}

TEST(ElementTextTest, Table) {
  const std::string text = "<title><![CDATA[A &amp; B]]></title>";
  const std::vector<std::pair<TextSpan, std::string>> cases = {
      {{7, 28}, "A & B"},
      {{0, 7}, "<title>"},
      // A marker that the span cuts in half is no marker.
      {{10, 28}, "CDATA[A & B"},
      {{7, 7}, ""},
      {{20, 10}, ""},
      {{-5, 7}, "<title>"},
      {{28, 1000}, "</title>"},
      {{1000, 2000}, ""},
  };
  for (const auto& [span, expected] : cases) {
    SCOPED_TRACE(testing::Message()
                 << "span={" << span.start << "," << span.end << "}");
    EXPECT_EQ(elementText(text, span), expected);
  }
  EXPECT_EQ(elementText("x]]>y<![CDATA[z&lt;", {0, 19}), "xyz<");
}

}  // namespace
}  // namespace dodura
