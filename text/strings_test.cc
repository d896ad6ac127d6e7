/*
 * Checks the byte-string helpers against fixed tables, and checks both searches against
 * std::string_view::find over pseudo-random texts. The random texts draw from a five-byte
 * alphabet, so patterns match and nearly match often. Every start offset up to one past the end is
 * tried. Zero bytes appear in the tables and in the long texts to show that they are ordinary
 * bytes to every helper except findTextBeforeZero.
 */
#include "text/strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace dodura {
namespace {

using std::string_literals::operator""s;

TEST(StringLowerTest, MapsOnlyAsciiCapitalsAndKeepsLength) {
  // Besides the capitals, the text holds the bytes just outside A to Z and a to z, bytes above
  // 0x7F and, through the s suffix, a zero byte, so only the A, the Z and the X after the zero may
  // change.
  const std::string text = "AZaz@[`{ \xC3\x89\xE3\x81\x82\0X"s;
  const std::string lowered = lowerCopy(text);
  EXPECT_EQ(lowered, "azaz@[`{ \xC3\x89\xE3\x81\x82\0x"s);
  EXPECT_EQ(lowered.size(), text.size());

  std::string out = "old";
  // An empty text still replaces what `out` held.
  stringLower("", out);
  EXPECT_EQ(out, "");
}

TEST(StringLowerTest, OutMayBeTheTextItself) {
  std::string text = "<A HREF=X>";
  // The same string is passed as both the view and the output, and the result must still be the
  // whole text lowered.
  stringLower(text, text);
  EXPECT_EQ(text, "<a href=x>");
}

// An empty pattern is found at `from` up to the text's length (3 in "abc") and not past it, and
// zero bytes match like any other byte: "\0b" from 2 in "a\0b\0b" is found at 3.
TEST(FindTextTest, Table) {
  struct Case {
    std::string text, pattern;
    size_t from, expected;
  } cases[] = {
      {"<abbr><a>", "<a", 1, 6},
      {"<abbr><a>", "<a", 0, 0},
      {"script", "scr", 0, 0},
      {"scrip", "ipt", 0, std::string::npos},
      // The pattern's last possible place, and one past it.
      {"xxipt", "ipt", 2, 2},
      {"xxipt", "ipt", 3, std::string::npos},
      {"abc", "", 3, 3},
      {"abc", "", 4, std::string::npos},
      {"abc", "abcd", 0, std::string::npos},
      {"a\0b\0b"s, "\0b"s, 2, 3},
      {"zzq", "q", 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findText(c.text, c.pattern, c.from), c.expected)
        << c.text << " / " << c.pattern << " from " << c.from;
  }
}

// Patterns whose rarest byte stands first, last or inside, over texts full
// of near misses, from every offset.
TEST(FindTextTest, AgreesWithStringViewFind) {
  const char kBytes[] = "ab<e#";
  uint32_t seed = 7;
  // A linear congruential generator with a fixed seed, so every run checks the same texts; the
  // high bits are taken because its low bits repeat with short periods.
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string text, pattern;
    // Texts of 0 to 29 bytes and patterns of 1 to 4.
    for (uint32_t i = 0, n = next(30); i < n; ++i) text += kBytes[next(5)];
    for (uint32_t i = 0, n = 1 + next(4); i < n; ++i) {
      pattern += kBytes[next(5)];
    }
    // The loop runs to size + 1, so a start past the end, where both must answer npos, is checked
    // too.
    for (size_t from = 0; from <= text.size() + 1; ++from) {
      ASSERT_EQ(findText(text, pattern, from),
                std::string_view(text).find(pattern, from))
          << text << " / " << pattern << " from " << from;
    }
  }
}

// Texts long enough for several 16-offset blocks, with zero bytes: both
// searches against string_view::find, the zero one cut at the first zero.
TEST(FindTextTest, LongTextsWithZerosAgreeWithFind) {
  const char kBytes[] = "ab<e#\0";
  uint32_t seed = 11;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int round = 0; round < 1000; ++round) {
    std::string text, pattern;
    // A zero_odds of 1 makes every byte zero, as next(1) is always 0; at 60, about one byte in
    // sixty is zero.
    const uint32_t zero_odds = 1 + next(60);
    for (uint32_t i = 0, n = next(90); i < n; ++i) {
      text += next(zero_odds) == 0 ? '\0' : kBytes[next(5)];
    }
    for (uint32_t i = 0, n = 1 + next(5); i < n; ++i) {
      // next(5) never reaches the zero in kBytes, so patterns hold no zero byte, as
      // findTextBeforeZero requires.
      pattern += kBytes[next(5)];
    }
    const std::string_view view(text);
    for (size_t from = 0; from <= text.size() + 1; ++from) {
      ASSERT_EQ(findText(text, pattern, from), view.find(pattern, from))
          << pattern << " from " << from;
      // The expected zero-stopping answer is find's answer, unless a zero byte from `from` on
      // comes before it.
      size_t zero = view.find('\0', from);
      size_t expected = view.find(pattern, from);
      if (zero != std::string_view::npos &&
          expected != std::string_view::npos && zero < expected) {
        expected = std::string_view::npos;
      }
      ASSERT_EQ(findTextBeforeZero(text, pattern, from), expected)
          << pattern << " from " << from;
    }
  }
}

