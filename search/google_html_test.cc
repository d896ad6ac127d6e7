/*
 * Tests the Google result-page reader against pages served by a loopback site, which the fixture's
 * DODURA_GOOGLE_URL variable makes the search host. The cases cover the request URL, the bold
 * result count, the per-page row limit, unexpected layouts, fetch failures, markup escaping,
 * highlighting and page numbers past the int range. Log expectations are checked by reading back
 * the eventLog and errorLog files.
 */
#include "search/google_html.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config/logs.h"
#include "config/settings.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "server/http_types.h"
#include "tests/fixtures/google_page_fixture.h"
#include "tests/fixtures/scoped_state.h"
#include "tests/fixtures/site_fixture.h"

namespace dodura {
namespace {

using fixtures::SiteAnswer;
using fixtures::SiteFixture;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads a log file by its relative name; `text` starts empty, so nothing read compares as "".
std::string readFile(const std::string& name) {
  std::string text;
  readWholeFile(name, &text);
  return text;
}

// The expected url, title and summary of one used row, in page order.
struct Row {
  std::string url;
  std::string title;
  std::string summary;
};

// Rows past the expected ones must be cleared: unused, with an empty url. Used rows must match
// exactly and keep permalink, date and feedUrl empty, because the reader fills only url, title and
// summary. The ASSERT stops the test when more rows are expected than the caller sized.
void expectRows(const std::vector<ResultRow>& rows,
                const std::vector<Row>& expected) {
  ASSERT_LE(expected.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    const ResultRow& row = rows[i];
    if (i >= expected.size()) {
      EXPECT_FALSE(row.used);
      EXPECT_EQ("", row.url);
      continue;
    }
    EXPECT_TRUE(row.used);
    EXPECT_EQ(expected[i].url, row.url);
    EXPECT_EQ(expected[i].title, row.title);
    EXPECT_EQ(expected[i].summary, row.summary);
    EXPECT_EQ("", row.permalink);
    EXPECT_EQ("", row.date);
    EXPECT_EQ("", row.feedUrl);
  }
}

// Copies pageNumbers into a vector so the whole sequence can be compared in one EXPECT_EQ.
std::vector<int> numbersOf(const SearchResults& results) {
  return {results.pageNumbers.begin(), results.pageNumbers.end()};
}

// A page holding `head` and then `blocks` result blocks "<div class=g>" with
// a link to http://r<k>.example/ and a one-cell summary "Summary <k>".
std::string pageWith(const std::string& head, int blocks) {
  // Each block ends with "<br clear=all>", which blockEnd finds first. Its one "<font size=-1>"
  // cell starts the summary, and "<nobr>" ends it. For k = 3 the summary read is "Summary 3<br>",
  // and removing "<br>" leaves "Summary 3"; the title is "R3".
  std::string page = "<html><body>" + head + "\n";
  for (int k = 1; k <= blocks; ++k) {
    const std::string n = std::to_string(k);
    page += "<div class=g><a href=\"http://r" + n + ".example/\" class=l>R" +
            n + "</a><br><font size=-1>Summary " + n +
            "<br><nobr>c</nobr></font></div><br clear=all>\n";
  }
  return page + "</body></html>";
}

// Every test runs in a temporary program folder (for the logs) with debug
// writing on and Google's host pointed at a loopback site.
class GoogleHtmlTest : public ::testing::Test {
 protected:
  // Perpage 10 makes run() size the rows to 10, so the reader's limit is 10.
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    settings().setPerpage(10);
    settings().setLanguage("ja");
    setDebugSwitchesForTest(true, false);
  }
  void TearDown() override { setDebugSwitchesForTest(false, false); }

  // Every /search request gets this page as 200 UTF-8 HTML.
  void serve(const std::string& page) {
    site_.answer("/search",
                 {200, {{"Content-Type", "text/html; charset=UTF-8"}}, page});
  }

