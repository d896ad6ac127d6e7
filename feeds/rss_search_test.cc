/*
 * Tests parseRSS, which reads feeds and books, and markBookRead. Each test runs in a temporary
 * folder holding copied messages and an "xml" folder for book and bookmark files. Book tests write
 * those files directly and check paging, the bookmark's reading time and concurrent marking. Fetch
 * tests serve feeds from a loopback site and check fragment cutting, the page title, charset
 * logging, HTML pages that name a feed, failed fetches, the size limit, escaping and local dates,
 * and a corpus of real feeds. Each search starts from rows sized to the effective perpage.
 */
#include "feeds/rss_search.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "tests/fixtures/corpus.h"
#include "tests/fixtures/scoped_state.h"
#include "tests/fixtures/site_fixture.h"
#include "tests/fixtures/text_count.h"

namespace dodura {
namespace {

using fixtures::SiteAnswer;
using fixtures::SiteFixture;

// The success of readWholeFile is not checked; callers compare the returned text itself.
std::string readFile(const std::string& name) {
  std::string text;
  readWholeFile(name, &text);
  return text;
}

// An ASSERT inside a void helper ends only the helper, so the test goes on after a failed write.
void writeFile(const std::string& name, const std::string& text) {
  ASSERT_TRUE(writeFileAtomic(name, text)) << name;
}

// A book file as the book page writes it.
std::string bookFile(const std::string& title, const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">"
         "<title>" +
         title + "</title><description>d</description>\n" + items +
         "</vemto>\n";
}

std::string bookItem(int n) {
  std::string number = std::to_string(n);
  return "<item><link>http://p.example/" + number + "#top</link><rssurl>" +
         "http://p.example/" + number + ".rss</rssurl><title>Item " + number +
         "</title>" + (n % 2 == 1 ? "<filter>off</filter>" : "") + "</item>";
}

// One bookmark line per book name, each with an empty reading time.
std::string bookmarkFile(const std::vector<std::string>& names) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vemto version=\"1.0\">\n"
      "<folder><title>Folder</title>\n";
  for (size_t i = 0; i < names.size(); ++i) {
    text += "<book><seq>" + std::to_string(i + 1) + "</seq><link>" + names[i] +
            "</link><title>Book " + std::to_string(i + 1) +
            "</title><description></description><intval>1</intval>"
            "<lastview></lastview></book>";
  }
  return text + "</folder>\n</vemto>\n";
}

// The content of the lastview element of the book whose link is `name`.
std::string lastviewOf(const std::string& bookmarks, const std::string& name) {
  std::smatch match;
  std::regex pattern("<link>" + name +
                     "</link>[^\\n]*?<lastview>([^<]*)</lastview>");
  if (!std::regex_search(bookmarks, match, pattern)) return "<none>";
  return match[1];
}

using fixtures::countOf;

// Unlike a filter on positive numbers, this keeps all ten slots, zeros included, so the expected
// vectors spell out the empty ones.
std::vector<int> numbersOf(const SearchResults& results) {
  std::vector<int> numbers;
  for (int n : results.pageNumbers) numbers.push_back(n);
  return numbers;
}

// Each test runs in a temporary program folder with the installed messages,
// an "xml" folder and the local time zone at UTC+9, so that dates show they
// are local.
class RssSearchTest : public ::testing::Test {
 protected:
  // Settings are cleared first, so only language and perpage differ from the defaults. The message
  // table is loaded from the copied file.
  void SetUp() override {
    std::filesystem::copy_file(
        std::string(DODURA_SOURCE_DIR) + "/install/message.properties",
        "message.properties");
    std::filesystem::create_directory("xml");
    settings().clear();
    settings().setLanguage("en");
    settings().setPerpage(6);
    setMessageTable();
  }
  // Debug switches turned on by a test would otherwise keep logging in later tests.
  void TearDown() override { setDebugSwitchesForTest(false, false); }

  // What one parseRSS call leaves: its result, the rows, the lastview after the call and the feed
  // URL.
  struct Outcome {
    bool ok = false;
    SearchResults results;
    std::string lastview;
    std::string feedUrl;
  };

  // lastview goes in and comes back through Outcome. Rows are sized by the perpage in effect at
  // the call. The intval "1" is not read.
  Outcome search(EngineKind kind, const std::string& key, int page = 1,
                 const std::string& lastview = "") {
    Outcome out;
    out.lastview = lastview;
    out.results.rows.resize(static_cast<size_t>(settings().effectivePerpage()));
    out.ok = parseRSS(out.results, kind, key, page, "TestAgent/1.0", "1",
                      out.lastview, out.feedUrl);
    return out;
  }

