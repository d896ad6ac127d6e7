/*
 * Tests showNoscriptContent on fixed cases and its debug lines. It also checks that the pass
 * matches a plain in-place version on the corpus and on 4000 random pages made with seed 12.
 */
#include "proxy/noscript_pass.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "proxy/narrowing_test_support.h"
#include "tests/fixtures/corpus.h"
#include "text/scanners.h"

namespace dodura {
namespace {

using narrowing_testing::runPass;

TEST(ShowNoscriptContentTest, Cases) {
  struct Case {
    std::string page;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Both tags stop being tags, so the content shows.
      {"<NOSCRIPT><img src=\"pixel.gif\">Enable scripts</NoScript>",
       "<//NOSCRIPT><img src=\"pixel.gif\">Enable scripts<///NoScript>"},
      {"<noscript>a</noscript><p>b<noscript>c</noscript>",
       "<//noscript>a<///noscript><p>b<//noscript>c<///noscript>"},
      // No closing tag: the opening one alone.
      {"<noscript>open", "<//noscript>open"},
      // Nested: the inner opening tag takes the next closing tag not yet
      // commented out.
      {"<noscript>a<noscript>b</noscript>c</noscript>",
       "<//noscript>a<//noscript>b<///noscript>c<///noscript>"},
      {"</noscript> stray", "</noscript> stray"},
      {"no tags", "no tags"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(runPass(showNoscriptContent, c.page), c.expected);
  }
}

TEST(ShowNoscriptContentTest, DebugLines) {
  EXPECT_EQ(narrowing_testing::debugLinesOf(showNoscriptContent,
                                            "<noscript>x</noscript>"),
            "<noscript1: 7|http://example.com/dir/page.html|<noscript>x"
            "</noscript>\n"
            "</noscript2: 7|http://example.com/dir/page.html|</noscript\n");
}

// Each insert is made at once and the search runs again on the changed lowered copy. A commented
// closing tag then reads "<///noscript", which no longer matches, so it pairs only once, as take()
// makes it do in the pass.
void plainShowNoscriptContent(PageText& page, ProxyContext&) {
  int pos = 0;
  for (;;) {
    int at = findFrom(page.lowered(), "<noscript", pos);
    if (at < 0) break;
    page.insert(at + 1, "//");
    // The search starts at the opening tag, which now reads "<//noscript" and cannot match
    // "</noscript".
    int close = findFrom(page.lowered(), "</noscript", at);
    if (close >= 0) page.insert(close + 1, "//");
    // 9 is the length of "<noscript" and 2 is the inserted "//", so the search resumes after the
    // changed opening tag.
    pos = at + 9 + 2;
  }
}

TEST(ShowNoscriptContentTest, SameAsPlainVersion) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [name, page] : narrowing_testing::corpusPages()) {
    narrowing_testing::expectSame(showNoscriptContent, plainShowNoscriptContent,
                                  page, narrowing_testing::testContext(), name);
  }
  // The split "</" and "noscript" can join into tags, and "<//noscript" looks like text the pass
  // has already commented out.
  const std::vector<std::string> pieces = {
      "<noscript", "</noscript", "<NOSCRIPT>",  "</NoScript>", ">",
      "<",         "x",          "<//noscript", "</",          "noscript"};
  for (const std::string& page :
       narrowing_testing::randomPages(pieces, 4000, 20, 12)) {
    narrowing_testing::expectSame(showNoscriptContent, plainShowNoscriptContent,
                                  page);
  }
}

}  // namespace
}  // namespace dodura
