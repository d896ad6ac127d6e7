/*
 * Tests the site digger in two layers. Table tests call isRoot, isDomain and
 * removeBlanksAroundEquals directly. The DiggerTest fixture serves the dig site on loopback and
 * runs real parseDigger calls. Each fixture test sizes the rows through dig(), flattens the
 * results with usedRows and numbersOf, and checks the listing order, paging, the shared visited
 * table, leaf hiding, escaping, charset conversion, fetch failure, the event log and concurrent
 * digs. Every fixture test starts and ends with initDigger, so no test sees another test's visited
 * table.
 */
#include "search/digger.h"

#include <atomic>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "fetch/page_fetcher.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "tests/fixtures/dig_site_fixture.h"
#include "tests/fixtures/scoped_state.h"
#include "tests/fixtures/site_fixture.h"
#include "text/strings.h"
#include "text/url_rules.h"

namespace dodura {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The file part must match exactly, so "/?x=1" and "/Index.html" fail while "/index.html?x=1"
// passes, because only the "/index.htm" prefix is tested. A "~user" folder may sit below other
// folders, as in "/people/~user/".
TEST(IsRootTest, Table) {
  struct Case {
    const char* url;
    bool root;
  };
  const Case cases[] = {
      {"http://h/", true},
      {"http://h/index.html", true},
      {"http://h/index.htm", true},
      {"http://h/index.html?x=1", true},
      {"http://h/Index.html", false},
      {"http://h", false},
      {"http://h/a.html", false},
      {"http://h/dir/", false},
      {"http://h/?x=1", false},
      {"http://h/~user/", true},
      {"http://h/~user/index.html", true},
      {"http://h/~user/page.html", false},
      {"http://h/~user", false},
      {"http://h/people/~user/", true},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isRoot(c.url), c.root) << c.url;
  }
}