  // Sizes the rows to the effective perpage, so the limit the reader applies is perpage itself.
  bool run(SearchResults& results, const char* key, int page,
           const char* web = "all", const char* highlight = "off") {
    results.rows.resize(settings().effectivePerpage());
    return parseGoogleHtml(results, key, page, web, "Mozilla/5.0 Test",
                           highlight);
  }

  // The target of the latest request, such as "/search?hl=ja&...", or "" before any request.
  std::string lastTarget() const {
    const auto requests = site_.requests();
    return requests.empty() ? "" : requests.back().target;
  }

  // Members are built in declaration order, so site_ exists before google_ reads its URL.
  ScopedTempDir dir_;
  ScopedSettings settings_;
  SiteFixture site_;
  ScopedEnvVar google_{"DODURA_GOOGLE_URL", site_.url("").c_str()};
};

// Each start value is perpage × (page − 1) in 64 bits. For example, page 3 with perpage 6 gives
// 12. The last case gives 2147483647 × 2147483646 = 4611686011984936962.
TEST(GoogleHtmlRequestUrlTest, Table) {
  ScopedEnvVar google("DODURA_GOOGLE_URL", "http://g");
  ScopedSettings restored;
  struct Case {
    const char* key;
    int page;
    const char* web;
    int perpage;
    const char* url;
  };
  const Case cases[] = {
      {"a+b", 1, "all", 10,
       "http://g/search?hl=ja&ie=UTF-8&q=a+b&start=0&num=10"},
      {"a+b", 2, "all", 10,
       "http://g/search?hl=ja&ie=UTF-8&q=a+b&start=10&num=10"},
      {"%E3%81%82", 3, "lang", 6,
       "http://g/search?hl=ja&ie=UTF-8&q=%E3%81%82&start=12&num=6&lr=lang_ja"},
      {"x", 1, "locale", 6,
       "http://g/search?hl=ja&ie=UTF-8&q=x&start=0&num=6&cr=countryJP"},
      {"x", 1, "other", 6, "http://g/search?hl=ja&ie=UTF-8&q=x&start=0&num=6"},
      // perpage below 1 counts as 6.
      {"x", 2, "all", 0, "http://g/search?hl=ja&ie=UTF-8&q=x&start=6&num=6"},
      // Far past the int range, never wrapped.
      {"x", INT_MAX, "all", INT_MAX,
       "http://g/search?hl=ja&ie=UTF-8&q=x&start=4611686011984936962"
       "&num=2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " page " + std::to_string(c.page) + " " +
                 c.web + " perpage " + std::to_string(c.perpage));
    settings().setPerpage(c.perpage);
    EXPECT_EQ(c.url, googleHtmlRequestUrl(c.key, c.page, c.web));
  }
}

// Both pages show the same count, so 1234 is read before the marker "<b>1</b> -" on page 1 and
// before "<b>11</b> -" on page 2.
TEST_F(GoogleHtmlTest, ReadsTheResultPage) {
  fixtures::routeGooglePages(site_);
  for (int page : {1, 2}) {
    SCOPED_TRACE("page " + std::to_string(page));
    SearchResults results;
    ASSERT_TRUE(run(results, "dodura", page, "lang"));
    // The count stands before this page's first number, 1 or 11.
    EXPECT_EQ(1234, results.totalCount);
    EXPECT_EQ("/search?hl=ja&ie=UTF-8&q=dodura&start=" +
                  std::to_string(10 * (page - 1)) + "&num=10&lr=lang_ja",
              lastTarget());
    // Five rows are expected; the other five must stay cleared. Epsilon has no summary marker
    // inside its block, so its summary is empty and only description1 is logged for it.
    expectRows(
        results.rows,
        {{"http://alpha.example/page.html?a=1&b=2",
          "<b>Dodura</b> Alpha &amp; Omega",
          "The first <b>dodura</b> summary on two lines."},
         {"http://beta.example/report.pdf", "Annual <b>dodura</b> report",
          " - Report text about <b>dodura</b> &quot;2008&quot;"},
         {"http://gamma.example/", "Gamma page", "Gamma text <b>dodura</b>"},
         {"http://delta.example/d?x=1&y=2", "Delta", "Delta summary, one cell"},
         {"http://epsilon.example/", "Epsilon", ""}});
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
              numbersOf(results));
  }
  EXPECT_EQ("Mozilla/5.0 Test", site_.requests().back().header("User-Agent"));

