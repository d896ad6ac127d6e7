// The user's own OpenSearch engine through the running program: set up from
// the address of a page that links to its description, searched from its
// entry page with the requests its template gives, its answers shown as
// result cells with previews and navigation, a hostile answer kept harmless
// in a real browser, and the setting kept across a restart.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/opensearch_fixture.h"
#include "tests/fixtures/site_fixture.h"
#include "tests/fixtures/text_count.h"
#include "text/url.h"

namespace dodura::e2e {
namespace {

using fixtures::SiteFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using fixtures::countOf;

// The settings lines of a saved file, without those the harness writes
// itself (port and browser), so that a second instance starts from them.
std::vector<std::pair<std::string, std::string>> savedSettings(
    const std::string& file) {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(at, end - at);
    at = end + 1;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    if (key == "port" || key == "browser") continue;
    lines.emplace_back(key, line.substr(equals + 1));
  }
  return lines;
}

class OpenSearchE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    fixtures::routeOpenSearchEngine(site_);
  }

  void TearDown() override {
    if (program_.running()) {
      EXPECT_FALSE(program_.hasEnded()) << program_.standardError();
    }
    EXPECT_THAT(program_.standardError(), Not(HasSubstr("Sanitizer")));
  }

  // Starts the program with `extra` settings after the common ones.
  void start(Program& program,
             std::vector<std::pair<std::string, std::string>> extra = {}) {
    ProgramOptions options;
    options.settings = {{"language", "en"},  {"locale", "us"},
                        {"highlight", "on"}, {"zigzag", "off"},
                        {"popup", "off"},    {"perpage", "6"},
                        {"height", "200"},   {"primary", "yahoo"}};
    options.settings.insert(options.settings.end(), extra.begin(), extra.end());
    options.environment = {{"TZ", "UTC"}};
    ASSERT_TRUE(program.start(options)) << program.error();
  }

  std::string base(const Program& program) const {
    return "http://localhost:" + std::to_string(program.port());
  }

  static std::string get(const Program& program, const std::string& target) {
    return exchange(program.port(),
                    "GET " + target +
                        " HTTP/1.1\r\nHost: localhost\r\nUser-Agent: "
                        "TestBrowser/1.0\r\nConnection: close\r\n\r\n",
                    60000);
  }

  static std::string body(const Program& program, const std::string& target) {
    return bodyOf(get(program, target));
  }

  // The setup form submitted with `address` typed into it.
  std::string setUpEngine(const Program& program, const std::string& address) {
    const std::string form = body(program, "/SetupServlet?mode=opensearch");
    return body(program,
                "/SetupServlet?" + formQuery(form, {{"opensearch", address}}));
  }

  // Waits (up to ~20 s) until the fixture was asked for `path`.
  bool waitForRequest(const std::string& path) const {
    for (int i = 0; i < 200; ++i) {
      if (!site_.requestsFor(path).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  SiteFixture site_;
  Program program_;
};

TEST_F(OpenSearchE2eTest, SetupTakesAPageThatLinksToTheDescription) {
  start(program_);
  // Without an engine its entry page sends the user to the form.
  EXPECT_EQ("<html><head><meta http-equiv=\"refresh\" content=\"0;URL=" +
                base(program_) + "/SetupServlet?mode=opensearch\">",
            body(program_, "/opensearch"));

  // A page without a description is refused with the reason.
  std::string refused = setUpEngine(program_, site_.url("/notfeed"));
  EXPECT_THAT(refused, HasSubstr("No OpenSearch description was found"));
  EXPECT_THAT(program_.programFile("dodura.properties"),
              Not(HasSubstr("opensearch=")));

  EXPECT_THAT(setUpEngine(program_, site_.url("/engine")),
              HasSubstr("http-equiv=\"refresh\""));
  EXPECT_THAT(program_.programFile("dodura.properties"),
              HasSubstr("\nopensearch=" + site_.url("/engine") + "\n"));
  const std::string form = body(program_, "/SetupServlet?mode=opensearch");
  EXPECT_THAT(form, HasSubstr("&nbsp;Fixture &amp; Search</b>"));
  EXPECT_THAT(form, HasSubstr("Pages of the loopback fixture"));
  // The setup frame's service links name it too.
  EXPECT_THAT(form, HasSubstr("/FileServlet?name=index&engine=opensearch\" "
                              "title=\"OpenSearch\"><font size=\"-1\">Fixture "
                              "&amp; Search</font></a>"));

  const std::string entry = body(program_, "/opensearch");
  EXPECT_THAT(entry, StartsWith("<html><head><title>Fixture &amp; Search - "
                                "Zedudodir Ividiziz</title>"));
  EXPECT_THAT(entry, HasSubstr("name=\"engine\" value=\"opensearch\">"));
  EXPECT_THAT(body(program_, "/yahoo"),
              HasSubstr("engine=opensearch\" title=\"OpenSearch\"><font "
                        "size=\"-1\">Fixture &amp; Search</font>"));
}

TEST_F(OpenSearchE2eTest, SearchAsksTheTemplatesUrlAndShowsThePage) {
  start(program_, {{"opensearch", site_.url("/os/description.xml")}});
  const std::string entry = body(program_, "/opensearch");
  const std::string page1 = body(
      program_, "/SearchServlet?" +
                    formQuery(entry.substr(entry.find("<form")),
                              {{"key", "result words"}, {"highlight", "on"}}));
  const std::string page3 =
      body(program_,
           "/SearchServlet?engine=opensearch&page=3&key=result+words&lang=en");
  std::vector<std::string> targets;
  for (const auto& request : site_.requestsFor("/rss")) {
    targets.push_back(request.target);
  }
  EXPECT_THAT(targets,
              ElementsAre("/rss?q=result%20words&type=all&page=1&n=6&lang=en"
                          "&sort=&ie=UTF-8",
                          "/rss?q=result%20words&type=all&page=3&n=6&lang=en"
                          "&sort=&ie=UTF-8"));
  EXPECT_EQ("TestBrowser/1.0",
            site_.requestsFor("/rss")[0].header("User-Agent"));

  // Cells: link, highlighted title, date, summary and the preview frame.
  const std::string item1 = site_.url("/page/1.html");
  EXPECT_THAT(page1, HasSubstr("<title>Fixture &amp; Search - result words"
                               "</title>"));
  EXPECT_THAT(page1, HasSubstr("<a href=\"" + item1 +
                               "\"><span "
                               "id=\"zudovoza-highlight\" "
                               "style=\"background:#F6FF00\">Result</span> 1"
                               "</a>&nbsp;<font size=\"-1\">2008-08-29 "
                               "10:01:00</font>"));
  EXPECT_THAT(page1, HasSubstr("Summary of <span id=\"zudovoza-highlight\" "
                               "style=\"background:#F6FF00\">result</span> 1 "
                               "&amp; more"));
  const std::string preview = base(program_) +
                              "/ProxyServlet?engine=opensearch&key=result+"
                              "words&url=" +
                              item1;
  EXPECT_THAT(page1, HasSubstr("src=\"" + preview + "\"></iframe>"));
  EXPECT_EQ(6, countOf(page1, "<iframe id=\"vemto_frame\""));
  EXPECT_THAT(page1, HasSubstr("20&nbsp;results&nbsp;(1)"));
  EXPECT_THAT(body(program_, preview.substr(base(program_).size())),
              HasSubstr("Page 1 of the fixture"));

  // Pages on: the next link, and page 3's own results.
  const std::string next =
      "/SearchServlet?engine=opensearch&page=2&key=result+words&lang=en";
  EXPECT_THAT(page1, HasSubstr(next));
  EXPECT_THAT(body(program_, next), HasSubstr(site_.url("/page/7.html")));
  EXPECT_THAT(page3, HasSubstr(site_.url("/page/13.html")));
  EXPECT_THAT(page3, Not(HasSubstr(site_.url("/page/19.html"))));
}

TEST_F(OpenSearchE2eTest, UnavailableServiceShowsTheFetchErrorPage) {
  start(program_, {{"opensearch", site_.url("/notfeed?q={searchTerms}")}});
  EXPECT_THAT(body(program_, "/SearchServlet?engine=opensearch&page=1&key=w"),
              HasSubstr("<h2>502 Bad Gateway =<br>opensearch not available"
                        "</h2>"));
}

TEST_F(OpenSearchE2eTest, HostileAnswerRunsNoScriptInABrowser) {
  if (access(kChromium, X_OK) != 0) {
    GTEST_SKIP() << kChromium << " is missing: install it with scripts/deps.sh";
  }
  start(program_, {{"opensearch", site_.url("/hostile?q={searchTerms}")}});
  const std::string dom = withoutScriptText(dumpDom(
      base(program_) + "/SearchServlet?engine=opensearch&page=1&key=x&lang=en"
                       "&highlight=off",
      5000));
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  EXPECT_THAT(dom, HasSubstr("<title>127.0.0.1:"));
  EXPECT_THAT(dom, Not(HasSubstr("PWNED</title>")));
  EXPECT_EQ(4, countOf(dom, "<iframe id=\"vemto_frame\""));
  // The markup is shown as text (word breaks may follow what is checked);
  // no handler, script link or picture came of it.
  EXPECT_THAT(dom, HasSubstr("&lt;script&gt;document.title='"));
  EXPECT_THAT(dom, HasSubstr("&lt;img src=x onerror=\"document.title="));
  // A backslash and a closing script tag end no script string early.
  EXPECT_THAT(dom, HasSubstr("Back\\slash &lt;/script&gt;</a>"));
  EXPECT_EQ(0, countOf(dom, "<img"));
  EXPECT_EQ(0, countOf(dom, "<script>document"));
  EXPECT_EQ(0, countOf(dom, " onmouseover="));
  EXPECT_EQ(0, countOf(dom, "href=\"javascript"));
  EXPECT_THAT(dom, HasSubstr("http://evil.example/a%22onmouseover=%22"));
  EXPECT_THAT(dom, HasSubstr("http://evil.example/b%27+document.title="));
}

TEST_F(OpenSearchE2eTest, StoredEngineSurvivesARestart) {
  start(program_);
  ASSERT_THAT(setUpEngine(program_, site_.url("/engine")),
              HasSubstr("http-equiv=\"refresh\""));
  const std::string saved = program_.programFile("dodura.properties");
  ASSERT_EQ(0, program_.stop());
  site_.clearRequests();

  Program restarted;
  start(restarted, savedSettings(saved));
  // Read at start-up, before any page asks for it.
  EXPECT_TRUE(waitForRequest("/os/description.xml"));
  EXPECT_THAT(body(restarted, "/opensearch"),
              StartsWith("<html><head><title>Fixture &amp; Search - "));
  // A later save keeps it.
  body(restarted, "/SetupServlet?mode=items&items=8");
  EXPECT_THAT(
      restarted.programFile("dodura.properties"),
      HasSubstr("perpage=8\nopensearch=" + site_.url("/engine") + "\n"));
  EXPECT_EQ(0, restarted.stop());
}

}  // namespace
}  // namespace dodura::e2e
