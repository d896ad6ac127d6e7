/*
 * Drives SearchServlet::service end to end: each test sends request paths through a fresh servlet
 * and checks the returned body, the process-wide settings and search memory, and the event, error
 * and settings files written in the working folder. The base fixture sets known settings with
 * three rows per page. The derived fixture also starts a ServiceFixture and points the service
 * environment at it, so searches with a key are answered locally. Because settings and memory are
 * shared by the whole process, SetUp and TearDown reset them, and the cases inside one test depend
 * on their order.
 */
#include "servlets/search_servlet.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "search/search_memory.h"
#include "tests/fixtures/scoped_state.h"
#include "tests/fixtures/service_fixture.h"
#include "tests/fixtures/soap_fixture.h"
#include "tests/fixtures/text_count.h"

namespace dodura {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using fixtures::countOf;

// Runs in a temporary program folder with the real message file and debug
// writing on, so the error and event logs can be read back.
class SearchServletTest : public ::testing::Test {
 protected:
  // The message file has to be in place before setMessageTable reads it; perpage 3 is the row
  // count the empty-page tests count cells against.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    std::filesystem::copy_file(
        std::string(DODURA_SOURCE_DIR) + "/install/message.properties",
        "message.properties");
    setDebugSwitchesForTest(true, false);
    settings().clear();
    settings().setPort("80");
    settings().setLanguage("en");
    settings().setPrimary("yahoo");
    settings().setCurrentEngine("yahoo");
    settings().setHighlight("on");
    settings().setZigzag("off");
    settings().setHeight("300");
    settings().setPerpage(3);
    setMessageTable();
    // Search memory is process-wide, so without this reset a page, web or search value stored by
    // an earlier test would reach the next one.
    searchMemory().reset();
  }

  void TearDown() override {
    setDebugSwitchesForTest(false, false);
    searchMemory().reset();
    settings().clear();
    std::remove("message.properties");
    setMessageTable();
  }

  // A new servlet per call matches the one-object-per-request contract; the body starts as "left
  // over" so that an expected empty result proves service replaced it.
  static std::string serve(const std::string& path) {
    std::string body = "left over";
    SearchServlet().service(path, body, "Mozilla/5.0 (X11) Firefox/100");
    return body;
  }

  // Cases that expect no settings write compare this with "", so they rely on the text staying
  // empty when the file does not exist.
  static std::string file(const std::string& name) {
    std::string text;
    readWholeFile(name, &text);
    return text;
  }

  ScopedTempDir dir_;
};

TEST_F(SearchServletTest, NoKeyGivesTheEmptyPage) {
  std::string page = serve("/SearchServlet?engine=yahoo&page=1");
  EXPECT_THAT(page, HasSubstr("<title>YahooCPM - </title>"));
  // No search runs without a key, yet the rows are still sized to perpage, so the page holds
  // exactly three empty cells.
  EXPECT_EQ(countOf(page, "<td id=\"vemto_cell\""), 3);
  EXPECT_EQ(countOf(page, "<iframe"), 0);
  EXPECT_THAT(page, HasSubstr("0&nbsp;results&nbsp;(1)"));
  // Nothing was searched, so the current engine stays.
  serve("/SearchServlet?engine=icerocket");
  EXPECT_EQ(settings().currentEngine(), "yahoo");
  // Traced: engine yahoo, empty key, page 1, empty web and search, highlight on, zigzag off, empty
  // intval, then the five fixed zeros.
  EXPECT_THAT(file("eventLog"),
              HasSubstr("SearchServlet: yahoo||1|||on|off||0|0|0|0|0\n"));
}

TEST_F(SearchServletTest, RemembersPageRestrictionAndKind) {
  // The very first request without them uses empty values.
  EXPECT_THAT(serve("/SearchServlet?engine=yahoo"),
              HasSubstr("engine=yahoo&page=0&key=&web=&search=\\')"));
  // The next request names none of page, web or search, so all three come from what this request
  // stored.
  serve("/SearchServlet?engine=yahoo&page=3&web=locale&search=web");
  std::string page = serve("/SearchServlet?engine=yahoo&key=");
  EXPECT_THAT(page, HasSubstr("engine=yahoo&page=3&key=&web=locale&search=web"
                              "\\')"));
  EXPECT_THAT(page, HasSubstr("id=\"localeid\" checked>"));
  EXPECT_EQ(searchMemory().lastPage(), "3");
  // A parameter present but empty is remembered as empty.
  serve("/SearchServlet?engine=yahoo&web=");
  EXPECT_EQ(searchMemory().lastWeb(), "");
  EXPECT_EQ(searchMemory().lastSearch(), "web");
}

