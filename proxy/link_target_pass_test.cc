/*
 * Checks modifyLinkTargets and modifyLinkTargets2 against fixed cases and against reference passes
 * that apply each change to the page at once and parse again from the shifted offset. The
 * reference functions spell out the rules the fast passes must match: the switch-off, the
 * retargeting read after the target change, the shared link count and the digger's frameset links.
 * The fixture pins the port for every test, and each comparison checks both the body and its
 * lowered copy. Fixed cases, the corpus, random small pages and pages past the link limit feed the
 * comparisons.
 */
#include "proxy/link_target_pass.h"

#include <random>

#include "config/logs.h"
#include "config/settings.h"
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
using link_rewriting_test::makeContext;
using link_rewriting_test::printable;
using link_rewriting_test::randomPage;
using ::testing::HasSubstr;

// The steps done the plain way, each change made in place at once.

// Switches a link off in place: "<a" and the next "</a" become "<u" and
// "</u", and the href attribute through its closing quote turns to blanks.
void referenceSwitchOff(PageText& page, TextSpan tag, bool anchor) {
  // Only an `a` tag has a closing tag to turn, and when no "</a" follows, neither the "<a" nor
  // anything else is renamed.
  if (anchor) {
    // The search runs on the current lowered text, where earlier switched-off links already turned
    // their "</a" into "</u", so a taken closing tag is skipped without any bookkeeping.
    int closing = findFrom(page.lowered(), "</a", tag.end);
    if (closing >= 0) {
      page.replace(tag.start + 1, 1, "u");
      page.replace(closing + 2, 1, "u");
    }
  }
  // Both renames replace one byte with one byte, so the tag's offsets still hold for this parse.
  std::optional<TextSpan> href = tagParse3(page.lowered(), "href=", tag);
  if (!href) return;
  int h = findBefore(page.lowered(), "href=", tag.start, tag.end);
  int end = href->end;
  // A quoted value's span stops before its quote; the blanks take one more byte for a plain quote,
  // or two for an escaped \" pair. An unquoted value gets nothing more, so in
  // href=javascript:void(0) the ")" stays.
  if (quoteBefore(page.lowered(), href->start) != 0) {
    end += page.lowered()[end] == '\\' ? 2 : 1;
  }
  // With a 1511-byte script in quotes, the 6 bytes of href=" and 994 script bytes are blanked, and
  // the rest of the script stays.
  int count = std::min(end - h, 1000);
  page.replace(h, count, std::string(count, ' '));
}

// Sets the target and blanks onclick in place; returns the change in length.
int referenceRetarget(PageText& page, TextSpan tag, const std::string& target,
                      const std::string& attribute) {
  // The change in the tag's length; the caller adds it to the tag's end to resume the walk past
  // the edited tag.
  int delta = 0;
  if (std::optional<TextSpan> value =
          tagParse3(page.lowered(), "target=", tag)) {
    // For example, "_self" (5 bytes) becoming "_blank" (6 bytes) gives a delta of 1.
    page.replace(value->start, value->end - value->start, target);
    delta = static_cast<int>(target.size()) - (value->end - value->start);
  } else {
    // The tag's end lies one past its ">", so the attribute goes just before the ">"; "
    // target=\"_blank\"" adds 16 bytes.
    page.insert(tag.end - 1, attribute);
    delta = static_cast<int>(attribute.size());
  }
  // The onclick value is read from the changed tag, its span widened by delta, so an inserted
  // quote can close an open value and a "target=" inside the value may be the one replaced.
  if (std::optional<TextSpan> onclick = tagParse3(
          page.lowered(), "onclick=", TextSpan{tag.start, tag.end + delta})) {
    int count = onclick->end - onclick->start;
    page.replace(onclick->start, count, std::string(count, ' '));
  }
  return delta;
}

// Counts start at 0, so count > 300 switches off the 302nd tag onward, the same as count >=
// kMaxLiveLinks.
bool switchedOff(const std::string& tag_text, int count) {
  return tag_text.find("javascript") != std::string::npos || count > 300;
}

