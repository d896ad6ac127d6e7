// Searching end to end: the real program with the loopback stand-in for the
// three XML services, driven the way the entry page's form drives it.
#include <regex>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "server/http_types.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/service_fixture.h"
#include "tests/fixtures/text_count.h"

namespace dodura::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using fixtures::countOf;

// The fetcher's error page with the service's name under its heading.
std::string notAvailablePage(const std::string& code, const std::string& marker,
                             const std::string& engine) {
  // The engine line goes just before the first closing heading tag, so the expected page carries
  // the service's name inside the heading that makeErrorPage built.
  std::string page = makeErrorPage(code, marker);
  page.insert(page.find("</h2>"), "<br>" + engine + " not available");
  return page;
}

// The page numbers the footer offers, in order (the current one included).
std::vector<int> footerNumbers(const std::string& page) {
  // Only text from the page-top link onward is scanned, so numbers elsewhere on the page can't
  // match; a page without that link, such as the one for zero results, gives an empty list.
  size_t footer = page.find("<a href=\"#pagetop\">");
  if (footer == std::string::npos) return {};
  std::string text = page.substr(footer);
  // The current page is bold and the others are link texts, each followed by a non-breaking space:
  // "<b>3</b>&nbsp;" yields 3 through the first group, and ">4</a>&nbsp;" yields 4 through the
  // second.
  static const std::regex kNumber("(?:<b>([0-9]+)</b>|>([0-9]+)</a>)&nbsp;");
  std::vector<int> numbers;
  for (std::sregex_iterator it(text.begin(), text.end(), kNumber), end;
       it != end; ++it) {
    // Only one side of the alternation can match, so whichever group matched holds the digits.
    numbers.push_back(std::stoi((*it)[1].matched ? (*it)[1] : (*it)[2]));
  }
  return numbers;
}