TEST_F(SearchServletTest, HighlightAndZigzagSettings) {
  struct Case {
    const char* path;
    const char* highlight;
    const char* zigzag;
    bool written;
  };
  // The cases run in order on shared settings that start at highlight on and zigzag off: the
  // second turns highlight off, the third sets both on, and the fourth sends only zigzag=on
  // without from, so highlight keeps "on", nothing changes and nothing is written.
  const Case cases[] = {
      // A link from elsewhere without the boxes keeps the settings.
      {"/SearchServlet?engine=yahoo", "on", "off", false},
      // An entry page form with both boxes unticked sends neither.
      {"/SearchServlet?engine=yahoo&from=fileservlet", "off", "off", true},
      {"/SearchServlet?engine=yahoo&highlight=on&zigzag=on", "on", "on", true},
      {"/SearchServlet?engine=yahoo&zigzag=on", "on", "on", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // With the file removed first, any text read back can only come from this request's save.
    std::remove("dodura.properties");
    serve(c.path);
    EXPECT_EQ(settings().highlight(), c.highlight);
    EXPECT_EQ(settings().zigzag(), c.zigzag);
    std::string saved = file("dodura.properties");
    if (c.written) {
      EXPECT_THAT(saved,
                  HasSubstr(std::string("highlight=") + c.highlight + "\n"));
      EXPECT_THAT(saved, HasSubstr(std::string("zigzag=") + c.zigzag + "\n"));
    } else {
      EXPECT_EQ(saved, "");
    }
  }
  // The page shows the new states.
  std::string page =
      serve("/SearchServlet?engine=yahoo&highlight=on&zigzag=on");
  EXPECT_THAT(page, HasSubstr("\\')\" checked><label title=\"Highlight"));
  EXPECT_THAT(page, HasSubstr("if('on' == 'on') w = w/2;"));
}

TEST_F(SearchServletTest, LanguageSwitch) {
  serve("/SearchServlet?engine=yahoo&lang=ja");
  EXPECT_EQ(settings().language(), "ja");
  EXPECT_THAT(serve("/SearchServlet?engine=yahoo"),
              HasSubstr("name=\"lang\" value=\"ja\""));
  serve("/SearchServlet?engine=yahoo&lang=de");
  EXPECT_EQ(settings().language(), "ja");
  serve("/SearchServlet?engine=yahoo&lang=en");
  EXPECT_EQ(settings().language(), "en");
}

TEST_F(SearchServletTest, EveryEngineShowsItsPageWithoutKey) {
  settings().setPerpage(1);
  EXPECT_THAT(serve("/SearchServlet?engine=digger&key="),
              HasSubstr("<title>DIG - Zedudodir Ividiziz</title>"));
  EXPECT_THAT(serve("/SearchServlet?engine=rss"),
              HasSubstr("<title>RSS - Zedudodir Ividiziz</title>"));
}

TEST_F(SearchServletTest, UnknownEngines) {
  // "yahoo%22" shows the engine parameter is matched undecoded, and "Digger" that the match is
  // case-sensitive; neither has a parser, so service answers with the cleared failure page, an
  // empty body.
  for (const char* engine : {"bing", "yahoo%22", "Digger"}) {
    SCOPED_TRACE(engine);
    std::remove("errorLog");
    EXPECT_EQ(serve(std::string("/SearchServlet?engine=") + engine + "&key=a"),
              "");
    EXPECT_THAT(file("errorLog"),
                HasSubstr(std::string("SearchServlet: unavailable engine at ") +
                          engine + "\n"));
  }
  EXPECT_EQ(settings().currentEngine(), "yahoo");
}

TEST_F(SearchServletTest, PerpageBeyondMemory) {
  // At no less than 128 bytes per row, two billion rows need over 256 GB, which rowsFitInMemory
  // refuses unless physical memory is at least that large; the check comes before the key test, so
  // both requests log it.
  settings().setPerpage(2000000000);
  EXPECT_EQ(serve("/SearchServlet?engine=yahoo&key=a"), "");
  EXPECT_EQ(serve("/SearchServlet?engine=yahoo"), "");
  EXPECT_EQ(countOf(file("errorLog"), "SearchServlet: not allocated\n"), 2);
  // Below 1 counts as 6.
  settings().setPerpage(0);
  EXPECT_EQ(countOf(serve("/SearchServlet?engine=yahoo"), "vemto_cell\""), 6);
}

class SearchServletServiceTest : public SearchServletTest {
 protected:
  void SetUp() override {
    SearchServletTest::SetUp();
    ASSERT_TRUE(services_.running());
  }
  // services_ is declared before environment_ because members are built in declaration order and
  // environment_ is built from services_; destruction runs in reverse, so the environment is
  // undone before the services stop.
  ServiceFixture services_;
  ScopedServiceEnvironment environment_{services_};
};

TEST_F(SearchServletServiceTest, SuccessfulSearch) {
  settings().setPerpage(6);
  settings().setYahoo("appid");
  settings().setLanguage("ja");
  // The lang=en in the query switches the language before the search runs, which is why the
  // request carries language=en despite the ja set above; results=6 follows the perpage.
  std::string page = serve(
      "/SearchServlet?key=Alpha&page=1&engine=yahoo&from=fileservlet"
      "&search=web&lang=en&highlight=on&web=lang");
  EXPECT_EQ(services_.lastRequest(),
            "/WebSearchService/V1/webSearch?adult_ok=1&results=6&appid=appid"
            "&language=en&query=Alpha&start=1");
  EXPECT_EQ(settings().currentEngine(), "yahoo");
  EXPECT_EQ(countOf(page, "<td id=\"vemto_cell\""), 6);
  EXPECT_EQ(countOf(page, "<iframe id=\"vemto_frame\""), 4);
  EXPECT_THAT(page, HasSubstr("57&nbsp;results&nbsp;(1)"));
  EXPECT_THAT(page, HasSubstr("<a href=\"http://alpha.example/page.html\">"));
  // Highlighting reached the parser.
  EXPECT_THAT(page, HasSubstr("zudovoza-highlight"));
  EXPECT_THAT(page,
              HasSubstr("src=\"http://localhost/ProxyServlet?engine=yahoo"
                        "&key=Alpha&url=http://gamma.example/a?x=1%123y=2\""));
}

TEST_F(SearchServletServiceTest, ShownKey) {
  struct Case {
    const char* key;
    const char* shown;  // as it stands in the page's script
  };
  const Case cases[] = {
      // "+" is a blank, escapes are decoded, then everything HTML-escaped.
      {"a+%22b%22%3Cc", "a &quot;b&quot;&lt;c"},
      {"%E3%81%82", "\xE3\x81\x82"},
      {"x%27%5C", "x&apos;\\\\"},
      // A decoded zero byte is left out.
      {"a%00b%0", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string page =
        serve(std::string("/SearchServlet?engine=yahoo&page=1&key=") + c.key);
    EXPECT_THAT(
        page, HasSubstr(std::string("name=\"key\" value=\"") + c.shown + "\""));
    EXPECT_EQ(page.find('\0'), std::string::npos);
    // The key as received goes on in the links.
    EXPECT_THAT(page, HasSubstr(std::string("&key=") + c.key + "&url="));
  }
}

TEST_F(SearchServletServiceTest, FailingSearch) {
  // In error mode the parser fails and service returns its failure page as it stands; the current
  // engine stays because it is set only after a successful parse.
  services_.setMode(ServiceFixture::Mode::kError);
  EXPECT_EQ(serve("/SearchServlet?engine=yahoo&key=a&page=1&search=web"),
            "invalid value: appid");
  EXPECT_THAT(file("errorLog"),
              HasSubstr("SearchServlet: access error yahoo\n"));
  EXPECT_EQ(settings().currentEngine(), "yahoo");
  std::string page = serve("/SearchServlet?engine=icerocket&key=a&page=1");
  EXPECT_THAT(page, HasSubstr("<br>icerocket not available</h2>"));
  EXPECT_EQ(settings().currentEngine(), "yahoo");
}

TEST_F(SearchServletServiceTest, EngineOutsideTheThreeServicesAsksNoService) {
  // Google is a service, but none of the three the service parser reads: in
  // English it asks the SOAP service.
  fixtures::SoapFixture soap;
  ASSERT_TRUE(soap.ok());
  // For this test's scope the variable points the SOAP client at the local SoapFixture; the empty
  // request list of services_ then shows the service parser sent nothing.
  ScopedEnvVar endpoint("DODURA_GOOGLE_SOAP_URL", soap.url().c_str());
  settings().setGoogle("gkey");
  std::string page = serve("/SearchServlet?engine=google&key=a&page=1");
  EXPECT_THAT(page, HasSubstr("<a href=\"http://alpha.example/\">"));
  EXPECT_EQ(soap.requests().size(), 1u);
  EXPECT_TRUE(services_.requests().empty());
}

}  // namespace
}  // namespace dodura
