/*
 * Checks the charset routines against fixed byte cases, against glibc iconv, against real Japanese
 * files in the test corpus when it is present, and against the exact debug and log lines they
 * write. Byte strings are compared through hex, so a failure prints readable bytes. LanguageScope
 * sets the shared `language` setting for one test and puts it back, because most of the routines
 * branch on it. The corpus tests compare converted files byte for byte with UTF-8 originals, after
 * asCodePage932ReadsIt, because code page 932 reads one minus sign differently from the mapping
 * those originals were made with.
 */
#include "text/charset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/logs.h"
#include "config/settings.h"
#include "platform/iconv.h"
#include "platform/scoped_temp_dir.h"
#include "tests/fixtures/corpus.h"
#include "text/strings.h"

namespace dodura {
namespace {

// Upper-case hex pairs joined by single spaces, so "\x82\xA0" gives "82 A0". Comparing these
// strings makes a failing expectation print bytes instead of raw binary.
std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    // High nibble first, then low nibble: 0xA0 gives 'A', then '0'.
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Sets the language for one test and puts the old one back.
class LanguageScope {
 public:
  // The current language is saved before it is overwritten, so the destructor puts it back even
  // when an ASSERT ends the test early.
  explicit LanguageScope(const std::string& language)
      : old_(settings().language()) {
    settings().setLanguage(language);
  }
  ~LanguageScope() { settings().setLanguage(old_); }