  // The event log names the URL of the last request, page 2.
  const std::string url = googleHtmlRequestUrl("dodura", 2, "lang");
  EXPECT_THAT(readFile("eventLog"),
              HasSubstr(": parseGoogleHtml: " + url + "\n"));
  const std::string errors = readFile("errorLog");
  EXPECT_THAT(errors, HasSubstr(": parseGoogleHtml: unexpected description1 "
                                "http://epsilon.example/\n"));
  EXPECT_THAT(errors, Not(HasSubstr("description2")));
  EXPECT_THAT(errors, Not(HasSubstr("no maxresults")));
}

// totalCount is preset to 77 to show that every read resets it, to 0 when nothing is found.
TEST_F(GoogleHtmlTest, CountBeforeTheFirstResultNumber) {
  struct Case {
    std::string head;
    int page;
    int count;
  };
  // With 41 bytes between "<b>12</b>" and the marker, the 40-byte window before the marker holds
  // no bold number, so the count is 0.
  const std::string padding(41, 'x');
  // Cases in order: uppercase <B> matches through the lowered copy, and "2,000" loses its comma; a
  // count past the int range is held at INT_MAX; "many" has no leading digits; a bold number after
  // the marker is ignored; page 2 looks for "<b>11</b> -", which the last head lacks.
  const Case cases[] = {
      {"約 <b>1,234</b> 件中 <b>1</b> - <b>10</b> 件目", 1, 1234},
      // The search words in bold before it do not count.
      {"<b>a</b> <b>b</b> 約 <b>987</b> 件中 <b>1</b> - <b>2</b>", 1, 987},
      {"<B>2,000</B> of <B>11</B> - <B>20</B>", 2, 2000},
      {"<b>99,999,999,999</b> <b>1</b> - <b>10</b>", 1, INT_MAX},
      {"<b>12</b>" + padding + "<b>1</b> - <b>10</b>", 1, 0},
      {"<b>many</b> <b>1</b> - <b>10</b>", 1, 0},
      {"<b>1</b> - <b>10</b> of <b>50</b>", 1, 0},
      // Another page's numbers.
      {"<b>50</b> <b>1</b> - <b>10</b>", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head + " page " + std::to_string(c.page));
    serve(pageWith(c.head, 1));
    SearchResults results;
    results.totalCount = 77;
    ASSERT_TRUE(run(results, "a", c.page));
    EXPECT_EQ(c.count, results.totalCount);
    EXPECT_TRUE(results.rows[0].used);
    // A count of 0 leaves pageNumbers[0] at 0.
    if (c.count == 0) {
      EXPECT_EQ(0, results.pageNumbers[0]);
    }
  }
  // Only a missing marker is an unexpected page.
  const std::string errors = readFile("errorLog");
  // Only the last case misses its marker. The cases whose count is 0 still found "<b>1</b> -", so
  // no "no maxresults 1" line is logged.
  EXPECT_THAT(errors, HasSubstr(": parseGoogleHtml: no maxresults 11\n"));
  EXPECT_THAT(errors, Not(HasSubstr("no maxresults 1\n")));
}

