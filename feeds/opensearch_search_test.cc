/*
 * Tests the OpenSearch support at three levels. openSearchRequestUrl fills a URL template.
 * readOpenSearchAnswer turns RSS, Atom and other answer texts into rows under a set perpage and
 * row limit. parseOpenSearch reads a description and then answers from a loopback site. The answer
 * tests share one fixture that sets language, perpage 6 and six empty rows, so reads within one
 * test write into the same rows. The search tests reset the results on every call and check
 * failures only through the failure page text.
 */
#include "feeds/opensearch_search.h"

#include <memory>
#include <string>
#include <vector>

#include "config/logs.h"
#include "config/settings.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "tests/fixtures/opensearch_fixture.h"
#include "tests/fixtures/scoped_state.h"
#include "tests/fixtures/site_fixture.h"

namespace dodura {
namespace {

using fixtures::SiteFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Base the answer fixtures put in front of every item link, so the expected links below start with
// it.
constexpr char kBase[] = "http://engine.example";

// pageNumbers holds 0 in its unused slots, so only the positive entries are kept; ElementsAre then
// lists just the pages shown.
std::vector<int> numbersOf(const SearchResults& results) {
  std::vector<int> numbers;
  for (int n : results.pageNumbers) {
    if (n > 0) numbers.push_back(n);
  }
  return numbers;
}

// Counts rows marked used, not rows present: rows keeps its length whether or not an answer fills
// them.
int usedRows(const SearchResults& results) {
  int used = 0;
  for (const ResultRow& row : results.rows) used += row.used ? 1 : 0;
  return used;
}

// Each case gives a template, input encoding, words, page, offsets and language, and the URL built
// with count 6. Worked: page 3 with offsets 1 gives startIndex (3-1)*6+1 = 13 and startPage 3;
// with offsets 0 the optional forms give 12 and 2; page 0 still gives 1 and 1.
TEST(OpenSearchRequestTest, TemplateParameters) {
  struct Case {
    const char* result_template;
    const char* encoding;
    const char* words;
    int page;
    int index_offset;
    int page_offset;
    const char* language;
    const char* url;
  };
  const Case cases[] = {
      {"http://h/?q={searchTerms}", "UTF-8", "a b&c=d/\xE3\x81\x82~", 1, 1, 1,
       "en", "http://h/?q=a%20b%26c%3Dd%2F%E3%81%82~"},
      {"http://h/?q={searchTerms}&ie={inputEncoding}", "Shift_JIS",
       "\xE3\x81\x82 x", 1, 1, 1, "en", "http://h/?q=%82%A0%20x&ie=Shift_JIS"},
      // A character Shift_JIS lacks becomes "?"; the rest is kept.
      {"http://h/?q={searchTerms}", "shift_jis", "\xF0\x9F\x98\x80z", 1, 1, 1,
       "en", "http://h/?q=%3Fz"},
      // An encoding nobody knows sends UTF-8.
      {"http://h/?q={searchTerms}", "x-no-such", "\xE3\x81\x82", 1, 1, 1, "en",
       "http://h/?q=%E3%81%82"},
      {"http://h/?n={count}&s={startIndex}&p={startPage}", "", "w", 3, 1, 1,
       "en", "http://h/?n=6&s=13&p=3"},
      {"http://h/?s={startIndex?}&p={startPage?}", "", "w", 3, 0, 0, "en",
       "http://h/?s=12&p=2"},
      {"http://h/?s={startIndex}&p={startPage}", "", "w", 0, 1, 1, "en",
       "http://h/?s=1&p=1"},
      {"http://h/?l={language}&o={outputEncoding?}", "", "w", 1, 1, 1, "ja",
       "http://h/?l=ja&o=UTF-8"},
      {"http://h/?l={language?}", "", "w", 1, 1, 1, "", "http://h/?l=*"},
      // Unknown and prefixed names are left empty; a lone brace stays.
      {"http://h/?a={time:start?}&b={unknown}&c={}&d={x", "", "w", 1, 1, 1,
       "en", "http://h/?a=&b=&c=&d={x"},
  };
  // The template names the failing case in the output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result_template);
    OpenSearchUrl url;
    url.resultTemplate = c.result_template;
    url.indexOffset = c.index_offset;
    url.pageOffset = c.page_offset;
    EXPECT_EQ(c.url, openSearchRequestUrl(url, c.encoding, c.words, c.page, 6,
                                          c.language));
  }
}

// Reads answer texts directly, without fetching, into rows that persist across the reads of one
// test.
class OpenSearchAnswerTest : public ::testing::Test {
 protected:
  // Perpage 6 is set both in the settings and in the options; rowLimit 6 matches the six rows.
  // Word breaks are off so titles compare as plain text.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    settings().setLanguage("en");
    settings().setPerpage(6);
    options_.perpage = 6;
    options_.rowLimit = 6;
    options_.wordBreaks = false;
    results_.rows.resize(6);
  }
  // Switches turned on for logging in one test would otherwise stay on for the next.
  void TearDown() override { setDebugSwitchesForTest(false, false); }