 private:
  std::string old_;
};

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = text[i];
    size_t length;
    char32_t value;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // Lead bytes start at 0xC2, because 0xC0 and 0xC1 could only begin overlong two-byte forms
      // of ASCII.
      length = 2, value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      // 0xF4 is the last lead byte that can reach U+10FFFF; 0xF5 and above fall through to the
      // rejection below.
      length = 4, value = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text counts as invalid, and nothing past the text is
    // read.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      unsigned char t = text[i + k];
      if ((t & 0xC0) != 0x80) return false;
      value = (value << 6) | (t & 0x3F);
    }
    // Overlong forms and out-of-range values are caught after decoding. "\xE0\x80\x80" decodes to
    // 0, below 0x800, and "\xED\xA0\x80" decodes to 0xD800, a surrogate; both are rejected.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
        (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string readFile(const std::filesystem::path& path) {
  // Binary mode keeps CR bytes and every high byte exactly as stored, which the byte-for-byte
  // corpus comparisons need.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A log is read by its bare name, so the name resolves against the working directory.
std::string readLog(const std::string& name) { return readFile(name); }

// ---------------------------------------------------------------------------
// Byte arithmetic

TEST(JisPairToSjisTest, Cases) {
  // The cases sit on the edges of the arithmetic: the first and last cells, both sides of the 0x7F
  // gap in odd rows, an even row, and the rows on either side of the jump from lead 0x9F to 0xE0.
  struct Case {
    unsigned char j1, j2, s1, s2;
  } cases[] = {
      {0x24, 0x22, 0x82, 0xA0},  // hiragana a
      {0x21, 0x21, 0x81, 0x40},  // ideographic space, first cell
      {0x21, 0x5F, 0x81, 0x7E},  // odd row, last cell before the 0x7F gap
      {0x21, 0x60, 0x81, 0x80},  // odd row, first cell after the gap
      {0x30, 0x21, 0x88, 0x9F},  // even row
      {0x5E, 0x7E, 0x9F, 0xFC},  // last row below the jump
      {0x5F, 0x21, 0xE0, 0x40},  // first row above the jump
      {0x7E, 0x7E, 0xEF, 0xFC},
  };
  for (const Case& c : cases) {
    unsigned char j1 = c.j1, j2 = c.j2;
    jisPairToSjis(j1, j2);
    // Hex of both pairs shows all four bytes when a case fails, and the streamed JIS pair names
    // the case.
    EXPECT_EQ(hex(std::string{char(j1), char(j2)}),
              hex(std::string{char(c.s1), char(c.s2)}))
        << "JIS " << hex(std::string{char(c.j1), char(c.j2)});
  }
}

// The arithmetic must agree with an independent table: glibc's EUC-JP-MS
// decoder uses the same Microsoft mapping as code page 932, so every JIS X
// 0208 cell it knows must come out as the same character both ways.
TEST(JisPairToSjisTest, AgreesWithIconvForEveryJisX0208Cell) {
  // Decodes EUC-JP-MS into UTF-8. The test stops here when this glibc lacks that converter.
  IconvHandle euc("EUC-JP-MS", "UTF-8");
  ASSERT_TRUE(euc.ok());
  int checked = 0;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      // Setting the high bit of both JIS bytes gives the EUC-JP form of the same cell, so (0x24,
      // 0x22) becomes A4 A2.
      std::string pair{char(j1 | 0x80), char(j2 | 0x80)};
      std::string expected;
      bool rejected = false;
      // A pair the decoder cannot map leaves `expected` empty, and that emptiness is what marks
      // the pair as rejected.
      ASSERT_TRUE(euc.convert(
          pair, "", [](std::string_view, size_t) -> size_t { return 2; },
          expected));
      rejected = expected.empty();
      // Rows 85 to 94 are EUC-JP's user-defined area, which the byte
      // arithmetic puts where code page 932 has nothing.
      if (rejected || j1 >= 0x75) continue;
      // The plain JIS bytes go in. The Shift_JIS pair that comes out is decoded by sjisUtf8, so
      // both sides are compared as UTF-8.
      unsigned char s1 = j1, s2 = j2;
      jisPairToSjis(s1, s2);
      std::string utf8{char(s1), char(s2)};
      sjisUtf8(utf8);
      EXPECT_EQ(hex(utf8), hex(expected)) << "JIS " << hex(pair);
      ++checked;
    }
  }
  // A floor on the count stops the test from passing when the decoder rejects nearly every cell
  // and the loop checks almost nothing.
  EXPECT_GT(checked, 6800);
}

// ---------------------------------------------------------------------------
// Conversions to UTF-8

TEST(LatinUtf8Test, Cases) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xE9", "\xC3\xA9"},
      {"caf\xE9 \x80\xFF", "caf\xC3\xA9 \xC2\x80\xC3\xBF"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // The case with an embedded zero byte shows that the string's length bounds the conversion, not
  // a C-style end marker.
  for (const Case& c : cases) {
    std::string text = c.input;
    latinUtf8(text);
    EXPECT_EQ(hex(text), hex(c.expected)) << "input " << hex(c.input);
  }
}

// Each rejected sequence here costs one U+FFFD and decoding resumes right after it. In 81 7F the
// lead byte is rejected, and 7F comes through as itself.
TEST(SjisUtf8Test, Cases) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\x82\xA0\x83\x41", "\xE3\x81\x82\xE3\x82\xA2"},  // あア
      {"\x8A\xBF\x8E\x9A", "\xE6\xBC\xA2\xE5\xAD\x97"},  // 漢字
      {"\xB1", "\xEF\xBD\xB1"},                          // half-width katakana
      {"\x87\x40", "\xE2\x91\xA0"},                      // NEC extension
      // One bad sequence costs one U+FFFD; the text around it stays.
      {"\x82\xA0\x85\x9F\x82\xA2",  // unmapped pair
       "\xE3\x81\x82\xEF\xBF\xBD\xE3\x81\x84"},
      {"\x82\xA0\xFF\x82\xA2",  // not a Shift_JIS byte at all
       "\xE3\x81\x82\xEF\xBF\xBD\xE3\x81\x84"},
      {"ok\xFF", "ok\xEF\xBF\xBD"},
      {"\x82", "\xEF\xBF\xBD"},  // lead byte at the end
      {"\x81\x7F!", "\xEF\xBF\xBD\x7F!"},
  };
  for (const Case& c : cases) {
    std::string text = c.input;
    sjisUtf8(text);
    EXPECT_EQ(hex(text), hex(c.expected)) << "input " << hex(c.input);
  }
}

// Bytes outside a JIS X 0208 pair turn into spaces rather than U+FFFD. 8E B1 gives two spaces, and
// the JIS X 0212 prefix 8F with its pair gives three.
TEST(EucUtf8Test, Cases) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\xA4\xA2", "\xE3\x81\x82"},
      {"\xB4\xC1\xBB\xFA", "\xE6\xBC\xA2\xE5\xAD\x97"},
      {"\xA1\xDD", "\xEF\xBC\x8D"},  // minus sign, as code page 932 reads it
      {"\x8E\xB1", "  "},            // half-width katakana
      {"\x85", " "},
      {"a\x85z", "a z"},
      {"\xA4", " "},  // lead byte at the end
      {"\xA4\xA2\xA4", "\xE3\x81\x82 "},
      {"\x8F\xB0\xA1", "   "},  // JIS X 0212
      {"\xA0\xA1", "  "},
      // A byte above 0xFE takes the next byte along when that one could be
      // a half-width katakana.
      {"\xFF\xA4\xA2", "   "},
      // The arithmetic puts row 85 at 0xEB40, which code page 932 lacks; its
      // ASCII trail byte survives.
      {"a\xF5\xA1z", "a\xEF\xBF\xBD@z"},
  };
  for (const Case& c : cases) {
    std::string text = c.input;
    eucUtf8(text);
    EXPECT_EQ(hex(text), hex(c.expected)) << "input " << hex(c.input);
  }
}

