#include "proxy/script_keyword_pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/logs.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "proxy/script_removal_pass.h"
#include "tests/fixtures/corpus.h"
#include "text/scanners.h"
#include "text/strings.h"

namespace dodura {
namespace {

using std::string_literals::operator""s;

constexpr char kUrl[] = "http://example.com/p";

// The pass as a plain loop that puts each "//" in place as soon as it is
// decided.
void plainCommentScriptKeywords(PageText& page, const ProxyContext& context) {
  for (const ScriptKeyword& row : scriptKeywordTable()) {
    const int length = static_cast<int>(row.keyword.size());
    int at = findFrom(page.lowered(), row.keyword, 0);
    while (at >= 0) {
      std::string_view lowered = page.lowered();
      bool marked = false;
      for (std::string_view before : row.before) {
        if (!before.empty() && static_cast<size_t>(at) >= before.size() &&
            lowered.substr(at - before.size(), before.size()) == before) {
          marked = true;
        }
      }
      for (std::string_view after : row.after) {
        if (!after.empty() && lowered.substr(at + length).starts_with(after)) {
          marked = true;
        }
      }
      if (row.rule == 0 ? !marked : marked) {
        page.insert(at, "//");
        int begin = std::max(0, at - 20);
        int end = std::min(page.size(), at + 20);
        std::string around = page.body().substr(begin, end - begin);
        debugPrint("frame breaker2: %d|%s|%s|%s\n", context.requestId,
                   context.url.c_str(), std::string(row.keyword).c_str(),
                   around.c_str());
      }
      at = findFrom(page.lowered(), row.keyword, at + length + 2);
    }
  }
}

ProxyContext testContext() {
  ProxyContext context;
  context.requestId = 7;
  context.url = kUrl;
  return context;
}

std::string commented(const std::string& body) {
  PageText page(body);
  ProxyContext context = testContext();
  commentScriptKeywords(page, context);
  EXPECT_EQ(lowerCopy(page.body()), page.lowered()) << "page: " << body;
  return page.body();
}

struct Case {
  std::string page;
  std::string expected;
};

TEST(CommentScriptKeywordsTest, Table) {
  const std::vector<Case> cases = {
      {"<a href=\"#\" onclick=\"window.open('x.html')\">x</a>",
       "<a href=\"#\" onclick=\"//window.open('x.html')\">x</a>"},
      {"<a href=\"javascript:alert('hi')\">x</a>",
       "<a href=\"javascript://alert('hi')\">x</a>"},
      {"<a href=\"x.html\" target=\"_top\">",
       "<a href=\"x.html\" target=\"//_top\">"},
      {"<a target=_parent>", "<a target=//_parent>"},
      // "_top" that is not a value of its own is left alone.
      {"<a class=\"nav_top\">", "<a class=\"nav_top\">"},
      // File and host names.
      {"<img src=\"top.gif\"><a href=\"http://www.top.com/\">",
       "<img src=\"top.gif\"><a href=\"http://www.top.com/\">"},
      {"<img src=\"images/parent.png\">", "<img src=\"images/parent.png\">"},
      // "top." in code is commented out, and so is the location assignment
      // that follows it (that row comes first).
      {"<a onclick=\"top.location='x.html'\">",
       "<a onclick=\"//top.//location='x.html'\">"},
      {"<body onload=\"if (top.frames.length) "
       "top.location.href=self.location\">",
       "<body onload=\"if (//top.frames.length) "
       "//top.//location.href=self.location\">"},
      // The same keyword twice in a row.
      {"alert(1);alert(2)", "//alert(1);//alert(2)"},
      {"eval(eval(x))", "//eval(//eval(x))"},
      // Found in the lowered copy, inserted into the body with case kept.
      {"<a onClick=\"Window.Open('x')\">",
       "<a onClick=\"//Window.Open('x')\">"},
      {"<frame NAME=\"top\" src=x>", "<frame //NAME=\"top\" src=x>"},
      {"x.innerHTML = y; d.body.outerHTML",
       "x.//innerHTML = y; d.body.//outerHTML"},
      {"f.submit()(); e.focus(); e.blur();",
       "f//.submit()(); e//.focus(); e//.blur();"},
      {"var d =document.body", "var d //=document.body"},
      // The row "document.write" runs before "=document", which then no
      // longer matches.
      {"x=document.write(y)", "x=//document.write(y)"},
      // Behind an occurrence that stays, the search skips 2 bytes, so a
      // marked "_top" right behind an unmarked one is passed over.
      {"x_top=_top", "x_top=_top"},
      {"x_top =_top", "x_top =//_top"},
      {"nothing to do here", "nothing to do here"},
      {"", ""},
      // A zero byte ends every search.
      {"alert(1)\0alert(2)"s, "//alert(1)\0alert(2)"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(commented(c.page), c.expected);
  }
}

TEST(CommentScriptKeywordsTest, DebugLineShowsTheTextAroundTheMark) {
  ScopedTempDir dir;
  setDebugSwitchesForTest(true, false);
  PageText page("<p>0123456789abcdefghij</p><a onclick=\"alert('x')\">y</a>");
  ProxyContext context = testContext();
  testing::internal::CaptureStdout();
  commentScriptKeywords(page, context);
  std::string console = testing::internal::GetCapturedStdout();
  setDebugSwitchesForTest(false, false);
  EXPECT_EQ(console,
            "frame breaker2: 7|http://example.com/p|alert(|"
            "ghij</p><a onclick=\"//alert('x')\">y</a>\n");

  // Silent with debug writing off.
  PageText quiet("alert(1)");
  testing::internal::CaptureStdout();
  commentScriptKeywords(quiet, context);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Both versions over `body`: same page, same lowered copy, and, when
// `with_lines`, the same debug lines.
void expectSameAsPlain(const std::string& body, bool with_lines) {
  PageText fast(body);
  PageText plain(body);
  ProxyContext context = testContext();
  commentScriptKeywords(fast, context);
  plainCommentScriptKeywords(plain, context);
  ASSERT_EQ(fast.body(), plain.body()) << "page: " << body;
  ASSERT_EQ(fast.lowered(), plain.lowered()) << "page: " << body;
  if (!with_lines) return;
  std::string lines[2];
  for (int version = 0; version < 2; ++version) {
    ScopedTempDir dir;
    setDebugSwitchesForTest(true, false);
    PageText page(body);
    testing::internal::CaptureStdout();
    if (version == 0) {
      commentScriptKeywords(page, context);
    } else {
      plainCommentScriptKeywords(page, context);
    }
    lines[version] = testing::internal::GetCapturedStdout();
    setDebugSwitchesForTest(false, false);
  }
  ASSERT_EQ(lines[0], lines[1]) << "page: " << body;
}

TEST(CommentScriptKeywordsTest, SameAsPlainVersionOnCorpusPages) {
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
    // As the proxy runs it, after the script elements are gone, and on the
    // page as it is, scripts and all.
    PageText page(body);
    ProxyContext context = testContext();
    removeScriptElements(page, context);
    expectSameAsPlain(page.body(), /*with_lines=*/false);
    expectSameAsPlain(body, /*with_lines=*/false);
    ++count;
  }
  EXPECT_GE(count, 15);
}

TEST(CommentScriptKeywordsTest, SameAsPlainVersionOnRandomPages) {
  std::vector<std::string> pieces = {
      ".",    "\"",  "'",       "=",     " ",        "x",        "/",
      "gif",  "com", "pl",      "_",     "top",      "parent",   "TOP",
      "_TOP", "(",   "window.", "Open(", "location", "document", "\0"s};
  for (const ScriptKeyword& row : scriptKeywordTable()) {
    pieces.emplace_back(row.keyword);
  }
  std::mt19937 random(3);
  for (int round = 0; round < 5000; ++round) {
    std::string body;
    int count = 1 + random() % 16;
    for (int i = 0; i < count; ++i) body += pieces[random() % pieces.size()];
    expectSameAsPlain(body, /*with_lines=*/round % 10 == 0);
  }
}

}  // namespace
}  // namespace dodura
