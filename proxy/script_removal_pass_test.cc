#include "proxy/script_removal_pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "config/logs.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "tests/fixtures/corpus.h"
#include "text/scanners.h"
#include "text/strings.h"

namespace dodura {
namespace {

using std::string_literals::operator""s;

constexpr char kUrl[] = "http://example.com/p";

// ---------------------------------------------------------------------------
// Plain versions that do what the pass does step by step, with each element
// cut out of the text as soon as its end is known and scriptParse calling
// itself for nested elements.

std::string plainNormalize(std::string text, int kind) {
  for (std::string_view piece : {" ", "+", "\"", "'", "\\", "\t", "\n", "\r",
                                 "document.write", "(", ")", ";"}) {
    replaceAll(text, piece, "");
  }
  text.resize(std::min<size_t>(text.size(), kind == 0 ? 7 : 8));
  return text;
}

bool plainQuoted(std::string_view t, int at) {
  return at > 0 && (t[at - 1] == '"' || t[at - 1] == '\'');
}

void plainLogElement(const char* head, std::string_view t, int from,
                     TextSpan close) {
  logError(std::string(head) + kUrl + "\n" +
           std::string(t.substr(from, close.end - from)) + "\n");
}

// The earlier of the next "scr" and "ipt" from `from` (before `limit` when it
// is not negative), with its distance from the "<" of a tag written whole.
bool plainNextPiece(std::string_view t, int from, int limit, int scr_distance,
                    int* match, int* distance) {
  int scr =
      limit < 0 ? findFrom(t, "scr", from) : findBefore(t, "scr", from, limit);
  int ipt =
      limit < 0 ? findFrom(t, "ipt", from) : findBefore(t, "ipt", from, limit);
  if (scr < 0 && ipt < 0) return false;
  if (ipt < 0 || (scr >= 0 && scr < ipt)) {
    *match = scr;
    *distance = scr_distance;
  } else {
    *match = ipt;
    *distance = scr_distance + 3;
  }
  return true;
}

std::optional<TextSpan> plainScriptParse(std::string_view t, TextSpan tag) {
  int pos = tag.end;
  int inner = tag.end;
  for (;;) {
    int m, distance;
    if (!plainNextPiece(t, pos, -1, 2, &m, &distance)) return std::nullopt;
    int d = findLastBefore(t, "<", pos, m);
    int e = findFrom(t, ">", m);
    pos = m + 1;
    if (d < 0 || e < 0) continue;
    if (plainNormalize(std::string(t.substr(d, e - d)), 1) != "</script") {
      continue;
    }
    if (m != d + distance && t.substr(d, 8) == "</script") continue;
    TextSpan close{d, e + 1};
    int o, r;
    for (;;) {
      int m2, distance2;
      if (!plainNextPiece(t, inner, d, 1, &m2, &distance2)) return close;
      o = findLastBefore(t, "<", inner, m2);
      r = findFrom(t, ">", m2);
      if (o >= 0 && r >= 0 &&
          plainNormalize(std::string(t.substr(o, r - o)), 0) == "<script" &&
          (m2 == o + distance2 || t.substr(o, 7) != "<script")) {
        break;
      }
      inner = m2 + 1;
    }
    if (t.substr(o, 7) == "<script" && !plainQuoted(t, o)) {
      plainLogElement("scriptParse: unexpected open tag ", t, tag.start, close);
      return close;
    }
    std::optional<TextSpan> nested = plainScriptParse(t, {o, r + 1});
    if (!nested) return std::nullopt;
    std::string_view nested_text =
        t.substr(nested->start, nested->end - nested->start);
    if (nested_text == "</script>" && !plainQuoted(t, nested->start)) {
      plainLogElement("scriptParse: unexpected close tag ", t, tag.start,
                      close);
      return close;
    }
    debugPrint("recursive2: %d|%d|%s\n", nested->start, nested->end,
               std::string(nested_text).c_str());
    pos = inner = nested->end;
  }
}

void plainRemoveScriptElements(PageText& page, const ProxyContext& context) {
  int from = 0;
  for (;;) {
    std::optional<TextSpan> tag = tagParse1(page.lowered(), "script", from);
    if (!tag) return;
    int inside = findBefore(page.lowered(), "</script>", tag->start, tag->end);
    if (inside >= 0) tag->end = inside;
    std::optional<TextSpan> close = plainScriptParse(page.lowered(), *tag);
    if (close) {
      page.erase(tag->start, close->end - tag->start);
      debugPrint("script5: %d|%s\n", context.requestId, context.url.c_str());
      from = tag->start;
    } else {
      from = tag->end;
    }
  }
}

// ---------------------------------------------------------------------------

ProxyContext testContext() {
  ProxyContext context;
  context.requestId = 7;
  context.url = kUrl;
  return context;
}

// Runs the pass and checks that the lowered copy kept up with the body.
std::string removed(const std::string& body) {
  PageText page(body);
  ProxyContext context = testContext();
  removeScriptElements(page, context);
  EXPECT_EQ(lowerCopy(page.body()), page.lowered()) << "page: " << body;
  return page.body();
}

struct Case {
  std::string page;
  std::string expected;
};

TEST(NormalizeScriptTagTest, PiecesRemovedInOrderAndCut) {
  struct NormalizeCase {
    std::string text;
    int kind;
    std::string expected;
  };
  const std::vector<NormalizeCase> cases = {
      {"</script", 1, "</script"},
      {"\"</scr\" + \"ipt", 1, "</script"},
      {"'<scr'+'ipt src=\\'x.js\\'", 0, "<script"},
      {"document.write(\"<scr\");document.write(\"ipt", 0, "<script"},
      {"<\\/script", 1, "</script"},
      {"< / s c r i p t\t\r\n", 1, "</script"},
      // "document.write" is matched after the blanks are gone, and before
      // the brackets are, so a bracket inside it keeps it.
      {"<docu ment.write script", 0, "<script"},
      {"<document.wr(ite", 0, "<docume"},
      // One sweep, left to right: a "document.write" that only appears once
      // another is removed stays.
      {"<documentdocument.write.write", 1, "<documen"},
      {"</scr", 1, "</scr"},
      {"", 0, ""},
      {"<scriptx", 0, "<script"},
      {"</scriptx", 1, "</script"},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalizeScriptTag(c.text, c.kind), c.expected);
  }
}

TEST(NormalizeScriptTagTest, SameAsPlainRemovalOnRandomText) {
  const std::vector<std::string> pieces = {
      " ",    "+",          "\"",   "'", "\\", "\t",
      "\n",   "\r",         "(",    ")", ";",  "document.write",
      "docu", "ment.write", "d",    "<", "/",  "script",
      "s",    "x",          "write"};
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int count = random() % 12;
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    for (int kind : {0, 1}) {
      ASSERT_EQ(normalizeScriptTag(text, kind), plainNormalize(text, kind))
          << "text: " << text << " kind " << kind;
    }
  }
}