// `a` tags first, then `area` tags, all under one count, so area tags can also pass the limit.
void referenceModifyLinkTargets(PageText& page, const ProxyContext& context) {
  const bool popup = context.popup == "on";
  const std::string target = popup ? "_blank" : "_top";
  const std::string attribute = " target=\"" + target + "\"";
  int count = 0;
  for (const char* name : {"a", "area"}) {
    int offset = 0;
    while (std::optional<TextSpan> tag =
               tagParse1(page.lowered(), name, offset)) {
      std::string tag_text =
          page.lowered().substr(tag->start, tag->end - tag->start);
      int delta = 0;
      // A "</" inside the tag text means its ">" was missing; the log quotes the body's original
      // case, and the count still advances.
      if (tag_text.find("</") != std::string::npos) {
        logError("modifyLinkTargets: incomplete link tag: " +
                 page.body().substr(tag->start, tag->end - tag->start) + "\n");
      } else if (switchedOff(tag_text, count)) {
        referenceSwitchOff(page, *tag, std::string(name) == "a");
      } else {
        delta = referenceRetarget(page, *tag, target, attribute);
      }
      ++count;
      // A switch-off keeps the length, so only a retarget moves the resume offset.
      offset = tag->end + delta;
    }
  }
}

// In the digger pass only `a` tags are counted and switched off; `area` tags are only retargeted.
void referenceModifyLinkTargets2(PageText& page, const ProxyContext& context) {
  const std::string head =
      localLinkPrefix() + "/FileServlet?name=frameset&url=";
  const std::string tail = "\" target=\"_blank\">";
  int count = 0;
  int offset = 0;
  while (std::optional<TextSpan> tag = tagParse1(page.lowered(), "a", offset)) {
    std::string tag_text =
        page.lowered().substr(tag->start, tag->end - tag->start);
    int delta = 0;
    if (tag_text.find("</") != std::string::npos) {
      logError("modifyLinkTargets2: incomplete link tag: " +
               page.body().substr(tag->start, tag->end - tag->start) + "\n");
    } else if (switchedOff(tag_text, count)) {
      referenceSwitchOff(page, *tag, true);
    } else if (std::optional<TextSpan> href =
                   tagParse3(page.lowered(), "href=", *tag)) {
      std::string value =
          page.body().substr(href->start, href->end - href->start);
      // The limit is checked on the raw value, before it is made absolute and escaped.
      if (head.size() + value.size() + tail.size() < 2000) {
        std::string url = absolutePath(value, context.pageBase);
        escapeLink(url);
        protectValue(url, '"');
        std::string link = head + url + tail;
        page.replace(tag->start, tag->end - tag->start, link);
        // The whole tag, with all its other attributes, gives way to the frameset link, so delta
        // can be large either way.
        delta = static_cast<int>(link.size()) - (tag->end - tag->start);
      } else {
        logError("modifyLinkTargets2: tag size overflow: " + value + "\n");
      }
    }
    ++count;
    offset = tag->end + delta;
  }
  // The area walk starts again from the page's start, after every `a` edit is in place.
  offset = 0;
  while (std::optional<TextSpan> tag =
             tagParse1(page.lowered(), "area", offset)) {
    int delta = referenceRetarget(page, *tag, "_blank", " target=\"_blank\"");
    offset = tag->end + delta;
  }
}

class LinkTargetPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_port_ = settings().port();
    settings().setPort("80");
  }
  void TearDown() override { settings().setPort(old_port_); }

 private:
  std::string old_port_;
};

// An input page and the body it must become.
struct Case {
  std::string body;
  std::string expected;
};

std::string blanks(int count) { return std::string(count, ' '); }
// As many blanks as `text` has bytes.
std::string blanked(std::string_view text) { return blanks(text.size()); }

