#include "text/highlight.h"

#include <cstdint>
#include <string>
#include <vector>

#include "config/logs.h"
#include "config/settings.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "text/strings.h"

namespace dodura {
namespace {

const std::string kOpen[6] = {
    "<span id=\"zudovoza-highlight\" style=\"background:#F6FF00\">",
    "<span id=\"zudovoza-highlight\" style=\"background:#00FFE4\">",
    "<span id=\"zudovoza-highlight\" style=\"background:#5AFF00\">",
    "<span id=\"zudovoza-highlight\" style=\"background:#0087FF\">",
    "<span id=\"zudovoza-highlight\" style=\"background:#FFCC00\">",
    "<span id=\"zudovoza-highlight\" style=\"background:#FF00F0\">",
};
const std::string kClose = "</span>";

std::string span(int colour, const std::string& word) {
  return kOpen[colour] + word + kClose;
}

size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

// Highlights `body` and checks that the lowered copy kept up with it. With
// `room`, both texts have the spare capacity a page has in the proxy, and
// the spans go in within their buffers.
std::string highlighted(const std::string& key, std::string body,
                        const std::string& charset = "utf-8",
                        bool room = false) {
  std::string lowered = lowerCopy(body);
  if (room) {
    body.reserve(2 * body.size() + 4096);
    lowered.reserve(2 * body.size() + 4096);
  }
  insertHighlight(key, body, lowered, charset, "http://example.com/p");
  EXPECT_EQ(lowerCopy(body), lowered) << "key: " << key;
  return body;
}

class HighlightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    language_ = settings().language();
    settings().setLanguage("en");
    setDebugSwitchesForTest(false, false);
  }
  void TearDown() override {
    setDebugSwitchesForTest(false, false);
    settings().setLanguage(language_);
  }

  // Runs `insertHighlight` with debug writing on in a scratch folder; returns
  // the error log and leaves the console output in `console_`.
  std::string logOf(const std::string& key, std::string& body) {
    ScopedTempDir dir;
    setDebugSwitchesForTest(true, false);
    std::string lowered = lowerCopy(body);
    testing::internal::CaptureStdout();
    insertHighlight(key, body, lowered, "utf-8", "http://example.com/p");
    console_ = testing::internal::GetCapturedStdout();
    setDebugSwitchesForTest(false, false);
    std::string log;
    readWholeFile("errorLog", &log);
    return log;
  }

  std::string language_;
  std::string console_;
};

