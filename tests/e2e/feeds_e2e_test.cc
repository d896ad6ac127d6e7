// Feeds and books as search results, end to end: the real program reads a
// feed from the loopback site (the key is the feed's URL) or a book from its
// program folder and answers with the result page.
#include <stdio.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/corpus.h"
#include "tests/fixtures/site_fixture.h"
#include "tests/fixtures/text_count.h"

namespace dodura::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using fixtures::countOf;

// A URL as a form would send it in the key field.
std::string formEncoded(const std::string& url) {
  std::string out;
  for (unsigned char c : url) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      // Room for '%', two hex digits and the terminating NUL that snprintf writes.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Each test calls start() and then registers its feeds on site_; the program fetches them from
// site_ only when a search asks for them. site_ is declared before program_, so members are
// destroyed in reverse order and the program is stopped before the site goes away.
class FeedsE2eTest : public ::testing::Test {
 protected:
  // Six results per page is what the tests count cells and pages against. Highlighting, zigzag and
  // popups are off so rows keep one fixed markup, and the preview height is pinned to 300.
  void start(const std::string& language = "en") {
    ASSERT_TRUE(site_.ok());
    ProgramOptions options;
    options.settings = {{"perpage", "6"},  {"language", language},
                        {"locale", "us"},  {"highlight", "off"},
                        {"zigzag", "off"}, {"popup", "off"},
                        {"height", "300"}, {"primary", "yahoo"}};
    // The program runs with UTC, so the item dates it prints do not depend on the zone of the host
    // running the tests.
    options.environment.emplace_back("TZ", "UTC");
    ASSERT_TRUE(program_.start(options)) << program_.error();
    // The absolute address the program writes into its own links; expected strings are built from
    // it.
    base_ = "http://localhost:" + std::to_string(program_.port());
  }

  // Returns only the body. The 30 s wait is longer than the harness default, because the program
  // reads the feed before it answers.
  std::string get(const std::string& target) {
    return bodyOf(exchange(
        program_.port(),
        "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 30000));
  }

  // Each registered path answers 200 with the given type; feeds default to an RSS type, pages pass
  // "text/html".
  void serve(const std::string& path, const std::string& body,
             const std::string& type = "application/rss+xml") {
    site_.answer(path,
                 fixtures::SiteAnswer{200, {{"Content-Type", type}}, body, {}});
  }

  // Writes straight into the staged program folder, in binary so line ends stay as given. The
  // parent folder must already exist, and a failed write is not reported.
  void writeProgramFile(const std::string& name, const std::string& text) {
    std::ofstream out(program_.folder() + "/" + name, std::ios::binary);
    out << text;
  }

  fixtures::SiteFixture site_;
  Program program_;
  std::string base_;
};

// Reads from the feeds corpus; a missing file gives an empty string, which is why corpus tests
// first run SKIP_WITHOUT_CORPUS().
std::string corpusFile(const std::string& name) {
  return readFileBytes(std::string(DODURA_CORPUS_DIR) + "/feeds/" + name);
}

// The feed has 24 items, so at six per page there are four pages: page 1 links up to page 4 and
// nothing to a fifth.
TEST_F(FeedsE2eTest, RssEngineShowsACorpusFeed) {
  SKIP_WITHOUT_CORPUS();
  start();
  serve("/reddit.rss", corpusFile("reddit.rss"));
  // The encoded key is reused as it stands in the expected proxy and page links, so the program
  // has to echo it back without re-encoding.
  const std::string key = formEncoded(site_.url("/reddit.rss"));
  std::string page =
      get("/SearchServlet?engine=rss&key=" + key + "&page=1&lang=en");

  EXPECT_THAT(
      page, HasSubstr("<title>reddit: the front page of the internet</title>"));
  EXPECT_THAT(page, HasSubstr("<font size=\"5\">RSS</font>"));
  // The total count of items, followed by the current page number in parentheses.
  EXPECT_THAT(page, HasSubstr("24&nbsp;results&nbsp;(1)"));
  // Page 1 holds exactly perpage cells and frames, six each.
  EXPECT_EQ(countOf(page, "<td id=\"vemto_cell\""), 6);
  EXPECT_EQ(countOf(page, "<iframe id=\"vemto_frame\""), 6);
  const std::string first =
      "https://www.reddit.com/r/funny/comments/3skxqc/"
      "the_water_is_too_deep_so_he_improvises/";
  EXPECT_THAT(page,
              HasSubstr("<a href=\"" + first +
                        "\">The water is too deep, so he improvises</a>"
                        "&nbsp;<font size=\"-1\">2015-11-12 21:16:39</font>"));
  // The feed links to other sites only: each cell has its history button,
  // and its preview goes through the proxy view.
  EXPECT_EQ(countOf(page, "src=\"image/clock.gif\""), 6);
  // The preview frame goes through the program's proxy view, and the item URL is appended
  // unencoded after "url=".
  EXPECT_THAT(
      page, HasSubstr("src=\"" + base_ + "/ProxyServlet?engine=rss&key=" + key +
                      "&url=" + first + "\"></iframe>"));
  // Four pages of six, and a link to the next.
  EXPECT_THAT(page, HasSubstr("<b>1</b>&nbsp;"));
  EXPECT_THAT(page, HasSubstr("/SearchServlet?engine=rss&page=4&key=" + key +
                              "&lang=en\">4</a>"));
  EXPECT_THAT(page, Not(HasSubstr("page=5&")));

  // Page 4 holds items 19 to 24, so its rows include the last item of the feed.
  std::string second =
      get("/SearchServlet?engine=rss&key=" + key + "&page=4&lang=en");
  EXPECT_THAT(second, HasSubstr("24&nbsp;results&nbsp;(4)"));
  EXPECT_THAT(second, HasSubstr("/comments/3sjgv1/"
                                "the_best_years_of_your_life_image/\">"
                                "\"The best years of your life...\" [Image]"
                                "</a>"));
  // One request per search page: the second page read the feed again rather than reusing the first
  // read.
  EXPECT_EQ(site_.requestsFor("/reddit.rss").size(), 2u);
}

// Two feeds in Japanese encodings, one Shift_JIS RSS and one EUC-JP Atom; the expected titles are
// written in UTF-8, so matching them shows each feed was converted.
TEST_F(FeedsE2eTest, JapaneseFeedsArriveInUtf8) {
  SKIP_WITHOUT_CORPUS();
  start("ja");
  serve("/sjis.xml", corpusFile("moon-light.ne.jp.shift_jis.xml"), "text/xml");
  serve("/euc.xml", corpusFile("atom.ycf.nanet.co.jp.euc-jp.xml"),
        "application/atom+xml");
  std::string sjis = get("/SearchServlet?engine=rss&key=" +
                         formEncoded(site_.url("/sjis.xml")) + "&page=1");
  EXPECT_THAT(sjis, HasSubstr("\">2005年大晦日視聴率</a>&nbsp;<font "
                              "size=\"-1\">2006-01-02 10:05:13</font>"));
  // The Shift_JIS feed yields 15 results.
  EXPECT_THAT(sjis, HasSubstr("15&nbsp;"));
  // Page 3 at six per page shows items 13 to 18 of the EUC-JP feed.
  std::string euc = get("/SearchServlet?engine=rss&key=" +
                        formEncoded(site_.url("/euc.xml")) + "&page=3");
  EXPECT_THAT(euc, HasSubstr("<a href=\"http://www.ycf.nanet.co.jp/~dre/"
                             "cgi-bin/diary/archives/000421.html\">大規模改造"
                             "</a>"));
}

// A channel without a title of its own: the first item's title names no
// page, and that item is shown with the others.
TEST_F(FeedsE2eTest, FeedWithoutChannelTitleShowsEveryItem) {
  // The feed has a channel link but no channel title, so the first title it holds is an item's.
  start();
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\">"
      "<channel><link>http://home.example/</link>";
  for (const char* name : {"first", "second", "third"}) {
    feed += std::string("<item><title>Item ") + name +
            "</title><link>http://a.example/" + name + "</link></item>";
  }
  serve("/untitled.xml", feed + "</channel></rss>");
  std::string page =
      get("/SearchServlet?engine=rss&key=" +
          formEncoded(site_.url("/untitled.xml")) + "&page=1&lang=en");
  // All three items are counted, including the first one, whose title could have been read as the
  // channel's.
  EXPECT_THAT(page, HasSubstr("3&nbsp;results&nbsp;(1)"));
  for (const char* name : {"first", "second", "third"}) {
    EXPECT_THAT(page, HasSubstr(std::string("<a href=\"http://a.example/") +
                                name + "\">Item " + name + "</a>"));
  }
  // The page title is not borrowed from the first item.
  EXPECT_THAT(page, Not(HasSubstr("<title>Item first</title>")));
}

// A feed written to attack the page: markup in titles, script links and
// quotes that would end a script string.
std::string hostileFeed(const fixtures::SiteFixture& site) {
  // XML escaping means the parser hands the program literal markup: a channel title holding a
  // script element, an item with an img onerror title and a javascript: link, an item whose
  // backslash and quote would close a single-quoted script string, with quotes and markup in its
  // link, and an item title closing and reopening a script element.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\">"
         "<channel><title>&lt;/title&gt;&lt;script&gt;document.title="
         "'PWNED'&lt;/script&gt;</title>"
         "<item><title>&lt;img src=x onerror=\"document.title='PWNED'\"&gt;"
         "</title><link>javascript:document.title='PWNED'</link></item>"
         "<item><title>x\\');document.title='PWNED';//</title><link>" +
         site.url("/a?q=1&amp;r='\"><script>x</script>") +
         "</link></item>"
         "<item><title>&lt;/script&gt;&lt;script&gt;document.title='PWNED'"
         "&lt;/script&gt;</title><link>" +
         site.url("/b") +
         "</link></item>"
         "</channel></rss>";
}

// The static checks run on the raw page first. The rendered DOM is checked only when chromium is
// installed, so the test still gives a result without it.
TEST_F(FeedsE2eTest, HostileFeedTextStaysText) {
  start();
  serve("/hostile.xml", hostileFeed(site_));
  // The two linked items get real pages, so their preview frames load in the browser.
  serve("/a", "<p>a</p>", "text/html");
  serve("/b", "<p>b</p>", "text/html");
  const std::string target = "/SearchServlet?engine=rss&key=" +
                             formEncoded(site_.url("/hostile.xml")) +
                             "&page=1&lang=en";
  std::string page = get(target);
  // The channel title reaches the page title only as escaped text.
  EXPECT_THAT(page, HasSubstr("<title>&lt;/title&gt;&lt;script&gt;"
                              "document.title='PWNED'&lt;/script&gt;</title>"));
  // Titles keep their markup as text; the script link is no link.
  EXPECT_THAT(page, HasSubstr("<tr><td id=\"vemto_cell\" "
                              "width=\"'+winWidth+'\">&lt;img src=x "
                              "onerror=\"document.title=\\'PWNED\\'\"&gt;"
                              "<br><iframe id=\"vemto_frame\""));
  EXPECT_THAT(page, Not(HasSubstr("href=\"javascript")));
  // Inside the page's script string the backslash is doubled and each quote is escaped: the title
  // x\'); becomes x\\\'); in the source, and the browser turns it back into x\'); as checked in
  // the DOM below.
  EXPECT_THAT(page, HasSubstr(">x\\\\\\');document.title=\\'PWNED\\';//</a>"));
  // Only the page's own two script elements exist; no feed text opened another.
  EXPECT_EQ(countOf(page, "<script"), 2);  // the page's own two
  EXPECT_EQ(countOf(page, "</script"), 2);

  if (access(kChromium, X_OK) != 0) {
    GTEST_SKIP() << kChromium << " is missing: install it with scripts/deps.sh";
  }
  // Script elements are removed before matching, so the page's own script source, which holds the
  // escaped titles, cannot satisfy or break the DOM checks.
  std::string dom = withoutScriptText(dumpDom(base_ + target));
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  // No script from the feed ran: the title was never set to PWNED.
  EXPECT_THAT(dom, Not(HasSubstr("PWNED</title>")));
  EXPECT_THAT(dom, HasSubstr("<title>&lt;/title&gt;&lt;script&gt;"));
  EXPECT_THAT(dom, HasSubstr("&lt;img src=x onerror=\"document.title="
                             "'PWNED'\"&gt;"));
  EXPECT_THAT(dom, HasSubstr(">x\\');document.title='PWNED';//</a>"));
  EXPECT_THAT(dom, HasSubstr(">&lt;/script&gt;&lt;script&gt;document.title="
                             "'PWNED'&lt;/script&gt;</a>"));
  EXPECT_EQ(countOf(dom, "<img"), 0);
  EXPECT_EQ(countOf(dom, "href=\"javascript"), 0);
  // All three items plus the three rows on the page give the full six cells in the browser too.
  EXPECT_EQ(countOf(dom, "<td id=\"vemto_cell\""), 6);
}

// A book with one item naming its own feed, in a bookmark file with one
// folder.
constexpr char kBookmarks[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vemto version=\"1.0\">\n"
    "<folder><title>Reading</title>\n<book><seq>1</seq>"
    "<link>dodura001.rdf</link><title>News</title><description>"
    "</description><intval>10</intval><lastview></lastview></book>"
    "</folder>\n</vemto>\n";

std::string lastviewOf(const std::string& bookmarks) {
  std::smatch match;
  static const std::regex kLastview("<lastview>([^<]*)</lastview>");
  if (!std::regex_search(bookmarks, match, kLastview)) return "<none>";
  return match[1];
}

// The book has eight items, so page 1 shows items 1 to 6 and page 2 shows items 7 and 8.
TEST_F(FeedsE2eTest, ReadingABookKeepsItsPreviousReadingTime) {
  start();
  std::string items;
  for (int i = 1; i <= 8; ++i) {
    std::string n = std::to_string(i);
    items += "<item><link>" + site_.url("/page" + n) + "</link><rssurl>" +
             site_.url("/feed" + n + ".xml") + "</rssurl><title>Page " + n +
             "</title></item>";
  }
  // The book file the bookmark's link names, placed in the program's xml folder.
  writeProgramFile("xml/dodura001.rdf",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto "
                   "version=\"1.0\"><title>News</title><description>"
                   "</description>\n" +
                       items + "</vemto>\n");
  // Replaces the bookmark file staged from the install tree with one folder and one book whose
  // last view is empty.
  writeProgramFile("xml/dodura.xml", kBookmarks);

  const std::string target =
      "/SearchServlet?engine=book&key=dodura001.rdf&page=1&intval=10";
  std::string first = get(target);
  EXPECT_THAT(first, HasSubstr("<title>News</title>"));
  EXPECT_THAT(first, HasSubstr("8&nbsp;results&nbsp;(1)"));
  // The first reading has no earlier time, so the page carries no hidden lastview field.
  EXPECT_THAT(first, Not(HasSubstr("name=\"lastview\"")));
  std::string written = lastviewOf(program_.programFile("xml/dodura.xml"));
  // Reading the book stored a numeric time in its bookmark.
  ASSERT_THAT(written, ::testing::MatchesRegex("[0-9]+"));
  // The rows open the item's own feed in the child feed page.
  EXPECT_THAT(first, HasSubstr("/ProxyServlet?engine=book&key=dodura001.rdf"
                               "&intval=10&child=rss&url=" +
                               site_.url("/feed1.xml") + "\"></iframe>"));

  // The second reading shows the time stored by the first, both as a hidden field and inside each
  // row's proxy link.
  std::string second = get(target);
  EXPECT_THAT(second, HasSubstr("<input type=\"hidden\" name=\"lastview\" "
                                "value=\"" +
                                written + "\">"));
  EXPECT_THAT(second,
              HasSubstr("&intval=10&lastview=" + written + "&child=rss&url="));
  std::string now = lastviewOf(program_.programFile("xml/dodura.xml"));
  // The second reading stored its own time again, which may equal the first if both fall in the
  // same unit of time.
  EXPECT_GE(std::stoll(now), std::stoll(written));

  // Its page links carry that time: turning the page marks nothing.
  const std::string next =
      "/SearchServlet?engine=book&page=2&key=dodura001.rdf"
      "&lang=en&intval=10&lastview=" +
      written;
  EXPECT_THAT(second, HasSubstr("<a href=\"" + base_ + next + "\">"));
  // At least a second passes before the page turn, so a time written by the turn would not match
  // now.
  sleep(1);
  std::string turned = get(next);
  EXPECT_THAT(turned, HasSubstr("Page 7</a>"));
  EXPECT_THAT(turned, HasSubstr("value=\"" + written + "\">"));
  EXPECT_EQ(now, lastviewOf(program_.programFile("xml/dodura.xml")));

  // A key that names a file outside the xml folder reads nothing.
  std::string outside =
      get("/SearchServlet?engine=book&key=dodura%2F..%2Fabc&page=1");
  EXPECT_EQ("", outside);
  EXPECT_EQ(now, lastviewOf(program_.programFile("xml/dodura.xml")));
}

}  // namespace
}  // namespace dodura::e2e