// services_ is declared before program_, so the loopback services exist before the program starts
// and outlive it when the fixture is destroyed.
class SearchE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(services_.running());
    ProgramOptions options;
    // perpage 6 is why every expected request asks for six results and why start offsets step by
    // six; height 300 reappears as the frame height in the result page.
    options.settings = {{"perpage", "6"},       {"yahoo", "appid"},
                        {"technorati", "tkey"}, {"language", "en"},
                        {"locale", "us"},       {"highlight", "off"},
                        {"zigzag", "off"},      {"popup", "off"},
                        {"height", "300"},      {"primary", "yahoo"}};
    options.environment = services_.environment();
    // A fixed zone makes the result dates the page prints, such as 2008-08-06 05:20:00, the same
    // on every machine.
    options.environment.emplace_back("TZ", "UTC");
    ASSERT_TRUE(program_.start(options)) << program_.error();
    // Result frames and the Next link are written as absolute URLs on this base, so the expected
    // strings are built from it.
    base_ = "http://localhost:" + std::to_string(program_.port());
  }

  std::string get(const std::string& target) {
    return bodyOf(exchange(
        program_.port(),
        "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 20000));
  }

  // What the entry page of `engine` submits with `key` typed in.
  std::string submitted(const std::string& engine, const std::string& key) {
    // Fetching the entry page by its engine name is what the test at the end of the first case
    // relies on to see the engine become the current one.
    std::string entry = get("/" + engine);
    EXPECT_THAT(entry, HasSubstr("<form name=\"F1\""));
    // formQuery fills the form's own fields and only overrides key, so the query keeps the field
    // order and hidden values the page itself declares.
    return "/SearchServlet?" + formQuery(entry, {{"key", key}});
  }

  ServiceFixture services_;
  Program program_;
  std::string base_;
};

TEST_F(SearchE2eTest, EntryFormSearchGivesTheResultPage) {
  std::string target = submitted("yahoo", "Alpha");
  EXPECT_EQ(target,
            "/SearchServlet?key=Alpha&page=1&engine=yahoo&from=fileservlet"
            "&search=web&lang=en&web=lang");
  std::string page = get(target);
  // Page 1 gives start=1; web=lang adds the language, and search=web adds adult_ok.
  EXPECT_EQ(services_.lastRequest(),
            "/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=appid"
            "&language=en&query=Alpha&start=1");
  EXPECT_THAT(page, HasSubstr("<title>YahooCPM - Alpha</title>"));
  // Six cells for perpage 6, while the fixture returns four results; only the four filled cells
  // carry a frame, and the other two stay empty (counted below).
  EXPECT_EQ(countOf(page, "<td id=\"vemto_cell\""), 6);
  EXPECT_EQ(countOf(page, "<iframe id=\"vemto_frame\""), 4);
  EXPECT_THAT(page, HasSubstr("57&nbsp;results&nbsp;(1)"));

  // Each frame loads its result through the program's proxy servlet, tagged with the engine and
  // the search words.
  const std::string proxy = base_ + "/ProxyServlet?engine=yahoo&key=Alpha&url=";
  const std::string cell =
      "document.write('<tr><td id=\"vemto_cell\" "
      "width=\"'+winWidth+'\">";
  const std::string frame =
      "<br><iframe id=\"vemto_frame\" width=\"'+winWidth+'\" height=\"300\" "
      "src=\"";
  // The title's ampersand and the summary's tags come out escaped, and the date is printed with
  // the time shown.
  EXPECT_THAT(page,
              HasSubstr(cell +
                        "<a href=\"http://alpha.example/page.html\">Alpha "
                        "&amp; Omega</a>&nbsp;<font size=\"-1\">2008-08-06 "
                        "05:20:00</font><br><font size=\"-1\">First "
                        "&lt;b&gt;summary&lt;/b&gt;</font>" +
                        frame + proxy +
                        "http://alpha.example/page.html\"></iframe><br>"
                        "</td></tr>');\n"));
  // A result without a summary has its date but no summary line.
  EXPECT_THAT(page,
              HasSubstr(cell +
                        "<a href=\"http://beta.example/\">Beta Result</a>"
                        "&nbsp;<font size=\"-1\">2008-08-29 08:53:20</font>" +
                        frame + proxy + "http://beta.example/\"></iframe>"));
  // A result without a date goes straight from the link to the summary; the proxied URL is
  // expected in the form shown, which differs from the raw href.
  EXPECT_THAT(page, HasSubstr(cell +
                              "<a href=\"http://gamma.example/a?x=1&y=2\">"
                              "Gamma Result</a><br><font size=\"-1\">Third "
                              "summary</font>" +
                              frame + proxy +
                              "http://gamma.example/a?x=1%123y=2\"></iframe>"));
  EXPECT_THAT(page, HasSubstr(cell + "<a href=\"http://delta.example/\">Delta "
                                     "Result</a><br><font size=\"-1\">Fourth"));
  // The two empty cells close at once, padding the list up to six.
  EXPECT_EQ(countOf(page, cell + "</td></tr>');\n"), 2);
  // The search became the current engine's.
  EXPECT_THAT(get("/FileServlet?name=index"), HasSubstr("YahooCPM"));
}

TEST_F(SearchE2eTest, RequestUrlsReachTheServices) {
  struct Case {
    std::string query;
    std::string target;
    bool japan;
  };
  // Yahoo and IceRocket count from the page: Yahoo page 3 gives start=(3-1)*6+1=13, and IceRocket
  // sends p=3 as it is; Technorati's start is zero-based, so page 3 gives 12, page 2 gives 6 and
  // page 1 gives 0. web=lang sends the language, web=locale sends country=us, and web=all sends
  // neither.
  const std::vector<Case> cases = {
      {"engine=yahoo&key=a+b&page=3&web=lang&search=web&lang=en",
       "/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=appid"
       "&language=en&query=a+b&start=13",
       false},
      {"engine=yahoo&key=a&page=1&web=locale&search=key&lang=en",
       "/WebSearchService/V1/webSearch?results=6&appid=appid&country=us"
       "&query=a&start=1",
       false},
      {"engine=technorati&key=a&page=3&web=lang&search=key&lang=en",
       "/search?format=xml&limit=6&key=tkey&language=en&query=a&start=12",
       false},
      {"engine=technorati&key=a&page=1&web=lang&search=tag&lang=en",
       "/tag?format=xml&limit=6&key=tkey&tag=a&start=0", false},
      {"engine=technorati&key=x.example&page=2&web=locale&search=link&lang=en",
       "/cosmos?format=xml&limit=6&key=tkey&country=us&url=x.example&start=6",
       false},
      {"engine=icerocket&key=a&page=3&web=lang&search=web&lang=en",
       "/search?rss=1&os=1&n=6&lang=en&q=a&p=3", false},
      // A tag of several words is sent quoted.
      {"engine=icerocket&key=a+b&page=1&web=lang&search=tag&lang=en",
       "/search?rss=1&os=1&n=6&q=tag:\"a+b\"&p=1", false},
      {"engine=icerocket&key=a&page=1&web=all&search=tag&lang=en",
       "/search?rss=1&os=1&n=6&q=tag:a&p=1", false},
      // Japanese pages come from the Japanese endpoint.
      {"engine=yahoo&key=a&page=1&web=lang&search=web&lang=ja",
       "/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=appid"
       "&language=ja&query=a&start=1",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // Clearing the record first makes lastRequest and the Japanese count describe this case alone.
    services_.clearRequests();
    std::string page = get("/SearchServlet?" + c.query);
    EXPECT_THAT(page, HasSubstr("vemto_cell"));
    EXPECT_EQ(services_.lastRequest(), c.target);
    EXPECT_EQ(services_.japanRequests().size(), c.japan ? 1u : 0u);
  }
  // The second of two searches without page, restriction and kind repeats
  // the first one's.
  get("/SearchServlet?engine=yahoo&key=b&page=2&web=all&search=web&lang=en");
  get("/SearchServlet?engine=yahoo&key=c");
  // The omitted fields came from the previous search, page 2, web=all and search=web, so
  // start=(2-1)*6+1=7, with no language and with adult_ok kept.
  EXPECT_EQ(services_.lastRequest(),
            "/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=appid"
            "&query=c&start=7");
}

TEST_F(SearchE2eTest, HostileResultsComeOutHarmless) {
  // In this mode every engine returns results carrying markup and script payloads; none of the
  // listed fragments may survive in any engine's page.
  services_.setMode(ServiceFixture::Mode::kHostile);
  for (const char* engine : {"yahoo", "technorati", "icerocket"}) {
    SCOPED_TRACE(engine);
    std::string page = get(std::string("/SearchServlet?engine=") + engine +
                           "&key=x&page=1&web=all&search=key&lang=en");
    EXPECT_THAT(page, HasSubstr("vemto_cell"));
    EXPECT_THAT(page, Not(HasSubstr("\"onmouseover")));
    EXPECT_THAT(page, Not(HasSubstr("href=\"javascript")));
    EXPECT_THAT(page, Not(HasSubstr("src=\"javascript")));
    EXPECT_THAT(page, Not(HasSubstr("<script>alert")));
    EXPECT_THAT(page, Not(HasSubstr("<img src=x")));
    EXPECT_THAT(page, Not(HasSubstr("'+alert(1)+'")));
    // Each engine's page must still show some result under the title Untitled.
    EXPECT_THAT(page, HasSubstr(">Untitled"));
  }
  std::string yahoo =
      get("/SearchServlet?engine=yahoo&key=x&page=1&web=all&search=web");
  // The quote inside the URL is percent-encoded, so it can't end the attribute.
  EXPECT_THAT(yahoo, HasSubstr("<a href=\"http://evil.example/"
                               "a%22onmouseover=%22alert(1)\">Quote</a>"));
  // A javascript: link shows its title without a link.
  EXPECT_THAT(yahoo, HasSubstr("width=\"'+winWidth+'\">Script<br><iframe"));
  // Tag-like title and summary text is escaped, and the closing script tag is also split by a word
  // break.
  EXPECT_THAT(yahoo,
              HasSubstr("<a href=\"http://img.example/\">&lt;img src=x "
                        "onerror=alert(1)&gt;</a><br><font size=\"-1\">"
                        "&lt;script&gt;alert(1)&lt;/scr<wbr>ipt&gt;</font>"));
  std::string technorati =
      get("/SearchServlet?engine=technorati&key=x&page=1&web=all&search=key");
  // Inside doClick1's arguments the quotes of the JavaScript string are backslash-escaped, and a
  // quote inside the feed URL becomes %27.
  EXPECT_THAT(technorati,
              HasSubstr("doClick1(\\'history\\',\\'http://t1.example/\\',\\'"
                        "http://t1.example/feed%27+alert(1)+%27.xml\\')"));
  // Quotes and angle brackets in a result URL are percent-encoded in the href.
  EXPECT_THAT(technorati,
              HasSubstr("<a href=\"http://t2.example/%22%3E%3Cscript%3Ealert("
                        "1)%3C/script%3E\">Quote url</a>"));
  // A quote in the feed URL becomes %22 in the click handler's last argument.
  EXPECT_THAT(technorati,
              HasSubstr("\\',\\'http://t2.example/rss%22x.xml\\')"));
}

// When a service answers with an error, its message is the whole body for Yahoo and Technorati,
// while IceRocket gets the fetcher's error page with status 500 and an empty marker.
TEST_F(SearchE2eTest, ServiceErrorsBecomeThePage) {
  services_.setMode(ServiceFixture::Mode::kError);
  EXPECT_EQ(get("/SearchServlet?engine=yahoo&key=a&page=1&search=web"),
            "invalid value: appid");
  EXPECT_EQ(get("/SearchServlet?engine=technorati&key=a&page=1&search=key"),
            "Invalid key.");
  EXPECT_EQ(get("/SearchServlet?engine=icerocket&key=a&page=1"),
            notAvailablePage("500", "", "icerocket"));
  services_.setMode(ServiceFixture::Mode::kTransformError);
  // A transformation failure produces a fixed message asking the user to change the search words.
  EXPECT_EQ(get("/SearchServlet?engine=yahoo&key=a&page=1&search=web"),
            "xml transformation error: (the search words could not be "
            "processed; please change them)");
}

TEST_F(SearchE2eTest, PageNumbers) {
  struct Case {
    int64_t count;
    int page;
    std::vector<int> numbers;
    bool previous;
    bool next;
  };
  // perpage 6: 1000 results make 167 pages.
  const std::vector<Case> cases = {
      {5, 1, {1}, false, false},
      {60, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true, true},
      {1000, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true, true},
      {1000, 8, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, true, true},
      {1000, 166, {162, 163, 164, 165, 166, 167}, true, true},
      {1000, 167, {163, 164, 165, 166, 167}, true, false},
      {0, 1, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " results, page " << c.page);
    services_.setTotalCount(c.count);
    std::string page =
        get("/SearchServlet?engine=yahoo&key=a&web=all"
            "&search=web&page=" +
            std::to_string(c.page));
    EXPECT_EQ(footerNumbers(page), c.numbers);
    EXPECT_EQ(page.find(">Previous</font></a>") != std::string::npos,
              c.previous);
    EXPECT_EQ(page.find(">Next</font></a>") != std::string::npos, c.next);
    if (c.next) {
      // The Next link carries page+1 together with the search's other fields, in the order shown.
      EXPECT_THAT(page, HasSubstr("<a href=\"" + base_ +
                                  "/SearchServlet?engine=yahoo&page=" +
                                  std::to_string(c.page + 1) +
                                  "&key=a&lang=en&web=all&search=web\">"
                                  "<font size=\"3\">Next</font></a>"));
    }
  }
}

TEST_F(SearchE2eTest, RedirectsUpToTen) {
  // Exactly ten redirects are followed and the result arrives; an eleventh turns the search into
  // the same error page a refused connection gives.
  services_.setRedirects(10);
  std::string page =
      get("/SearchServlet?engine=yahoo&key=a&page=1&web=all&search=web");
  EXPECT_THAT(page, HasSubstr(">Alpha &amp; Omega</a>"));
  EXPECT_EQ(services_.redirectsServed(), 10);
  services_.setRedirects(11);
  EXPECT_EQ(get("/SearchServlet?engine=yahoo&key=a&page=1"),
            notAvailablePage("500", " =", "yahoo"));
}

TEST(SearchUnreachableE2eTest, ClosedPortGivesTheFetchersErrorPage) {
  Program program;
  ProgramOptions options;
  options.settings = {{"perpage", "6"}, {"language", "en"}};
  // freePort supplies a port with nothing listening on it, and the Yahoo URL is pointed there
  // through the environment.
  options.environment = {
      {"DODURA_YAHOO_URL", "http://127.0.0.1:" + std::to_string(freePort())}};
  ASSERT_TRUE(program.start(options)) << program.error();
  std::string page = bodyOf(exchange(
      program.port(),
      "GET /SearchServlet?engine=yahoo&key=a&page=1&search=web HTTP/1.1\r\n"
      "Host: localhost\r\n\r\n",
      20000));
  EXPECT_EQ(page, notAvailablePage("500", " =", "yahoo"));
  EXPECT_THAT(page, HasSubstr("<br>yahoo not available</h2>"));
}

// A perpage setting far beyond memory answers an empty page and the program
// goes on serving.
TEST(SearchPerpageE2eTest, HugePerpageAnswersEmpty) {
  Program program;
  ProgramOptions options;
  options.settings = {{"perpage", "2000000000"}, {"language", "en"}};
  // Debug writing is on so that the error log is written and can be counted.
  options.switches = "debug.writer=on\n";
  ASSERT_TRUE(program.start(options)) << program.error();
  for (const char* target : {"/SearchServlet?engine=yahoo&key=a&page=1",
                             "/SearchServlet?engine=yahoo"}) {
    SCOPED_TRACE(target);
    std::string response =
        exchange(program.port(), std::string("GET ") + target +
                                     " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_THAT(response, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    // Both targets get a 200 with an empty body, including the one with neither key nor page.
    EXPECT_EQ(bodyOf(response), "");
  }
  EXPECT_FALSE(program.hasEnded());
  // Each of the two requests logs one allocation failure.
  EXPECT_EQ(countOf(program.programFile("errorLog"),
                    "SearchServlet: not allocated\n"),
            2);
}

}  // namespace
}  // namespace dodura::e2e