TEST_F(HighlightTest, WordsColoursAndPlaces) {
  struct Case {
    const char* key;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"foo bar", "<p>foo and bar</p>",
       "<p>" + span(0, "foo") + " and " + span(1, "bar") + "</p>"},
      // "+" is a separator too.
      {"foo+bar", "foo bar", span(0, "foo") + " " + span(1, "bar")},
      // A letter and two plus signs is the one-letter word.
      {"a++", "<a href=\"a\">a cat</a>",
       "<a href=\"a\">" + span(0, "a") + " c" + span(0, "a") + "t</a>"},
      // Not inside attributes or comments; text before a comment counts.
      {"foo", "<img alt=\"foo\">x foo<!-- foo --> foo",
       "<img alt=\"foo\">x " + span(0, "foo") + "<!-- foo --> " +
           span(0, "foo")},
      {"foo", "<!-- <b>foo</b> -->foo", "<!-- <b>foo</b> -->" + span(0, "foo")},
      // ASCII case does not matter; the page keeps its own case.
      {"FOO", "Foo fOO", span(0, "Foo") + " " + span(0, "fOO")},
      // Separators, ideographic space and empty pieces.
      {"(foo),, \xE3\x80\x80"
       "bar\xE3\x80\x80",
       "bar foo", span(1, "bar") + " " + span(0, "foo")},
      {"", "foo", "foo"},
      {"+++", "a+b", "a+b"},
      // Words are matched one after another: a later word does not match
      // across an earlier word's span, but inside it, as in any text.
      {"ab abc", "abc", span(0, "ab") + "c"},
      {"foo o", "foo o",
       kOpen[0] + "f" + span(1, "o") + span(1, "o") + kClose + " " +
           span(1, "o")},
      // Occurrences do not overlap.
      {"aa", "aaaaa", span(0, "aa") + span(0, "aa") + "a"},
      // A word must lie wholly in the text between two tags.
      {"ab", "a<i>b</i>ab", "a<i>b</i>" + span(0, "ab")},
      // Underscore and apostrophe are not separators.
      {"it's my_file", "it's my_file",
       span(0, "it's") + " " + span(1, "my_file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.expected, highlighted(c.key, c.body));
  }
}

TEST_F(HighlightTest, ElevenWordsUseTenAndCycleColours) {
  std::string key, body, expected;
  for (int i = 1; i <= 11; ++i) {
    std::string word = "w" + std::string(1, static_cast<char>('a' + i));
    key += word + " ";
    body += "<p>" + word + "</p>";
    expected += "<p>" + (i <= 10 ? span((i - 1) % 6, word) : word) + "</p>";
  }
  EXPECT_EQ(expected, highlighted(key, body));
  // Word seven is in the first colour again.
  EXPECT_NE(std::string::npos, expected.find(span(0, "wh")));
}

TEST_F(HighlightTest, LimitOfFiftyPerWord) {
  std::string body;
  for (int i = 0; i < 80; ++i) body += "<b>foo</b>";
  std::string log = logOf("foo", body);
  EXPECT_EQ(50u, count(body, kClose));
  EXPECT_EQ(80u, count(body, "foo<"));
  EXPECT_EQ(1u, count(log,
                      ": insertHighlight: highlight exceeded "
                      "http://example.com/p\n"))
      << log;

  // The limit is for all words together: 2 words, 100 highlights in all,
  // and the first word may take them all.
  body.clear();
  for (int i = 0; i < 120; ++i) body += "x y ";
  std::string result = highlighted("x y", body);
  EXPECT_EQ(100u, count(result, kClose));
  EXPECT_EQ(100u, count(result, span(0, "x")));
  EXPECT_EQ(0u, count(result, span(1, "y")));

  body = "foo foo";
  log = logOf("foo", body);
  EXPECT_EQ(2u, count(body, kClose));
  EXPECT_EQ("", log);
}

TEST_F(HighlightTest, BrokenTagsAreLogged) {
  struct Case {
    std::string key;
    std::string body;
    std::string expected;
    std::string log;  // a line the error log must hold
  };
  const Case cases[] = {
      // A tag without ">" ends the work; what was done stays.
      {"foo bar", "foo <b foo bar", span(0, "foo") + " <b foo bar",
       "insertHighlight: > not found utf-8|http://example.com/p|<b foo bar\n"},
      {"foo bar", "bar<i>foo</i> <b foo foo foo",
       "bar<i>" + span(0, "foo") + "</i> <b foo foo foo",
       "insertHighlight: > not found utf-8|http://example.com/p|<b foo foo\n"},
      // A stray ">" in text: only what follows it is highlighted.
      {"foo", "<p>foo > foo</p>", "<p>foo > " + span(0, "foo") + "</p>",
       "insertHighlight: unexpected > tag utf-8|http://example.com/p|"
       "foo > foo</p>\n"},
      // "<" inside a tag is logged and the work goes on.
      {"foo", "<a <b>foo", "<a <b>" + span(0, "foo"),
       "insertHighlight: unexpected < tag utf-8|http://example.com/p|"
       "<a <b>foo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string body = c.body;
    std::string log = logOf(c.key, body);
    EXPECT_EQ(c.expected, body);
    EXPECT_NE(std::string::npos, log.find(": " + c.log)) << log;
  }
}

TEST_F(HighlightTest, DebugConsoleLines) {
  std::string body = "foo";
  logOf("f\xE3\x80\x80oo+B\tr", body);
  const char* const lines[] = {
      "insertHighlight: 3|f\xE3\x80\x80oo B\tr|utf-8\n",
      "insertHighlight: 1|f|66\n", "insertHighlight: 2|oo|6f6f\n",
      "insertHighlight: 3|b\tr|62 972\n",  // bytes as "%2x"
  };
  for (const char* line : lines) {
    EXPECT_NE(std::string::npos, console_.find(line)) << console_;
  }
}

TEST_F(HighlightTest, ShiftJisPageUnderJapanese) {
  // "日本語のテスト" in code page 932, and the word "テスト" in UTF-8.
  const std::string page =
      "<p>\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x58\x83\x67</p>";
  const std::string word_utf8 = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88";
  const std::string word_sjis = "\x83\x65\x83\x58\x83\x67";
  settings().setLanguage("ja");
  EXPECT_EQ("<p>\x93\xfa\x96\x7b\x8c\xea\x82\xcc" + span(0, word_sjis) + "</p>",
            highlighted(word_utf8, page, "shift_jis"));
  // Other languages leave the word in UTF-8, which the page does not hold.
  settings().setLanguage("en");
  EXPECT_EQ(page, highlighted(word_utf8, page, "shift_jis"));
}

TEST_F(HighlightTest, EmptyBodyAndStaleLoweredCopy) {
  std::string body;
  std::string lowered;
  insertHighlight("foo", body, lowered, "utf-8", "u");
  EXPECT_EQ("", body);
  // A lowered copy of another length is rebuilt rather than trusted.
  body = "<P>FOO</P>";
  lowered = "x";
  insertHighlight("foo", body, lowered, "utf-8", "u");
  EXPECT_EQ("<P>" + span(0, "FOO") + "</P>", body);
  EXPECT_EQ(lowerCopy(body), lowered);
}

// The page as the plain algorithm builds it: every span inserted into both
// texts as soon as its word is found.
std::string insertAsYouGo(const std::vector<std::string>& words,
                          std::string body) {
  std::string low = lowerCopy(body);
  int limit = 50 * static_cast<int>(words.size());
  int total = 0;
  for (size_t n = 0; n < words.size(); ++n) {
    const std::string& w = words[n];
    const std::string open = kOpen[n % 6];
    auto segment = [&](size_t from, size_t& to) {
      for (;;) {
        size_t at = low.find(w, from);
        if (at == std::string::npos || at + w.size() > to) return true;
        body.insert(at + w.size(), kClose);
        body.insert(at, open);
        low.insert(at + w.size(), kClose);
        low.insert(at, lowerCopy(open));
        to += open.size() + kClose.size();
        from = at + open.size() + w.size() + kClose.size();
        if (++total >= limit) return false;
      }
    };
    size_t pos = 0;
    for (;;) {
      size_t lt = low.find('<', pos);
      if (lt == std::string::npos) break;
      size_t gt = low.find('>', pos);
      if (gt < lt) pos = gt + 1;
      if (!segment(pos, lt)) return body;
      size_t end = low.compare(lt, 4, "<!--") == 0 ? low.find("-->", lt + 4)
                                                   : std::string::npos;
      if (end != std::string::npos) {
        pos = end + 3;
        continue;
      }
      gt = low.find('>', lt);
      if (gt == std::string::npos) return body;
      pos = gt + 1;
    }
    size_t to = low.size();
    if (!segment(pos, to)) return body;
  }
  return body;
}

TEST_F(HighlightTest, SameAsInsertingAsYouGo) {
  const char kBodyBytes[] = "aAb <>!-";
  const char* const kWords[] = {"a", "ab", "b", "ba", "aa", "!", "-"};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    size_t length = next(8) == 0 ? 400 : next(40);
    for (size_t i = 0; i < length; ++i) body += kBodyBytes[next(8)];
    std::vector<std::string> words;
    std::string key;
    for (uint32_t i = 0, n = 1 + next(3); i < n; ++i) {
      words.push_back(kWords[next(5)]);
      key += words.back() + " ";
    }
    SCOPED_TRACE("key \"" + key + "\" body \"" + body + "\"");
    const std::string expected = insertAsYouGo(words, body);
    EXPECT_EQ(expected, highlighted(key, body));
    EXPECT_EQ(expected, highlighted(key, body, "utf-8", /*room=*/true));
  }
}

// The error log's lines without their time stamps.
std::vector<std::string> logLines(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t at = log.find("insertHighlight:"); at != std::string::npos;
       at = log.find("insertHighlight:", at + 1)) {
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  }
  return lines;
}