  // Only the page changes per call; options_ and results_ carry over, so a later read overwrites
  // the rows of an earlier one.
  bool read(const std::string& answer, int page = 1) {
    options_.page = page;
    return readOpenSearchAnswer(answer, options_, results_);
  }

  // Members are built in declaration order, so the folder exists before the time zone and settings
  // are set up.
  ScopedTempDir dir_;
  // With UTC, the dates in rows show the answers' times unshifted.
  ScopedTimeZone time_zone_{"UTC0"};
  ScopedSettings settings_;
  OpenSearchAnswerOptions options_;
  SearchResults results_;
};

// Page 2 of a 20-result answer at 6 per page holds results 7 to 12, and 20 results need (20-1)/6+1
// = 4 pages.
TEST_F(OpenSearchAnswerTest, RssItemsWithTheirTotal) {
  ASSERT_TRUE(read(fixtures::openSearchRssAnswer(kBase, 2, 6, 20), 2));
  EXPECT_EQ(20, results_.totalCount);
  EXPECT_THAT(numbersOf(results_), ElementsAre(1, 2, 3, 4));
  ASSERT_EQ(6, usedRows(results_));
  const ResultRow& first = results_.rows[0];
  EXPECT_EQ("http://engine.example/page/7.html", first.url);
  EXPECT_EQ("Result 7", first.title);
  // The description's markup is dropped, its text escaped for the page.
  EXPECT_EQ("Summary of result 7 &amp; more", first.summary);
  EXPECT_EQ("2008-08-29 10:07:00", first.date);
  EXPECT_EQ("", results_.rows[5].date);  // result 12 has no pubDate
}