TEST(JisTest, JisSjisAndJisUtf8Cases) {
  struct Case {
    std::string input, sjis, utf8;
  } cases[] = {
      {"", "", ""},
      {"abc", "abc", "abc"},
      {"\x1B$B\x24\x22\x1B(B", "\x82\xA0", "\xE3\x81\x82"},
      {"a\x1B$@\x30\x21\x1B(Jb",
       "a\x88\x9F"
       "b",
       "a\xE4\xBA\x9C"
       "b"},
      {"\x1B$B\x34\x41\x3B\x7A\x1B(B!", "\x8A\xBF\x8E\x9A!",
       "\xE6\xBC\xA2\xE5\xAD\x97!"},
      // An unknown escape is dropped and leaves the mode as it was.
      {"\x1B$(DxY", "DxY", "DxY"},
      {"\x1B$B\x24\x22\x1B(I\x24\x22\x1B(B", "\x82\xA0\x82\xA0",
       "\xE3\x81\x82\xE3\x81\x82"},
      // Escapes cut off by the end; a lone byte left in kanji mode.
      {"a\x1B", "a", "a"},
      {"a\x1B$", "a", "a"},
      {"\x1B$B\x24\x22\x24", "\x82\xA0$", "\xE3\x81\x82$"},
      // An odd kanji run keeps its closing escape, so the ASCII after it
      // stays ASCII.
      {"\x1B$B\x24\x22\x24\x1B(Bok\n", "\x82\xA0$ok\n", "\xE3\x81\x82$ok\n"},
  };
  for (const Case& c : cases) {
    // One trace labels the jisSjis and jisUtf8 expectations of a case with its input.
    SCOPED_TRACE("input " + hex(c.input));
    std::string text = c.input;
    jisSjis(text);
    EXPECT_EQ(hex(text), hex(c.sjis));
    // Each case also checks that jisSjis never lengthens its text.
    EXPECT_LE(text.size(), c.input.size());
    text = c.input;
    jisUtf8(text);
    EXPECT_EQ(hex(text), hex(c.utf8));
  }
}

TEST(M2wTest, CapacityKeepsRoomForTheFinalZeroByte) {
  // Capacity counts a final zero byte. "abc" with capacity 3 keeps two bytes, "ab". あ needs three
  // UTF-8 bytes, so capacity 3 leaves room for none of it. With capacity 4 and "a" already written
  // only two bytes remain, so the character is dropped whole.
  struct Case {
    std::string input;
    size_t capacity;
    std::string expected;
  } cases[] = {
      {"abc", 4, "abc"},
      {"abc", 3, "ab"},
      {"abc", 0, ""},
      {"", 0, ""},
      {"\x82\xA0", 4, "\xE3\x81\x82"},
      {"\x82\xA0", 3, ""},
      {"a\x82\xA0", 4, "a"},  // a character is never cut in half
  };
  for (const Case& c : cases) {
    // Starting from "old" shows that `out` is replaced, not appended to, even when nothing fits.
    std::string out = "old";
    EXPECT_TRUE(m2w(c.input, out, c.capacity));
    EXPECT_EQ(hex(out), hex(c.expected))
        << "input " << hex(c.input) << " capacity " << c.capacity;
  }
}

// Raw half-width katakana bytes in ISO-2022-JP text are the one case where
// jisUtf8's buffer is too small: each byte needs three.
TEST(M2wTest, JisUtf8OverflowKeepsWhatFits) {
  // Two input bytes would become two characters of three bytes each, six bytes in all; only the
  // first, EF BD B1, is kept.
  std::string text = "\xB1\xB2";
  jisUtf8(text);
  EXPECT_EQ(hex(text), hex("\xEF\xBD\xB1"));
}

// ---------------------------------------------------------------------------
// Conversions from UTF-8

TEST(Utf8SjisTest, Cases) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\xE3\x81\x82\xE6\xBC\xA2", "\x82\xA0\x8A\xBF"},
      {"\xEF\xBD\xB1", "\xB1"},
      {"\xE2\x88\x92", "\x81\x7C"},  // U+2212 and U+FF0D share 0x817C
      {"caf\xC3\xA9", "caf?"},
      {"\xF0\x9F\x98\x80!", "?!"},  // beyond U+FFFF
      {"a\xE3\x81"
       "b",
       "a??b"},  // malformed bytes
      {"\xFF", "?"},
  };
  for (const Case& c : cases) {
    std::string text = c.input;
    utf8Sjis(text);
    EXPECT_EQ(hex(text), hex(c.expected)) << "input " << hex(c.input);
    // The size bound holds because no code page 932 character is longer than its UTF-8 form, and
    // each malformed byte becomes a single "?".
    EXPECT_LE(text.size(), c.input.size());
  }
}