// A page with a zero byte takes the plain walk of every word; one without
// takes the walk made once and carried over the spans of earlier words. A zero
// byte at the very end changes nothing a search finds, so both must give the
// same page and the same log lines, broken tags and the limit included.
TEST_F(HighlightTest, WalkCarriedOverSpansMatchesThePlainWalk) {
  const char kBodyBytes[] = "aAb <>!-";
  const char* const kWords[] = {"a", "ab", "b", "ba", "aa", "!", "-"};
  uint32_t seed = 54321;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int round = 0; round < 400; ++round) {
    std::string body;
    size_t length = next(8) == 0 ? 400 : next(40);
    for (size_t i = 0; i < length; ++i) body += kBodyBytes[next(8)];
    std::string key;
    for (uint32_t i = 0, n = 1 + next(3); i < n; ++i) {
      key += std::string(kWords[next(7)]) + " ";
    }
    SCOPED_TRACE("key \"" + key + "\" body \"" + body + "\"");
    std::string plain = body + std::string(1, '\0');
    std::vector<std::string> plain_log = logLines(logOf(key, plain));
    std::vector<std::string> carried_log = logLines(logOf(key, body));
    EXPECT_EQ(plain, body + std::string(1, '\0'));
    EXPECT_EQ(plain_log, carried_log);
  }
}