TEST(ReplaceTest, Table) {
  struct Case {
    std::string text, pattern, replacement;
    std::string first;  // after replaceFirst
    bool found;
    std::string all;  // after replaceAll
  };
  // Occurrences are replaced without overlap: in "aaa" the match at 0 takes two bytes and the
  // search goes on at 2, so replacing "aa" with "b" gives "ba".
  const std::vector<Case> cases = {
      {"a-b-c", "-", "+", "a+b-c", true, "a+b+c"},
      {"a&b", "&", "&amp;", "a&amp;b", true, "a&amp;b"},
      // A replacement that contains the pattern is not replaced again.
      {"aa", "a", "aa", "aaa", true, "aaaa"},
      {"aaa", "aa", "b", "ba", true, "ba"},
      {"abc", "x", "y", "abc", false, "abc"},
      {"abc", "", "y", "abc", false, "abc"},
      {"abc", "abc", "", "", true, ""},
      {"", "a", "b", "", false, ""},
      // Zero bytes are ordinary bytes here.
      {"a\0<\0<"s, "<", "&lt;", "a\0&lt;\0<"s, true, "a\0&lt;\0&lt;"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text=\"" << c.text << "\" pattern=\""
                                    << c.pattern << "\"");
    std::string first = c.text;
    EXPECT_EQ(replaceFirst(first, c.pattern, c.replacement), c.found);
    EXPECT_EQ(first, c.first);
    std::string all = c.text;
    replaceAll(all, c.pattern, c.replacement);
    EXPECT_EQ(all, c.all);
  }
}

TEST(SubstringTest, ClampsTable) {
  // text, begin, end, range result, from-begin result
  const std::vector<std::tuple<std::string, int, int, std::string, std::string>>
      cases = {
          {"abc", 0, 3, "abc", "abc"}, {"abc", 1, 2, "b", "bc"},
          {"abc", 5, 9, "c", "c"},     {"abc", 3, 3, "c", "c"},
          {"abc", -2, 2, "ab", "abc"}, {"abc", 1, -1, "", "bc"},
          {"abc", 2, 1, "", "c"},      {"abc", INT_MIN, INT_MAX, "abc", "abc"},
          {"", 0, 5, "", ""},          {"", 3, -3, "", ""},
      };
  // Worked clamps: ("abc", 3, 3) moves begin 3 to 2 and gives "c"; for "" begin becomes -1 and
  // then 0, so the result is empty; INT_MIN and INT_MAX are held in long long and clamp without
  // overflow.
  for (const auto& [text, begin, end, range, from] : cases) {
    SCOPED_TRACE(testing::Message() << "text=\"" << text << "\" begin=" << begin
                                    << " end=" << end);
    EXPECT_EQ(substringRange(text, begin, end), range);
    EXPECT_EQ(substringFrom(text, begin), from);
  }
}

TEST(IntToTextTest, Decimal) {
  EXPECT_EQ(intToText(0), "0");
  EXPECT_EQ(intToText(-12), "-12");
  // INT_MIN, whose magnitude has no positive int, prints in full.
  EXPECT_EQ(intToText(INT_MIN), "-2147483648");
}

TEST(LeadingNumberTest, Table) {
  struct Case {
    std::string text;
    std::optional<int64_t> number;
    int as_int;    // leadingDecimal
    int64_t held;  // leadingDecimal64(text, 1000)
  };
  // " - 5" has no number because the digit must follow the sign directly; "-9223372036854775808"
  // reaches INT64_MIN exactly, and longer runs saturate at either end.
  const Case cases[] = {
      {"600", 600, 600, 600},
      {"100%", 100, 100, 100},
      {" \t\n37px", 37, 37, 37},
      {"+5", 5, 5, 5},
      {"-42", -42, -42, -42},
      {"2500", 2500, 2500, 1000},
      {"-2500", -2500, -2500, -1000},
      {"auto", std::nullopt, 0, 0},
      {"", std::nullopt, 0, 0},
      {"-", std::nullopt, 0, 0},
      {" - 5", std::nullopt, 0, 0},
      {"3000000000", 3000000000, INT_MAX, 1000},
      {"-3000000000", -3000000000, INT_MIN, -1000},
      {"9223372036854775807", INT64_MAX, INT_MAX, 1000},
      {"-9223372036854775808", INT64_MIN, INT_MIN, -1000},
      {"99999999999999999999999", INT64_MAX, INT_MAX, 1000},
      {"-99999999999999999999999", INT64_MIN, INT_MIN, -1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    EXPECT_EQ(leadingNumber(c.text), c.number);
    EXPECT_EQ(leadingDecimal(c.text), c.as_int);
    EXPECT_EQ(leadingDecimal64(c.text, 1000), c.held);
  }
}

TEST(IsDigitsOrBlanksTest, Table) {
  // The zero-byte case is split into "\0" "1" because "\01" would read as a single octal escape; a
  // tab is not a blank here, only a space is.
  const std::vector<std::tuple<std::string, int, bool>> cases = {
      {"12 34", 5, true},
      {"12 3x", 4, true},
      {"12 3x", 5, false},
      {"1\t2", 3, false},
      {"123", 4, false},
      {"", 0, true},
      {"x", -1, true},
      {"\0"
       "1"s,
       2, false},
  };
  for (const auto& [text, count, expected] : cases) {
    SCOPED_TRACE(testing::Message()
                 << "text=\"" << text << "\" count=" << count);
    EXPECT_EQ(isDigitsOrBlanks(text, count), expected);
  }
}

}  // namespace
}  // namespace dodura