TEST(Utf8EucTest, Cases) {
  // The cases cover trail bytes below 0x7F, at 0x7E and 0x80, and above 0x9E, and lead bytes on
  // both sides of 0xE0, the branches of the Shift_JIS to EUC-JP step.
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\xE3\x81\x82", "\xA4\xA2"},  // あ
      {"\xE4\xBA\x9C", "\xB0\xA1"},  // 亜: second byte above 0x9E
      {"\xE6\xBC\xA2\xE5\xAD\x97", "\xB4\xC1\xBB\xFA"},  // 漢字
      {"\xE3\x80\x80", "\xA1\xA1"},  // ideographic space, second byte < 0x7F
      {"\xC3\x97", "\xA1\xDF"},      // ×: second byte 0x7E
      {"\xC3\xB7", "\xA1\xE0"},      // ÷: second byte 0x80
      {"\xE6\xBC\xBE", "\xDF\xA1"},  // 漾: lead byte 0xE0
      {"\xE7\x86\x99", "\xF4\xA6"},  // 熙: last cell of JIS X 0208
      // Half-width katakana take EUC-JP's 0x8E prefix and swallow nothing.
      {"\xEF\xBD\xB1"
       "a",
       "\x8E\xB1"
       "a"},
      {"a\xEF\xBD\xB1", "a\x8E\xB1"},
      {"caf\xC3\xA9", "caf?"},
  };
  for (const Case& c : cases) {
    std::string text = c.input;
    utf8Euc(text);
    EXPECT_EQ(hex(text), hex(c.expected)) << "input " << hex(c.input);
  }
}

TEST(RoundTripTest, KanaAndKanjiSurviveBothJapaneseEncodings) {
  // The texts hold no half-width katakana, which eucUtf8 turns into spaces, and no U+2212, which
  // code page 932 reads back as U+FF0D. That lets both round trips return the original bytes
  // exactly.
  const std::string texts[] = {
      "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86",              // あいう
      "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A",  // カタカナ
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E abc",          // 日本語 abc
      "\xE9\xAB\x98\xE6\xA9\x8B\xE3\x80\x82\xEF\xBC\x91",  // 高橋。１
  };
  for (const std::string& original : texts) {
    SCOPED_TRACE(original);
    std::string text = original;
    utf8Sjis(text);
    sjisUtf8(text);
    EXPECT_EQ(text, original);
    text = original;
    utf8Euc(text);
    eucUtf8(text);
    EXPECT_EQ(text, original);
  }
}

// ---------------------------------------------------------------------------
// Detection and charset names

TEST(DetectCharsetTest, Cases) {
  // The table covers these rules: an ESC decides even after Shift_JIS pairs, only four escapes
  // count, an escape cut off by the end counts for nothing, and a lone 8E lead is no evidence of
  // EUC-JP.
  struct Case {
    const char* what;
    std::string input;
    std::string expected;  // "keep" when the charset must stay as it was
  } cases[] = {
      {"ascii", "plain <b>text</b>", "keep"},
      {"empty", "", "keep"},
      {"sjis hiragana", "\x82\xA0", "Shift_JIS"},
      {"euc hiragana", "\xA4\xA2", "EUC-JP"},
      {"escape wins over sjis pairs", "\x82\xA0\x1B$Bxx", "ISO-2022-JP"},
      {"escape (J", "x\x1B(J", "ISO-2022-JP"},
      {"escape $@", "\x1B$@", "ISO-2022-JP"},
      {"other escape", "\x1B$(D", "keep"},
      {"escape cut off", "abc\x1B(", "keep"},
      {"sjis in euc-looking range", "\xE0\xA1\xEE\xFE", "EUC-JP"},
      {"sjis low trail", "\x88\x40", "Shift_JIS"},
      {"lead 0xA0 low trail", "\xA0\x40", "Shift_JIS"},
      {"0x8E is not evidence", "\x8E\x80", "keep"},
      {"euc katakana then kana", "\x8E\xB1\xA4\xA2", "EUC-JP"},
      {"second byte tried as lead", "a\xA4\x82\xA0", "Shift_JIS"},
      {"lone lead at end", "abc\x81", "keep"},
  };
  for (const Case& c : cases) {
    // Every case starts from "keep", so a case that finds nothing shows the charset was left
    // alone.
    std::string charset = "keep";
    detectCharset(c.input, charset);
    EXPECT_EQ(charset, c.expected) << c.what << ": " << hex(c.input);
  }
}

