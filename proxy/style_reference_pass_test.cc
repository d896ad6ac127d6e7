/*
 * Checks the stylesheet reference pass in two ways: against fixed cases, and against
 * referenceWindow, a step-by-step pass written here that asks tagParse3 afresh at every step,
 * edits the page in place and carries each length change forward. runCases also requires the
 * lowered copy to stay the lowercase of the body after each pass. expectSameAsReference runs each
 * public pass beside its step-by-step counterpart, in both zigzag modes, on corpus pages and on
 * seeded random pages. A last test reads the debug lines from standard output.
 */
#include "proxy/style_reference_pass.h"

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
using link_rewriting_test::kCssPrefix;
using link_rewriting_test::makeContext;
using link_rewriting_test::printable;
using link_rewriting_test::randomPage;

// One window done the plain way: tagParse3 asked afresh at every step,
// each change made in place, the window's end moved by the change. Returns
// the change in length.
int referenceWindow(PageText& page, const ProxyContext& context, int start,
                    int end) {
  // The same five patterns in the same order as the pass, so the first pattern that gives a value
  // wins here too, even when a later-tried one stands earlier.
  const char* patterns[] = {"url( \"", "url( ", "url(\"", "url(", "@import "};
  int total = 0;
  int from = start;
  for (;;) {
    std::optional<TextSpan> value;
    for (const char* pattern : patterns) {
      // Each step asks tagParse3 over {from, end} with no memory of earlier steps, which is the
      // behaviour ReferenceFinder must reproduce while reading less.
      value = tagParse3(page.lowered(), pattern, TextSpan{from, end});
      if (value) break;
    }
    if (!value) return total;
    std::string old_value =
        page.body().substr(value->start, value->end - value->start);
    std::string new_value = old_value;
    if (new_value.find("://") == std::string::npos) {
      new_value = absolutePath(new_value, context.pageBase);
    }
    if (context.zigzag == "on" && new_value.find(".css") != std::string::npos) {
      escapeLink(new_value);
      new_value = context.cssLinkPrefix + new_value;
    }
    int delta = 0;
    if (new_value != old_value) {
      protectValue(new_value, quoteBefore(page.lowered(), value->start));
      page.replace(value->start, value->end - value->start, new_value);
      delta = static_cast<int>(new_value.size() - old_value.size());
      // The window's end follows the growth so that it still marks the end of the same element
      // content in the edited page; total gathers the growth for the caller.
      end += delta;
      total += delta;
    }
    from = value->end + delta + 1;
  }
}

void referenceStyleElements(PageText& page, const ProxyContext& context) {
  int offset = 0;
  while (std::optional<TextSpan> content =
             tagParse2(page.lowered(), "style", offset)) {
    // The returned growth moves the search past this element in the edited page; the public pass
    // instead keeps the original offsets and applies all its edits at once.
    int delta = referenceWindow(page, context, content->start, content->end);
    offset = content->end + delta;
  }
}

void referenceStylesheet(PageText& page, const ProxyContext& context) {
  referenceWindow(page, context, 0, page.size());
}

struct Case {
  const char* body;
  const char* zigzag;
  std::string expected;
};

void runCases(const std::vector<Case>& cases,
              void (*pass)(PageText&, ProxyContext&)) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.body) + " zigzag " + c.zigzag);
    PageText page(c.body);
    ProxyContext context = makeContext();
    context.zigzag = c.zigzag;
    pass(page, context);
    EXPECT_EQ(c.expected, page.body());
    // Every edit must keep the lowered copy matching the body byte for byte, because the passes
    // find patterns in one and read values from the other.
    EXPECT_EQ(lowerCopy(page.body()), page.lowered());
  }
}

TEST(StyleReferencePassTest, ReferencesInsideStyleElements) {
  const std::string css = kCssPrefix;
  runCases(
      {
          // A relative stylesheet goes through the proxy in two-column mode,
          // to the remote address otherwise.
          {"<style>@import \"a.css\";</style>", "on",
           "<style>@import \"" + css + "http://h.example/dir/a.css\";</style>"},
          {"<style>@import \"a.css\";</style>", "off",
           "<style>@import \"http://h.example/dir/a.css\";</style>"},
          // An absolute picture is left alone either way; an absolute
          // stylesheet is proxied in two-column mode.
          {"<STYLE>b{background:URL(http://o/i.png)}</STYLE>", "on",
           "<STYLE>b{background:URL(http://o/i.png)}</STYLE>"},
          {"<style>b{background:url('http://o/i.png')}</style>", "off",
           "<style>b{background:url('http://o/i.png')}</style>"},
          {"<style>@import url('http://o/s.css?a&b');</style>", "on",
           "<style>@import url('" + css + "http://o/s.css?a%123b');</style>"},
          // Every form of url(; the address keeps its case.
          {"<style>a{b:url( \"P.png\")} c{d:url( 'q.png')} e{f:url(\"r.png\")} "
           "g{h:url(s.png)}</style>",
           "off",
           "<style>a{b:url( \"http://h.example/dir/P.png\")} "
           "c{d:url( 'http://h.example/dir/q.png')} "
           "e{f:url(\"http://h.example/dir/r.png\")} "
           "g{h:url(http://h.example/dir/s.png)}</style>"},
          // The pattern tried first wins even when it stands later, and the
          // earlier reference is then passed over.
          {"<style>p{b:url(x.png)} @import url( \"y.css\");</style>", "off",
           "<style>p{b:url(x.png)} @import url( "
           "\"http://h.example/dir/y.css\");</style>"},
          // Outside style elements nothing changes; each style element is
          // its own window.
          {"<p style=\"b:url(a.png)\"><style>x{b:url(c.png)}</style>"
           "<style media=print>y{b:url(d.png)}</style>url(e.png)",
           "off",
           "<p "
           "style=\"b:url(a.png)\"><style>x{b:url(http://h.example/dir/c.png)}"
           "</style><style media=print>y{b:url(http://h.example/dir/d.png)}"
           "</style>url(e.png)"},
          // A reference whose value does not close inside the element.
          {"<style>b{c:url(\"x.png</style>\")}", "off",
           "<style>b{c:url(\"x.png</style>\")}"},
      },
      rewriteStyleReferences);
}