// Atom answers here carry no total, so the count and page list come from what the page itself
// holds.
TEST_F(OpenSearchAnswerTest, AtomEntriesWithoutATotal) {
  ASSERT_TRUE(read(fixtures::openSearchAtomAnswer(kBase, 0, 6)));
  ASSERT_EQ(6, usedRows(results_));
  const ResultRow& first = results_.rows[0];
  EXPECT_EQ("http://engine.example/page/1.html", first.url);  // not related
  EXPECT_EQ("Entry 1", first.title);
  EXPECT_EQ("Entry 1 text", first.summary);
  EXPECT_EQ("2008-08-29 01:05:00", first.date);  // updated, not published
  // No total: the items seen, and a next page because this one is full.
  EXPECT_EQ(6, results_.totalCount);
  EXPECT_THAT(numbersOf(results_), ElementsAre(1, 2));

  // The last page, not full: nothing after it.
  ASSERT_TRUE(read(fixtures::openSearchAtomAnswer(kBase, 12, 6), 3));
  EXPECT_EQ(3, usedRows(results_));
  EXPECT_FALSE(results_.rows[3].used);
  EXPECT_EQ(3, results_.totalCount);
  EXPECT_THAT(numbersOf(results_), ElementsAre(1, 2, 3));

  // An empty page far on keeps the way back.
  ASSERT_TRUE(read(fixtures::openSearchAtomAnswer(kBase, 60, 6), 11));
  EXPECT_EQ(0, usedRows(results_));
  EXPECT_EQ(0, results_.totalCount);
  // Page 11 shows ten numbers, 1 to 10.
  EXPECT_THAT(numbersOf(results_), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
}

// An engine that answers 10 per page grows rows to 10 under a row limit of 50, even though perpage
// is 6; page 2 holds results 11 to 20.
TEST_F(OpenSearchAnswerTest, EnginePagesOfTheirOwnSizeAreShownWhole) {
  options_.rowLimit = 50;
  ASSERT_TRUE(read(fixtures::openSearchPlainAnswer(kBase, 2), 2));
  ASSERT_EQ(10u, results_.rows.size());
  EXPECT_EQ(10, usedRows(results_));
  EXPECT_EQ("Plain 11", results_.rows[0].title);
  EXPECT_EQ("Plain 20", results_.rows[9].title);
  EXPECT_THAT(numbersOf(results_), ElementsAre(1, 2, 3));

  // Kept to the limit otherwise, the rest logged.
  setDebugSwitchesForTest(true, false);
  options_.rowLimit = 6;
  // The first read grew rows to ten, so six empty rows are restored before reading under the limit
  // of 6.
  results_.rows.assign(6, ResultRow());
  ASSERT_TRUE(read(fixtures::openSearchPlainAnswer(kBase, 1)));
  EXPECT_EQ(6u, results_.rows.size());
  EXPECT_EQ(6, usedRows(results_));
  std::string errors;
  readWholeFile("errorLog", &errors);
  // The results past the limit are not shown; only this line in the error log records them.
  EXPECT_THAT(errors, HasSubstr("parseOpenSearch: max resultvec exceeded"));
}

// The answer declares Shift_JIS and is read by that declaration, so the rows hold UTF-8 text.
TEST_F(OpenSearchAnswerTest, ShiftJisAnswerIsReadByItsDeclaration) {
  settings().setLanguage("ja");
  ASSERT_TRUE(read(fixtures::openSearchShiftJisAnswer(kBase)));
  EXPECT_EQ(2, results_.totalCount);
  EXPECT_EQ("日本語の結果 1", results_.rows[0].title);
  EXPECT_EQ("検索語の説明", results_.rows[0].summary);
  EXPECT_EQ("2008-08-29 01:05:00", results_.rows[0].date);
}

// Titles keep markup as escaped text, and summaries lose their markup but keep its text.
TEST_F(OpenSearchAnswerTest, HostileTextsStayText) {
  ASSERT_TRUE(read(fixtures::openSearchHostileAnswer()));
  ASSERT_EQ(4, usedRows(results_));
  EXPECT_EQ("&lt;script&gt;document.title='PWNED'&lt;/script&gt;",
            results_.rows[0].title);
  EXPECT_EQ("&lt;img src=x onerror=\"document.title='PWNED'\"&gt;Image",
            results_.rows[1].title);
  // A summary's markup goes, its script text stays text.
  EXPECT_EQ("document.title='PWNED' Summary", results_.rows[2].summary);
  // No used title or summary may contain "<" at all.
  for (const ResultRow& row : results_.rows) {
    if (!row.used) continue;
    SCOPED_TRACE(row.title);
    EXPECT_THAT(row.title + row.summary, Not(HasSubstr("<")));
  }
  // Links stay as written: the result page decides how to place them.
  EXPECT_EQ("javascript:document.title='PWNED'", results_.rows[0].url);
}

// With highlighting, "result" matches "Result" regardless of case and is wrapped in a span. With
// word breaks, a 40-character run gets "<wbr>" after its first 30 characters.
TEST_F(OpenSearchAnswerTest, HighlightsAndWordBreaks) {
  options_.words = "result";
  options_.highlight = true;
  options_.wordBreaks = true;
  const std::string long_title(40, 'x');
  ASSERT_TRUE(read(
      "<rss><channel><item><title>Result " + long_title +
      "</title><description>One result</description></item></channel></rss>"));
  EXPECT_EQ(
      "<span id=\"zudovoza-highlight\" style=\"background:#F6FF00\">Result"
      "</span> " +
          std::string(30, 'x') + "<wbr>" + std::string(10, 'x'),
      results_.rows[0].title);
  EXPECT_THAT(results_.rows[0].summary, HasSubstr("#F6FF00\">result</span>"));
}

// An HTML page, an empty text and JSON are each refused without touching the rows, so the title
// set before stays.
TEST_F(OpenSearchAnswerTest, WhatIsNoFeedIsRefused) {
  results_.rows[0].title = "kept";
  for (const char* answer :
       {"<html><body>Results</body></html>", "", "{\"results\": []}"}) {
    SCOPED_TRACE(answer);
    EXPECT_FALSE(read(answer));
    EXPECT_EQ("kept", results_.rows[0].title);
  }
}

// The whole search, against an engine on a loopback site.
class OpenSearchSearchTest : public ::testing::Test {
 protected:
  // The loopback site serves the engine's description and answers. Port 8080 reappears in the
  // setup address of the failure page.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(site_.ok());
    fixtures::routeOpenSearchEngine(site_);
    settings().setLanguage("en");
    settings().setPerpage(6);
    settings().setPort("8080");
  }
  // Clears the engine set during the test so the next test reads its own description.
  void TearDown() override { setOpenSearchEngine(nullptr); }

  // Results start fresh with six rows. "TestAgent" is the user agent the site must see.
  bool search(const std::string& key, int page) {
    results_ = SearchResults();
    results_.rows.resize(6);
    return parseOpenSearch(results_, key, page, "TestAgent", "off");
  }

  ScopedTempDir dir_;
  ScopedSettings settings_;
  SiteFixture site_;
  SearchResults results_;
};