  ScopedTempDir dir_;
  // POSIX form for nine hours ahead of UTC, so shown dates differ from UTC ones.
  ScopedTimeZone time_zone_{"JST-9"};
  ScopedSettings settings_;
};

// One book of 15 items is read under several perpage and page settings.
TEST_F(RssSearchTest, BookPagesTakeTheirShareOfItems) {
  std::string items;
  for (int n = 1; n <= 15; ++n) items += bookItem(n);
  writeFile("xml/dodura001.rdf", bookFile("My &amp; book", items));
  writeFile("xml/dodura.xml", bookmarkFile({"dodura001.rdf"}));

  struct Case {
    int perpage;
    int page;
    int first_item;  // item in row 0, 0 when no row is used
    int used;
    std::vector<int> numbers;
  };
  // Worked: perpage 4, page 4 holds items 13 to 15 in (15-1)/4+1 = 4 pages. Perpage 0 and -3 count
  // as 6, so page 3 holds 13 to 15. Perpage 1 gives 15 pages, listed only to 10. Perpage 20 fits
  // all 15 on page 1.
  const std::vector<Case> cases = {
      {6, 2, 7, 6, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},
      {6, 3, 13, 3, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},
      {6, 4, 0, 0, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},
      {6, 0, 0, 0, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},
      {0, 1, 1, 6, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},  // below 1 counts as 6
      {-3, 3, 13, 3, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},
      {4, 4, 13, 3, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
      {1, 15, 15, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // at most 10 pages
      {20, 1, 1, 15, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("perpage " + std::to_string(c.perpage) + " page " +
                 std::to_string(c.page));
    settings().setPerpage(c.perpage);
    // A non-empty lastview of "1000" leaves the bookmark file untouched and comes back unchanged.
    Outcome out = search(EngineKind::kBook, "dodura001.rdf", c.page, "1000");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(15, out.results.totalCount);
    EXPECT_EQ(c.numbers, numbersOf(out.results));
    EXPECT_EQ("My &amp; book", out.results.pageTitle);
    EXPECT_EQ("", out.feedUrl);  // only the rss engine sets it
    EXPECT_EQ("1000", out.lastview);
    const auto& rows = out.results.rows;
    // Rows match the effective perpage, since the search sized them to it and reading only grows
    // them.
    ASSERT_EQ(static_cast<size_t>(settings().effectivePerpage()), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      if (static_cast<int>(i) >= c.used) {
        EXPECT_FALSE(rows[i].used);
        continue;
      }
      std::string n = std::to_string(c.first_item + static_cast<int>(i));
      EXPECT_TRUE(rows[i].used);
      EXPECT_EQ("http://p.example/" + n + "#top", rows[i].url);
      EXPECT_EQ("Item " + n, rows[i].title);
      EXPECT_EQ("http://p.example/" + n + ".rss", rows[i].feedUrl);
      EXPECT_EQ(std::stoi(n) % 2 == 1 ? "off" : "", rows[i].frameSwitch);
      // Book items carry no date element, so no row gets a date.
      EXPECT_EQ("", rows[i].date);
    }
  }
}

// The first reading hands back the empty previous time. The second hands back the time the first
// one wrote.
TEST_F(RssSearchTest, ReadingABookTwiceReturnsTheFirstReadingsTime) {
  setDebugSwitchesForTest(true, false);
  writeFile("xml/dodura001.rdf", bookFile("One", bookItem(1)));
  writeFile("xml/dodura002.rdf", bookFile("Two", bookItem(2)));
  const std::string before = bookmarkFile({"dodura002.rdf", "dodura001.rdf"});
  writeFile("xml/dodura.xml", before);

  // The written time must lie between this moment and the check after the search.
  std::time_t start = std::time(nullptr);
  Outcome first = search(EngineKind::kBook, "dodura001.rdf");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ("", first.lastview);  // never read before
  std::string written = lastviewOf(readFile("xml/dodura.xml"), "dodura001.rdf");
  ASSERT_NE("", written);
  EXPECT_GE(std::stoll(written), start);
  EXPECT_LE(std::stoll(written), std::time(nullptr));

  // lastview is empty again, so the bookmark is marked anew and returns the first reading's time.
  Outcome second = search(EngineKind::kBook, "dodura001.rdf");
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(written, second.lastview);
  EXPECT_EQ("Item 1", second.results.rows[0].title);

  // Only that book's reading time changed; the other book and every other
  // byte stay.
  std::string after = readFile("xml/dodura.xml");
  EXPECT_EQ("", lastviewOf(after, "dodura002.rdf"));
  std::string now = lastviewOf(after, "dodura001.rdf");
  std::string expected = before;
  // The new time is put right after "<lastview>", 10 characters, in the read book's line. Any
  // other change to the file fails the comparison.
  size_t at = expected.find("<lastview>", expected.find("dodura001.rdf"));
  expected.insert(at + 10, now);
  EXPECT_EQ(expected, after);

  // The first reading logs an empty previous time; the second logs the time the first wrote.
  std::string events = readFile("eventLog");
  EXPECT_NE(std::string::npos, events.find(": parseRSS: dodura001.rdf|1|\n"));
  EXPECT_NE(std::string::npos, events.find(": lastview: \n"));
  EXPECT_NE(std::string::npos, events.find(": lastview: " + written + "\n"));
}

TEST_F(RssSearchTest, MarkBookReadRefusesAndFails) {
  writeFile("xml/dodura001.rdf", bookFile("One", bookItem(1)));
  // A third book line has no lastview element, so markBookRead cannot mark it.
  const std::string bookmarks = bookmarkFile({"dodura001.rdf"}) +
                                "<book><link>dodura003.rdf</link></book>";
  struct Case {
    std::string name;
    std::string lastview;
    bool bookmark_present;
    bool ok;
    std::string lastview_after;
    bool bookmark_changes;
  };
  const std::vector<Case> cases = {
      {"dodura001.rdf", "", true, true, "", true},
      // A known reading time leaves the bookmark file alone.
      {"dodura001.rdf", "77", true, true, "77", false},
      {"dodura001.rdf", "", false, false, "", false},
      // A book without a file: nothing to show, but the bookmark was read.
      {"dodura002.rdf", "", true, false, "", false},
      // A book line without a lastview element is not marked.
      {"dodura003.rdf", "", true, false, "", false},
      // Not book file names: nothing is read or written.
      {"dodura/../ab", "", true, false, "", false},
      {"dodura/../abc", "", true, false, "", false},
      {"../dodura.xml", "", true, false, "", false},
      {"", "", true, false, "", false},
  };
  // The bookmark file is removed and rewritten for each case, so no case sees another's edit.
  // "stale" shows whether book_text was replaced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + "|" + c.lastview);
    std::filesystem::remove("xml/dodura.xml");
    if (c.bookmark_present) writeFile("xml/dodura.xml", bookmarks);
    std::string text = "stale";
    std::string lastview = c.lastview;
    EXPECT_EQ(c.ok, markBookRead(c.name, text, lastview));
    EXPECT_EQ(c.lastview_after, lastview);
    if (c.ok) {
      EXPECT_EQ(bookFile("One", bookItem(1)), text);
    }
    if (c.bookmark_present) {
      // For present bookmarks, the file's text may change only when a time was written.
      EXPECT_EQ(c.bookmark_changes, readFile("xml/dodura.xml") != bookmarks);
    } else {
      // A missing bookmark file is not created when markBookRead fails.
      EXPECT_FALSE(std::filesystem::exists("xml/dodura.xml"));
    }
  }

  // parseRSS passes the failure on and leaves the failure page alone.
  std::filesystem::remove("xml/dodura.xml");
  SearchResults results;
  results.failurePage = "kept";
  std::string lastview;
  std::string feed_url;
  // Without a bookmark file, parseRSS fails for a book and leaves the failure page as it was.
  EXPECT_FALSE(parseRSS(results, EngineKind::kBook, "dodura001.rdf", 1, "", "",
                        lastview, feed_url));
  EXPECT_EQ("kept", results.failurePage);
}

// Twelve threads each mark a different book in one bookmark file. The lock keeps every
// read-edit-write whole, so every book ends with a time. Five rounds give overlaps more chances.
TEST_F(RssSearchTest, ConcurrentReadingsMarkEveryBook) {
  constexpr int kBooks = 12;
  std::vector<std::string> names;
  for (int i = 1; i <= kBooks; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "dodura%03d.rdf", i);
    names.push_back(name);
    writeFile(std::string("xml/") + name, bookFile(name, bookItem(i)));
  }
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    writeFile("xml/dodura.xml", bookmarkFile(names));
    std::vector<std::thread> threads;
    std::vector<int> ok(kBooks, 0);
    for (int i = 0; i < kBooks; ++i) {
      // i is captured by value, and each thread writes only its own element of ok.
      threads.emplace_back([&, i] {
        std::string text;
        std::string lastview;
        ok[i] = markBookRead(names[i], text, lastview) ? 1 : 0;
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::string after = readFile("xml/dodura.xml");
    for (int i = 0; i < kBooks; ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_EQ(1, ok[i]);
      std::string seen = lastviewOf(after, names[i]);
      EXPECT_NE("", seen);
      EXPECT_NE("<none>", seen);
    }
  }
}

// Feeds fetched from the loopback site.
class RssFetchTest : public RssSearchTest {
 protected:
  void SetUp() override {
    RssSearchTest::SetUp();
    // Fetch tests need the loopback site; they stop here when it could not start.
    ASSERT_TRUE(site_.ok());
  }

  // Serves `body` with status 200 and the given media type, replacing any earlier answer at
  // `path`.
  void serve(const std::string& path, const std::string& body,
             const std::string& type = "application/rss+xml") {
    site_.answer(path, SiteAnswer{200, {{"Content-Type", type}}, body, {}});
  }

  SiteFixture site_;
};

// The channel title comes before every item, so it becomes the page title.
std::string rssFeed(const std::string& channel_title,
                    const std::vector<std::string>& items) {
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\">"
      "<channel><title>" +
      channel_title + "</title><link>http://home.example/</link>";
  for (const std::string& item : items) feed += "<item>" + item + "</item>";
  return feed + "</channel></rss>";
}

TEST_F(RssFetchTest, FragmentsAreCutOnlyForFeedsOfOtherSites) {
  // This link points at the serving site's host, which also serves the feed. Its "#c1" stays
  // because one such link stops cutting for all rows.
  const std::string own = site_.url("/post#c1");
  struct Case {
    std::string name;
    EngineKind kind;
    std::vector<std::string> links;
    std::vector<std::string> urls;
    bool own_site;
  };
  // A feed with only foreign links loses every fragment, a lone "#" included; one own-site link
  // keeps all of them. The book engine never cuts.
  const std::vector<Case> cases = {
      {"all links elsewhere",
       EngineKind::kFeed,
       {"http://a.example/x#one", "http://b.example/y", "http://c.example/#"},
       {"http://a.example/x", "http://b.example/y", "http://c.example/"},
       false},
      {"one link to the feed's own site",
       EngineKind::kFeed,
       {"http://a.example/x#one", own},
       {"http://a.example/x#one", own},
       true},
      {"the book engine keeps fragments",
       EngineKind::kBook,
       {"http://a.example/x#one"},
       {"http://a.example/x#one"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> items;
    for (const std::string& link : c.links) {
      items.push_back("<title>t</title><link>" + link + "</link>");
    }
    serve("/feed.xml", rssFeed("Feed", items));
    Outcome out = search(c.kind, site_.url("/feed.xml"));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(static_cast<int>(c.links.size()), out.results.totalCount);
    for (size_t i = 0; i < c.urls.size(); ++i) {
      EXPECT_EQ(c.urls[i], out.results.rows[i].url);
    }
    // feedUrl is set only for the feed engine when some item links to the feed's own host.
    EXPECT_EQ(c.own_site ? site_.url("/feed.xml") : "", out.feedUrl);
  }
}

// The page title is the feed's own: a title ahead of the first item or
// entry. Without one, the first item's title stays that item's, and every
// item is read.
TEST_F(RssFetchTest, OnlyATitleBeforeTheItemsNamesThePage) {
  const std::string rss_items =
      "<item><title>One</title><link>http://a.example/1</link></item>"
      "<item><title>Two</title><link>http://a.example/2</link></item>"
      "<item><title>Three</title><link>http://a.example/3</link></item>";
  const std::string atom_entries =
      "<entry><title>One</title><link href=\"http://a.example/1\"/></entry>"
      "<entry><title>Two</title><link href=\"http://a.example/2\"/></entry>"
      "<entry><title>Three</title><link href=\"http://a.example/3\"/>"
      "</entry>";
  struct Case {
    std::string name;
    std::string feed;
    std::string page_title;
  };
  // A title after the items belongs to no one, so it is not the page title. Titles before the
  // first item or entry are taken, attributes and all.
  const std::vector<Case> cases = {
      {"RSS 2.0 without a channel title",
       "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
       "<link>http://home.example/</link>" +
           rss_items + "</channel></rss>",
       ""},
      {"RSS 1.0 without a channel title",
       "<?xml version=\"1.0\"?><rdf:RDF><channel rdf:about=\"x\">"
       "<link>http://home.example/</link><items><rdf:Seq>"
       "<rdf:li resource=\"http://a.example/1\"/></rdf:Seq></items>"
       "</channel>" +
           rss_items + "</rdf:RDF>",
       ""},
      {"Atom without a feed title",
       "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\">"
       "<id>x</id>" +
           atom_entries + "</feed>",
       ""},
      {"a channel title after the items",
       "<rss><channel>" + rss_items + "<title>Late</title></channel></rss>",
       ""},
      {"RSS 2.0 with a channel title",
       "<rss><channel><title>Feed</title>" + rss_items + "</channel></rss>",
       "Feed"},
      {"RSS 1.0 with a channel title",
       "<rdf:RDF><channel><title>Feed</title><items><rdf:Seq/></items>"
       "</channel>" +
           rss_items + "</rdf:RDF>",
       "Feed"},
      {"Atom with a feed title",
       "<feed><title type=\"text\">Feed</title>" + atom_entries + "</feed>",
       "Feed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve("/feed.xml", c.feed);
    Outcome out = search(EngineKind::kFeed, site_.url("/feed.xml"));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(c.page_title, out.results.pageTitle);
    EXPECT_EQ(3, out.results.totalCount);
    const std::vector<std::string> titles = {"One", "Two", "Three"};
    for (size_t i = 0; i < titles.size(); ++i) {
      EXPECT_TRUE(out.results.rows[i].used);
      EXPECT_EQ(titles[i], out.results.rows[i].title);
      EXPECT_EQ("http://a.example/" + std::to_string(i + 1),
                out.results.rows[i].url);
    }
    // Only three items exist, so the fourth row stays unused.
    EXPECT_FALSE(out.results.rows[3].used);
  }
}

TEST_F(RssFetchTest, TheFeedCharsetGoesToTheDebugConsole) {
  writeFile("xml/dodura001.rdf", bookFile("Book", bookItem(1)));
  writeFile("xml/dodura.xml", bookmarkFile({"dodura001.rdf"}));
  serve("/euc.xml", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>" +
                        rssFeed("Feed", {"<title>t</title>"}));
  serve("/bare.xml",
        "<rss><channel><item><title>t</title></item></channel></rss>");
  struct Case {
    EngineKind kind;
    std::string key;
    std::string line;
  };
  // A declared charset appears lowercased, a feed without a declaration logs an empty charset, and
  // the book file declares UTF-8.
  const std::vector<Case> cases = {
      {EngineKind::kFeed, site_.url("/euc.xml"), "charset: euc-jp\n"},
      {EngineKind::kFeed, site_.url("/bare.xml"), "charset: \n"},
      {EngineKind::kBook, "dodura001.rdf", "charset: utf-8\n"},
  };
  setDebugSwitchesForTest(true, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ::testing::internal::CaptureStdout();
    Outcome out = search(c.kind, c.key);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.ok);
    EXPECT_NE(std::string::npos, console.find(c.line)) << console;
  }
  // Silent while debug writing is off.
  setDebugSwitchesForTest(false, false);
  ::testing::internal::CaptureStdout();
  // With debug writing off, nothing reaches standard output.
  search(EngineKind::kFeed, site_.url("/euc.xml"));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
}

TEST_F(RssFetchTest, AnHtmlPageLeadsToItsFeed) {
  // The page names an Atom and an RSS feed; the RSS one is the feed fetched. The item in its body
  // is not read.
  serve("/blog/index.html",
        "<html><head><link rel=\"alternate\" type=\"application/atom+xml\" "
        "href=\"atom.xml\"><link rel=\"alternate\" "
        "type=\"application/rss+xml\" href=\"feeds/rss.xml\"></head>"
        "<body><item><title>not a feed</title></item></body></html>",
        "text/html; charset=UTF-8");
  // After the redirect, "feeds/rss.xml" resolves against /blog/index.html and not against /moved.
  site_.redirect("/moved", 301, "/blog/index.html");
  serve("/blog/feeds/rss.xml",
        rssFeed("The blog", {"<title>Post</title><link>" +
                             site_.url("/blog/post.html") + "</link>"}));

  setDebugSwitchesForTest(true, false);
  for (std::string start : {"/blog/index.html", "/moved"}) {
    SCOPED_TRACE(start);
    Outcome out = search(EngineKind::kFeed, site_.url(start));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ("The blog", out.results.pageTitle);
    EXPECT_EQ(1, out.results.totalCount);
    EXPECT_EQ("Post", out.results.rows[0].title);
    // Relative to where the page was found, not to the address asked for.
    EXPECT_EQ(site_.url("/blog/feeds/rss.xml"), out.feedUrl);
  }
  // The event log records the key as asked for, and a parseRssURL line records the feed found.
  std::string events = readFile("eventLog");
  EXPECT_NE(std::string::npos,
            events.find(": parseRSS: " + site_.url("/moved") + "|1|\n"));
  EXPECT_NE(
      std::string::npos,
      events.find(": parseRssURL: " + site_.url("/blog/feeds/rss.xml") + "\n"));
  std::string script = readFile("scriptLog");
  EXPECT_NE(std::string::npos,
            script.find(": parseRSS: " + site_.url("/moved") +
                        " =================== \n"));
  EXPECT_NE(std::string::npos, script.find("<title>The blog</title>"));
  setDebugSwitchesForTest(false, false);
  // The feed is fetched once for each of the two starting addresses, each time with the search's
  // user agent.
  EXPECT_EQ(2u, site_.requestsFor("/blog/feeds/rss.xml").size());
  EXPECT_EQ("TestAgent/1.0",
            site_.requestsFor("/blog/feeds/rss.xml")[0].header("User-Agent"));

  // A page without a feed link is read as the feed itself: no items.
  serve("/plain.html", "<html><title>Plain</title><p>x</p></html>",
        "text/html");
  // Without a feed link, the page is read as the feed: its title becomes the page title, and it
  // has no items.
  Outcome plain = search(EngineKind::kFeed, site_.url("/plain.html"));
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ("Plain", plain.results.pageTitle);
  EXPECT_EQ(0, plain.results.totalCount);
  // No items leave every page number at 0.
  EXPECT_EQ(std::vector<int>(10, 0), numbersOf(plain.results));
}

TEST_F(RssFetchTest, FailedFetchesLeaveTheFetchersErrorPage) {
  serve("/names-missing.html",
        "<link rel=\"alternate\" type=\"application/rss+xml\" "
        "href=\"/missing.xml\">",
        "text/html");
  // A missing feed fails the same way whether asked for directly or through a page that names it;
  // no row is used.
  for (std::string path : {"/missing.xml", "/names-missing.html"}) {
    SCOPED_TRACE(path);
    Outcome out = search(EngineKind::kFeed, site_.url(path));
    EXPECT_FALSE(out.ok);
    EXPECT_NE(std::string::npos, out.results.failurePage.find("404"));
    EXPECT_FALSE(out.results.rows[0].used);
  }
  // A file URL is not fetched; the search fails with a non-empty failure page.
  Outcome scheme = search(EngineKind::kFeed, "file:///etc/passwd");
  EXPECT_FALSE(scheme.ok);
  EXPECT_NE("", scheme.results.failurePage);
}

// A feed that does not end where feeds do is cut at the limit, and the items
// that arrived whole are still shown.
TEST_F(RssFetchTest, AFeedPastTheLimitIsCutAndItsFirstItemsRead) {
  // 17000 items of about 1 KB each exceed kFeedSizeLimit by more than 1 MiB, as the assert below
  // checks.
  const std::string padding(1000, 'p');
  std::vector<std::string> items;
  for (int i = 0; i < 17000; ++i) {
    items.push_back("<title>t</title><link>http://a.example/" +
                    std::to_string(i) + "</link><description>" + padding +
                    "</description>");
  }
  const std::string feed = rssFeed("Huge", items);
  ASSERT_GT(feed.size(), static_cast<size_t>(kFeedSizeLimit) + (1 << 20));
  // The items that end within the bytes read: past the limit by less than
  // one read.
  auto itemsWithin = [&](size_t bytes) {
    return countOf(feed.substr(0, bytes), "</item>");
  };
  serve("/huge.xml", feed);
  Outcome out = search(EngineKind::kFeed, site_.url("/huge.xml"));
  ASSERT_TRUE(out.ok) << out.results.failurePage;
  // The count lies between the items ending within the limit and those ending within one further
  // 8192-byte read.
  EXPECT_GE(out.results.totalCount, itemsWithin(kFeedSizeLimit));
  EXPECT_LE(out.results.totalCount, itemsWithin(kFeedSizeLimit + 8191));
  EXPECT_EQ("Huge", out.results.pageTitle);
}

TEST_F(RssFetchTest, TitlesAreEscapedAndDatesLocal) {
  struct Case {
    std::string item;
    std::string title;
    std::string url;
    std::string date;
  };
  // The element text is decoded, then escaped keeping references. "&amp;amp;" becomes "&amp;" and
  // stays, "&#36;" stays, and "&amp;x" becomes "&x", escaped to "&amp;x" because no ";" ends it. A
  // GMT time shows nine hours later, a +09:00 time as given, and an unreadable one as the local
  // time of 0 seconds.
  const std::vector<Case> cases = {
      {"<title>&lt;img src=x onerror=alert(1)&gt;</title>"
       "<link>javascript:alert(1)</link>",
       "&lt;img src=x onerror=alert(1)&gt;", "javascript:alert(1)", ""},
      {"<title><![CDATA[<b>Bold</b> & \"co\" ']]></title>",
       "&lt;b&gt;Bold&lt;/b&gt; &amp; \"co\" '", "", ""},
      {"<title>Fish &amp;amp; chips &amp;#8217; &#36;5 AT&amp;T &amp;x</title>",
       "Fish &amp; chips &#8217; &#36;5 AT&amp;T &amp;x", "", ""},
      {"<title>A</title><pubDate>Fri, 29 Aug 2008 10:05:00 GMT</pubDate>", "A",
       "", "2008-08-29 19:05:00"},
      {"<title>B</title><dc:date>2008-08-29T10:05:00+09:00</dc:date>", "B", "",
       "2008-08-29 10:05:00"},
      {"<title>C</title><pubDate>not a date</pubDate>", "C", "",
       "1970-01-01 09:00:00"},
      {"<link>http://a.example/</link>", "Untitled", "http://a.example/", ""},
  };
  std::vector<std::string> items;
  for (const Case& c : cases) items.push_back(c.item);
  // Ten per page keeps all seven items on page 1.
  settings().setPerpage(10);
  // A channel title of escaped markup stays escaped text in the page title.
  serve("/feed.xml",
        rssFeed("&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;", items));
  Outcome out = search(EngineKind::kFeed, site_.url("/feed.xml"));
  ASSERT_TRUE(out.ok);
  EXPECT_EQ("&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;",
            out.results.pageTitle);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].item);
    const ResultRow& row = out.results.rows[i];
    EXPECT_TRUE(row.used);
    EXPECT_EQ(cases[i].title, row.title);
    EXPECT_EQ(cases[i].url, row.url);
    EXPECT_EQ(cases[i].date, row.date);
  }
}

// What one corpus feed must give: first row's title, link and date, and the last row's link; an
// empty last_link skips that check.
struct CorpusCase {
  std::string file;
  std::string first_title;  // as the row holds it
  std::string first_link;
  std::string first_date;
  std::string last_link;
};

// The items of a corpus file counted without the readers: opening tags
// named item or entry, and those of them that carry a date element the
// readers know.
void countItems(const std::string& text, int* items, int* dated) {
  static const std::regex kItem("<(item|entry)[\\s>]([\\s\\S]*?)</\\1>");
  static const std::regex kDate("<(pubDate|dc:date|created|issued|modified)>");
  *items = 0;
  *dated = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), kItem), end; it != end;
       ++it) {
    ++*items;
    std::string body = (*it)[2];
    if (std::regex_search(body, kDate)) ++*dated;
  }
}

