/*
 * Checks rewriteMetaRefresh against fixed cases, a page base holding a quote, its debug lines, and
 * a step-by-step reference pass over the corpus and 4000 random pages. The reference changes the
 * page at once and moves its walk by each change in length. The pass collects its edits against
 * the unchanged text and applies them once. Comparing body and lowered copy after both shows that
 * the collected edits land where the in-place changes would.
 */
#include "proxy/meta_refresh_pass.h"

#include <cstring>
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
#include "text/url.h"

namespace dodura {
namespace {

using link_rewriting_test::corpusPages;
using link_rewriting_test::kProxyPrefix;
using link_rewriting_test::makeContext;
using link_rewriting_test::printable;
using link_rewriting_test::randomPage;

// The pass done the plain way: each change made in place, the walk moved
// on by the change in length.
void referenceMetaRefresh(PageText& page, const ProxyContext& context) {
  int offset = 0;
  while (std::optional<TextSpan> tag =
             tagParse1(page.lowered(), "meta", offset)) {
    int delta = 0;
    std::optional<TextSpan> equiv =
        tagParse3(page.lowered(), "http-equiv=", *tag);
    // strncmp over the value's own length accepts any prefix of "refresh", and a zero length
    // compares equal, so an empty value counts too; "refreshx" fails on its ninth byte against the
    // terminator. This matches the pass's starts_with test.
    if (equiv && strncmp(page.lowered().c_str() + equiv->start, "refresh",
                         equiv->end - equiv->start) == 0) {
      std::optional<TextSpan> url = tagParse3(page.lowered(), "url=", *tag);
      std::optional<TextSpan> content =
          tagParse3(page.lowered(), "content=", *tag);
      // A "url=" value wins over "content=", as in the pass's if and else-if.
      std::optional<TextSpan> changed = url ? url : content;
      // The default is kept only when there is no "url=" value.
      std::string value = "10000";
      if (url) {
        value =
            absolutePath(page.body().substr(url->start, url->end - url->start),
                         context.pageBase);
        // find gives npos when there is no "#", and substr(0, npos) then keeps the whole address,
        // so no check is needed.
        value = value.substr(0, value.find('#'));
        escapeLink(value);
        value = context.proxyLinkPrefix + value;
        protectValue(value, quoteBefore(page.lowered(), url->start));
      }
      if (changed) {
        page.replace(changed->start, changed->end - changed->start, value);
        // For example, replacing "30" (2 bytes) by "10000" gives a delta of 3.
        delta =
            static_cast<int>(value.size()) - (changed->end - changed->start);
      }
    }
    // The tag's end was measured before the change, and every change lies inside the tag, so
    // adding delta puts the next search right after the same tag in the changed text.
    offset = tag->end + delta;
  }
}

TEST(MetaRefreshPassTest, RefreshesStayInTheProxyOrStop) {
  const std::string proxy = kProxyPrefix;
  struct Case {
    const char* body;
    std::string expected;
  };
  const Case cases[] = {
      // A delay and a relative address: absolute, escaped, through the proxy,
      // fragment dropped; the address keeps its case.
      {"<meta http-equiv=\"Refresh\" content=\"5; URL=Next.cgi?a=1&b=2#top\">",
       "<meta http-equiv=\"Refresh\" content=\"5; URL=" + proxy +
           "http://h.example/dir/Next.cgi?a=1%123b=2\">"},
      {"<META HTTP-EQUIV=refresh CONTENT=\"0;url='http://o/x'\">",
       "<META HTTP-EQUIV=refresh CONTENT=\"0;url='" + proxy + "http://o/x'\">"},
      // No address: the page stops reloading itself.
      {"<meta http-equiv=\"refresh\" content=\"30\">",
       "<meta http-equiv=\"refresh\" content=\"10000\">"},
      // A prefix of "refresh", the empty value included, counts.
      {"<meta http-equiv=\"ref\" content=\"3\"><meta http-equiv='' content=4>",
       "<meta http-equiv=\"ref\" content=\"10000\"><meta http-equiv='' "
       "content=10000>"},
      // Other meta tags and a longer value are left alone.
      {"<meta http-equiv=\"content-type\" content=\"text/html\">"
       "<meta name=\"description\" content=\"x\">"
       "<meta http-equiv=\"refreshx\" content=\"1\">",
       "<meta http-equiv=\"content-type\" content=\"text/html\">"
       "<meta name=\"description\" content=\"x\">"
       "<meta http-equiv=\"refreshx\" content=\"1\">"},
      // An unfinished tag is not a tag.
      {"<meta http-equiv=refresh content=1",
       "<meta http-equiv=refresh content=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    PageText page(c.body);
    ProxyContext context = makeContext();
    rewriteMetaRefresh(page, context);
    EXPECT_EQ(c.expected, page.body());
    // After the edits, the lowered copy must still equal the lowered body, byte for byte.
    EXPECT_EQ(lowerCopy(page.body()), page.lowered());
  }
}

TEST(MetaRefreshPassTest, AQuoteFromTheBaseCannotEndTheValue) {
  PageText page("<meta http-equiv=refresh content=\"1;url=n.html\">");
  ProxyContext context = makeContext();
  // The expected "%22" in the output shows that the quote from the base is escaped and cannot
  // close the attribute value early.
  context.pageBase = "http://h/a\"b/";
  rewriteMetaRefresh(page, context);
  EXPECT_EQ(std::string("<meta http-equiv=refresh content=\"1;url=") +
                kProxyPrefix + "http://h/a%22b/n.html\">",
            page.body());
}

void expectSameAsReference(const std::string& body,
                           const ProxyContext& context) {
  PageText fast(body);
  PageText reference(body);
  // The pass takes a non-const context, so it gets its own copy.
  ProxyContext fast_context = context;
  rewriteMetaRefresh(fast, fast_context);
  referenceMetaRefresh(reference, context);
  ASSERT_EQ(reference.body(), fast.body());
  ASSERT_EQ(reference.lowered(), fast.lowered());
}

TEST(MetaRefreshPassTest, SameAsTheStepByStepPassOnTheCorpus) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [name, body] : corpusPages()) {
    SCOPED_TRACE(name);
    expectSameAsReference(body, makeContext());
  }
}

TEST(MetaRefreshPassTest, SameAsTheStepByStepPassOnRandomPages) {
  // The pieces mix cases, a near-miss tag name, a bare "ref" prefix, both quote kinds, an escaped
  // quote and a zero byte. Joined at random, they probe the scanners' edge cases.
  const std::vector<std::string_view> pieces = {"<meta ",
                                                "<META\t",
                                                "<meta",
                                                "<metax ",
                                                "http-equiv=",
                                                "HTTP-EQUIV=",
                                                "refresh",
                                                "Refresh",
                                                "ref",
                                                "content=",
                                                "url=",
                                                "URL=",
                                                "\"",
                                                "'",
                                                "\\\"",
                                                ">",
                                                " ",
                                                "5;",
                                                "a.html",
                                                "http://o/p",
                                                "#f",
                                                "&",
                                                std::string_view("\0", 1),
                                                "<",
                                                "x"};
  // The fixed seed makes the 4000 pages the same on every run.
  std::mt19937 rng(2006);
  for (int i = 0; i < 4000; ++i) {
    std::string body = randomPage(rng, pieces, 24);
    SCOPED_TRACE(printable(body));
    expectSameAsReference(body, makeContext());
  }
}

TEST(MetaRefreshPassTest, WritesItsDebugLines) {
  ScopedTempDir folder;
  // Debug writing is switched off again at 264, after the capture, so later tests print nothing.
  setDebugSwitchesForTest(true, false);
  ::testing::internal::CaptureStdout();
  PageText page(
      "<meta http-equiv=refresh content=\"1;url=n.html\">"
      "<meta http-equiv=refresh content=2>");
  ProxyContext context = makeContext();
  rewriteMetaRefresh(page, context);
  std::string out = ::testing::internal::GetCapturedStdout();
  setDebugSwitchesForTest(false, false);
  // The "meta1" line carries the rewritten value. The "meta2" line carries context.url, because
  // that tag has no address.
  EXPECT_THAT(out,
              ::testing::HasSubstr(std::string("meta1: 7|") + kProxyPrefix +
                                   "http://h.example/dir/n.html\n"));
  EXPECT_THAT(
      out, ::testing::HasSubstr("meta2: 7|http://h.example/dir/page.html\n"));
}

}  // namespace
}  // namespace dodura
