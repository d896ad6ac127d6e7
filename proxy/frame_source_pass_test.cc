/*
 * Checks rewriteFrameSources on fixed cases and that the lowered copy stays the lowercase of the
 * body. It compares the pass with referenceFrameSources, which makes each change in place, over
 * the corpus and 4000 random pages, and checks the debug lines it prints. The random pages come
 * from a generator with a fixed seed, so a failure repeats on every run.
 */
#include "proxy/frame_source_pass.h"

#include <random>

#include "config/logs.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/scoped_temp_dir.h"
#include "proxy/link_rewriting_test_support.h"
#include "proxy/rewritten_url.h"
#include "tests/fixtures/corpus.h"
#include "text/scanners.h"
#include "text/strings.h"

namespace dodura {
namespace {

using link_rewriting_test::corpusPages;
using link_rewriting_test::kProxyPrefix;
using link_rewriting_test::makeContext;
using link_rewriting_test::printable;
using link_rewriting_test::randomPage;

// The pass done the plain way, with changes made in place.
void referenceFrameSources(PageText& page, const ProxyContext& context) {
  // Frame tags are all rewritten before iframe tags are searched, the same order the pass under
  // test uses.
  for (const char* name : {"frame", "iframe"}) {
    int offset = 0;
    while (std::optional<TextSpan> tag =
               tagParse1(page.lowered(), name, offset)) {
      // delta is how much the tag grew, so the next search starts right after the changed tag
      // rather than inside it. A tag without src keeps delta 0.
      int delta = 0;
      if (std::optional<TextSpan> src =
              tagParse3(page.lowered(), "src=", *tag)) {
        std::string value =
            proxiedUrl(context.proxyLinkPrefix,
                       page.body().substr(src->start, src->end - src->start),
                       context.pageBase);
        // protectValue receives the quote found before the value, the same call the pass makes.
        protectValue(value, quoteBefore(page.lowered(), src->start));
        page.replace(src->start, src->end - src->start, value);
        delta = static_cast<int>(value.size()) - (src->end - src->start);
      }
      offset = tag->end + delta;
    }
  }
}

TEST(FrameSourcePassTest, FramesLoadThroughTheProxy) {
  const std::string proxy = kProxyPrefix;
  struct Case {
    const char* body;
    std::string expected;
  };
  // Relative sources resolve against the context's page base, "../Top.html" climbing out of dir.
  // The value is taken from the body, so its case survives, and the quotes around it stay.
  const Case cases[] = {
      {"<iframe src=\"ad.cgi?a=1&b=2\" width=10></iframe>",
       "<iframe src=\"" + proxy +
           "http://h.example/dir/ad.cgi?a=1%123b=2\" width=10></iframe>"},
      {"<FRAMESET><FRAME SRC='../Top.html' NAME=top><frame src=http://o/b>",
       "<FRAMESET><FRAME SRC='" + proxy +
           "http://h.example/Top.html' NAME=top><frame src=" + proxy +
           "http://o/b>"},
      // No src, or not a frame tag: left alone.
      {"<iframe name=x><frameborder src=a>",
       "<iframe name=x><frameborder src=a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    PageText page(c.body);
    ProxyContext context = makeContext();
    rewriteFrameSources(page, context);
    EXPECT_EQ(c.expected, page.body());
    // The lowered copy must follow every edit, since later searches run on it.
    EXPECT_EQ(lowerCopy(page.body()), page.lowered());
  }
}

// Each pass gets its own copy of the page. The pass under test takes a non-const context, so it
// gets a copy of that too. ASSERT ends this helper at the first differing text.
void expectSameAsReference(const std::string& body,
                           const ProxyContext& context) {
  PageText fast(body);
  PageText reference(body);
  ProxyContext fast_context = context;
  rewriteFrameSources(fast, fast_context);
  referenceFrameSources(reference, context);
  ASSERT_EQ(reference.body(), fast.body());
  ASSERT_EQ(reference.lowered(), fast.lowered());
}

TEST(FrameSourcePassTest, SameAsTheStepByStepPassOnTheCorpus) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [name, body] : corpusPages()) {
    SCOPED_TRACE(name);
    expectSameAsReference(body, makeContext());
  }
}

TEST(FrameSourcePassTest, SameAsTheStepByStepPassOnRandomPages) {
  // Pieces include uppercase names, a slash or newline right after the name, "<frameset" (not a
  // frame), an escaped quote and a zero byte.
  const std::vector<std::string_view> pieces = {"<frame ",
                                                "<FRAME\n",
                                                "<iframe ",
                                                "<IFrame/",
                                                "<frameset ",
                                                "<iframe",
                                                "src=",
                                                "SRC=",
                                                "\"",
                                                "'",
                                                "\\'",
                                                ">",
                                                " ",
                                                "a.html",
                                                "http://o/p",
                                                "&",
                                                "url=",
                                                "<frame src=",
                                                std::string_view("\0", 1),
                                                "x"};
  std::mt19937 rng(1999);
  for (int i = 0; i < 4000; ++i) {
    std::string body = randomPage(rng, pieces, 24);
    // printable is used for the trace since a page can hold a zero byte.
    SCOPED_TRACE(printable(body));
    expectSameAsReference(body, makeContext());
  }
}

TEST(FrameSourcePassTest, WritesItsDebugLines) {
  ScopedTempDir folder;
  setDebugSwitchesForTest(true, false);
  ::testing::internal::CaptureStdout();
  PageText page("<frame src=a.html><iframe src=b.html>");
  ProxyContext context = makeContext();
  rewriteFrameSources(page, context);
  std::string out = ::testing::internal::GetCapturedStdout();
  // Debug writing is switched back off right after the pass, so later tests print nothing.
  setDebugSwitchesForTest(false, false);
  // Each line holds the tag name, the request id 7 and the rewritten value. The frame line comes
  // from the frame walk and the iframe line from the iframe walk.
  EXPECT_THAT(out,
              ::testing::HasSubstr(std::string("frame: 7|") + kProxyPrefix +
                                   "http://h.example/dir/a.html\n"));
  EXPECT_THAT(out,
              ::testing::HasSubstr(std::string("iframe: 7|") + kProxyPrefix +
                                   "http://h.example/dir/b.html\n"));
}

}  // namespace
}  // namespace dodura
