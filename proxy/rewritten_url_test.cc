/*
 * Checks three helpers on fixed inputs: proxiedUrl joins the prefix to the absolute, escaped
 * reference, protectValue escapes only the bytes that would end a value under its quote, and
 * quoteBefore reads the quote before a value.
 */
#include "proxy/rewritten_url.h"

#include "gtest/gtest.h"

namespace dodura {
namespace {

TEST(RewrittenUrlTest, ProxiedUrlIsAbsoluteAndEscaped) {
  EXPECT_EQ("P?url=http://h/d/a.cgi?x=1%123%75%72%6C%3Dy",
            proxiedUrl("P?url=", "a.cgi?x=1&url=y", "http://h/d/page"));
  // An already absolute reference keeps its host and path after the prefix.
  EXPECT_EQ("P?url=http://o/b.html",
            proxiedUrl("P?url=", "http://o/b.html", "http://h/d/page"));
}

TEST(RewrittenUrlTest, ProtectValueEscapesOnlyWhatEndsTheValue) {
  struct Case {
    const char* value;
    char quote;
    const char* expected;
  };
  const Case cases[] = {
      {"http://h/a.html", '"', "http://h/a.html"},
      {"http://h/a\"b'c", '"', "http://h/a%22b'c"},
      {"http://h/a\"b'c", '\'', "http://h/a\"b%27c"},
      {"http://h/a b>c)d\"e'f(g", 0, "http://h/a%20b%3Ec%29d%22e%27f(g"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string value = c.value;
    protectValue(value, c.quote);
    EXPECT_EQ(c.expected, value);
  }
}

TEST(RewrittenUrlTest, QuoteBeforeReadsTheByteBeforeTheValue) {
  const std::string text = "a=\"x\" b='y' c=z";
  // Offset 3 is the "x", right behind the double quote at 2.
  EXPECT_EQ('"', quoteBefore(text, 3));
  EXPECT_EQ('\'', quoteBefore(text, 9));
  EXPECT_EQ(0, quoteBefore(text, 14));
  // Offset 0 has no byte before it, and 99 lies past the text; both give 0.
  EXPECT_EQ(0, quoteBefore(text, 0));
  EXPECT_EQ(0, quoteBefore(text, 99));
}

}  // namespace
}  // namespace dodura