// An upper-case tag, attribute and charset name check that matching goes through the lowered copy.
// The JIS body lets the meta rewrite and the body conversion be seen in the same document.
const char kJisMeta[] =
    "<html><head><META HTTP-EQUIV=\"Content-Type\" "
    "CONTENT=\"text/html; CHARSET=ISO-2022-JP\"></head>"
    "<body>\x1B$B\x24\x22\x1B(B</body></html>";

TEST(CharsetParse1Test, Cases) {
  // Under "en" no detection runs, yet a meta that names ISO-2022-JP still converts the document;
  // detected ISO-2022-JP converts only under "ja".
  struct Case {
    const char* what;
    std::string language;
    std::string document;
    std::string charset;
    std::string document_after;  // empty: unchanged
  } cases[] = {
      {"meta names euc-jp", "ja",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; "
       "charset=EUC-JP\">",
       "euc-jp", ""},
      {"unquoted content value ends at the quote", "en",
       "<meta http-equiv=content-type content=\"text/html;charset=UTF-8\">",
       "utf-8", ""},
      {"iso-2022-jp meta rewritten", "en", kJisMeta, "Shift_JIS",
       "<html><head><META HTTP-EQUIV=\"Content-Type\" "
       "CONTENT=\"text/html; CHARSET=shift_jis\"></head>"
       "<body>\x82\xA0</body></html>"},
      {"meta without http-equiv is not consulted (ja)", "ja",
       "<meta charset=\"euc-jp\">plain", "Shift_JIS", ""},
      {"meta without http-equiv is not consulted (en)", "en",
       "<meta charset=\"euc-jp\">plain", "ISO-8859-1", ""},
      {"other http-equiv skipped, next meta decides", "en",
       "<meta http-equiv=\"refresh\" content=\"0; charset=bad\">"
       "<meta http-equiv=\"content-type\" content=\"text/html; "
       "charset=windows-1252\">",
       "windows-1252", ""},
      {"ascii under ja", "ja", "<p>hello</p>", "Shift_JIS", ""},
      {"ascii under en", "en", "<p>hello</p>", "ISO-8859-1", ""},
      {"euc detected", "ja", "<p>\xA4\xA2</p>", "EUC-JP", ""},
      {"sjis detected", "ja", "<p>\x82\xA0</p>", "Shift_JIS", ""},
      {"iso-2022-jp detected and converted", "ja",
       "<p>\x1B$B\x24\x22\x1B(B</p>", "Shift_JIS", "<p>\x82\xA0</p>"},
      {"no detection under en", "en", "<p>\x1B$B\x24\x22\x1B(B</p>",
       "ISO-8859-1", ""},
      {"unterminated meta", "en", "<meta http-equiv=\"content-type\"",
       "ISO-8859-1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LanguageScope language(c.language);
    std::string document = c.document;
    // The lowered copy is built the way callers must build it, and afterwards it must still match
    // the possibly rewritten document.
    std::string lowered = lowerCopy(document);
    std::string charset;
    charsetParse1(document, lowered, charset);
    EXPECT_EQ(charset, c.charset);
    const std::string& expected =
        c.document_after.empty() ? c.document : c.document_after;
    EXPECT_EQ(hex(document), hex(expected));
    // charsetParse1 rebuilds `lowered` whenever it rewrites the document, so later case-blind
    // searches see the same text.
    EXPECT_EQ(lowered, lowerCopy(document));
  }
}

TEST(CharsetParse1Test, PresetCharsetIsKept) {
  LanguageScope language("ja");
  std::string document = kJisMeta;
  std::string lowered = lowerCopy(document);
  // A non-empty charset is kept as it is, and neither the meta value nor the JIS body is
  // converted, even under "ja".
  std::string charset = "utf-8";
  charsetParse1(document, lowered, charset);
  EXPECT_EQ(charset, "utf-8");
  EXPECT_EQ(document, kJisMeta);
}

TEST(CharsetParse2Test, Cases) {
  // The encoding value comes back in its own case, as written, while finding ENCODING in upper
  // case shows the attribute search ignores case.
  struct Case {
    const char* what;
    std::string text;
    std::string expected;  // "keep": unchanged
  } cases[] = {
      {"double quotes, as written",
       "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><rss/>", "EUC-JP"},
      {"single quotes", "<?xml version='1.0' encoding='Shift_JIS'?>",
       "Shift_JIS"},
      {"upper-case attribute", "<?xml version=\"1.0\" ENCODING=\"UTF-8\"?>",
       "UTF-8"},
      {"no encoding", "<?xml version=\"1.0\"?><rss/>", "keep"},
      {"no declaration", "<rss encoding=\"x\"/>", "keep"},
      {"last declaration with an encoding decides",
       "<?xml encoding=\"a\"?><?xml encoding=\"b\"?><?xml version=\"1\"?>",
       "b"},
      {"unterminated", "<?xml encoding=\"a\"", "keep"},
  };
  for (const Case& c : cases) {
    std::string charset = "keep";
    charsetParse2(c.text, lowerCopy(c.text), charset);
    EXPECT_EQ(charset, c.expected) << c.what;
  }
}

TEST(ConvertTextCodeTest, Cases) {
  // Under "en" a Shift_JIS name gets no special handling, so latinUtf8 widens each byte: 0x82
  // becomes C2 82 and 0xA0 becomes C2 A0. Under "ja", mixed-case "Shift_JIS" matches no name and
  // the text stays unchanged.
  struct Case {
    std::string language, charset, input, expected;
  } cases[] = {
      {"en", "iso-8859-1", "caf\xE9", "caf\xE9"},
      {"en", "utf-8", "caf\xE9", "caf\xE9"},
      {"en", "windows-1252", "\xE9", "\xC3\xA9"},
      {"en", "shift_jis", "\x82\xA0",
       "\xC2\x82\xC2\xA0"},  // no Japanese under en
      {"en", "", "\xE9", "\xE9"},
      {"ja", "shift_jis", "\x82\xA0", "\xE3\x81\x82"},
      {"ja", "shift-jis", "\x82\xA0", "\xE3\x81\x82"},
      {"ja", "x-sjis", "\x82\xA0", "\xE3\x81\x82"},
      {"ja", "none", "\x82\xA0", "\xE3\x81\x82"},
      {"ja", "euc-jp", "\xA4\xA2", "\xE3\x81\x82"},
      {"ja", "x-euc-jp", "\xA4\xA2", "\xE3\x81\x82"},
      {"ja", "iso-2022-jp", "\x1B$B\x24\x22\x1B(B", "\xE3\x81\x82"},
      {"ja", "Shift_JIS", "\x82\xA0", "\x82\xA0"},  // names compare exactly
      {"ja", "iso-8859-1", "\xE9", "\xE9"},
      {"ja", "windows-1252", "\xE9", "\xE9"},
      {"ja", "", "\x82\xA0", "\x82\xA0"},
  };
  for (const Case& c : cases) {
    LanguageScope language(c.language);
    std::string text = c.input;
    convertTextCode(c.charset, text);
    EXPECT_EQ(hex(text), hex(c.expected))
        << c.language << " " << c.charset << " " << hex(c.input);
  }
}

TEST(RevertTextCodeTest, Cases) {
  // ISO-2022-JP has no route back from UTF-8, so its text stays as it is.
  struct Case {
    std::string language, charset, input, expected;
  } cases[] = {
      {"ja", "shift_jis", "\xE3\x81\x82", "\x82\xA0"},
      {"ja", "none", "\xE3\x81\x82", "\x82\xA0"},
      {"ja", "euc-jp", "\xE3\x81\x82", "\xA4\xA2"},
      {"ja", "x-euc-jp", "\xE3\x81\x82", "\xA4\xA2"},
      {"ja", "iso-2022-jp", "\xE3\x81\x82", "\xE3\x81\x82"},
      {"ja", "utf-8", "\xE3\x81\x82", "\xE3\x81\x82"},
      {"ja", "", "\xE3\x81\x82", "\xE3\x81\x82"},
      {"en", "shift_jis", "\xE3\x81\x82", "\xE3\x81\x82"},
  };
  for (const Case& c : cases) {
    LanguageScope language(c.language);
    std::string text = c.input;
    revertTextCode(c.charset, text);
    EXPECT_EQ(hex(text), hex(c.expected)) << c.language << " " << c.charset;
  }
}

// ---------------------------------------------------------------------------
// Log lines

class CharsetLogTest : public ::testing::Test {
 protected:
  // Debug writing is switched on here so the routines print their lines, and switched off in
  // TearDown so later tests stay quiet.
  void SetUp() override { setDebugSwitchesForTest(true, false); }
  void TearDown() override { setDebugSwitchesForTest(false, false); }
  ScopedTempDir dir_;
};

TEST_F(CharsetLogTest, ConversionLinesGoToTheirLogs) {
  LanguageScope language("ja");
  ::testing::internal::CaptureStdout();
  std::string document = kJisMeta;
  std::string lowered = lowerCopy(document);
  std::string charset;
  // A document whose meta names ISO-2022-JP, then one where ISO-2022-JP is detected; each writes
  // its own convert line to eventLog.
  charsetParse1(document, lowered, charset);
  std::string jis = "<p>\x1B$B\x24\x22\x1B(B</p>";
  std::string jis_lowered = lowerCopy(jis);
  std::string detected;
  charsetParse1(jis, jis_lowered, detected);
  std::string text = "abc";
  std::string out;
  // Capacity 2 leaves room for one byte, so m2w stops after "a" and writes its overflow line to
  // errorLog.
  m2w(text, out, 2);
  std::string console = ::testing::internal::GetCapturedStdout();

  // The exact line text is compared, so any change to the debug format fails here.
  EXPECT_NE(console.find("charsetParse1: Shift_JIS\n"), std::string::npos);
  EXPECT_NE(console.find("charsetParse1: \n"), std::string::npos);
  EXPECT_NE(console.find("detectCharset: ISO-2022-JP|1|0|0\n"),
            std::string::npos);
  EXPECT_NE(console.find("m2w: start 2|abc\n3 3\n"), std::string::npos);
  EXPECT_NE(console.find("m2w: end 1|a\n"), std::string::npos);
  std::string events = readLog("eventLog");
  EXPECT_NE(events.find(": charsetParse1: convert from iso-2022-jp to sjis\n"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find(": detectCharset: convert from iso-2022-jp to sjis\n"),
            std::string::npos)
      << events;
  EXPECT_NE(readLog("errorLog").find(": m2w: overflow\n"), std::string::npos);
}

TEST_F(CharsetLogTest, DebugLinesStopAtAZeroByteAndNeverReadPastTheText) {
  ::testing::internal::CaptureStdout();
  // The zero byte at index 2 cuts the debug echo of the text short after "ab".
  std::string text("ab\0cd", 5);
  latinUtf8(text);
  // `text` is reused as the charset out-parameter. The two EUC-JP bytes set it to "EUC-JP", and
  // the logged line checks that only those two bytes were read.
  detectCharset("\xA4\xA2", text);
  std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("latinUtf8: ab\nlatinUtf8: end\n"), std::string::npos)
      << console;
  EXPECT_NE(console.find("detectCharset: EUC-JP|0|0|1\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Real documents

std::filesystem::path corpus(const std::string& relative) {
  // Corpus paths are built under DODURA_CORPUS_DIR/japanese, with one folder per encoding.
  return std::filesystem::path(DODURA_CORPUS_DIR) / "japanese" / relative;
}

// Code page 932 reads 0x817C (EUC-JP 0xA1DD, JIS 0x215D) as U+FF0D, where
// the standard mapping that wrote the originals has U+2212.
std::string asCodePage932ReadsIt(std::string utf8) {
  // Each U+2212 (E2 88 92) becomes U+FF0D (EF BC 8D), which is what the decoders produce from
  // 0x817C.
  replaceAll(utf8, "\xE2\x88\x92", "\xEF\xBC\x8D");
  return utf8;
}

std::string firstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // The excerpt starts 20 bytes before the mismatch, or at byte 0 near the start so the unsigned
  // index cannot wrap, and runs for 60 bytes.
  return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(i) + ": ..." +
         a.substr(i > 20 ? i - 20 : 0, 60) + "... vs ..." +
         b.substr(i > 20 ? i - 20 : 0, 60) + "...";
}

TEST(CorpusTest, EveryJapaneseDocumentIsDetectedAndConvertsToValidUtf8) {
  SKIP_WITHOUT_CORPUS();
  LanguageScope language("ja");
  struct Folder {
    const char* name;
    const char* detected;
  } folders[] = {
      {"shift_jis", "Shift_JIS"},
      {"euc-jp", "EUC-JP"},
      {"iso-2022-jp", "ISO-2022-JP"},
  };
  int files = 0;
  for (const Folder& folder : folders) {
    // Every file in a folder must be detected as that folder's charset.
    for (const auto& entry :
         std::filesystem::directory_iterator(corpus(folder.name))) {
      SCOPED_TRACE(entry.path().string());
      std::string text = readFile(entry.path());
      ASSERT_FALSE(text.empty());
      std::string charset;
      detectCharset(text, charset);
      EXPECT_EQ(charset, folder.detected);
      // Detection answers in mixed case, while convertTextCode compares names exactly in lower
      // case; hence lowerCopy.
      convertTextCode(lowerCopy(charset), text);
      EXPECT_TRUE(isValidUtf8(text));
      // No U+FFFD in the output shows that no byte sequence in these real files was rejected.
      EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos)
          << "a sequence was rejected";
      ++files;
    }
  }
  // At least nine files must be found across the three folders, so an empty or misplaced corpus
  // cannot pass.
  EXPECT_GE(files, 9);
}

TEST(CorpusTest, TextsMatchTheirUtf8Originals) {
  SKIP_WITHOUT_CORPUS();
  const std::string kojiki =
      asCodePage932ReadsIt(readFile(corpus("utf-8/kojiki.txt")));
  const std::string sample =
      asCodePage932ReadsIt(readFile(corpus("utf-8/sample.txt")));
  std::string sample_crlf = sample;
  // The ISO-2022-JP sample is stored with CRLF line ends, so its expected text has each LF turned
  // into CR LF.
  replaceAll(sample_crlf, "\n", "\r\n");
  ASSERT_FALSE(kojiki.empty());
  ASSERT_FALSE(sample.empty());
  struct Case {
    const char* file;
    void (*convert)(std::string&);
    // Cases hold references to the expected strings above, which outlive the loop.
    const std::string& expected;
  } cases[] = {
      {"shift_jis/kojiki.txt", sjisUtf8, kojiki},
      {"shift_jis/sample.txt", sjisUtf8, sample},
      {"euc-jp/kojiki.txt", eucUtf8, kojiki},
      {"euc-jp/sample.txt", eucUtf8, sample},
      {"iso-2022-jp/kojiki.txt", jisUtf8, kojiki},
      {"iso-2022-jp/sample-crlf.txt", jisUtf8, sample_crlf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string text = readFile(corpus(c.file));
    c.convert(text);
    EXPECT_TRUE(text == c.expected) << firstDifference(text, c.expected);
  }
}

// short.txt has no original: glibc's own ISO-2022-JP decoder is the reference.
TEST(CorpusTest, ShortJisTextMatchesIconvsDecoder) {
  SKIP_WITHOUT_CORPUS();
  std::string text = readFile(corpus("iso-2022-jp/short.txt"));
  IconvHandle jis("ISO-2022-JP", "UTF-8");
  ASSERT_TRUE(jis.ok());
  std::string expected;
  ASSERT_TRUE(jis.convert(
      text, "?", [](std::string_view, size_t) -> size_t { return 1; },
      expected));
  // glibc's output gets the same minus-sign rewrite, because jisUtf8 reads that cell the way code
  // page 932 does.
  expected = asCodePage932ReadsIt(expected);
  jisUtf8(text);
  EXPECT_TRUE(text == expected) << firstDifference(text, expected);
}

TEST(CorpusTest, Utf8OriginalsConvertBackToTheEncodedFiles) {
  SKIP_WITHOUT_CORPUS();
  for (const char* name : {"kojiki.txt", "sample.txt"}) {
    SCOPED_TRACE(name);
    const std::string original = readFile(corpus(std::string("utf-8/") + name));
    std::string text = original;
    utf8Sjis(text);
    // The reverse direction must rebuild the encoded files byte for byte.
    EXPECT_TRUE(text == readFile(corpus(std::string("shift_jis/") + name)));
    text = original;
    utf8Euc(text);
    EXPECT_TRUE(text == readFile(corpus(std::string("euc-jp/") + name)));
  }
}

TEST(CorpusTest, PagesFindTheirCharsets) {
  SKIP_WITHOUT_CORPUS();
  LanguageScope language("ja");
  std::string page = readFile(corpus("euc-jp/page.html"));
  std::string lowered = lowerCopy(page);
  std::string charset;
  charsetParse1(page, lowered, charset);
  EXPECT_EQ(charset, "EUC-JP");

  std::string feed = readFile(corpus("shift_jis/cp932-feed.xml"));
  lowered = lowerCopy(feed);
  charset.clear();
  // This feed names "x-sjis", and the name comes back lower-cased, the form convertTextCode needs
  // to route it through sjisUtf8.
  charsetParse1(feed, lowered, charset);
  EXPECT_EQ(charset, "x-sjis");
  convertTextCode(charset, feed);
  EXPECT_TRUE(isValidUtf8(feed));
  EXPECT_NE(feed.find("\xE7\x9B\xB8\xE6\x89\x8B"), std::string::npos);  // 相手
}

}  // namespace
}  // namespace dodura
