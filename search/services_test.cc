/*
 * Tests for the three XML services, run against a local fixture that stands in for their hosts.
 * ServicesTest builds a fresh program folder, settings, message table and time zone for each test.
 * Its run() sizes the rows the way the page caller does, then calls parseDocument; each test then
 * checks the request the fixture received and the rows, counts, page numbers, failure page or logs
 * that came back. ServiceRequestUrlTest and FillPageNumbersTest need no fixture and call
 * serviceRequestUrl and fillPageNumbers directly. The captured-answer tests at the end read real
 * service answers from the corpus directory.
 */
#include "search/services.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "tests/fixtures/corpus.h"
#include "tests/fixtures/scoped_state.h"
#include "tests/fixtures/service_fixture.h"

namespace dodura {
namespace {

// Captured answers sit under DODURA_CORPUS_DIR/services; every test that reads one first calls
// SKIP_WITHOUT_CORPUS.
std::string corpusFile(const std::string& name) {
  return std::string(DODURA_CORPUS_DIR) + "/services/" + name;
}

// The result of readWholeFile is not checked, so a missing log file shows up as a failed find in
// the test that reads it.
std::string readFile(const std::string& name) {
  std::string text;
  readWholeFile(name, &text);
  return text;
}

// One expected row in the form the page shows it. An empty string means the field must be empty;
// feed is compared with ResultRow::feedUrl.
struct Expected {
  std::string url;
  std::string permalink;
  std::string title;
  std::string summary;
  std::string date;
  std::string feed;
};

// The expected rows must match rows from the top down, and every row past them must be unused with
// an empty url and title. This is how the tests see that rows left over from an earlier search
// were cleared.
void expectRows(const std::vector<ResultRow>& rows,
                const std::vector<Expected>& expected) {
  // Checked first so the loop never indexes expected past its end when rows is shorter.
  ASSERT_LE(expected.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    if (i >= expected.size()) {
      EXPECT_FALSE(rows[i].used);
      EXPECT_EQ("", rows[i].url);
      EXPECT_EQ("", rows[i].title);
      continue;
    }
    EXPECT_TRUE(rows[i].used);
    EXPECT_EQ(expected[i].url, rows[i].url);
    EXPECT_EQ(expected[i].permalink, rows[i].permalink);
    EXPECT_EQ(expected[i].title, rows[i].title);
    EXPECT_EQ(expected[i].summary, rows[i].summary);
    EXPECT_EQ(expected[i].date, rows[i].date);
    EXPECT_EQ(expected[i].feed, rows[i].feedUrl);
    // None of these services sets frameSwitch, so it must stay empty on every used row.
    EXPECT_EQ("", rows[i].frameSwitch);
  }
}

// pageNumbers is a fixed array; copying it into a vector lets EXPECT_EQ compare all of its
// entries, zeros included, with a braced list.
std::vector<int> numbersOf(const SearchResults& results) {
  return std::vector<int>(results.pageNumbers.begin(),
                          results.pageNumbers.end());
}

// The engines of these tests: the service an engine row's parser names and
// the engine's name.
struct TestEngine {
  Service service;
  const char* name;
};
// The engine name is the text that appears in failure pages, for example "<br>yahoo not
// available".
constexpr TestEngine kYahoo{Service::kYahoo, "yahoo"};
constexpr TestEngine kTechnorati{Service::kTechnorati, "technorati"};
constexpr TestEngine kIceRocket{Service::kIceRocket, "icerocket"};

// Every test runs in a temporary program folder (logs, message file) with
// the services pointed at the fixture and the local time zone at UTC+9, so
// dates show that they are formatted as local time.
class ServicesTest : public ::testing::Test {
 protected:
  // The message file is copied into the current (temporary) folder before setMessageTable, so
  // message numbers such as 14 resolve. The settings are cleared and then set to exactly the
  // values that the expected request strings in the tests assume: 6 per page, appid "id" and key
  // "tk".
  void SetUp() override {
    ASSERT_TRUE(services_.running());
    std::filesystem::copy_file(
        std::string(DODURA_SOURCE_DIR) + "/install/message.properties",
        "message.properties");
    settings().clear();
    settings().setPerpage(6);
    settings().setYahoo("id");
    settings().setTechnorati("tk");
    settings().setLanguage("en");
    settings().setLocale("us");
    setMessageTable();
    setDebugSwitchesForTest(false, false);
  }

  // MoreItemsThanPerpageAreDropped turns a debug switch on; resetting it here keeps it from
  // reaching the next test.
  void TearDown() override { setDebugSwitchesForTest(false, false); }