// The eleventh block reaches the limit of 10. It is logged and ends the loop, so row 10 holds
// block 10 and no row is added.
TEST_F(GoogleHtmlTest, EleventhBlockEndsTheReading) {
  serve(pageWith("<b>30</b> <b>1</b> - <b>10</b>", 11));
  SearchResults results;
  ASSERT_TRUE(run(results, "a", 1));
  ASSERT_EQ(10u, results.rows.size());
  EXPECT_EQ("http://r10.example/", results.rows[9].url);
  EXPECT_EQ("Summary 10", results.rows[9].summary);
  EXPECT_EQ(30, results.totalCount);
  EXPECT_THAT(readFile("errorLog"),
              HasSubstr(": parseGoogleHtml: max per page exceeded at " +
                        googleHtmlRequestUrl("a", 1, "all") + "\n"));

  // Rows made smaller than perpage by the caller are never overrun.
  SearchResults few;
  // With two rows and perpage 10 the limit is min(10, 2) = 2, so the third block stops the
  // reading.
  few.rows.resize(2);
  ASSERT_TRUE(parseGoogleHtml(few, "a", 1, "all", "x", "off"));
  ASSERT_EQ(2u, few.rows.size());
  EXPECT_EQ("http://r2.example/", few.rows[1].url);
}