// The key arrives URL-encoded: "+" goes out as %20, and existing percent sequences are passed on
// as they are.
TEST_F(OpenSearchSearchTest, AsksTheTemplatesUrlForEachPage) {
  settings().setOpenSearch(site_.url("/engine"));
  ASSERT_TRUE(search("open+search%E3%81%82", 1));
  EXPECT_EQ(6, usedRows(results_));
  EXPECT_EQ(20, results_.totalCount);
  ASSERT_TRUE(search("open+search%E3%81%82", 3));
  EXPECT_EQ("Result 13", results_.rows[0].title);
  std::vector<std::string> targets;
  // Every answer request must carry the user agent given to the search.
  for (const auto& request : site_.requestsFor("/rss")) {
    targets.push_back(request.target);
    EXPECT_EQ("TestAgent", request.header("User-Agent"));
  }
  EXPECT_THAT(targets,
              ElementsAre("/rss?q=open%20search%E3%81%82&type=all&page=1&n=6"
                          "&lang=en&sort=&ie=UTF-8",
                          "/rss?q=open%20search%E3%81%82&type=all&page=3&n=6"
                          "&lang=en&sort=&ie=UTF-8"));
  // The description was read once, for the first search.
  EXPECT_EQ(1u, site_.requestsFor("/os/description.xml").size());
}

// Without an engine setting, the failure page is a redirect to the setup page. Each later case
// sets an engine whose answer is not a feed, missing, unreachable, or whose description is
// missing.
TEST_F(OpenSearchSearchTest, FailuresShowAsTheOtherServicesDo) {
  EXPECT_FALSE(search("w", 1));
  EXPECT_EQ(
      "<html><head><meta http-equiv=\"refresh\" content=\"0;URL="
      "http://localhost:8080/SetupServlet?mode=opensearch\">",
      results_.failurePage);

  settings().setOpenSearch(site_.url("/notfeed?q={searchTerms}"));
  EXPECT_FALSE(search("w", 1));
  EXPECT_THAT(results_.failurePage,
              HasSubstr("<h2>502 Bad Gateway =<br>opensearch not available"
                        "</h2>"));

  settings().setOpenSearch(site_.url("/gone?q={searchTerms}"));
  EXPECT_FALSE(search("w", 1));
  EXPECT_THAT(results_.failurePage,
              HasSubstr("<h2>404 Not Found<br>opensearch not available</h2>"));

  // Nothing listens on this port, so the fetch fails and the page names no status before " =<br>".
  settings().setOpenSearch(
      "http://127.0.0.1:" + std::to_string(fixtures::closedPort()) +
      "/?q={searchTerms}");
  EXPECT_FALSE(search("w", 1));
  EXPECT_THAT(results_.failurePage,
              HasSubstr(" =<br>opensearch not available</h2>"));

  // A description that cannot be read fails the search the same way.
  settings().setOpenSearch(site_.url("/missing.xml"));
  EXPECT_FALSE(search("w", 1));
  EXPECT_THAT(results_.failurePage,
              HasSubstr("<h2>404 Not Found<br>opensearch not available</h2>"));
}

}  // namespace
}  // namespace dodura