// Popup "on" cases first; each also checks that the lowered text still matches the edited body.
TEST_F(LinkTargetPassTest, LinksOpenInTheChosenWindow) {
  const Case popup_cases[] = {
      {"<a href=\"x.html\" target=\"_self\">x</a>",
       "<a href=\"x.html\" target=\"_blank\">x</a>"},
      {"<A HREF=\"x.html\">x</A>",
       "<A HREF=\"x.html\" target=\"_blank\">x</A>"},
      {"<a href=x onclick=\"return go(1)\">x</a>",
       "<a href=x onclick=\"" + blanks(12) + "\" target=\"_blank\">x</a>"},
      {"<a target=_top onclick='f()' href=x>",
       "<a target=_blank onclick='   ' href=x>"},
      {"<map><area href=a.html shape=rect></map>",
       "<map><area href=a.html shape=rect target=\"_blank\"></map>"},
      // Not link tags.
      {"<abbr title=x><address>", "<abbr title=x><address>"},
      // The onclick value is read after the target is set: the inserted
      // attribute's quote closes an open value, and a "target=" inside the
      // value is the one replaced.
      {"<a href=x onclick=\"f()>",
       "<a href=x onclick=\"" + blanked("f() target=") + "\"_blank\">"},
      {"<a onclick=\"x target=y\">", "<a onclick=\"" + blanks(15) + "\">"},
  };
  for (const Case& c : popup_cases) {
    SCOPED_TRACE(c.body);
    PageText page(c.body);
    ProxyContext context = makeContext();
    context.popup = "on";
    modifyLinkTargets(page, context);
    EXPECT_EQ(c.expected, page.body());
    EXPECT_EQ(lowerCopy(page.body()), page.lowered());
  }

  // With popup "off", an existing value becomes _top unquoted, and a missing target is inserted
  // with quotes.
  PageText page("<a href=x target=new>x</a><a href=y>y</a>");
  ProxyContext context = makeContext();
  context.popup = "off";
  modifyLinkTargets(page, context);
  EXPECT_EQ("<a href=x target=_top>x</a><a href=y target=\"_top\">y</a>",
            page.body());
}