// Each layout is read on its own page after the same count head.
TEST_F(GoogleHtmlTest, UnexpectedLayouts) {
  struct Case {
    const char* name;
    std::string blocks;
    std::vector<Row> rows;
    const char* log;  // expected error-log text, or nullptr
  };
  // Cases in order: the summary cell has no end marker before "<br clear=all>"; "<p class=g>" ends
  // the block before the font cell; "<div class=n>" ends it before the navigation's font cell;
  // with no end marker the block runs to the page's end, and "tail" ends at the green font; with
  // no anchor the url and title stay empty.
  const Case cases[] = {
      {"summary cell without an end",
       "<div class=g><a href=\"http://a.example/\">A</a><td class=j>text"
       "</div><br clear=all>",
       {{"http://a.example/", "A", ""}},
       "parseGoogleHtml: unexpected description2 http://a.example/\n"},
      {"a block ends at <p class=g> first",
       "<div class=g><a href=\"http://a.example/\">A</a><p class=g>"
       "<font size=-1>not A's<span></span><br clear=all>",
       {{"http://a.example/", "A", ""}},
       "parseGoogleHtml: unexpected description1 http://a.example/\n"},
      {"a block ends at the navigation",
       "<div class=g><a href=\"http://a.example/\">A</a></div><div class=n>"
       "<font size=-1>next<nobr>",
       {{"http://a.example/", "A", ""}},
       "parseGoogleHtml: unexpected description1 http://a.example/\n"},
      {"the last block ends with the page",
       "<div class=g><a href=\"http://a.example/\">A</a><font size=-1>tail"
       "<font color=#008000>a.example",
       {{"http://a.example/", "A", "tail"}},
       nullptr},
      {"a block without link or title",
       "<div class=g><font size=-1>orphan<nobr></div><br clear=all>",
       {{"", "", "orphan"}},
       nullptr},
      {"no result blocks", "<p>Nothing found</p>", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the log so each case sees only its own error lines.
    std::remove("errorLog");
    serve("<b>5</b> <b>1</b> - <b>5</b>\n" + c.blocks);
    SearchResults results;
    ASSERT_TRUE(run(results, "a", 1));
    expectRows(results.rows, c.rows);
    const std::string errors = readFile("errorLog");
    if (c.log != nullptr) {
      EXPECT_THAT(errors, HasSubstr(c.log));
    } else {
      EXPECT_THAT(errors, Not(HasSubstr("description")));
    }
  }
}

// A 503 answer fails the fetch, and failurePage is the fetcher's error page for that status.
TEST_F(GoogleHtmlTest, FetchFailureGivesTheFetchersPage) {
  site_.answer("/search", {503, {}, "busy"});
  SearchResults results;
  EXPECT_FALSE(run(results, "a", 1));
  EXPECT_EQ(makeErrorPage("503", ""), results.failurePage);

  // Pointing the host at a port nothing listens on makes the fetch fail without any answer; the
  // fetcher's page is still passed through as it is.
  ScopedEnvVar closed(
      "DODURA_GOOGLE_URL",
      ("http://127.0.0.1:" + std::to_string(fixtures::closedPort())).c_str());
  SearchResults refused;
  EXPECT_FALSE(run(refused, "a", 1));
  EXPECT_THAT(refused.failurePage, HasSubstr(" =</h2>"));
  EXPECT_THAT(refused.failurePage, Not(HasSubstr("not available")));
}

// Only exact "<b>" and "</b>" stay markup. "<b onmouseover=...>" is escaped while its closing
// "</b>" is kept. Link addresses are kept with any scheme, entities decoded.
TEST_F(GoogleHtmlTest, HostileTextStaysTextAndBoldStaysBold) {
  serve(fixtures::googleHostilePage());
  SearchResults results;
  ASSERT_TRUE(run(results, "hostile", 1));
  EXPECT_EQ(3, results.totalCount);
  expectRows(
      results.rows,
      {{"javascript:document.title='PWNED'",
        "Script &lt;script&gt;document.title='PWNED'&lt;/script&gt;link",
        "&lt;img src=x onerror=\"document.title='PWNED'\"&gt; and &lt;b "
        "onmouseover=\"document.title='PWNED'\"&gt;bold</b> &lt;i&gt;"},
       {"http://evil.example/a\"onmouseover=\"document.title=`PWNED`",
        "<b>Quote</b>",
        "'); document.title='PWNED';// &lt;/script&gt;&lt;script&gt;"
        "document.title='PWNED'&lt;/script&gt;"},
       {"data:text/html;base64,PHNjcmlwdD5kb2N1bWVudC50aXRsZT0nUFdORUQnPC9zY3"
        "JpcHQ+",
        "Data", "A data link"}});
}

// The key "alpha+summary" becomes the two words "alpha" and "summary", each marked with its own
// span. The match ignores case through the lowered copy, so "Alpha" is marked. Row 3 holds neither
// word and is unchanged.
TEST_F(GoogleHtmlTest, HighlightMarksTheWords) {
  fixtures::routeGooglePages(site_);
  SearchResults results;
  ASSERT_TRUE(run(results, "alpha+summary", 1, "all", "on"));
  const std::string first =
      "<span id=\"zudovoza-highlight\" style=\"background:#F6FF00\">";
  const std::string second =
      "<span id=\"zudovoza-highlight\" style=\"background:#00FFE4\">";
  EXPECT_EQ("<b>Dodura</b> " + first + "Alpha</span> &amp; Omega",
            results.rows[0].title);
  EXPECT_EQ(
      "The first <b>dodura</b> " + second + "summary</span> on two lines.",
      results.rows[0].summary);
  EXPECT_EQ("Gamma text <b>dodura</b>", results.rows[2].summary);
}

// Page INT_MAX with perpage INT_MAX gives a first result of 4611686011984936962 + 1. The 64-bit
// marker "<b>4611686011984936963</b> -" is therefore found, and the count 77 is read before it.
TEST_F(GoogleHtmlTest, HugePageNumbersDoNotOverflow) {
  settings().setPerpage(INT_MAX);
  const std::string start = "4611686011984936962";
  site_.route("/search", [](const fixtures::SiteRequest&) {
    return SiteAnswer{
        200, {}, pageWith("<b>77</b> <b>4611686011984936963</b> - ", 1)};
  });
  SearchResults results;
  // Three rows make the limit min(INT_MAX, 3) = 3, so the reader never writes past them.
  results.rows.resize(3);
  ASSERT_TRUE(parseGoogleHtml(results, "a", INT_MAX, "all", "x", "off"));
  EXPECT_THAT(lastTarget(), HasSubstr("&start=" + start + "&num=2147483647"));
  EXPECT_EQ(77, results.totalCount);
  EXPECT_EQ("http://r1.example/", results.rows[0].url);
  EXPECT_EQ((std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
            numbersOf(results));
}

}  // namespace
}  // namespace dodura