TEST(StyleReferencePassTest, AWholeStylesheet) {
  const std::string css = kCssPrefix;
  // With the whole text as one window no element is looked for, so a reference inside a literal
  // "<style>" is rewritten, and an empty text yields no change.
  runCases(
      {
          {"body{background:url('img/b.png')}\n@import 'c.css';", "on",
           "body{background:url('http://h.example/dir/img/b.png')}\n@import '" +
               css + "http://h.example/dir/c.css';"},
          {"<style>ignored? no: url(a.png)</style>", "off",
           "<style>ignored? no: url(http://h.example/dir/a.png)</style>"},
          {"", "on", ""},
      },
      rewriteStylesheetReferences);
}

// The context is taken by value, so setting zigzag here changes only this copy; both sides of each
// comparison get the same context.
void expectSameAsReference(const std::string& body, ProxyContext context) {
  for (const char* zigzag : {"on", "off"}) {
    SCOPED_TRACE(zigzag);
    context.zigzag = zigzag;
    PageText fast(body);
    PageText reference(body);
    rewriteStyleReferences(fast, context);
    referenceStyleElements(reference, context);
    ASSERT_EQ(reference.body(), fast.body());
    ASSERT_EQ(reference.lowered(), fast.lowered());

    PageText fast_sheet(body);
    PageText reference_sheet(body);
    rewriteStylesheetReferences(fast_sheet, context);
    referenceStylesheet(reference_sheet, context);
    ASSERT_EQ(reference_sheet.body(), fast_sheet.body());
    ASSERT_EQ(reference_sheet.lowered(), fast_sheet.lowered());
  }
}

TEST(StyleReferencePassTest, SameAsTheStepByStepPassOnTheCorpus) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [name, body] : corpusPages()) {
    SCOPED_TRACE(name);
    expectSameAsReference(body, makeContext());
  }
}

TEST(StyleReferencePassTest, SameAsTheStepByStepPassOnRandomPages) {
  // Fragments aimed at ReferenceFinder's paths: both cases of every pattern, each closing kind
  // including escaped quotes, the unquoted stop bytes ")", ">" and blank, a zero byte, and
  // unclosed style tags.
  const std::vector<std::string_view> pieces = {"<style>",
                                                "<STYLE type=x>",
                                                "</style>",
                                                "</style",
                                                "url(",
                                                "URL(",
                                                "url( ",
                                                "url( \"",
                                                "url(\"",
                                                "@import ",
                                                "@IMPORT ",
                                                "\"",
                                                "'",
                                                "\\\"",
                                                "\\'",
                                                ")",
                                                ">",
                                                " ",
                                                "a.css",
                                                "B.CSS",
                                                "i.png",
                                                "http://o/",
                                                "://",
                                                "&",
                                                "url=",
                                                ";",
                                                std::string_view("\0", 1),
                                                "x"};
  std::mt19937 rng(2007);
  for (int i = 0; i < 4000; ++i) {
    std::string body = randomPage(rng, pieces, 24);
    SCOPED_TRACE(printable(body));
    ProxyContext context = makeContext();
    // Now and then a base holding what could end a value.
    if (i % 7 == 0) context.pageBase = "http://h/a'b\"c d)e/";
    expectSameAsReference(body, context);
  }
}

TEST(StyleReferencePassTest, WritesADebugLinePerChangedReference) {
  ScopedTempDir folder;
  setDebugSwitchesForTest(true, false);
  ::testing::internal::CaptureStdout();
  PageText page("<style>b{c:url(http://o/i.png)} @import url(a.css);</style>");
  ProxyContext context = makeContext();
  context.zigzag = "on";
  rewriteStyleReferences(page, context);
  std::string out = ::testing::internal::GetCapturedStdout();
  // Switched off again before the checks, so later tests run without debug output whatever the
  // result.
  setDebugSwitchesForTest(false, false);
  // The 7 is the request id makeContext sets, printed first by the "url: %d|%s" format; the value
  // is the proxied, absolute a.css.
  EXPECT_THAT(out, ::testing::HasSubstr(std::string("url: 7|") + kCssPrefix +
                                        "http://h.example/dir/a.css\n"));
  // The absolute picture is unchanged, and only changed references are printed.
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("i.png")));
}

}  // namespace
}  // namespace dodura