TEST(IsDomainTest, Table) {
  // Builds "a." forty times, giving a host of 42 labels.
  const std::string many_labels = "http://" + [] {
    std::string labels;
    for (int i = 0; i < 40; ++i) labels += "a.";
    return labels;
  }() + "example.com/";
  struct Case {
    std::string url;
    std::string page;
    bool same;
  };
  const Case cases[] = {
      // One host, in any case, port included.
      {"http://h/a.html", "http://h/", true},
      {"http://H/a.html", "http://h/x", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/", true},
      {"http://127.0.0.1:9090/a", "http://127.0.0.1:8080/", false},
      // The page below the link's host, at a dot only.
      {"http://bb.com/a.html", "http://www.bb.com/", true},
      {"http://ample.co/", "http://www.example.com/", false},
      {"http://ample.co/x.html", "http://www.example.com/", false},
      {"http://h/", "http://other/?h", false},
      {"http://example.com/", "http://badexample.com/", false},
      // A sibling host counts only when the link names its root.
      {"http://cc.bb.com/", "http://aa.bb.com/x.html", true},
      {"http://cc.bb.com", "http://aa.bb.com/x.html", true},
      {"http://cc.bb.com/a.html", "http://aa.bb.com/x.html", false},
      {"http://www.bb.com/a.html", "http://bb.com/", false},
      {"http://www.bb.com/", "http://bb.com/", true},
      {"http://cc.bb.co.jp/", "http://aa.bb.co.jp/", true},
      {"http://x.co.jp/", "http://y.co.jp/", false},
      {"http://a.b.c.example.org/", "http://www.example.org/", true},
      {"http://a.b.example.co.uk/", "http://www.example.co.uk/", true},
      {"http://example.com.evil.org/", "http://www.example.com/", false},
      {"http://evil.com/", "http://evil.com.example.org/", false},
      {many_labels, "http://www.example.com/", true},
      // No host at all.
      {"", "http://h/", false},
      {"javascript:alert(1)", "http://h/", false},
      {"/relative.html", "http://h/", false},
  };
  // The message names both the link and the page, because the same link appears under several
  // pages.
  for (const Case& c : cases) {
    EXPECT_EQ(isDomain(c.url, c.page), c.same) << c.url << " on " << c.page;
  }
}

// Each case checks four things: the text, the lowered copy still equal to lowerCopy of the text,
// an unchanged span.start, and span.end moved back by the bytes removed. For example, the span {0,
// 14} of "<a href = \"x\">" loses two blanks and ends at 12.
TEST(RemoveBlanksAroundEqualsTest, Table) {
  struct Case {
    const char* text;
    TextSpan span;
    const char* normalised;
  };
  const Case cases[] = {
      {"<a href = \"x\">", {0, 14}, "<a href=\"x\">"},
      {"<a\thref\n=\r\n'x'  title =  y>", {0, 27}, "<a\thref='x'  title=y>"},
      {"<a href=x>", {0, 10}, "<a href=x>"},
      {"<a title=\"a = b\">", {0, 17}, "<a title=\"a=b\">"},
      {"<A HREF = X>", {0, 12}, "<A HREF=X>"},
      // Only the span changes.
      {"x = y<a b = c>z = w", {5, 14}, "x = y<a b=c>z = w"},
      // A span outside the text changes nothing.
      {"<a b = c>", {0, 20}, "<a b = c>"},
      {"<a b = c>", {5, 2}, "<a b = c>"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    std::string lowered = lowerCopy(text);
    TextSpan span = c.span;
    removeBlanksAroundEquals(text, lowered, span);
    EXPECT_EQ(text, c.normalised) << c.text;
    EXPECT_EQ(lowered, lowerCopy(c.normalised)) << c.text;
    // For the cases that change nothing, including both out-of-text spans, removed is 0, so
    // span.end must stay as given.
    const int removed = static_cast<int>(std::string(c.text).size() -
                                         std::string(c.normalised).size());
    EXPECT_EQ(span.start, c.span.start) << c.text;
    EXPECT_EQ(span.end, c.span.end - removed) << c.text;
  }
}

// A used result row reduced to the two fields the digs fill, with defaulted equality so that
// ElementsAre can compare rows.
struct Row {
  std::string url;
  std::string title;
  bool operator==(const Row&) const = default;
};

// Gives gtest a readable form of a Row in failure messages.
void PrintTo(const Row& row, std::ostream* out) {
  *out << "{" << row.url << " | " << row.title << "}";
}

// Leaves out rows with used false. A row a dig cleared therefore shows up as missing, not as stale
// content.
std::vector<Row> usedRows(const SearchResults& results) {
  std::vector<Row> rows;
  for (const ResultRow& row : results.rows) {
    if (row.used) rows.push_back({row.url, row.title});
  }
  return rows;
}

// Copies pageNumbers into a vector so that the ElementsAre matchers can compare it.
std::vector<int> numbersOf(const SearchResults& results) {
  return std::vector<int>(results.pageNumbers.begin(),
                          results.pageNumbers.end());
}

// Each test runs in a temporary program folder (logs, message file) with
// perpage 6 and the digger's site on the loopback address, starting from an
// empty visited table.
class DiggerTest : public ::testing::Test {
 protected:
  // The site must be up before it is served. message.properties is copied into the current folder
  // before setMessageTable, so message 17 comes from the installed file. initDigger runs last so
  // the test starts with an empty visited table.
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    fixtures::serveDigSite(site_);
    std::filesystem::copy_file(
        std::string(DODURA_SOURCE_DIR) + "/install/message.properties",
        "message.properties");
    settings().setPerpage(6);
    settings().setLanguage("en");
    setMessageTable();
    setDebugSwitchesForTest(false, false);
    initDigger();
  }

  // Empties the table again so that a root dig in one test cannot hide links in the next.
  void TearDown() override {
    setDebugSwitchesForTest(false, false);
    initDigger();
  }

  // One dig with rows sized as the servlet sizes them.
  bool dig(SearchResults& results, const std::string& path, int page,
           const char* mode) {
    // parseDigger writes into rows that already exist, so the rows are sized first, as the caller
    // must size them: 6 with perpage 6.
    results.rows.resize(settings().effectivePerpage());
    return parseDigger(results, site_.url(path), page, mode, "Mozilla/5.0");
  }

  // The absolute URL of a path on the fixture site, in the same form the digs produce.
  std::string at(const std::string& path) const { return site_.url(path); }

  // The links of the start page in page order, as a root dig of it collects
  // them, and the page itself.
  std::vector<std::string> startPageTable() const {
    // Eleven links in page order, because the table keeps them before pictures are moved first,
    // followed by the page's own URL as the twelfth entry.
    return {at("/a.html"),   at("/b.html"), "http://pictures.example/cat.jpg",
            at("/c.html"),   at("/d.html"), at("/h.html"),
            at("/tom.html"), at("/~user/"), at("/pics/dog.GIF"),
            at("/e.html"),   at("/g.html"), at("/")};
  }

  // Members are built in declaration order and destroyed in reverse, so the site stops before the
  // settings and the temporary folder are undone.
  ScopedTempDir dir_;
  ScopedSettings settings_;
  fixtures::SiteFixture site_;
};

// Eleven links at perpage 6 make two pages, so pageNumbers reads 1, 2 and then zeros in its ten
// slots.
TEST_F(DiggerTest, RootDigListsPicturesFirstThenTheSitesLinks) {
  SearchResults results;
  ASSERT_TRUE(dig(results, "/", 1, "root"));
  EXPECT_EQ(results.totalCount, 11);
  // Named anchors, repeats, the page itself, other sites, PDFs and mail
  // links are left out; blanks around "=" do not hide a link; texts come
  // from the content without tags and line breaks, the title, a picture's
  // alt text, or message 17.
  EXPECT_THAT(
      usedRows(results),
      ElementsAre(Row{"http://pictures.example/cat.jpg", "Cat"},
                  Row{at("/pics/dog.GIF"), "Dog"}, Row{at("/a.html"), "Page A"},
                  Row{at("/b.html"), "Page B"},
                  Row{at("/c.html"), "Page C title"},
                  Row{at("/d.html"), "Page D picture"}));
  EXPECT_THAT(numbersOf(results), ElementsAre(1, 2, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(visitedLinks(), ElementsAreArray(startPageTable()));

  // Page 2 holds links 7 to 11 in the same results object that page 1 filled.
  ASSERT_TRUE(dig(results, "/", 2, "root"));
  // A repeated link takes the later text when the earlier one still held a
  // "<"; areas and frames have no text.
  EXPECT_THAT(usedRows(results),
              ElementsAre(Row{at("/h.html"), "Page H"},
                          Row{at("/tom.html"), "Tom &amp; Jerry"},
                          Row{at("/~user/"), "User site"},
                          Row{at("/e.html"), "Untitled"},
                          Row{at("/g.html"), "Untitled"}));
  // Page 1 had filled the sixth row. Page 2 has only five links, so that row must now be cleared.
  EXPECT_FALSE(results.rows[5].used);
}

// Fifty is the cap. With perpage 6, page 9 skips 8 × 6 = 48 links and shows positions 49 and 50.
TEST_F(DiggerTest, FiftyLinksAtMostPagedByPerpage) {
  SearchResults results;
  ASSERT_TRUE(dig(results, "/many.html", 9, "root"));
  EXPECT_EQ(results.totalCount, 50);
  // The five pictures among the first fifty links come first, so the last
  // page holds the 48th and 49th page link.
  EXPECT_THAT(usedRows(results), ElementsAre(Row{at("/m/48.html"), "Link 48"},
                                             Row{at("/m/49.html"), "Link 49"}));
  // ceil(50 / 6) = 9 page numbers, with the tenth slot left at 0.
  EXPECT_THAT(numbersOf(results), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 0));
  // The 50 links plus the page's own URL make 51 entries, kVisitedLimit.
  EXPECT_EQ(visitedLinks().size(), 51u);

  // Page 1 of the same dig shows the five pictures, then the first page link.
  ASSERT_TRUE(dig(results, "/many.html", 1, "root"));
  EXPECT_THAT(usedRows(results), ElementsAre(Row{at("/m/10.gif"), "Picture 10"},
                                             Row{at("/m/20.gif"), "Picture 20"},
                                             Row{at("/m/30.gif"), "Picture 30"},
                                             Row{at("/m/40.gif"), "Picture 40"},
                                             Row{at("/m/50.gif"), "Picture 50"},
                                             Row{at("/m/1.html"), "Link 1"}));
}

// Pages below 1 or beyond page 9, including the int extremes, list no rows yet still report all 50
// links and a first page number of 1.
TEST_F(DiggerTest, PagesBeyondTheLinksShowNone) {
  for (int page : {10, INT_MAX, 0, -1, INT_MIN}) {
    SCOPED_TRACE(page);
    SearchResults results;
    ASSERT_TRUE(dig(results, "/many.html", page, "root"));
    EXPECT_EQ(results.totalCount, 50);
    EXPECT_THAT(usedRows(results), ElementsAre());
    EXPECT_EQ(results.pageNumbers[0], 1);
  }
}

// /a.html is not a site root, so the leaf dig hides every link the root dig stored. totalCount
// counts only the links left.
TEST_F(DiggerTest, LeafDigHidesWhatTheRootListed) {
  SearchResults results;
  ASSERT_TRUE(dig(results, "/", 1, "root"));
  ASSERT_TRUE(dig(results, "/a.html", 1, "leaf"));
  EXPECT_EQ(results.totalCount, 2);
  EXPECT_THAT(usedRows(results),
              ElementsAre(Row{"http://pictures.example/new.png", "New picture"},
                          Row{at("/a2.html"), "Deeper A2"}));
  // A leaf dig only reads the table; it never replaces it.
  EXPECT_THAT(visitedLinks(), ElementsAreArray(startPageTable()));

  // Without a root dig before it, a leaf dig hides nothing.
  initDigger();
  ASSERT_TRUE(dig(results, "/a.html", 1, "leaf"));
  EXPECT_EQ(results.totalCount, 5);
  EXPECT_THAT(visitedLinks(), ElementsAre());
}

// For each path, a root dig of "/" first fills the table. A leaf dig of a page isRoot accepts then
// empties the table and lists /a.html again. The leaf dig of a deeper user page keeps the table
// and hides what it holds.
TEST_F(DiggerTest, LeafDigOfAUserSiteRootStartsAfresh) {
  struct Case {
    const char* path;
    bool root;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"/~user/", true, {at("/~user/page.html"), at("/a.html")}},
      {"/~user/index.html", true, {at("/~user/page.html"), at("/a.html")}},
      {"/~user/page.html", false, {at("/~user/other.html")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SearchResults results;
    ASSERT_TRUE(dig(results, "/", 1, "root"));
    ASSERT_TRUE(dig(results, c.path, 1, "leaf"));
    std::vector<std::string> listed;
    for (const Row& row : usedRows(results)) listed.push_back(row.url);
    EXPECT_EQ(listed, c.listed);
    // The table ends up empty exactly when the leaf page was a root, because such a dig clears the
    // table without storing its own links.
    EXPECT_EQ(visitedLinks().empty(), c.root);
  }
}

// Link addresses are stored as read, quotes included, and only http(s) links reach the rows. Texts
// are escaped, with their character references kept.
TEST_F(DiggerTest, HostileLinksAreNotListedAndTextsStayText) {
  SearchResults results;
  ASSERT_TRUE(dig(results, "/hostile.html", 1, "root"));
  // No script or data link in an anchor, area, frame or picture; texts are
  // escaped (character references kept) and quotes are left to the page.
  EXPECT_THAT(
      usedRows(results),
      ElementsAre(
          Row{"http://pictures.example/x\"onload=\"document.title=/DUG/"
              ".source\"y=\".gif",
              "double quote picture"},
          Row{"http://pictures.example/y');document.title=/DUG/.source;('"
              ".gif",
              "apostrophe picture"},
          Row{at("/ok.html"),
              "Tom &amp; \"Jerry\" &lt;script&gt;document.title=/DUG/"
              ".source&lt;/script&gt;"},
          Row{at("/quote.html"), "it');document.title=/DUG/.source;('"},
          Row{at("/open.html"),
              "1 &lt;img src=x onerror=document.title=/DUG/.source//"},
          Row{at("/alt.html"), "a&quot;b');document.title=/DUG/.source;('"}));
  EXPECT_EQ(results.totalCount, 6);
  // Every stored entry is an http(s) address, even on a page that offers script and data links.
  for (const std::string& link : visitedLinks()) {
    EXPECT_TRUE(isWebLink(link)) << link;
  }
}

// The page is in another charset; the expected row text is its UTF-8 form.
TEST_F(DiggerTest, TextsAreConvertedFromThePagesCharset) {
  SearchResults results;
  ASSERT_TRUE(dig(results, "/latin.html", 1, "root"));
  EXPECT_THAT(usedRows(results),
              ElementsAre(Row{at("/cafe.html"), "Caf\xC3\xA9"}));
}

// Each case first fills the table with a good root dig. The second root dig then fails at its
// fetch, once on a missing page and once on a closed port.
TEST_F(DiggerTest, FetchFailureGivesTheFetchersErrorPage) {
  struct Case {
    std::string url;
  };
  const Case cases[] = {
      {site_.url("/missing.html")},
      {"http://127.0.0.1:" + std::to_string(fixtures::closedPort()) + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    SearchResults results;
    ASSERT_TRUE(dig(results, "/", 1, "root"));
    ASSERT_FALSE(visitedLinks().empty());
    PageFetcher fetcher;
    std::string body;
    // A separate fetch of the same URL must fail too, so that its error page can be compared with
    // the one parseDigger returns.
    ASSERT_FALSE(fetcher.fetchPage(c.url, "Mozilla/5.0", body, "test"));
    results.rows.resize(6);
    EXPECT_FALSE(parseDigger(results, c.url, 1, "root", "Mozilla/5.0"));
    EXPECT_EQ(results.failurePage, fetcher.errorPage());
    EXPECT_FALSE(results.failurePage.empty());
    // The root dig emptied the table before its fetch.
    EXPECT_THAT(visitedLinks(), ElementsAre());
  }
}

// With the first debug switch on, the dig appends its line to the eventLog file after a prefix
// ending in ": ".
TEST_F(DiggerTest, WritesTheDigToTheEventLog) {
  setDebugSwitchesForTest(true, false);
  SearchResults results;
  ASSERT_TRUE(dig(results, "/a.html", 2, "leaf"));
  std::string log;
  ASSERT_TRUE(readWholeFile("eventLog", &log));
  EXPECT_THAT(log, HasSubstr(": parseDigger: 2|leaf|" + at("/a.html") + "\n"));
}

// Root and leaf digs on several threads at once: every dig succeeds, the
// table never holds more than 51 entries, and in the end it is the whole
// table of one root dig.
TEST_F(DiggerTest, ConcurrentDigsShareOneWholeTable) {
  // Four threads run six rounds each. Thread t begins at step t, so at any moment the four kinds
  // of dig run side by side.
  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  std::atomic<bool> done{false};
  std::atomic<size_t> largest{0};
  // Polls the table size until every digger has finished, keeping the largest size seen.
  std::thread watcher([&] {
    while (!done.load()) {
      size_t size = visitedLinks().size();
      if (size > largest.load()) largest.store(size);
    }
  });
  std::atomic<int> failures{0};
  std::vector<std::thread> diggers;
  for (int t = 0; t < kThreads; ++t) {
    diggers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        struct Step {
          const char* path;
          const char* mode;
        };
        // Static and constexpr, so all threads read one shared, unchanging table.
        static constexpr Step kSteps[] = {{"/", "root"},
                                          {"/a.html", "leaf"},
                                          {"/many.html", "root"},
                                          {"/~user/", "leaf"}};
        const Step& step = kSteps[(t + round) % 4];
        SearchResults results;
        results.rows.resize(6);
        if (!parseDigger(results, site_.url(step.path), 1, step.mode,
                         "Mozilla/5.0")) {
          ++failures;
        }
      }
    });
  }
  // The diggers are joined before done is set, so the watcher keeps polling until the last dig has
  // finished.
  for (std::thread& digger : diggers) digger.join();
  done.store(true);
  watcher.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(largest.load(), 51u);
  const std::vector<std::string> table = visitedLinks();
  // A root dig replaces the whole table and a leaf dig of /~user/ empties it. The end state must
  // therefore be empty, or the start page's twelve entries, or many.html's 51 entries ending with
  // its own URL; never a mix of the two.
  EXPECT_TRUE(table.empty() || table == startPageTable() ||
              (table.size() == 51u && table.back() == at("/many.html")))
      << table.size();
}

}  // namespace
}  // namespace dodura