TEST_F(LinkTargetPassTest, ScriptLinksAreSwitchedOff) {
  // Long enough that the 1000-blank cap cuts into the script.
  const std::string long_script = "javascript:" + std::string(1500, 'x');
  const Case cases[] = {
      {"<a href=\"javascript:alert(1)\">run</a> after",
       "<u " + blanked("href=\"javascript:alert(1)\"") + ">run</u> after"},
      {"<a title=t href='javascript://go()' >run</A>",
       "<u title=t " + blanked("href='javascript://go()'") + " >run</u>"},
      // An unquoted value ends before its ")"; an escaped one after its
      // quote.
      {"<a href=javascript:void(0)>v</a>",
       "<u " + blanked("href=javascript:void(0") + ")>v</u>"},
      {"<a href=\\\"javascript:f\\\">v</a>",
       "<u " + blanked("href=\\\"javascript:f\\\"") + ">v</u>"},
      // "javascript" anywhere in the tag; no href to blank.
      {"<a onmouseover=\"javascript:f()\">v</a>",
       "<u onmouseover=\"javascript:f()\">v</u>"},
      // Without a closing tag the tag keeps its name.
      {"<a href=\"javascript:f\">v", "<a " + blanks(19) + ">v"},
      // Each switched-off link takes the next closing tag still standing.
      {"<a href=javascript:1>a<a href=javascript:2>b</a>c</a>d</a>",
       "<u " + blanks(17) + ">a<u " + blanks(17) + ">b</u>c</u>d</a>"},
      // An area tag has no closing tag to turn.
      {"<area href='javascript:x' shape=rect>x</a>",
       "<area " + blanked("href='javascript:x'") + " shape=rect>x</a>"},
      // At most 1000 blanks.
      {"<a href=\"" + long_script + "\">x</a>",
       "<u " + blanks(1000) + long_script.substr(994) + "\">x</u>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    PageText page(c.body);
    ProxyContext context = makeContext();
    modifyLinkTargets(page, context);
    EXPECT_EQ(c.expected, page.body());
    EXPECT_EQ(lowerCopy(page.body()), page.lowered());
  }
}

// 400 `a` links and then one area tag: counts 0 to 300 stay links and the other 99 `a` links are
// switched off.
TEST_F(LinkTargetPassTest, OnlyTheFirst301LinksStayLinks) {
  std::string body;
  for (int i = 0; i < 400; ++i) {
    body += "<a href=\"p" + std::to_string(i) + ".html\">" + std::to_string(i) +
            "</a>\n";
  }
  body += "<area href=\"m.html\">";
  PageText page(body);
  ProxyContext context = makeContext();
  modifyLinkTargets(page, context);
  int live = 0;
  int off = 0;
  // Walks every "<" in order, so any "<u " found before the 301st live link fails.
  for (size_t at = 0; (at = page.body().find('<', at)) != std::string::npos;
       ++at) {
    if (page.body().compare(at, 3, "<a ") == 0) {
      ++live;
      EXPECT_LE(live, 301);
    } else if (page.body().compare(at, 3, "<u ") == 0) {
      ++off;
      EXPECT_EQ(301, live) << "a link was switched off before the 302nd";
    }
  }
  EXPECT_EQ(301, live);
  EXPECT_EQ(99, off);
  EXPECT_THAT(page.body(),
              HasSubstr("<a href=\"p300.html\" target=\"_top\">300</a>"));
  // Link 301 is the first switched off; href="p301.html" is 16 bytes of blanks.
  EXPECT_THAT(page.body(), HasSubstr("<u " + blanks(16) + ">301</u>"));
  // The count runs on into the area tags.
  EXPECT_THAT(page.body(), HasSubstr("<area " + blanks(13) + ">"));
}

TEST_F(LinkTargetPassTest, DiggerLinksGoToTheFrameset) {
  const std::string head =
      "<a href=\"http://localhost/FileServlet?name=frameset&url=";
  // The longest value that still fits: prefix, value and tail under 2000.
  const std::string fits(1999 - head.size() - 18, 'v');
  const std::string too_long = fits + "v";
  const Case cases[] = {
      {"<a class=\"c\" href=\"sub/p.html?a=1&b=2\" title='t'>x</a>",
       head + "http://h.example/dir/sub/p.html?a=1%123b=2\" "
              "target=\"_blank\">x</a>"},
      {"<A HREF='http://o/X.html' target=_self>x</A>",
       head + "http://o/X.html\" target=\"_blank\">x</A>"},
      // A quote that the page had inside single quotes stays inside the tag.
      {"<a href='http://o/a\"b'>x</a>",
       head + "http://o/a%22b\" target=\"_blank\">x</a>"},
      {"<a name=top>x</a>", "<a name=top>x</a>"},
      {"<a href=\"javascript:f()\">x</a>",
       "<u " + blanked("href=\"javascript:f()\"") + ">x</u>"},
      // Too long for the link: left as it is.
      {"<a href=\"http://o/" + fits.substr(9) + "\">x</a>",
       head + "http://o/" + fits.substr(9) + "\" target=\"_blank\">x</a>"},
      {"<a href=\"" + too_long + "\">x</a>",
       "<a href=\"" + too_long + "\">x</a>"},
      {"<area href=m.html target=main onclick=go()>",
       "<area href=m.html target=_blank onclick=   )>"},
      {"<area href=m.html onclick='go()'>",
       "<area href=m.html onclick='    ' target=\"_blank\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    PageText page(c.body);
    ProxyContext context = makeContext();
    context.engine = "digger";
    modifyLinkTargets2(page, context);
    EXPECT_EQ(c.expected, page.body());
    EXPECT_EQ(lowerCopy(page.body()), page.lowered());
  }
}

// Captured stdout collects both passes' error lines and the area2 debug line.
TEST_F(LinkTargetPassTest, IncompleteAndOversizedTagsAreLogged) {
  ScopedTempDir folder;
  setDebugSwitchesForTest(true, false);
  ::testing::internal::CaptureStdout();
  {
    // The first link takes the "</a" that the second, incomplete tag holds.
    PageText page("<a href=javascript:f>x<a href=y</a>z</a>");
    ProxyContext context = makeContext();
    modifyLinkTargets(page, context);
    // The switched-off first link took the "</a" held by the incomplete second tag, so the logged
    // tag text shows it as "</u".
    EXPECT_EQ("<u " + blanks(17) + ">x<a href=y</u>z</a>", page.body());
  }
  {
    // The 2000-byte value overflows, and the following incomplete tag is logged with its "</a"
    // untouched, since nothing was switched off.
    PageText page("<a href=\"" + std::string(2000, 'w') +
                  "\">x</a><a href=y</a>");
    ProxyContext context = makeContext();
    modifyLinkTargets2(page, context);
  }
  {
    // The area line is expected with its new target but its onclick value still unblanked.
    PageText page("<area href=m onclick='go()'>");
    ProxyContext context = makeContext();
    modifyLinkTargets2(page, context);
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  setDebugSwitchesForTest(false, false);
  EXPECT_THAT(
      out,
      HasSubstr("modifyLinkTargets: incomplete link tag: <a href=y</u>\n"));
  EXPECT_THAT(out, HasSubstr("modifyLinkTargets2: tag size overflow: " +
                             std::string(2000, 'w') + "\n"));
  EXPECT_THAT(
      out,
      HasSubstr("modifyLinkTargets2: incomplete link tag: <a href=y</a>\n"));
  // The area line shows the tag with its new target, before onclick goes.
  EXPECT_THAT(out, HasSubstr("area2: 7|<area href=m onclick='go()' "
                             "target=\"_blank\">\n"));
}

// The context is taken by value, so setting popup here changes no caller's copy; the digger
// comparison runs with the last popup value, "off".
void expectSameAsReference(const std::string& body, ProxyContext context) {
  for (const char* popup : {"on", "off"}) {
    context.popup = popup;
    PageText fast(body);
    PageText reference(body);
    modifyLinkTargets(fast, context);
    referenceModifyLinkTargets(reference, context);
    ASSERT_EQ(reference.body(), fast.body()) << "popup " << popup;
    ASSERT_EQ(reference.lowered(), fast.lowered());
  }
  PageText fast(body);
  PageText reference(body);
  modifyLinkTargets2(fast, context);
  referenceModifyLinkTargets2(reference, context);
  ASSERT_EQ(reference.body(), fast.body()) << "digger";
  ASSERT_EQ(reference.lowered(), fast.lowered());
}

// Each page of the corpus, in name order, under the default context.
TEST_F(LinkTargetPassTest, SameAsTheStepByStepPassOnTheCorpus) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [name, body] : corpusPages()) {
    SCOPED_TRACE(name);
    expectSameAsReference(body, makeContext());
  }
}

// Mixed case, escaped quotes, stray "</" and a zero byte, so that parsing edge cases and the
// zero-byte cut of the closing-tag search are covered.
TEST_F(LinkTargetPassTest, SameAsTheStepByStepPassOnRandomPages) {
  const std::vector<std::string_view> pieces = {"<a ",
                                                "<A\t",
                                                "<a>",
                                                "<abbr ",
                                                "<area ",
                                                "</a>",
                                                "</A",
                                                "</area>",
                                                "</",
                                                "href=",
                                                "HREF=",
                                                "target=",
                                                "onclick=",
                                                "\"",
                                                "'",
                                                "\\\"",
                                                ">",
                                                " ",
                                                "javascript:",
                                                "JavaScript",
                                                "x.html",
                                                "http://o/",
                                                "_self",
                                                "&",
                                                std::string_view("\0", 1),
                                                "y"};
  // A fixed seed gives the same 4000 pages on every run.
  std::mt19937 rng(2005);
  for (int i = 0; i < 4000; ++i) {
    std::string body = randomPage(rng, pieces, 24);
    SCOPED_TRACE(printable(body));
    expectSameAsReference(body, makeContext());
  }
}

// Up to 1200 pieces per page, so most pages pass 301 link tags while closing tags are shared and
// taken.
TEST_F(LinkTargetPassTest, SameAsTheStepByStepPassPastTheLinkLimit) {
  // Many small links, so that the limit and the shared closing tags meet.
  const std::vector<std::string_view> pieces = {
      "<a href=x>", "<a href=javascript:1>", "</a>", "<area href=m>",
      "</a",        "<a href=y</a>",         "t"};
  std::mt19937 rng(2004);
  for (int i = 0; i < 40; ++i) {
    std::string body = randomPage(rng, pieces, 1200);
    SCOPED_TRACE(i);
    expectSameAsReference(body, makeContext());
  }
}

}  // namespace
}  // namespace dodura
