#include "platform/iconv.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace dodura {
namespace {

std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string hex(std::u16string_view wide) {
  std::string out;
  char unit[8];
  for (char16_t c : wide) {
    std::snprintf(unit, sizeof unit, "%s%04X", out.empty() ? "" : " ",
                  static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

TEST(IconvHandleTest, UnknownCodeStaysClosedAndConvertFails) {
  IconvHandle handle("NO-SUCH-CODE", "UTF-8");
  EXPECT_FALSE(handle.ok());
  std::string out = "kept";
  EXPECT_FALSE(handle.convert("abc", "?", nullptr, out));
  EXPECT_EQ(out, "kept");
}

TEST(IconvHandleTest, AppendsAndGrowsPastTheFirstBuffer) {
  IconvHandle handle("CP932", "UTF-8");
  ASSERT_TRUE(handle.ok());
  // Each half-width katakana byte becomes three UTF-8 bytes: the output
  // outgrows any buffer sized from the input.
  std::string input(100000, '\xB1');
  std::string out = "head:";
  ASSERT_TRUE(handle.convert(
      input, "?", [](std::string_view, size_t) -> size_t { return 1; }, out));
  ASSERT_EQ(out.size(), 5 + 3 * input.size());
  EXPECT_EQ(out.substr(0, 8), "head:\xEF\xBD\xB1");
  EXPECT_EQ(out.substr(out.size() - 3), "\xEF\xBD\xB1");
}

TEST(IconvHandleTest, SkipRuleIsClampedToTheRestOfTheInput) {
  IconvHandle handle("CP932", "UTF-8");
  ASSERT_TRUE(handle.ok());
  std::string out;
  ASSERT_TRUE(handle.convert(
      "a\xFF", "#", [](std::string_view, size_t) -> size_t { return 99; },
      out));
  EXPECT_EQ(out, "a#");
  out.clear();
  ASSERT_TRUE(handle.convert(
      "\xFF"
      "b",
      "#", [](std::string_view, size_t) -> size_t { return 0; }, out));
  EXPECT_EQ(out, "#b");
}

TEST(Cp932ToUtf16Test, Cases) {
  struct Case {
    std::string input;
    std::u16string expected;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\x82\xA0\x8A\xBF\x8E\x9A", u"\u3042\u6F22\u5B57"},  // あ漢字
      {"\xB1\xDF", u"\uFF71\uFF9F"},          // half-width katakana
      {"\x87\x40\xFA\x40", u"\u2460\u2170"},  // NEC and IBM extensions
      {"\x81\x7C", u"\uFF0D"},                // the minus sign of code page 932
      // Rejected sequences cost one U+FFFD each and nothing else.
      {"a\x80z", u"a\uFFFDz"},
      {"\xA0\xFD\xFE\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\x82\xA0\xEB\xA1\x82\xA2", u"\u3042\uFFFD\u3044"},  // unmapped pair
      {"\x85\x40", u"\uFFFD@"},  // the ASCII byte after a lead survives
      {"\x81\x7F"
       "x",
       u"\uFFFD\x7Fx"},
      {"\x82\xFD\x82\xA0", u"\uFFFD\uFFFD\u3042"},  // 0xFD is no trail byte
      {"\x82\xA0\x82", u"\u3042\uFFFD"},  // lead byte cut off by the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.input));
    std::u16string wide = u"old";
    ASSERT_TRUE(cp932ToUtf16(c.input, wide));
    EXPECT_EQ(hex(wide), hex(c.expected));
  }
}

TEST(Utf16ToCp932Test, Cases) {
  struct Case {
    std::u16string input;
    std::string expected;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u3042\u6F22\u5B57", "\x82\xA0\x8A\xBF\x8E\x9A"},
      {u"\uFF71", "\xB1"},
      {u"\u2212\uFF0D", "\x81\x7C\x81\x7C"},  // both minus signs
      {u"caf\u00E9!", "caf?!"},               // not in code page 932
      {u"a\U0001F600b", "a?b"},  // a surrogate pair is one character
      {u"a\xD800"
       u"b",
       "a?b"},  // lone high surrogate
      {u"a\xDC00"
       u"b",
       "a?b"},             // lone low surrogate
      {u"a\xD800", "a?"},  // high surrogate cut off by the end
      {u"\uFFFD\u3042", "?\x82\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.input));
    std::string out = "old";
    ASSERT_TRUE(utf16ToCp932(c.input, out));
    EXPECT_EQ(hex(out), hex(c.expected));
  }
}

TEST(Utf8ToUtf16Test, Cases) {
  struct Case {
    std::string input;
    std::u16string expected;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xE3\x81\x82\xC3\xA9", u"\u3042\u00E9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xE3\x81"
       "A",
       u"\uFFFD\uFFFDA"},                       // truncated in the middle
      {"A\xE3\x81", u"A\uFFFD\uFFFD"},          // truncated at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\x80x\xFF", u"\uFFFDx\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.input));
    std::u16string wide = u"old";
    ASSERT_TRUE(utf8ToUtf16(c.input, wide));
    EXPECT_EQ(hex(wide), hex(c.expected));
  }
}

// After a rejected character the input goes to iconv in small windows that
// grow again; characters cut by a window's end must come out whole. Each
// text puts one rejected character before a run of `lead` fillers, so that
// the character after them straddles every window boundary in turn.
TEST(IconvWindowTest, CharactersAcrossWindowEndsComeOutWhole) {
  for (int lead = 0; lead < 140; ++lead) {
    SCOPED_TRACE(lead);
    // UTF-16 -> CP932: a surrogate pair (one "?") and a kana (two bytes).
    std::u16string wide = u"\u00E9" + std::u16string(lead, u'a') +
                          u"\U0001F600\u3042" + std::u16string(lead, u'b') +
                          u"\u00E9\u3042";
    std::string expected = "?" + std::string(lead, 'a') + "?\x82\xA0" +
                           std::string(lead, 'b') + "?\x82\xA0";
    std::string cp932;
    ASSERT_TRUE(utf16ToCp932(wide, cp932));
    EXPECT_EQ(hex(cp932), hex(expected));

    // UTF-8 -> UTF-16: a four-byte and a three-byte character after an
    // invalid byte.
    std::string utf8 =
        "\xFF" + std::string(lead, 'c') + "\xF0\x9F\x98\x80\xE3\x81\x82\xFF";
    std::u16string expected_wide =
        u"\uFFFD" + std::u16string(lead, u'c') + u"\U0001F600\u3042\uFFFD";
    std::u16string out;
    ASSERT_TRUE(utf8ToUtf16(utf8, out));
    EXPECT_EQ(hex(out), hex(expected_wide));

    // CP932 -> UTF-16: a two-byte kana after a byte that is no character.
    std::string sjis = "\xA0" + std::string(lead, 'd') + "\x82\xA0\xA0";
    std::u16string expected_kana =
        u"\uFFFD" + std::u16string(lead, u'd') + u"\u3042\uFFFD";
    ASSERT_TRUE(cp932ToUtf16(sjis, out));
    EXPECT_EQ(hex(out), hex(expected_kana));
  }
}

// Text made of characters code page 932 cannot hold converts character by
// character, each one replaced (bench/text_bench times it).
TEST(IconvWindowTest, TextOfRejectedCharactersIsReplacedThroughout) {
  std::u16string wide;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    wide += i % 3 == 0 ? u"\u00E9" : (i % 3 == 1 ? u"\U0001F600" : u"x");
    expected += i % 3 == 2 ? "x" : "?";
  }
  std::string cp932;
  ASSERT_TRUE(utf16ToCp932(wide, cp932));
  EXPECT_EQ(cp932, expected);
}

// Every call opens its own descriptor, so threads never share iconv state.
TEST(IconvThreadsTest, ConcurrentConversionsAgree) {
  std::string sjis;
  for (int i = 0; i < 2000; ++i) sjis += "\x82\xA0z\xFF";
  std::u16string expected;
  ASSERT_TRUE(cp932ToUtf16(sjis, expected));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        std::u16string wide;
        std::string back;
        if (!cp932ToUtf16(sjis, wide) || wide != expected ||
            !utf16ToCp932(wide, back)) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace dodura