TEST(ConvertKeyStrTest, Cases) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"%E3%81%82", "\xE3\x81\x82"},
      {"%e3%81%82", "\xE3\x81\x82"},
      {"a%20b", "a b"},
      {"plain", "plain"},
      {"", ""},
      {"x%41y%42", "xAyB"},
      {"%%41", "A"},  // a run of "%" is one split
      {"a%%%41", "aA"},
      {"ab%", "ab"},
      {"%4", "\x04"},
      {"%4g", std::string("\x04", 1) + "g"},
      {"%zz", "%zz"},
      {"100%", "100"},
      {"%00a", std::string("\0a", 2)},
      {"%2B%2b", "++"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    convertKeyStr(text);
    EXPECT_EQ(c.out, text);
    EXPECT_LE(text.size(), c.in.size());
  }
}

TEST(ConvertKeyStrTest, DebugConsole) {
  setDebugSwitchesForTest(true, false);
  std::string text = "a%41%62";
  testing::internal::CaptureStdout();
  convertKeyStr(text);
  std::string console = testing::internal::GetCapturedStdout();
  setDebugSwitchesForTest(false, false);
  EXPECT_EQ("aAb", text);
  EXPECT_EQ("a 41 62 \n61 a 41 A 62 b \n", console);
}

TEST(InsertWordBreaksTest, Cases) {
  const std::string url65 =
      "http://example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  ASSERT_EQ(65u, url65.size());
  const std::string thirty(30, 'x');
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {url65, url65.substr(0, 30) + "<wbr>" + url65.substr(30, 30) + "<wbr>" +
                  url65.substr(60)},
      {thirty, thirty + "<wbr>"},
      {std::string(29, 'x'), std::string(29, 'x')},
      {"", ""},
      // Blanks, control bytes, DEL and bytes above 0x7F restart the count.
      {std::string(20, 'x') + " " + std::string(20, 'x'),
       std::string(20, 'x') + " " + std::string(20, 'x')},
      {std::string(20, 'x') + "\t\x7f\xe3" + std::string(29, 'x'),
       std::string(20, 'x') + "\t\x7f\xe3" + std::string(29, 'x')},
      {"\xe3" + thirty + "y", "\xe3" + thirty + "<wbr>y"},
      // A break never splits a character reference.
      {std::string(28, 'x') + "&amp;y", std::string(28, 'x') + "&amp;<wbr>y"},
      {std::string(29, 'x') + "&#39;" + std::string(30, 'y'),
       std::string(29, 'x') + "&#39;<wbr>" + std::string(30, 'y') + "<wbr>"},
      {std::string(29, 'x') + "&" + std::string(29, 'y'),
       std::string(29, 'x') + "&<wbr>" + std::string(29, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, insertWordBreaks(c.in));
  }
}

}  // namespace
}  // namespace dodura
