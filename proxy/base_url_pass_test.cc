#include "proxy/base_url_pass.h"

#include "config/logs.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/scoped_temp_dir.h"
#include "proxy/link_rewriting_test_support.h"

namespace dodura {
namespace {

using link_rewriting_test::makeContext;
using link_rewriting_test::printable;

constexpr char kUrl[] = "http://h.example/dir/page.html";
constexpr char kTag[] = "<base href=\"http://h.example/dir/page.html\">";

TEST(BaseUrlPassTest, InsertsOneOrTwoTagsByWhereThePageBegins) {
  struct Case {
    const char* body;
    std::string expected;
  };
  const std::string tag = kTag;
  const Case cases[] = {
      // Right after the html tag; a doctype, an XML declaration or blanks and
      // line feeds before it are a normal beginning.
      {"<!DOCTYPE html>\n<HTML lang=en><head>",
       "<!DOCTYPE html>\n<HTML lang=en>" + tag + "<head>"},
      {"<?xml version='1.0'?><html>", "<?xml version='1.0'?><html>" + tag},
      {" \n <html><p>", " \n <html>" + tag + "<p>"},
      // No html tag: after the head tag.
      {"<head><title>t</title></head>",
       "<head>" + tag + "<title>t</title></head>"},
      // Neither: at the start, and a page that begins with text or a comment
      // gets a second tag at its very start.
      {"Hello <b>x</b>", tag + tag + "Hello <b>x</b>"},
      {"<!-- c --><html>", tag + "<!-- c --><html>" + tag},
      {"<!-- c --><html>x", tag + "<!-- c --><html>" + tag + "x"},
      // A tab or carriage return is not skipped.
      {"\t<html>", tag + "\t<html>" + tag},
      // Empty and blank pages: one tag.
      {"", tag},
      {"  ", tag + "  "},
      // "<head" is found as plain text in "<header", but no head tag is.
      {"<header>x", tag + "<header>x"},
      // A base tag without href is passed over.
      {"<base target=_top><html>", tag + "<base target=_top><html>" + tag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.body));
    PageText page(c.body);
    ProxyContext context = makeContext(kUrl);
    context.pageBase.clear();
    insertBaseUrl(page, context);
    EXPECT_EQ(c.expected, page.body());
    EXPECT_EQ(kUrl, context.pageBase);
  }
}

TEST(BaseUrlPassTest, TwoTagsAtTheStartOfAFragmentThatBeginsWithText) {
  PageText page("Some text <b>bold</b>");
  ProxyContext context = makeContext(kUrl);
  insertBaseUrl(page, context);
  EXPECT_EQ(std::string(kTag) + kTag + "Some text <b>bold</b>", page.body());
  EXPECT_EQ(page.body().size(), page.lowered().size());
}

TEST(BaseUrlPassTest, APagesOwnBaseTagIsKeptAndBecomesTheBase) {
  struct Case {
    const char* body;
    const char* base;
  };
  const Case cases[] = {
      {"<html><head><base href=\"http://other/x/\"></head>", "http://other/x/"},
      {"<HTML><BASE HREF='Rel/Dir/'>", "Rel/Dir/"},
      {"<base target=_top><base href=http://b/>", "http://b/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    PageText page(c.body);
    ProxyContext context = makeContext(kUrl);
    insertBaseUrl(page, context);
    EXPECT_EQ(c.body, page.body());
    EXPECT_EQ(c.base, context.pageBase);
  }
}

TEST(BaseUrlPassTest, TheSiteRootBasedPageGetsItsSiteRoot) {
  PageText page("<html><img src=\"/i.gif\">");
  ProxyContext context = makeContext(std::string(kSiteRootBasedPageUrl));
  insertBaseUrl(page, context);
  EXPECT_EQ("http://www.technorati.com/", context.pageBase);
  EXPECT_EQ(
      "<html><base href=\"http://www.technorati.com/\"><img src=\"/i.gif\">",
      page.body());

  // Only that exact URL.
  PageText other("<html>");
  ProxyContext below = makeContext(std::string(kSiteRootBasedPageUrl) + "x");
  insertBaseUrl(other, below);
  EXPECT_EQ(below.url, below.pageBase);
}

TEST(BaseUrlPassTest, AQuoteInTheUrlCannotEndTheTag) {
  PageText page("<html>");
  ProxyContext context = makeContext("http://h/a\"><script>alert(1)</script>");
  insertBaseUrl(page, context);
  EXPECT_EQ("<html><base href=\"http://h/a%22><script>alert(1)</script>\">",
            page.body());
  EXPECT_EQ(context.url, context.pageBase);
}

// Runs `body` through the pass with debug writing on and returns what went to
// standard output (the debug console, and the echo of the event log).
std::string debugLines(const std::string& body, ProxyContext& context) {
  ScopedTempDir folder;
  setDebugSwitchesForTest(true, false);
  ::testing::internal::CaptureStdout();
  PageText page(body);
  insertBaseUrl(page, context);
  std::string out = ::testing::internal::GetCapturedStdout();
  setDebugSwitchesForTest(false, false);
  return out;
}

TEST(BaseUrlPassTest, WritesItsDebugAndEventLines) {
  using ::testing::HasSubstr;
  ProxyContext context = makeContext(kUrl);
  std::string out = debugLines("x<html>", context);
  EXPECT_THAT(out, HasSubstr(std::string("base1: 7|") + kUrl + "\n"));
  EXPECT_THAT(out, HasSubstr(std::string("base4: 7|") + kUrl + "\n"));
  out = debugLines("<head>", context);
  EXPECT_THAT(out, HasSubstr(std::string("base2: 7|") + kUrl + "\n"));
  out = debugLines("<p>", context);
  EXPECT_THAT(out, HasSubstr(std::string("base3: 7|") + kUrl + "\n"));
  out = debugLines("<base href=/b/>", context);
  EXPECT_THAT(out, HasSubstr(std::string("base: 7|") + kUrl + "\n"));
  EXPECT_THAT(out,
              HasSubstr(std::string("ProxyServlet: <base> 7|") + kUrl + "\n"));
}

}  // namespace
}  // namespace dodura