  // One parseDocument call with rows sized as the servlet sizes them.
  bool run(SearchResults& results, const TestEngine& engine, const char* key,
           int page, const char* web, const char* search,
           const char* agent = "Mozilla/5.0 Firefox/3.0",
           const char* highlight = "off") {
    // This meets parseDocument's precondition that rows are sized by the caller. A test that
    // changes perpage before calling run gets rows of the new size.
    results.rows.resize(settings().effectivePerpage());
    return parseDocument(results, engine.service, engine.name, key, page, web,
                         search, agent, highlight);
  }

  ScopedTempDir dir_;
  ScopedTimeZone time_zone_{"JST-9"};
  ScopedSettings settings_;
  ServiceFixture services_;
  // environment_ takes services_ in its initializer, so it must stay declared after services_.
  // Members are built in declaration order and torn down in reverse.
  ScopedServiceEnvironment environment_{services_};
};

// The four environment variables point each host at a short fake base, so the expected URLs show
// only the path and query. Yahoo's start is (page-1)*perpage+1: page 3 at 6 per page gives 13, and
// page 0 gives -5. Technorati's start is (page-1)*perpage: page 3 gives 12, page 1 gives 0.
// IceRocket sends the page as p unchanged.
TEST(ServiceRequestUrlTest, Table) {
  ScopedEnvVar yahoo("DODURA_YAHOO_URL", "http://y");
  ScopedEnvVar yahoo_japan("DODURA_YAHOO_JP_URL", "http://yj");
  ScopedEnvVar technorati("DODURA_TECHNORATI_URL", "http://t");
  ScopedEnvVar icerocket("DODURA_ICEROCKET_URL", "http://i");
  ScopedSettings restored;
  struct Case {
    TestEngine engine;
    const char* key;
    int page;
    const char* web;
    const char* search;
    const char* language;
    const char* locale;
    int perpage;
    const char* url;
  };
  // Each row states the whole setting set for its URL. The language parameter is added only when
  // web is "lang", and country only when web is "locale"; values outside the accepted sets (pt,
  // br) drop the parameter. IceRocket sends lang only for key searches, and it sends tag searches
  // as q=tag:, with quotes when the key holds a '+'.
  const Case cases[] = {
      {kYahoo, "a+b", 3, "all", "web", "en", "us", 6,
       "http://y/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=id"
       "&query=a+b&start=13"},
      {kYahoo, "a", 1, "all", "web", "ja", "us", 6,
       "http://yj/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=id"
       "&query=a&start=1"},
      // Not a web search: the global endpoint without adult_ok, even in ja.
      {kYahoo, "a", 2, "all", "key", "ja", "us", 10,
       "http://y/WebSearchService/V1/webSearch?results=10&appid=id&query=a"
       "&start=11"},
      {kYahoo, "a", 1, "lang", "web", "fr", "us", 6,
       "http://y/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=id"
       "&language=fr&query=a&start=1"},
      // A language outside the six adds neither parameter nor separator.
      {kYahoo, "a", 1, "lang", "web", "pt", "us", 6,
       "http://y/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=id"
       "&query=a&start=1"},
      {kYahoo, "a", 1, "locale", "web", "en", "jp", 6,
       "http://y/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=id"
       "&country=jp&query=a&start=1"},
      {kYahoo, "a", 1, "locale", "web", "en", "br", 6,
       "http://y/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=id"
       "&query=a&start=1"},
      // No key: no words parameter; perpage 0 counts as 6; page 0 (missing)
      // gives the start the formula gives.
      {kYahoo, "", 0, "all", "web", "en", "us", 0,
       "http://y/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=id"
       "&start=-5"},
      {kTechnorati, "a+b", 3, "all", "key", "en", "us", 6,
       "http://t/search?format=xml&limit=6&key=tk&query=a+b&start=12"},
      {kTechnorati, "a", 1, "lang", "key", "de", "us", 6,
       "http://t/search?format=xml&limit=6&key=tk&language=de&query=a"
       "&start=0"},
      {kTechnorati, "a", 1, "lang", "tag", "de", "us", 6,
       "http://t/tag?format=xml&limit=6&key=tk&tag=a&start=0"},
      {kTechnorati, "a", 2, "locale", "tag", "en", "it", 6,
       "http://t/tag?format=xml&limit=6&key=tk&country=it&tag=a&start=6"},
      {kTechnorati, "http://x.example/", 1, "lang", "link", "en", "us", 6,
       "http://t/cosmos?format=xml&limit=6&key=tk&url=http://x.example/"
       "&start=0"},
      {kTechnorati, "a", 1, "locale", "link", "en", "es", 6,
       "http://t/cosmos?format=xml&limit=6&key=tk&country=es&url=a&start=0"},
      {kIceRocket, "a+b", 3, "all", "key", "en", "us", 6,
       "http://i/search?rss=1&os=1&n=6&q=a+b&p=3"},
      {kIceRocket, "a", 1, "lang", "key", "ja", "us", 6,
       "http://i/search?rss=1&os=1&n=6&lang=ja&q=a&p=1"},
      {kIceRocket, "a", 1, "lang", "link", "ja", "us", 6,
       "http://i/search?rss=1&os=1&n=6&q=a&p=1"},
      {kIceRocket, "a", 1, "locale", "link", "ja", "de", 6,
       "http://i/search?rss=1&os=1&n=6&country=de&q=a&p=1"},
      {kIceRocket, "a", 1, "lang", "tag", "ja", "us", 6,
       "http://i/search?rss=1&os=1&n=6&q=tag:a&p=1"},
      {kIceRocket, "a+b", 1, "all", "tag", "en", "us", 6,
       "http://i/search?rss=1&os=1&n=6&q=tag:\"a+b\"&p=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.engine.name) + " " + c.key + " " + c.web + " " +
                 c.search + " " + c.language + " " + c.locale);
    // Every setting is set again on each pass, so a case never inherits the perpage, language or
    // locale of the case before it.
    settings().setPerpage(c.perpage);
    settings().setYahoo("id");
    settings().setTechnorati("tk");
    settings().setLanguage(c.language);
    settings().setLocale(c.locale);
    EXPECT_EQ(c.url, serviceRequestUrl(c.engine.service, c.key, c.page, c.web,
                                       c.search));
  }
}

// There are ten entries, starting at max(1, page-4) and stopping after the last page, which is
// ceil(total/perpage). For 1000 at 10 per page there are 100 pages: page 8 gives 4..13 and page 99
// gives 95..100 followed by zeros. When there are ten pages or fewer the list starts at 1. A total
// of 0 or below gives all zeros.
TEST(FillPageNumbersTest, Rule) {
  struct Case {
    int total;
    int perpage;
    int page;
    std::vector<int> numbers;
  };
  const Case cases[] = {
      {1000, 10, 8, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {1000, 10, 99, {95, 96, 97, 98, 99, 100, 0, 0, 0, 0}},
      {1000, 10, 100, {96, 97, 98, 99, 100, 0, 0, 0, 0, 0}},
      // Past the last page only the first entry is kept.
      {1000, 10, 150, {146, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {1000, 10, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {1000, 10, 6, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {1000, 10, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      // At most 10 pages: always from 1.
      {60, 6, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {61, 6, 9, {5, 6, 7, 8, 9, 10, 11, 0, 0, 0}},
      {13, 6, 1, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},
      {1, 6, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // perpage below 1 counts as 6.
      {13, 0, 1, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},
      {0, 6, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-5, 6, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.perpage) +
                 " page " + std::to_string(c.page));
    settings().setPerpage(c.perpage);
    SearchResults results;
    // The 77s show that every entry is overwritten, including the zeros after the last page.
    results.pageNumbers.fill(77);  // stale entries of an earlier search
    results.totalCount = c.total;
    fillPageNumbers(results, c.page);
    EXPECT_EQ(c.numbers, numbersOf(results));
  }
  // This test does not use the fixture, so it clears the perpage it set itself.
  settings().clear();
}

// Row 5 is primed as a used row with a title, so expectRows can show that parseDocument clears
// rows it does not fill. The dates are local times at UTC+9. The gamma URL shows that "&amp;" in
// the answer is stored decoded, while the summary's markup is stored escaped.
TEST_F(ServicesTest, YahooResults) {
  SearchResults results;
  results.rows.resize(6);
  results.rows[5].used = true;  // left over from an earlier search
  results.rows[5].title = "stale";
  ASSERT_TRUE(parseDocument(results, Service::kYahoo, "yahoo", "alpha+beta", 1,
                            "all", "web", "Mozilla/5.0 Firefox/3.0", "off"));
  EXPECT_EQ(
      "/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=id"
      "&query=alpha+beta&start=1",
      services_.lastRequest());
  EXPECT_EQ("Mozilla/5.0 Firefox/3.0", services_.lastUserAgent());
  // With language "en" no request goes to the Japanese endpoint.
  EXPECT_TRUE(services_.japanRequests().empty());
  EXPECT_EQ(57, results.totalCount);
  EXPECT_EQ("", results.resultInfo);
  expectRows(
      results.rows,
      {
          {"http://alpha.example/page.html", "", "Alpha &amp; Omega",
           "First &lt;b&gt;summary&lt;/b&gt;", "2008-08-06 14:20:00", ""},
          // No summary element: none, although the row before had one.
          {"http://beta.example/", "", "Beta Result", "", "2008-08-29 17:53:20",
           ""},
          {"http://gamma.example/a?x=1&y=2", "", "Gamma Result",
           "Third summary", "", ""},
          // publishDate 0 is no date.
          {"http://delta.example/", "", "Delta Result", "Fourth summary", "",
           ""},
      });
  // 57 results at 6 per page make 10 pages, so page 1 lists all ten.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
            numbersOf(results));
}

// Language "ja" with a web search sends the request to the Japanese host, and the "lang"
// restriction adds language=ja. Page 2 gives start (2-1)*6+1 = 7.
TEST_F(ServicesTest, YahooJapaneseEndpoint) {
  settings().setLanguage("ja");
  SearchResults results;
  ASSERT_TRUE(run(results, kYahoo, "a", 2, "lang", "web"));
  ASSERT_EQ(1u, services_.japanRequests().size());
  EXPECT_EQ(
      "/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=id"
      "&language=ja&query=a&start=7",
      services_.japanRequests()[0]);
  EXPECT_EQ(57, results.totalCount);
}

// One fixture answer serves all three kinds of search. Each kind hits its own path and reads its
// own count element, which is why the three totals differ. Page 2 gives start 6.
TEST_F(ServicesTest, TechnoratiResultsPerKindOfSearch) {
  struct Case {
    const char* search;
    const char* request;
    int count;
  };
  const Case cases[] = {
      {"key", "/search?format=xml&limit=6&key=tk&query=post&start=6", 1234},
      {"tag", "/tag?format=xml&limit=6&key=tk&tag=post&start=6", 4321},
      {"link", "/cosmos?format=xml&limit=6&key=tk&url=post&start=6", 87},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    SearchResults results;
    ASSERT_TRUE(run(results, kTechnorati, "post", 2, "all", c.search));
    EXPECT_EQ(c.request, services_.lastRequest());
    EXPECT_EQ(c.count, results.totalCount);
    EXPECT_EQ("0.12", results.resultInfo);
    expectRows(
        results.rows,
        {
            // atomurl wins over rssurl; the permalink loses its fragment.
            {"http://one.example", "http://one.example/2008/08/post.html",
             "Post One", "", "2008-08-29 19:05:00",
             "http://one.example/atom.xml"},
            // Empty title: the blog's name; empty atomurl: the RSS feed.
            {"http://two.example", "http://two.example/p2", "Blog Two", "",
             "2008-08-28 18:00:00", "http://two.example/rss.xml"},
            // No url element: the guid; an empty rssurl is no feed.
            {"http://three.example/guid", "", "Post Three", "", "", ""},
        });
  }
}

// 42 results at 6 per page make 7 pages, so entries 8 to 10 are zero.
TEST_F(ServicesTest, IceRocketResults) {
  SearchResults results;
  ASSERT_TRUE(run(results, kIceRocket, "ice", 1, "all", "key"));
  EXPECT_EQ("/search?rss=1&os=1&n=6&q=ice&p=1", services_.lastRequest());
  EXPECT_EQ(42, results.totalCount);
  expectRows(results.rows,
             {
                 // The channel's own title and link come before the count
                 // and are not an item.
                 {"http://ice1.example/post", "", "Ice One", "",
                  "2008-08-29 10:05:00", ""},
                 {"http://ice2.example/", "", "Ice Two", "",
                  "2008-08-28 21:00:00", ""},
                 {"http://ice3.example/", "", "Ice Three", "", "", ""},
             });
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0, 0, 0}),
            numbersOf(results));
}

// The '+' in "two+words" marks a multi-word tag, so it is sent quoted; a single word is sent bare.
TEST_F(ServicesTest, IceRocketTagQuotingReachesTheService) {
  SearchResults results;
  ASSERT_TRUE(run(results, kIceRocket, "two+words", 1, "all", "tag"));
  EXPECT_EQ("/search?rss=1&os=1&n=6&q=tag:\"two+words\"&p=1",
            services_.lastRequest());
  ASSERT_TRUE(run(results, kIceRocket, "one", 1, "all", "tag"));
  EXPECT_EQ("/search?rss=1&os=1&n=6&q=tag:one&p=1", services_.lastRequest());
}

// The title's 40-character run gets a "<wbr>" after its 30th character unless the agent holds
// "Firefox"; an empty agent counts as not Firefox. Highlighting matches regardless of case: the
// key "beta" marks "Beta" in the summary and keeps its capital.
TEST_F(ServicesTest, WordBreaksUnlessFirefoxAndHighlighting) {
  const std::string long_title(40, 'x');
  services_.setAnswer("<ResultSet totalResultsAvailable=\"1\"><Result><Title>" +
                      long_title +
                      " beta</Title><Summary>Beta is here</Summary>"
                      "<Url>http://b.example/</Url></Result></ResultSet>");
  struct Case {
    const char* agent;
    const char* highlight;
    std::string title;
    std::string summary;
  };
  const std::string broken =
      std::string(30, 'x') + "<wbr>" + std::string(10, 'x');
  const std::string mark =
      "<span id=\"zudovoza-highlight\" style=\"background:#F6FF00\">";
  const Case cases[] = {
      {"Mozilla/5.0 Firefox/3.0", "off", long_title + " beta", "Beta is here"},
      {"Mozilla/4.0 (compatible; MSIE 6.0)", "off", broken + " beta",
       "Beta is here"},
      {"Mozilla/4.0 (compatible; MSIE 6.0)", "on",
       broken + " " + mark + "beta</span>", mark + "Beta</span> is here"},
      {"", "on", broken + " " + mark + "beta</span>",
       mark + "Beta</span> is here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.agent) + " highlight " + c.highlight);
    SearchResults results;
    ASSERT_TRUE(
        run(results, kYahoo, "beta", 1, "all", "web", c.agent, c.highlight));
    EXPECT_EQ(c.title, results.rows[0].title);
    EXPECT_EQ(c.summary, results.rows[0].summary);
  }
}

// "%74wo" decodes to "two", so only the decoded word is marked. The agent "Firefox" keeps word
// breaks out of the expected text.
TEST_F(ServicesTest, HighlightWordsAreTheDecodedKey) {
  services_.setAnswer(
      "<ResultSet totalResultsAvailable=\"1\"><Result><Title>one two"
      "</Title><Url>http://b.example/</Url></Result></ResultSet>");
  SearchResults results;
  ASSERT_TRUE(run(results, kYahoo, "%74wo", 1, "all", "web", "Firefox", "on"));
  EXPECT_EQ(
      "one <span id=\"zudovoza-highlight\" "
      "style=\"background:#F6FF00\">two</span>",
      results.rows[0].title);
}

// When the service answers with its own error, parseDocument returns false and failurePage holds
// that error text, not the fetcher's page.
TEST_F(ServicesTest, ServiceErrorAnswersBecomeTheFailurePage) {
  struct Case {
    ServiceFixture::Mode mode;
    TestEngine engine;
    const char* search;
    std::string page;
  };
  const Case cases[] = {
      {ServiceFixture::Mode::kError, kYahoo, "web", "invalid value: appid"},
      {ServiceFixture::Mode::kTransformError, kYahoo, "web",
       "xml transformation error: " + message(14)},
      {ServiceFixture::Mode::kError, kTechnorati, "key", "Invalid key."},
      {ServiceFixture::Mode::kError, kTechnorati, "tag", "Invalid key."},
  };
  // Without this check, an empty message 14 would reduce the transform case to the bare prefix,
  // and that case would pass whatever came after it.
  ASSERT_NE("", message(14));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine.name);
    services_.setMode(c.mode);
    SearchResults results;
    EXPECT_FALSE(run(results, c.engine, "a", 1, "all", c.search));
    EXPECT_EQ(c.page, results.failurePage);
  }
}

// The entities in the error message are read as text and escaped again, so the failure page shows
// the same escaped text and holds no tag.
TEST_F(ServicesTest, ErrorTextIsShownAsTextNotMarkup) {
  services_.setAnswer(
      "<Error><Message>bad &lt;script&gt;alert(1)&lt;/script&gt; &amp; "
      "more</Message></Error>");
  SearchResults results;
  EXPECT_FALSE(run(results, kYahoo, "a", 1, "all", "web"));
  EXPECT_EQ("bad &lt;script&gt;alert(1)&lt;/script&gt; &amp; more",
            results.failurePage);
}

// When a fetch fails, failurePage is the fetcher's page with the engine note inserted. The check
// at 589 fixes the note right before the first "</h2>", not any later one.
TEST_F(ServicesTest, FetchFailuresSayTheServiceIsNotAvailable) {
  // A service answering 500 (IceRocket's error answer) and 503.
  services_.setMode(ServiceFixture::Mode::kError);
  SearchResults results;
  EXPECT_FALSE(run(results, kIceRocket, "a", 1, "all", "key"));
  EXPECT_NE(std::string::npos,
            results.failurePage.find("<br>icerocket not available</h2>"))
      << results.failurePage;
  EXPECT_EQ(results.failurePage.find("</h2>"),
            results.failurePage.find("<br>icerocket not available") +
                std::string("<br>icerocket not available").size());

  // The fixture is reset between the two parts so the error mode does not carry into the 503 case.
  services_.reset();
  services_.setStatus(503);
  SearchResults technorati;
  EXPECT_FALSE(run(technorati, kTechnorati, "a", 1, "all", "key"));
  EXPECT_NE(std::string::npos,
            technorati.failurePage.find("<br>technorati not available</h2>"))
      << technorati.failurePage;

  // Nothing listening.
  ScopedEnvVar nothing_listening("DODURA_YAHOO_URL", "http://127.0.0.1:1");
  SearchResults yahoo;
  EXPECT_FALSE(run(yahoo, kYahoo, "a", 1, "all", "web"));
  EXPECT_NE(std::string::npos,
            yahoo.failurePage.find(" =<br>yahoo not available</h2>"))
      << yahoo.failurePage;
}

// With the first debug switch on, this test reads the three logs. The fixture's answer holds more
// items than the 2 per-page rows, so only the first two are kept, and the error log names the
// request URL after "max resultvec exceeded". The access log holds the URL and the raw answer.
TEST_F(ServicesTest, MoreItemsThanPerpageAreDropped) {
  setDebugSwitchesForTest(true, false);
  settings().setPerpage(2);
  SearchResults results;
  ASSERT_TRUE(run(results, kYahoo, "a", 1, "all", "web"));
  ASSERT_EQ(2u, results.rows.size());
  EXPECT_EQ("Alpha &amp; Omega", results.rows[0].title);
  EXPECT_EQ("Beta Result", results.rows[1].title);
  const std::string url =
      serviceRequestUrl(Service::kYahoo, "a", 1, "all", "web");
  const std::string errors = readFile("errorLog");
  EXPECT_NE(
      std::string::npos,
      errors.find(": parseDocument: max resultvec exceeded " + url + "\n"))
      << errors;
  EXPECT_NE(std::string::npos,
            readFile("eventLog").find(": parseDocument: " + url + "\n"));
  const std::string access = readFile("accessLog");
  EXPECT_NE(std::string::npos, access.find(url + "\n"));
  EXPECT_NE(std::string::npos, access.find("totalResultsAvailable=\"57\""));

  // Rows made smaller than perpage by the caller are never overrun.
  settings().setPerpage(6);
  // One row against perpage 6: the row count stays at 1 and only the first item lands, so the rows
  // the caller sized bound what gets written.
  SearchResults few;
  few.rows.resize(1);
  ASSERT_TRUE(parseDocument(few, Service::kYahoo, "yahoo", "a", 1, "all", "web",
                            "Firefox", "off"));
  ASSERT_EQ(1u, few.rows.size());
  EXPECT_EQ("Alpha &amp; Omega", few.rows[0].title);
}

// 8 generated items against 6 rows: each engine fills all six rows in order and reports the full
// count of 8.
TEST_F(ServicesTest, GeneratedItemsFillEveryRow) {
  services_.setGeneratedItems(8);
  for (const TestEngine& engine : {kYahoo, kTechnorati, kIceRocket}) {
    SCOPED_TRACE(engine.name);
    SearchResults results;
    ASSERT_TRUE(run(results, engine, "a", 1, "all", "key"));
    EXPECT_EQ(8, results.totalCount);
    ASSERT_EQ(6u, results.rows.size());
    for (int k = 1; k <= 6; ++k) {
      const ResultRow& row = results.rows[k - 1];
      EXPECT_TRUE(row.used);
      EXPECT_EQ("Result " + std::to_string(k), row.title);
      EXPECT_EQ("http://result" + std::to_string(k) + ".example/", row.url);
      EXPECT_NE("", row.date);
    }
  }
}

// At 10 per page, 1000 results on page 8 give 4..13. A count past the 32-bit range is clamped to
// 2147483647, so the page list stays 1..10 rather than turning empty as a negative total would.
TEST_F(ServicesTest, CountsAndPageNumbers) {
  struct Case {
    std::optional<int64_t> total;
    int page;
    int count;
    std::vector<int> numbers;
  };
  const Case cases[] = {
      {1000, 8, 1000, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {5, 1, 5, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Past the 32-bit range: clamped, never wrapped to a negative count.
      {int64_t{99999999999}, 1, 2147483647, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  settings().setPerpage(10);
  for (const TestEngine& engine : {kYahoo, kTechnorati, kIceRocket}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(engine.name) + " " + std::to_string(c.count));
      services_.setTotalCount(c.total);
      SearchResults results;
      ASSERT_TRUE(run(results, engine, "a", c.page, "all", "key"));
      EXPECT_EQ(c.count, results.totalCount);
      EXPECT_EQ(c.numbers, numbersOf(results));
    }
  }
}

// Counts are read from their leading digits: "12abc" gives 12 and " 31 " gives 31. Text with no
// digits, an empty element and a missing attribute all give 0. None of these answers has an item,
// so every row must stay unused.
TEST_F(ServicesTest, CountsThatAreNotNumbers) {
  struct Case {
    std::string answer;
    TestEngine engine;
    const char* search;
    int count;
  };
  const Case cases[] = {
      {"<ResultSet totalResultsAvailable=\"many\"></ResultSet>", kYahoo, "web",
       0},
      {"<ResultSet totalResultsAvailable=\"12abc\"></ResultSet>", kYahoo, "web",
       12},
      {"<ResultSet></ResultSet>", kYahoo, "web", 0},
      {"<tapi><querycount> 31 </querycount></tapi>", kTechnorati, "key", 31},
      {"<tapi><postsmatched></postsmatched></tapi>", kTechnorati, "tag", 0},
      {"<rss><opensearch:totalResults>x</opensearch:totalResults></rss>",
       kIceRocket, "key", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    services_.setAnswer(c.answer);
    SearchResults results;
    ASSERT_TRUE(run(results, c.engine, "a", 1, "all", c.search));
    EXPECT_EQ(c.count, results.totalCount);
    expectRows(results.rows, {});
  }
}

// Only the first two digits after the first '.' are kept: "0.123456" becomes "0.12" and "1.2.345"
// becomes "1.2.34". Shorter values pass unchanged. The text is decoded and escaped again, so
// "&lt;b&gt;1.5" comes back as it was.
TEST_F(ServicesTest, QueryTimeCut) {
  struct Case {
    const char* time;
    const char* info;
  };
  const Case cases[] = {
      {"0.123456", "0.12"},  {"2.1", "2.1"},
      {"2.14", "2.14"},      {"3", "3"},
      {"1.2.345", "1.2.34"}, {"&lt;b&gt;1.5", "&lt;b&gt;1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    services_.setAnswer(std::string("<tapi><querycount>1</querycount>"
                                    "<querytime>") +
                        c.time +
                        "</querytime><item><title>T</title>"
                        "<url>http://u.example/</url></item></tapi>");
    SearchResults results;
    ASSERT_TRUE(run(results, kTechnorati, "a", 1, "all", "key"));
    EXPECT_EQ(c.info, results.resultInfo);
    EXPECT_EQ("T", results.rows[0].title);
  }
}

// In the hostile mode, titles and summaries come out escaped while URLs, permalinks and feeds keep
// their raw text, javascript: schemes and quotes included. A missing title stays empty; it does
// not borrow any other field.
TEST_F(ServicesTest, HostileAnswersStayText) {
  services_.setMode(ServiceFixture::Mode::kHostile);
  SearchResults yahoo;
  ASSERT_TRUE(run(yahoo, kYahoo, "a", 1, "all", "web"));
  expectRows(
      yahoo.rows,
      {
          // URLs are kept as the service wrote them; the result page
          // makes them safe where it places them.
          {"http://evil.example/a\"onmouseover=\"alert(1)", "", "Quote", "", "",
           ""},
          {"javascript:alert(document.domain)", "", "Script", "", "", ""},
          {"http://notitle.example/", "", "", "No title here", "", ""},
          {"http://img.example/", "", "&lt;img src=x onerror=alert(1)&gt;",
           "&lt;script&gt;alert(1)&lt;/script&gt;", "", ""},
      });

  SearchResults technorati;
  ASSERT_TRUE(run(technorati, kTechnorati, "a", 1, "all", "key"));
  EXPECT_EQ("0.5", technorati.resultInfo);
  expectRows(technorati.rows,
             {
                 {"http://t1.example/", "javascript:alert(1)", "Quote feed", "",
                  "", "http://t1.example/feed'+alert(1)+'.xml"},
                 {"http://t2.example/\"><script>alert(1)</script>", "",
                  "Quote url", "", "", "http://t2.example/rss\"x.xml"},
                 {"http://t3.example/", "", "", "", "", ""},
             });

  SearchResults ice;
  ASSERT_TRUE(run(ice, kIceRocket, "a", 1, "all", "key"));
  expectRows(ice.rows, {
                           {"http://ice.example/\"onmouseover=\"alert(1)", "",
                            "Quote", "", "", ""},
                           {"javascript:alert(1)", "", "Script", "", "", ""},
                           {"http://ice3.example/", "", "", "", "", ""},
                       });

  // Markup hidden in CDATA or doubly escaped comes out as text as well.
  services_.setAnswer(
      "<rss><opensearch:totalResults>2</opensearch:totalResults>"
      "<item><title><![CDATA[<b onmouseover=x>bold</b>]]></title>"
      "<link>http://c.example/</link></item>"
      "<item><title>AT&amp;amp;T &amp;lt;i&amp;gt;</title>"
      "<link>http://d.example/</link></item></rss>");
  SearchResults cdata;
  ASSERT_TRUE(run(cdata, kIceRocket, "a", 1, "all", "key"));
  EXPECT_EQ("&lt;b onmouseover=x&gt;bold&lt;/b&gt;", cdata.rows[0].title);
  EXPECT_EQ(std::string::npos, cdata.rows[1].title.find('<'));
  EXPECT_EQ(std::string::npos, cdata.rows[1].title.find('>'));
}

// The fixture serves three redirects before the answer. Only the final request is recorded in
// requests(), and it keeps the original path and query.
TEST_F(ServicesTest, RedirectsBeforeTheAnswerAreFollowed) {
  services_.setRedirects(3);
  SearchResults results;
  ASSERT_TRUE(run(results, kTechnorati, "a", 1, "all", "key"));
  EXPECT_EQ(3, services_.redirectsServed());
  ASSERT_EQ(1u, services_.requests().size());
  EXPECT_EQ("/search?format=xml&limit=6&key=tk&query=a&start=0",
            services_.requests()[0]);
  EXPECT_EQ(1234, results.totalCount);
  EXPECT_EQ("Post One", results.rows[0].title);
}

TEST_F(ServicesTest, CapturedYahooAnswer) {
  SKIP_WITHOUT_CORPUS();
  ASSERT_TRUE(
      services_.setAnswerFromFile(corpusFile("yahoo-websearch-v1.xml")));
  SearchResults results;
  ASSERT_TRUE(run(results, kYahoo, "madonna", 1, "all", "web"));
  // The capture's count is large but still within 32 bits, so it is kept unclamped.
  EXPECT_EQ(32900000, results.totalCount);
  // The capture dates its results with ModificationDate, which is not read.
  expectRows(
      results.rows,
      {
          {"http://www.madonna.com/", "", "Madonna",
           "Official site of pop diva Madonna, with news, music, media, and "
           "fan club.",
           "", ""},
          {"http://www.madonnalicious.com/", "", "Madonnalicious",
           "Pictures, articles, downloads, concert info, news, and more about "
           "Madonna.",
           "", ""},
      });
}

TEST_F(ServicesTest, CapturedTechnoratiSearchAnswer) {
  SKIP_WITHOUT_CORPUS();
  ASSERT_TRUE(services_.setAnswerFromFile(corpusFile("technorati-search.xml")));
  // At 20 per page there are 20 rows, and the capture fills all of them. The first title keeps its
  // double space, and the dates come out in local time at UTC+9.
  settings().setPerpage(20);
  SearchResults results;
  ASSERT_TRUE(run(results, kTechnorati, "George+Bush", 1, "all", "key"));
  EXPECT_EQ(121313, results.totalCount);
  EXPECT_EQ("2.14", results.resultInfo);
  ASSERT_EQ(20u, results.rows.size());
  for (const ResultRow& row : results.rows) EXPECT_TRUE(row.used);
  const ResultRow& first = results.rows[0];
  EXPECT_EQ("http://bestmp3online.blogspot.com", first.url);
  EXPECT_EQ(
      "Latest  MP3 Downloads , MP3 Songs and MP3 Music - 11-13-2004 07:30 "
      "Updates",
      first.title);
  EXPECT_EQ("", first.summary);
  EXPECT_EQ("2004-11-14 01:40:13", first.date);
  EXPECT_EQ("http://bestmp3online.blogspot.com/atom.xml", first.feedUrl);
  const ResultRow& last = results.rows[19];
  EXPECT_EQ("http://midnightepiphanies.blogspot.com", last.url);
  EXPECT_EQ("Listen up!", last.title);
  EXPECT_EQ("2004-11-14 00:52:26", last.date);
  EXPECT_EQ("http://midnightepiphanies.blogspot.com/atom.xml", last.feedUrl);
}

TEST_F(ServicesTest, CapturedTechnoratiTagAnswer) {
  SKIP_WITHOUT_CORPUS();
  ASSERT_TRUE(services_.setAnswerFromFile(corpusFile("technorati-tag.xml")));
  SearchResults results;
  ASSERT_TRUE(run(results, kTechnorati, "google", 1, "all", "tag"));
  EXPECT_EQ(268877, results.totalCount);
  // The query time "2.10" is already within two digits after the point, so it keeps its trailing
  // zero. The second row's title shows that UTF-8 text passes through unchanged.
  EXPECT_EQ("2.10", results.resultInfo);
  expectRows(
      results.rows,
      {
          // <atomurl/> holds nothing: the RSS feed.
          {"http://apple.rockerreport.com",
           "http://apple.rockerreport.com/apple_number_one_when_you_type_store",
           "Apple number one when you type \"store\"", "",
           "2007-11-15 07:01:43", "http://apple.rockerreport.com/blog/1/feed"},
          // <rssurl/> and an Atom feed.
          {"http://chismescalientitos.blogspot.com",
           "http://chismescalientitos.blogspot.com/2007/11/"
           "fotos-hot-de-beyonc-escandaliza-vecinos.html",
           "Fotos hot de Beyonc\xC3\xA9 escandaliza a vecinos", "",
           "2007-11-15 06:57:31",
           "http://chismescalientitos.blogspot.com/feeds/posts/default"},
      });
}

}  // namespace
}  // namespace dodura