// Each corpus feed must give one row per counted item, each with an http link and a title without
// markup.
TEST_F(RssFetchTest, EveryCorpusFeedIsReadWhole) {
  SKIP_WITHOUT_CORPUS();
  const std::vector<CorpusCase> cases = {
      {"10e.org.shift_jis.xml", "いろいろちょっと待ってネ。",
       "http://10e.org/mt/archives/200601/030402.php", "2006-01-03 04:02:09",
       "http://10e.org/mt/archives/200512/280132.php"},
      {"artifact-jp.com.euc-jp.xml",
       "Linuxで動作するTV録画サーバーのベアボーンセット",
       "http://artifact-jp.com/mt/archives/000486.html", "",
       "http://artifact-jp.com/mt/archives/000472.html"},
      {"atom.ycf.nanet.co.jp.euc-jp.xml", "さだまさし",
       "http://www.ycf.nanet.co.jp/~dre/cgi-bin/diary/archives/000435.html",
       "2006-01-01 01:22:43",
       "http://www.ycf.nanet.co.jp/~dre/cgi-bin/diary/archives/000421.html"},
      {"craigslist.rss",
       "Bright, Spacious Beautiful Victorian (oakland north / temescal) "
       "&#x0024;4300 3bd 1930ft&lt;sup&gt;2&lt;/sup&gt;",
       "http://sfbay.craigslist.org/eby/apa/6186664607.html",
       "2017-06-22 02:33:10",
       "http://sfbay.craigslist.org/eby/apa/6170845890.html"},
      {"feedburner.atom",
       "AdWords and DFP Java client library will soon require Java 7+",
       "http://feedproxy.google.com/~r/blogspot/lQlzL/~3/Zjf41PDVLAc/"
       "adwords-and-dfp-java-client-library.html",
       "",
       "http://feedproxy.google.com/~r/blogspot/lQlzL/~3/84XhteoQdCg/"
       "using-google-my-business-api-to-manage.html"},
      {"heise.atom", "Java-Anwendungsserver: Red Hat gibt WildFly 10 frei",
       "http://www.heise.de/developer/meldung/"
       "Java-Anwendungsserver-Red-Hat-gibt-WildFly-10-frei-3088438.html"
       "?wt_mc=rss.developer.beitrag.atom",
       "",
       "http://www.heise.de/developer/meldung/"
       "Apache-Software-Foundation-bekommt-ein-neues-Logo-3086458.html"
       "?wt_mc=rss.developer.beitrag.atom"},
      {"heraldsun.rss", "The First Item",
       "http://www.oreilly.com/example/001.html", "",
       "http://www.oreilly.com/example/002.html"},
      {"moon-light.ne.jp.shift_jis.xml", "2005年大晦日視聴率",
       "http://www.moon-light.ne.jp/weblog/archives/2006/01/2005_2.html",
       "2006-01-02 19:05:13",
       "http://www.moon-light.ne.jp/weblog/archives/2005/12/dvd_1.html"},
      {"reddit.rss", "The water is too deep, so he improvises",
       "https://www.reddit.com/r/funny/comments/3skxqc/"
       "the_water_is_too_deep_so_he_improvises/",
       "2015-11-13 06:16:39",
       "https://www.reddit.com/r/GetMotivated/comments/3sjgv1/"
       "the_best_years_of_your_life_image/"},
      // No declaration: the Latin-1 bytes stay; "Set" is no month name.
      {"uolNoticias.rss",
       "Ibope: Bolsonaro perde de Haddad, Ciro e Alckmin em simula\xE7\xF5"
       "es de 2\xBA turno",
       "https://noticias.uol.com.br/politica/eleicoes/2018/noticias/2018/09/"
       "24/ibope-bolsonaro-perde-de-haddad-ciro-e-alckmin-em-simulacoes-de-"
       "2-turno.htm",
       "1970-01-01 09:00:00", ""},
  };
  settings().setLanguage("ja");  // the Japanese charsets are converted then
  settings().setPerpage(100);
  setMessageTable();
  // No row may carry this message as its title, so every corpus item has a title of its own.
  const std::string untitled = message(17);
  ASSERT_NE("", untitled);
  for (const CorpusCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::string text =
        readFile(std::string(DODURA_CORPUS_DIR) + "/feeds/" + c.file);
    ASSERT_NE("", text);
    int items = 0;
    int dated = 0;
    countItems(text, &items, &dated);
    ASSERT_GT(items, 0);
    // Served as plain XML, so the feed's own declaration decides the charset.
    serve("/corpus.xml", text, "application/xml");

    Outcome out = search(EngineKind::kFeed, site_.url("/corpus.xml"));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(items, out.results.totalCount);
    EXPECT_NE("", out.results.pageTitle);
    int with_date = 0;
    for (int i = 0; i < items; ++i) {
      const ResultRow& row = out.results.rows[static_cast<size_t>(i)];
      SCOPED_TRACE("item " + std::to_string(i) + " " + row.url);
      EXPECT_TRUE(row.used);
      EXPECT_EQ(0u, row.url.find("http")) << row.url;
      EXPECT_NE("", row.title);
      EXPECT_NE(untitled, row.title);
      EXPECT_EQ(std::string::npos, row.title.find_first_of("<>"));
      if (!row.date.empty()) ++with_date;
    }
    // Rows with a date match the dated items exactly.
    EXPECT_EQ(dated, with_date);
    // The row after the last item stays unused.
    EXPECT_FALSE(out.results.rows[static_cast<size_t>(items)].used);
    const ResultRow& first = out.results.rows[0];
    EXPECT_EQ(c.first_title, first.title);
    EXPECT_EQ(c.first_link, first.url);
    EXPECT_EQ(c.first_date, first.date);
    if (!c.last_link.empty()) {
      EXPECT_EQ(c.last_link,
                out.results.rows[static_cast<size_t>(items - 1)].url);
    }
    // A hundred per page puts every corpus feed on one page.
    EXPECT_EQ(std::vector<int>({1, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              numbersOf(out.results));
  }
}

}  // namespace
}  // namespace dodura
