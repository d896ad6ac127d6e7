// Books end to end: the real program keeps pages in books through its entry
// page and the forms it offers, reads them back through the "book" engine,
// previews a feed, and keeps its bookmark and book files whole under
// concurrent requests and when it is killed mid-write.
#include <signal.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "feeds/book_table.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/site_fixture.h"
#include "tests/fixtures/text_count.h"
#include "text/url.h"

namespace dodura::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The body every successful keep, add, move or delete answers with; tests count a write as
// acknowledged only when the whole body equals it.
constexpr char kClosing[] =
    "<html><body onload=\"window.close()\"></body></html>";

// Sends a bare GET with only a Host header and returns the whole raw response, status line and
// headers included, so callers strip it with bodyOf.
std::string get(uint16_t port, const std::string& path) {
  return e2e::exchange(port,
                       "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

using fixtures::countOf;

// The part of `page` from its form named `name` on, for formQuery.
std::string formNamed(const std::string& page, const std::string& name) {
  // The form is found only when its tag starts exactly with name="...", so a form tag with another
  // attribute before name gives an empty string.
  size_t at = page.find("<form name=\"" + name + "\"");
  return at == std::string::npos ? std::string() : page.substr(at);
}

// One kept page as it must appear in a book file, with no spaces between tags, so files can be
// compared byte for byte; the feed is empty for a page without one, and the title is the decoded
// text (the test expects "Page C & more" from a page titled "Page C &amp; more").
std::string bookItem(const std::string& link, const std::string& feed,
                     const std::string& title) {
  return "<item><link>" + link + "</link><rssurl>" + feed + "</rssurl><title>" +
         title + "</title></item>";
}

// A whole book file with an empty description; items follow the first line break, and the file
// ends in a newline.
std::string bookText(const std::string& title, const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">"
         "<title>" +
         title + "</title><description></description>\n" + items + "</vemto>\n";
}

// Formats in UTC as RSS pubDate expects; 64 bytes leave room for a date such as "Fri, 29 Aug 2008
// 10:05:00 GMT".
std::string rfc822(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// The process whose current directory is `folder` (the program started
// there), or -1.
pid_t processIn(const std::string& folder) {
  std::error_code ignored;
  // The folder is made canonical so it can equal the absolute path the kernel reports as
  // /proc/<pid>/cwd.
  const std::filesystem::path wanted =
      std::filesystem::canonical(folder, ignored);
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names under /proc are processes; entries such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code failure;
    // A process whose cwd can't be read (another user's, or one that has exited) sets `failure`
    // and is passed over; the first match in listing order wins.
    std::filesystem::path cwd =
        std::filesystem::read_symlink(entry.path() / "cwd", failure);
    if (!failure && cwd == wanted) return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

// Each test gets a fresh site and program; tests register the site's answers and then call start.
class BooksE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(site_.ok()); }
  void TearDown() override {
    // The kill test stops the program itself, and a skipped test never starts it, hence the check.
    if (program_.running()) program_.stop();
  }

  void start() {
    ASSERT_TRUE(program_.start()) << program_.error();
    // The port is read only after a start that succeeded.
    port_ = program_.port();
  }

  // A non-200 status is reported but the body is still returned, so later matchers show what came
  // back.
  std::string body(const std::string& path) {
    std::string response = get(port_, path);
    EXPECT_THAT(response, StartsWith("HTTP/1.1 200 OK\r\n")) << path;
    return bodyOf(response);
  }

  // The entry page of `url`, asked for as a bookmarklet would.
  std::string entryPage(const std::string& url) {
    // The URL goes through escapeLinkCopy before it becomes the url parameter, as the
    // bookmarklet's link carries it.
    return body("/BookServlet?mode=entry&url=" + escapeLinkCopy(url));
  }

  std::string file(const std::string& name) {
    return program_.programFile(name);
  }

  fixtures::SiteFixture site_;
  Program program_;
  // Zero until start runs.
  uint16_t port_ = 0;
};

TEST_F(BooksE2eTest, PagesKeptAddedMovedAndDeleted) {
  const std::string html = "text/html; charset=UTF-8";
  site_.answer("/a.html", {200,
                           {{"Content-Type", html}},
                           "<html><head><title>Page A</title></head></html>"});
  site_.answer("/b.html",
               {200,
                {{"Content-Type", html}},
                "<html><head><title>Page B</title><link rel=\"alternate\" "
                "type=\"application/rss+xml\" href=\"/b.xml\"></head></html>"});
  // The channel's link, which becomes the page kept, has "&" and "url=".
  const std::string b_page = site_.url("/b.html?x=1&url=2");
  // The channel's link is entity-escaped in the XML; the item is dated now, so the entry page
  // shows no "No TIME" note.
  site_.answer("/b.xml", {200,
                          {{"Content-Type", "application/rss+xml"}},
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss>"
                          "<channel><title>Feed B</title><link>" +
                              site_.url("/b.html?x=1&amp;url=2") +
                              "</link><item><title>b1</title><pubDate>" +
                              rfc822(std::time(nullptr)) +
                              "</pubDate></item></channel></rss>"});
  site_.answer("/c.html",
               {200,
                {{"Content-Type", html}},
                "<html><head><title>Page C &amp; more</title></head></html>"});
  // Started only after every answer above is registered.
  start();
  const std::string a_item = bookItem(site_.url("/a.html"), "", "Page A");
  // The kept link is the channel's link with its query, not the /b.html that was asked for, and
  // the feed URL goes with it.
  const std::string b_item = bookItem(b_page, site_.url("/b.xml"), "Feed B");
  const std::string c_item =
      bookItem(site_.url("/c.html"), "", "Page C & more");

  // A page without a feed kept as a new book.
  std::string page = entryPage(site_.url("/a.html"));
  EXPECT_THAT(page, HasSubstr("<b>No RSS</b>"));
  // Nothing is kept yet, so no add form F2 is offered.
  EXPECT_THAT(page, Not(HasSubstr("name=\"F2\"")));  // no book to add to yet
  // folder=0 is the first folder, which the bookmark file shows titled "My books".
  EXPECT_EQ(body("/BookServlet?" + formQuery(page, {{"title", "First"}}) +
                 "&folder=0"),
            kClosing);
  // Book files are numbered from 001 in the order the books are made.
  EXPECT_EQ(file("xml/dodura001.rdf"), bookText("First", a_item));
  const std::string first_book =
      "<book><seq>1</seq><link>dodura001.rdf</link><title>First</title>"
      "<description></description><intval>1</intval><lastview></lastview>"
      "</book>";
  EXPECT_THAT(file("xml/dodura.xml"),
              HasSubstr("<folder><title>My books</title>\n" + first_book +
                        "</folder>"));
  EXPECT_THAT(body("/FileServlet?name=script"),
              HasSubstr("generateDocEntry(\"dodura001.rdf\", \"First\""));

  // A page with a dated feed: the channel's link is kept as it is.
  page = entryPage(site_.url("/b.html"));
  // The entry page carries the channel's link, in the form shown, rather than the page's own URL.
  EXPECT_THAT(page, HasSubstr(site_.url("/b.html?x=1%123%75%72%6C%3D2")));
  EXPECT_THAT(page, Not(HasSubstr("No TIME")));
  EXPECT_EQ(body("/BookServlet?" +
                 formQuery(page, {{"title", "Second"},
                                  {"description", "with a feed"}}) +
                 "&folder=0"),
            kClosing);
  EXPECT_EQ(file("xml/dodura002.rdf"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">"
            "<title>Second</title><description>with a feed</description>\n" +
                b_item + "</vemto>\n");
  // The second book follows the first in the same folder, with seq 2.
  EXPECT_THAT(
      file("xml/dodura.xml"),
      HasSubstr(first_book + "<book><seq>2</seq><link>dodura002.rdf</link>"
                             "<title>Second</title><description>with a feed"
                             "</description><intval>1</intval><lastview>"
                             "</lastview></book></folder>"));
  EXPECT_THAT(body("/FileServlet?name=script"),
              HasSubstr("generateDocEntry(\"dodura002.rdf\", \"Second\""));

  // A third page added to the second book.
  page = entryPage(site_.url("/c.html"));
  EXPECT_THAT(page, HasSubstr("id=\"dodura002.rdf\""));
  // Fills form F2 with the second book; the query keeps the form's field order, book first and
  // mode=add next.
  std::string add =
      formQuery(formNamed(page, "F2"), {{"book", "dodura002.rdf"}});
  EXPECT_THAT(add, StartsWith("book=dodura002.rdf&mode=add&"));
  EXPECT_EQ(body("/BookServlet?" + add), kClosing);
  EXPECT_EQ(file("xml/dodura002.rdf"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">"
            "<title>Second</title><description>with a feed</description>\n" +
                b_item + c_item + "</vemto>\n");

  // Now kept: moved to the first book, which the move form offers first.
  page = entryPage(site_.url("/c.html"));
  // The page is now kept in the second book, and the entry page names that book.
  EXPECT_THAT(page, HasSubstr("name=\"book\" value=\"dodura002.rdf\""));
  // Submitted unchanged: the move form's target book2 defaults to the first book, and book1 is the
  // book holding the page.
  std::string move = formQuery(formNamed(page, "F2"));
  EXPECT_THAT(move, StartsWith("book2=dodura001.rdf&mode=move&"
                               "book1=dodura002.rdf&"));
  EXPECT_EQ(body("/BookServlet?" + move), kClosing);
  // The moved item goes to the end of the first book.
  EXPECT_EQ(file("xml/dodura001.rdf"), bookText("First", a_item + c_item));
  EXPECT_THAT(file("xml/dodura002.rdf"), EndsWith(b_item + "</vemto>\n"));

  // And deleted from there.
  page = entryPage(site_.url("/c.html"));
  EXPECT_THAT(page, HasSubstr("name=\"book\" value=\"dodura001.rdf\""));
  // The first form of a page already kept, submitted as offered, deletes it.
  EXPECT_EQ(body("/BookServlet?" + formQuery(page)), kClosing);
  EXPECT_EQ(file("xml/dodura001.rdf"), bookText("First", a_item));
  page = entryPage(site_.url("/c.html"));
  // Kept nowhere now, the page is offered as a new book again.
  EXPECT_THAT(page, HasSubstr("value=\"new\""));

  // The second book read through the "book" engine: the reading time goes
  // into the bookmark file, and the next reading hands it back.
  const std::string read =
      "/SearchServlet?engine=book&key=dodura002.rdf&page=1";
  std::string first_reading = body(read);
  EXPECT_THAT(first_reading, HasSubstr("Feed B"));
  std::smatch match;
  const std::string bookmarks = file("xml/dodura.xml");
  // In ECMAScript regex "." stops at line breaks, so this works because each book entry lies on
  // one line; the lazy match takes the lastview of the second book's own entry.
  ASSERT_TRUE(std::regex_search(
      bookmarks, match,
      std::regex(
          "<link>dodura002.rdf</link>.*?<lastview>([0-9]+)</lastview>")));
  const std::string written = match[1];
  // The second reading carries the time the first one wrote as a hidden lastview.
  EXPECT_THAT(body(read), HasSubstr("<input type=\"hidden\" name=\"lastview\" "
                                    "value=\"" +
                                    written + "\">"));

  // A name outside the book folder is refused.
  EXPECT_THAT(body("/BookServlet?mode=add&book=../dodura.xml&pageurl=x"),
              HasSubstr("500 Internal Server Error"));
  // The refused add left no page "x" in the bookmark file.
  EXPECT_EQ(file("xml/dodura.xml").find("x</link>"), std::string::npos);
}

TEST_F(BooksE2eTest, HistoryPreviewIsNewestFirst) {
  const std::time_t now = std::time(nullptr);
  std::string feed = "<?xml version=\"1.0\"?><rss><channel>";
  // Dated out of order: 3, 1, 5 and 2 days old.
  for (int days : {3, 1, 5, 2}) {
    // Each item is its number of days plus ten minutes old, for example 3 days: now - 259800.
    feed += "<item><title>d" + std::to_string(days) + "</title><link>" +
            site_.url("/d" + std::to_string(days)) + "</link><pubDate>" +
            rfc822(now - days * 86400 - 600) + "</pubDate></item>";
  }
  feed += "</channel></rss>";
  site_.answer("/feed.xml", {200, {{"Content-Type", "text/xml"}}, feed});
  // The feed link is relative and resolves against /page to /feed.xml.
  site_.answer("/page", {200,
                         {{"Content-Type", "text/html"}},
                         "<link rel=\"alternate\" type=\"application/rss+xml\" "
                         "href=\"feed.xml\">"});
  start();

  const std::string page =
      body("/BookServlet?mode=history&url=" + site_.url("/page"));
  std::vector<size_t> at;
  for (const char* title : {">d1<", ">d2<", ">d3<", ">d5<"}) {
    at.push_back(page.find(title));
    ASSERT_NE(at.back(), std::string::npos) << title;
  }
  // Positions ascending means newest first: d1, d2, d3, then d5.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << page;
  // The last column holds the age in days: the first row shows 1 and the row closing the table
  // shows 5.
  EXPECT_THAT(page, HasSubstr(">1</font></td></tr>"));
  EXPECT_THAT(page, HasSubstr(">5</font></td></tr></table>"));
}

// A page reached through a redirect names its feed relative to where it
// landed: the preview and the entry page both find the feed there.
TEST_F(BooksE2eTest, RelativeFeedLinkOfARedirectedPage) {
  site_.redirect("/a", 302, "/dir/page.html");
  site_.answer("/dir/page.html",
               {200,
                {{"Content-Type", "text/html"}},
                "<html><head><title>Landed</title><link rel=\"alternate\" "
                "type=\"application/rss+xml\" href=\"feed.xml\"></head>"
                "</html>"});
  site_.answer("/dir/feed.xml",
               {200,
                {{"Content-Type", "text/xml"}},
                "<rss><channel><title>Dir feed</title><item><title>found"
                "</title><link>" +
                    site_.url("/dir/post") + "</link><pubDate>" +
                    rfc822(std::time(nullptr) - 86400) +
                    "</pubDate></item></channel></rss>"});
  start();

  const std::string preview =
      body("/BookServlet?mode=history&url=" + site_.url("/a"));
  EXPECT_THAT(preview, HasSubstr("<font size=\"-1\">found</font>"));
  EXPECT_THAT(preview, Not(HasSubstr("NO DATA")));

  const std::string entry = entryPage(site_.url("/a"));
  EXPECT_THAT(entry, HasSubstr("<input type=\"hidden\" name=\"rssurl\" "
                               "value=\"" +
                               site_.url("/dir/feed.xml") + "\">"));
  EXPECT_THAT(entry, Not(HasSubstr("No DATA in RSS")));
  // One fetch for the preview and one for the entry page, both at /dir/feed.xml; resolving against
  // /a would have asked for /feed.xml.
  EXPECT_EQ(site_.requestsFor("/dir/feed.xml").size(), 2u);
  EXPECT_TRUE(site_.requestsFor("/feed.xml").empty());
}

// A hostile page and feed: their titles and links are text in every book
// page a browser shows.
TEST_F(BooksE2eTest, HostileTitlesAndLinksStayText) {
  // dumpDom needs the browser.
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "no chromium";
  // The title's entities decode to text that reads like an img tag.
  site_.answer(
      "/evil.html",
      {200,
       {{"Content-Type", "text/html"}},
       "<title>&lt;img src=x onerror=\"document.title='pwned'\"&gt;</title>"
       "<link rel=\"alternate\" type=\"application/rss+xml\" "
       "href=\"/evil.xml\">"});
  // The channel link holds a quote and a tag, and the item link uses the javascript scheme.
  site_.answer(
      "/evil.xml",
      {200,
       {{"Content-Type", "text/xml"}},
       "<rss><channel><title>&lt;img src=x onerror=\"document.title='pwned'\""
       "&gt;</title><link>http://h/\"&gt;&lt;b id=\"injected\"&gt;</link>"
       "<item><title>&lt;b id=\"bold\"&gt;x&lt;/b&gt;</title>"
       "<link>javascript:document.title='pwned'</link>"
       "<pubDate>Fri, 29 Aug 2008 10:05:00 GMT</pubDate></item>"
       "</channel></rss>"});
  start();
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  for (const std::string& path :
       {"/BookServlet?mode=entry&url=" + site_.url("/evil.html"),
        "/BookServlet?mode=history&url=" + site_.url("/evil.html")}) {
    SCOPED_TRACE(path);
    const std::string dom = dumpDom(base + path);
    ASSERT_THAT(dom, HasSubstr("</html>"));
    // The entry page shows the page's title, the history page the item's title, both as escaped
    // text.
    EXPECT_THAT(dom, HasSubstr(path.find("history") != std::string::npos
                                   ? "&lt;b id=\"bold\"&gt;x&lt;/b&gt;"
                                   : "&lt;img src=x onerror="));
    // No script ran (it would have renamed the page), no element came in.
    EXPECT_THAT(dom, HasSubstr("<title>Books- Zedudodir Ividiziz</title>"));
    EXPECT_THAT(dom, Not(HasSubstr("<img")));
    EXPECT_THAT(dom, Not(HasSubstr("<b id=")));
    EXPECT_THAT(dom, Not(HasSubstr("href=\"javascript")));
  }
}

TEST_F(BooksE2eTest, FiftyConcurrentNewBooks) {
  start();
  constexpr int kRequests = 50;
  std::vector<std::string> answers(kRequests);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    // i is captured by value and each thread writes only its own slot of answers; the rest is
    // shared by reference.
    threads.emplace_back([&, i] {
      answers[i] = get(
          port_, "/BookServlet?mode=new&folder=0&title=T" + std::to_string(i) +
                     "&pageurl=" + site_.url("/p" + std::to_string(i)) +
                     "&pagetitle=P" + std::to_string(i));
    });
  }
  // Every thread must finish before answers is read.
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(bodyOf(answers[i]), kClosing) << i;
  }

  const std::string bookmarks = file("xml/dodura.xml");
  // Exactly fifty books: none lost, none doubled.
  EXPECT_EQ(countOf(bookmarks, "<book>"), kRequests);
  std::set<std::string> titles;
  for (int seq = 1; seq <= kRequests; ++seq) {
    char name[32];
    // Sequence numbers run 1 to 50 with no gap, for example seq 7 is dodura007.rdf; a number's
    // request follows arrival order, not i.
    std::snprintf(name, sizeof name, "dodura%03d.rdf", seq);
    SCOPED_TRACE(name);
    const std::string text = file(std::string("xml/") + name);
    std::smatch match;
    // The title tells which request made this book.
    ASSERT_TRUE(std::regex_search(text, match, std::regex("<title>(T\\d+)<")));
    titles.insert(match[1]);
    EXPECT_THAT(bookmarks, HasSubstr("<seq>" + std::to_string(seq) +
                                     "</seq><link>" + name + "</link><title>" +
                                     match[1].str() + "</title>"));
    // Its page is the one of the same request.
    EXPECT_THAT(text, HasSubstr(site_.url("/p" + match[1].str().substr(1)) +
                                "</link>"));
  }
  // Fifty distinct titles: each request got its own book.
  EXPECT_EQ(titles.size(), static_cast<size_t>(kRequests));
  const std::string script = body("/FileServlet?name=script");
  EXPECT_EQ(countOf(script, "generateDocEntry(\"dodura0"), kRequests);
}

// Killed while requests keep writing, the program leaves every file whole:
// each holds everything acknowledged before the kill and loads.
TEST_F(BooksE2eTest, KilledMidWriteLeavesWholeFiles) {
  start();
  // The book every add below writes to.
  ASSERT_EQ(body("/BookServlet?mode=new&folder=0&title=Kept&pageurl=" +
                 site_.url("/0")),
            kClosing);
  // The program is found by its working folder so it can be killed directly.
  const pid_t pid = processIn(program_.folder());
  ASSERT_GT(pid, 0);

  std::atomic<bool> stop{false};
  std::atomic<int> added{0};
  std::atomic<int> made{0};
  // Adds long 200-character titles to the first book until told to stop, counting only
  // acknowledged adds.
  std::thread adder([&] {
    for (int i = 1; !stop; ++i) {
      std::string answer =
          get(port_, "/BookServlet?mode=add&book=dodura001.rdf&pageurl=" +
                         site_.url("/" + std::to_string(i)) +
                         "&pagetitle=" + std::string(200, 'x'));
      if (bodyOf(answer) == kClosing) ++added;
    }
  });
  // Makes at most 60 books, counting only acknowledged ones.
  std::thread maker([&] {
    for (int i = 0; !stop && i < 60; ++i) {
      std::string answer =
          get(port_, "/BookServlet?mode=new&folder=0&title=N" +
                         std::to_string(i) + "&pageurl=" + site_.url("/n"));
      if (bodyOf(answer) == kClosing) ++made;
    }
  });
  // Let the writes run for a while, then kill the program among them.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits until at least 100 adds and 20 books are acknowledged, or 20 seconds pass.
  while ((added < 100 || made < 20) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(added.load(), 100);
  EXPECT_GE(made.load(), 20);
  // SIGKILL gives the program no chance to finish a write.
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Requests after the kill fail, so the counters only grow by acknowledged writes.
  stop = true;
  adder.join();
  maker.join();
  program_.stop();

  const std::string bookmarks = file("xml/dodura.xml");
  EXPECT_THAT(bookmarks, StartsWith("<?xml"));
  EXPECT_THAT(bookmarks, EndsWith("</vemto>\n"));
  const int books = countOf(bookmarks, "<book>");
  EXPECT_EQ(countOf(bookmarks, "</book>"), books);
  // "Kept" plus each acknowledged new book.
  EXPECT_GE(books, 1 + made.load());

  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(program_.folder()) / "xml")) {
    const std::string name = entry.path().filename().string();
    // Only book files named dodura and three digits are checked.
    if (!std::regex_match(name, std::regex("dodura[0-9]{3}\\.rdf"))) continue;
    SCOPED_TRACE(name);
    const std::string text = file("xml/" + name);
    EXPECT_THAT(text, EndsWith("</vemto>\n"));
    EXPECT_EQ(countOf(text, "<item>"), countOf(text, "</item>"));
  }
  // Every acknowledged item is there.
  EXPECT_GE(countOf(file("xml/dodura001.rdf"), "<item>"), 1 + added.load());

  // And the bookmark file loads.
  const std::filesystem::path old = std::filesystem::current_path();
  // The bookmark file is loaded from the program's folder, where it lies under xml/.
  std::filesystem::current_path(program_.folder());
  EXPECT_TRUE(setBookTable1());
  // Loading keeps at most 80 books: 70 books load as 70, 95 as 80.
  EXPECT_EQ(bookCount(1), std::min(books, 80));
  // EXPECT does not return, so the old folder is always restored here.
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace dodura::e2e
