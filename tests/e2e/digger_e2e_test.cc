// Digging a site end to end: the real program digs the loopback test site
// through the search page, the way the dig buttons and the digger's form
// ask, and a hostile site dug in headless chromium runs no script.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/dig_site_fixture.h"
#include "tests/fixtures/site_fixture.h"
#include "text/url.h"

namespace dodura::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Cell = std::pair<std::string, std::string>;  // link, text

// The link and text of every used result cell of a result page, in order.
std::vector<Cell> cellsOf(const std::string& page) {
  // Result cells are matched in the page's script source, where the width is joined in as
  // '+winWidth+'. The lazy `(.*?)` ends the text at the first `</a>`, so the text keeps any markup
  // before it.
  static const std::regex kCell(
      "<td id=\"vemto_cell\" width=\"'\\+winWidth\\+'\"><a href=\"([^\"]*)\">"
      "(.*?)</a>");
  std::vector<Cell> cells;
  // A default-built iterator is the end. Cells are kept in page order, so ElementsAre checks
  // ranking as well as content.
  for (std::sregex_iterator it(page.begin(), page.end(), kCell), end; it != end;
       ++it) {
    cells.emplace_back((*it)[1], (*it)[2]);
  }
  return cells;
}

class DiggerE2eTest : public ::testing::Test {
 protected:
  // The dig site comes from serveDigSite. The extra RSS feed has one item linking to /a.html,
  // which FirstDigTurnsDigButtonsOnForEveryEngine searches. With perpage 6, eleven results split
  // into pages of 6 and 5.
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    fixtures::serveDigSite(site_);
    site_.answer(
        "/feed.rss",
        {200,
         {{"Content-Type", "application/rss+xml"}},
         "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
         "<title>Feed</title><link>" +
             site_.url("/") + "</link><item><title>Item</title><link>" +
             site_.url("/a.html") + "</link></item></channel></rss>"});
    ProgramOptions options;
    options.settings = {{"perpage", "6"},  {"language", "en"},
                        {"locale", "us"},  {"highlight", "off"},
                        {"zigzag", "off"}, {"popup", "off"},
                        {"height", "200"}, {"primary", "yahoo"}};
    ASSERT_TRUE(program_.start(options)) << program_.error();
    base_ = "http://localhost:" + std::to_string(program_.port());
  }

  // Each test must leave the program still running, with no sanitizer report on its standard
  // error.
  void TearDown() override {
    EXPECT_FALSE(program_.hasEnded()) << program_.standardError();
    EXPECT_THAT(program_.standardError(), Not(HasSubstr("Sanitizer")));
  }

  // Only the body of the answer is returned. The headers and status line are dropped, so callers
  // match page text alone.
  std::string get(const std::string& target) {
    return bodyOf(exchange(
        program_.port(),
        "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 20000));
  }

  std::string digTarget(const std::string& path, int page,
                        const std::string& mode) const {
    return "/SearchServlet?engine=digger&page=" + std::to_string(page) +
           "&mode=" + mode + "&key=" + escapeLinkCopy(site_.url(path));
  }

  // The address as the cells and links show it, unescaped.
  std::string at(const std::string& path) const { return site_.url(path); }

  fixtures::SiteFixture site_;
  Program program_;
  std::string base_;
};

// Pictures come first (cat, dog), then pages, with untitled pages last. Eleven results with
// perpage 6 give cells 1 to 6 on page 1 and 7 to 11 on page 2.
TEST_F(DiggerE2eTest, RootDigListsPicturesFirstPagedByPerpage) {
  std::string page = get(digTarget("/", 1, "root"));
  EXPECT_THAT(page, HasSubstr("<title>DIG - Zedudodir Ividiziz</title>"));
  EXPECT_THAT(page, HasSubstr("11&nbsp;results&nbsp;(1)"));
  EXPECT_THAT(
      cellsOf(page),
      ElementsAre(Cell{"http://pictures.example/cat.jpg", "Cat"},
                  Cell{at("/pics/dog.GIF"), "Dog"},
                  Cell{at("/a.html"), "Page A"}, Cell{at("/b.html"), "Page B"},
                  Cell{at("/c.html"), "Page C title"},
                  Cell{at("/d.html"), "Page D picture"}));
  // A picture previews itself; a page previews through the proxy view.
  EXPECT_THAT(page, HasSubstr("src=\"http://pictures.example/cat.jpg\">"));
  // A page's preview goes through the proxy view, with the dug root as key.
  EXPECT_THAT(page, HasSubstr("src=\"" + base_ +
                              "/ProxyServlet?engine=digger&key=" + at("/") +
                              "&url=" + at("/a.html") + "\">"));
  // The next page keeps the mode.
  const std::string next =
      base_ + "/SearchServlet?engine=digger&page=2&key=" + at("/") +
      "&lang=en&mode=root\">";
  // The link to page 2 carries mode=root, or the next page would dig differently.
  EXPECT_THAT(page, HasSubstr(next));

  page = get(digTarget("/", 2, "root"));
  EXPECT_THAT(cellsOf(page),
              ElementsAre(Cell{at("/h.html"), "Page H"},
                          Cell{at("/tom.html"), "Tom &amp; Jerry"},
                          Cell{at("/~user/"), "User site"},
                          Cell{at("/e.html"), "Untitled"},
                          Cell{at("/g.html"), "Untitled"}));
}

// The count shows 50. Page 9 starts at index (9 − 1) × 6 = 48, so it holds only links 48 and 49,
// since 50 = 8 × 6 + 2.
TEST_F(DiggerE2eTest, FiftyLinksAtMost) {
  const std::string page = get(digTarget("/many.html", 9, "root"));
  EXPECT_THAT(page, HasSubstr("50&nbsp;results&nbsp;(9)"));
  EXPECT_THAT(cellsOf(page), ElementsAre(Cell{at("/m/48.html"), "Link 48"},
                                         Cell{at("/m/49.html"), "Link 49"}));
  // Page 9 is the last of the numbered links.
  EXPECT_THAT(page, HasSubstr("<b>9</b>&nbsp;50&nbsp;results&nbsp;"));
}

// A leaf dig of /a.html lists only the two results that the root dig's six cells did not show.
TEST_F(DiggerE2eTest, LeafDigFromADigButtonHidesWhatTheRootShowed) {
  const std::string root = get(digTarget("/", 1, "root"));
  // The digger's own cells dig one level further down.
  const std::string button = "<a href=\"" + base_ +
                             "/SearchServlet?engine=digger&page=1&mode=leaf"
                             "&key=" +
                             at("/a.html") + "\" target=\"_blank\">";
  // Each root cell carries a button that digs its link in leaf mode in a new window.
  ASSERT_THAT(root, HasSubstr(button));
  const std::string leaf =
      get("/SearchServlet?engine=digger&page=1&mode=leaf&key=" + at("/a.html"));
  EXPECT_THAT(leaf, HasSubstr("2&nbsp;results&nbsp;(1)"));
  EXPECT_THAT(cellsOf(leaf), ElementsAre(Cell{"http://pictures.example/new.png",
                                              "New picture"},
                                         Cell{at("/a2.html"), "Deeper A2"}));
}

// The feed search shows no dig buttons until one dig has been made. After that the same search
// shows a root-mode dig button. The dig's own answer is not checked.
TEST_F(DiggerE2eTest, FirstDigTurnsDigButtonsOnForEveryEngine) {
  const std::string feed = "/SearchServlet?engine=rss&page=1&lang=en&key=" +
                           escapeLinkCopy(at("/feed.rss"));
  const std::string before = get(feed);
  ASSERT_THAT(cellsOf(before), ElementsAre(Cell{at("/a.html"), "Item"}));
  EXPECT_THAT(before, Not(HasSubstr("image/digs.gif")));

  get(digTarget("/a.html", 1, "root"));
  EXPECT_THAT(get(feed),
              HasSubstr("<a href=\"" + base_ +
                        "/SearchServlet?engine=digger&page=1&mode=root&key=" +
                        at("/a.html") +
                        "\" target=\"_blank\"><img src=\"image/digs.gif\""));
}

// Without the chromium binary the test is skipped rather than failed.
TEST_F(DiggerE2eTest, HostileSiteRunsNoScriptInTheBrowser) {
  if (access(kChromium, X_OK) != 0) {
    GTEST_SKIP() << kChromium << " is missing: install it with scripts/deps.sh";
  }
  const std::string target = digTarget("/hostile.html", 1, "root");
  const std::string page = get(target);
  // The hostile page still yields six results; only their text and addresses are made harmless.
  ASSERT_THAT(page, HasSubstr("6&nbsp;results&nbsp;(1)"));
  // Lowercasing catches a script scheme in any mix of cases.
  std::string lowered = page;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const char* scheme : {"javascript:", "data:", "vbscript:"}) {
    EXPECT_THAT(lowered, Not(HasSubstr(scheme)));
  }

  // The dump, passed through withoutScriptText, must keep the program's title. It must not show a
  // title starting with the marker that a hostile script would set.
  const std::string dom = withoutScriptText(dumpDom(base_ + target, 3000));
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  EXPECT_THAT(dom, HasSubstr("<title>DIG - Zedudodir Ividiziz</title>"));
  EXPECT_THAT(
      dom, Not(HasSubstr(std::string("<title>") + fixtures::kDigScriptMarker)));
  // The texts show as text, the quotes of the picture addresses stay
  // inside their attributes.
  EXPECT_THAT(dom, HasSubstr(">Tom &amp; \"Jerry\" &lt;script&gt;document."
                             "title=/DUG/.source&lt;/script&gt;</a>"));
  EXPECT_THAT(dom, HasSubstr(">it');document.title=/DUG/.source;('</a>"));
  EXPECT_THAT(dom, HasSubstr(">1 &lt;img src=x onerror=document.title=/DUG/"
                             ".source//</a>"));
  // Quotes in picture addresses are percent-encoded as %22 and %27, so they cannot close the href
  // attribute.
  EXPECT_THAT(dom, HasSubstr("<a href=\"http://pictures.example/x%22onload="
                             "%22document.title=/DUG/.source%22y=%22.gif\">"
                             "double quote picture</a>"));
  EXPECT_THAT(dom, HasSubstr("<a href=\"http://pictures.example/y%27);"
                             "document.title=/DUG/.source;(%27.gif\">"
                             "apostrophe picture</a>"));
  EXPECT_THAT(dom, Not(HasSubstr("onload=\"document")));
  // Every image but the dig button is collected. An empty list means no hostile address was loaded
  // as a picture.
  std::vector<std::string> pictures;
  static const std::regex kImage("<img [^>]*src=\"([^\"]*)\"");
  for (std::sregex_iterator it(dom.begin(), dom.end(), kImage), end; it != end;
       ++it) {
    if ((*it)[1] != "image/digs.gif") pictures.push_back((*it)[1]);
  }
  EXPECT_THAT(pictures, IsEmpty());
}

}  // namespace
}  // namespace dodura::e2e