TEST(RemoveScriptElementsTest, Table) {
  const std::vector<Case> cases = {
      // An inline script and an external one with an empty body.
      {"<html><head><script src=\"a.js\"></script>"
       "<script type=\"text/javascript\">var x = 1;</script></head>"
       "<body>t</body></html>",
       "<html><head></head><body>t</body></html>"},
      // Written opening and closing tags split into "<scr" and "ipt": one
      // element, up to its own closing tag.
      {"<p>a</p><script>document.write(\"<scr\"+\"ipt src='x.js'></scr\"+"
       "\"ipt>\");</script><p>b</p>",
       "<p>a</p><p>b</p>"},
      {"<script>document.write('<scr' + 'ipt>f()</scr' + 'ipt>');"
       "g();</script>x",
       "x"},
      // A whole opening tag in a string, closed by an escaped closing tag.
      {"<script>document.write('<script src=x><\\/script>');f();</script>x",
       "x"},
      // Case is kept outside the cut elements, and upper-case tags are found.
      {"A<SCRIPT Language=JavaScript>F()</SCRIPT>B", "AB"},
      // No closing tag: the script stays.
      {"<p>a</p><script>var x = 1;", "<p>a</p><script>var x = 1;"},
      // The opening tag's ">" is missing: it ends where "</script>" begins.
      {"a<script src=x</script>b", "ab"},
      // An opening tag standing in the code: the element ends at the first
      // closing tag, and what follows stays.
      {"<script>a<script>b</script>c</script>d", "c</script>d"},
      // A nested element in a string closed by a whole closing tag in the
      // code: the element ends at the first closing tag.
      {"<script>document.write('<script src=x></script>');f();</script>x",
       "');f();</script>x"},
      {"<script>document.write(\"<script>\")</script>x", "x"},
      // A literal closing tag in a string ends the element there.
      {"<script>var s = \"</script>\";</script>x", "\";</script>x"},
      // A nested element without an end keeps the outer one in place; the
      // nested tag is then an element of its own.
      {"<script>\"<script>\"</script>", "<script>\""},
      // Names that only start with "script" are not script tags.
      {"<scripts>x</scripts>", "<scripts>x</scripts>"},
      // A zero byte ends every search.
      {"<script>a\0</script>b"s, "<script>a\0</script>b"s},
      {"a\0<script></script>b"s, "a\0<script></script>b"s},
      {"", ""},
      {"no scripts at all", "no scripts at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(removed(c.page), c.expected);
  }
}

TEST(ScriptParseTest, SplitTagsAreFollowedToTheElementsOwnEnd) {
  const std::string t =
      "<script>document.write(\"<scr\"+\"ipt src='x.js'>\");"
      "document.write(\"</scr\"+\"ipt>\");</script>tail";
  std::optional<TextSpan> close = scriptParse(t, {0, 8}, kUrl);
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(t.substr(close->start, close->end - close->start), "</script>");
  EXPECT_EQ(t.substr(close->end), "tail");

  // The written closing tag alone is the first candidate that counts, but the
  // written opening tag before it sends the search on.
  const size_t written_close = t.find("</scr\"");
  ASSERT_NE(written_close, std::string::npos);
  EXPECT_GT(close->start, static_cast<int32_t>(written_close));
}

TEST(ScriptParseTest, DeepNestingNeedsNoStack) {
  // Each quoted opening tag is followed down before the end is taken; a
  // plain recursion would need a frame per tag.
  constexpr int kDepth = 200000;
  std::string quoted_tags;
  for (int i = 0; i < kDepth; ++i) quoted_tags += "\"<script>\"";
  // The deepest level ends at the closing tag; as it stands in the code, so
  // does every level above.
  std::string t = "<script>" + quoted_tags + " </script>x";
  std::optional<TextSpan> close = scriptParse(t, {0, 8}, kUrl);
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(t.substr(close->end), "x");

  // With the closing tag in quotes every level looks on past it and finds
  // no end.
  t = "<script>" + quoted_tags + "\"</script>\"x";
  EXPECT_FALSE(scriptParse(t, {0, 8}, kUrl).has_value());

  // Open tags with a closing tag each, many levels down.
  std::string chain = "<script>";
  for (int i = 0; i < kDepth; ++i) chain += "'<scr'+'ipt>'";
  for (int i = 0; i < kDepth; ++i) chain += "'</scr'+'ipt>'";
  chain += "</script>y";
  close = scriptParse(chain, {0, 8}, kUrl);
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(chain.substr(close->end), "y");
}

TEST(ScriptParseTest, OutOfRangeTagGivesNothing) {
  EXPECT_FALSE(scriptParse("<script></script>", {5, 40}, kUrl).has_value());
  EXPECT_FALSE(scriptParse("<script></script>", {-1, 8}, kUrl).has_value());
}

// Runs `pass` over `body` with debug writing on in a scratch folder; returns
// the console output with the times of log lines taken out, and the body.
template <typename Pass>
std::string linesOf(Pass pass, const std::string& body, std::string* result) {
  ScopedTempDir dir;
  setDebugSwitchesForTest(true, false);
  PageText page(body);
  ProxyContext context = testContext();
  testing::internal::CaptureStdout();
  pass(page, context);
  std::string console = testing::internal::GetCapturedStdout();
  setDebugSwitchesForTest(false, false);
  if (result != nullptr) *result = page.body();
  static const std::regex kTime(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d: )");
  return std::regex_replace(console, kTime, "");
}

TEST(RemoveScriptElementsTest, LogLines) {
  struct LogCase {
    std::string page;
    std::string lines;
  };
  const std::vector<LogCase> cases = {
      {"<script>a</script><script>b</script>",
       "script5: 7|http://example.com/p\nscript5: 7|http://example.com/p\n"},
      {"<script>a<script>b</script>c</script>",
       "scriptParse: unexpected open tag http://example.com/p\n"
       "<script>a<script>b</script>\n"
       "script5: 7|http://example.com/p\n"},
      {"<script>w(\"<script>\")</script>",
       "scriptParse: unexpected close tag http://example.com/p\n"
       "<script>w(\"<script>\")</script>\n"
       "script5: 7|http://example.com/p\n"},
      // Offsets of followed elements are those of the text with the earlier
      // elements already cut out.
      {"<script></script>x<script>w('<scr'+'ipt>'+'</scr'+'ipt>')</script>",
       "script5: 7|http://example.com/p\n"
       "recursive2: 26|38|</scr'+'ipt>\n"
       "script5: 7|http://example.com/p\n"},
      {"<script>", ""},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(linesOf(removeScriptElements, c.page, nullptr), c.lines);
  }
  // Nothing at all with debug writing off.
  testing::internal::CaptureStdout();
  removed(cases[1].page);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Both versions over `body`: same page, same lowered copy, and, when
// `with_lines`, the same log and debug lines.
// The plain walk repeated while it removes something, as the pass does.
void plainRemoveUntilStable(PageText& page, const ProxyContext& context) {
  for (int walk = 0; walk < 16; ++walk) {
    std::string before = page.body();
    plainRemoveScriptElements(page, context);
    if (page.body() == before) break;
  }
}

void expectSameAsPlain(const std::string& body, bool with_lines) {
  PageText fast(body);
  PageText plain(body);
  ProxyContext context = testContext();
  removeScriptElements(fast, context);
  plainRemoveUntilStable(plain, context);
  ASSERT_EQ(fast.body(), plain.body()) << "page: " << body;
  ASSERT_EQ(fast.lowered(), plain.lowered()) << "page: " << body;
  if (with_lines) {
    ASSERT_EQ(linesOf(removeScriptElements, body, nullptr),
              linesOf(plainRemoveUntilStable, body, nullptr))
        << "page: " << body;
  }
}

TEST(RemoveScriptElementsTest, ElementsJoinedByARemovalAreRemovedToo) {
  struct Case {
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      {"a<scr<script></script>ipt>alert(1)</script>b", "ab"},
      {"<scr<scr<script></script>ipt></script>ipt>x()</script>", ""},
      // An element without an end stays, and nothing loops.
      {"<script>never closed", "<script>never closed"},
  };
  for (const Case& c : cases) {
    PageText page(c.body);
    ProxyContext context = testContext();
    removeScriptElements(page, context);
    EXPECT_EQ(c.expected, page.body()) << c.body;
  }
}

TEST(RemoveScriptElementsTest, SameAsPlainVersionOnCorpusPages) {
  SKIP_WITHOUT_CORPUS();
  const std::filesystem::path pages =
      std::filesystem::path(DODURA_CORPUS_DIR) / "pages";
  int count = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(pages)) {
    if (!entry.is_regular_file()) continue;
    std::string body;
    ASSERT_TRUE(readWholeFile(entry.path().string(), &body));
    SCOPED_TRACE(entry.path().string());
    expectSameAsPlain(body, /*with_lines=*/false);
    ++count;
  }
  EXPECT_GE(count, 15);
}

TEST(RemoveScriptElementsTest, SameAsPlainVersionOnRandomPages) {
  const std::vector<std::string> pieces = {"<script>",
                                           "<script src=x>",
                                           "</script>",
                                           "<SCRIPT>",
                                           "<script",
                                           "</script",
                                           "<scr",
                                           "ipt>",
                                           "</scr",
                                           "ipt",
                                           "scr",
                                           "\"",
                                           "'",
                                           "+",
                                           "document.write(",
                                           ");",
                                           ">",
                                           "<",
                                           " ",
                                           "x",
                                           "\\",
                                           "\n",
                                           "<\\/script>",
                                           "\"<scr\"+\"ipt>\"",
                                           "'</scr'+'ipt>'",
                                           "\"<script>\"",
                                           "'</script>'",
                                           "<p>"};
  std::mt19937 random(5);
  for (int round = 0; round < 4000; ++round) {
    std::string body;
    int count = 1 + random() % 24;
    for (int i = 0; i < count; ++i) body += pieces[random() % pieces.size()];
    if (random() % 50 == 0) body.insert(random() % body.size(), 1, '\0');
    expectSameAsPlain(body, /*with_lines=*/round % 8 == 0);
  }
}

}  // namespace
}  // namespace dodura
