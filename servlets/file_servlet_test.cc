/*
 * Checks the pages that FileServlet::service produces. Each test calls it on a raw request path
 * and compares the returned body, whole or by substrings, with pages built here. SetUp installs
 * fixed settings, a message table, an empty search memory and a cleared exit flag. All of these
 * are shared process-wide, so TearDown puts them back; otherwise later tests would inherit them.
 * Some tests change one setting or debug switch before serving, then check both the page and the
 * shared state the servlet left behind, such as the current engine, the dig links or the exit
 * flag.
 */
#include "servlets/file_servlet.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/exit_flag.h"
#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "feeds/opensearch_description.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "search/search_memory.h"

namespace dodura {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The charset meta tag that opens the head of most expected pages, spelled once so each page
// builder can share it.
const char kMeta[] =
    "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">";

// Runs in a temporary program folder holding the real message file, with a
// known set of settings on port 8080.
class FileServletTest : public ::testing::Test {
 protected:
  // Settings are cleared first so nothing from an earlier test survives. They are then given the
  // values every expected page below is built from: port 8080 in each URL, English messages, and
  // Yahoo as both primary and current engine.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    std::filesystem::copy_file(
        std::string(DODURA_SOURCE_DIR) + "/install/message.properties",
        "message.properties");
    // As the tests below use them, the first switch turns on the servlet's console lines and the
    // second allows the test1 page; both start off.
    setDebugSwitchesForTest(false, false);
    settings().clear();
    settings().setPort("8080");
    settings().setLocale("us");
    settings().setLanguage("en");
    settings().setPrimary("yahoo");
    settings().setCurrentEngine("yahoo");
    settings().setHighlight("on");
    settings().setZigzag("off");
    settings().setPerpage(6);
    // Must follow the copy, since the table is read from the message file just placed in the
    // current folder.
    setMessageTable();
    searchMemory().reset();
    setExitFlag(false);
  }

  // Switches, exit flag, memory and settings go back to off or empty, so a failing test cannot
  // leak its changes into the next one.
  void TearDown() override {
    setDebugSwitchesForTest(false, false);
    setExitFlag(false);
    searchMemory().reset();
    settings().clear();
    std::remove("message.properties");
    setMessageTable();  // leave the table empty for the tests that follow
  }

  static std::string serve(const std::string& path) {
    // The body is seeded with text so a test can see that service overwrites it: an unknown name
    // must give an empty string, not the seed.
    std::string body = "left over";
    FileServlet().service(path, body, "Mozilla/5.0");
    return body;
  }

  // Reads files the servlet writes into the current folder, such as the error log checked by the
  // stop test.
  static std::string readFile(const std::string& name) {
    std::string text;
    readWholeFile(name, &text);
    return text;
  }

  ScopedTempDir dir_;
};

// The row of service links that heads every entry page.
std::string serviceRow() {
  // Rebuilds the header row from the port set in SetUp and the fixed engine order. Each link asks
  // for the index page of its engine and carries a title and a short label.
  std::string row = "<tr><td align=\"right\" style=\"line-height:0.9\">";
  const char* const kLinks[][3] = {
      {"yahoo", "Yahoo Search", "Yahoo"},
      {"google", "Google Search", "Google"},
      {"technorati", "Technorati Blog Search", "Technorati"},
      {"icerocket", "IceRocket Blog Search", "IceRocket"},
      {"opensearch", "OpenSearch", "OpenSearch"},
      {"rss", "RSS Reader", "RSS"},
      {"book", "Bookmarks", "Books"},
  };
  for (const auto& [engine, title, label] : kLinks) {
    row += std::string(
               "<a href=\"http://localhost:8080/FileServlet?name=index"
               "&engine=") +
           engine + "\" title=\"" + title + "\"><font size=\"-1\">" + label +
           "</font></a>&nbsp;";
  }
  return row + "</td></tr>";
}

// The Yahoo entry page, whole, as the English settings above give it.
std::string yahooEntryPage(const std::string& shown_key) {
  // Highlight is checked and two columns is not, matching SetUp, and the language radio is the
  // checked one. The shown_key is placed in the search box verbatim, so callers pass it in its
  // expected, already escaped form.
  return std::string(
             "<html><head><title>YahooCPM - Zedudodir Ividiziz</title>") +
         kMeta +
         "<meta http-equiv=\"The JavaScript Source\" content=\"no-cache\">"
         "<meta name=\"description\" content=\"zedudodir ividiziz\">"
         "</head>"
         "<body onload=\"window.focus();F1.key.focus();\">"
         "<div align=\"center\">"
         "<form name=\"F1\" action=\"http://localhost:8080/SearchServlet\" "
         "method=\"get\">"
         "<table width=\"100%\" border=\"0\">" +
         serviceRow() +
         "<tr><td><img src=\"image/vemtolandexplorer.gif\"></td></tr>"
         "<tr><td align=\"center\"><h1>Search, preview and read</h1></td></tr>"
         "<tr><td align=\"center\"><table><tr><td align=\"center\">"
         "<input  maxlength=\"200\" name=\"key\" size=\"40\" value=\"" +
         shown_key +
         "\" onfocus=\"this.select();\">"
         "<input type=\"hidden\" name=\"page\" value=\"1\">"
         "<input type=\"hidden\" name=\"engine\" value=\"yahoo\">"
         "<input type=\"hidden\" name=\"from\" value=\"fileservlet\">"
         "<input type=\"hidden\" name=\"search\" value=\"web\">"
         "<input type=\"hidden\" name=\"lang\" value=\"en\">"
         "<input type=\"submit\" value=\" Search \">&nbsp;<br>"
         "<input type=\"checkbox\" name=\"highlight\" value=\"on\" "
         "id=\"highid\" checked>"
         "<label title=\"Highlight the search words in the previews\" "
         "for=\"highid\"><b>Highlight</b></label>"
         "<input type=\"checkbox\" name=\"zigzag\" value=\"on\" "
         "id=\"zigzagid\">"
         "<label title=\"Show the results in two columns\" "
         "for=\"zigzagid\"><b>Two columns</b></label>"
         "<input type=\"radio\" name=\"web\" value=\"all\" id=\"allid\">"
         "<label for=\"allid\">The whole web</label>"
         "<input type=\"radio\" name=\"web\" value=\"lang\" id=\"langid\" "
         "checked>"
         "<label for=\"langid\">Pages in my language</label>"
         "<input type=\"radio\" name=\"web\" value=\"locale\" id=\"localeid\">"
         "<label for=\"localeid\">Pages from my country</label>"
         "</td></div></body></html>";
}

TEST_F(FileServletTest, YahooEntryPageWhole) {
  // With no key parameter the search box is empty.
  EXPECT_EQ(yahooEntryPage(""), serve("/FileServlet?name=index&engine=yahoo"));
  // "+" is a blank, escapes are decoded; the key is shown as typed.
  EXPECT_EQ(
      yahooEntryPage("a b c \xE3\x81\x82"),
      serve("/FileServlet?name=index&engine=yahoo&key=a+b%20c+%E3%81%82"));
  // Serving an entry page records its engine as the current one.
  EXPECT_EQ("yahoo", settings().currentEngine());
}

TEST_F(FileServletTest, EntryPageByEngine) {
  // Both keys are set so Google and Technorati give their pages here instead of the settings
  // redirect tested further down.
  settings().setGoogle("google-key");
  settings().setTechnorati("technorati-key");
  struct Case {
    const char* engine;
    const char* title;
    const char* shown_key;  // for key=w1+w2
    bool boxes;
    bool radios;
  };
  const Case cases[] = {
      {"yahoo", "YahooCPM", "w1 w2", true, true},
      {"google", "GoogleCPM", "w1 w2", true, true},
      {"technorati", "TechnoratiCPM", "w1 w2", true, false},
      {"icerocket", "IceRocketCPM", "w1 w2", true, false},
      {"rss", "RSS", "http://", false, false},
      {"book", "Books", "http://", false, false},
      {"digger", "", "w1 w2", false, false},
      {"other", "", "w1 w2", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    std::string page = serve(std::string("/FileServlet?name=index&engine=") +
                             c.engine + "&key=w1+w2");
    EXPECT_EQ(c.engine, settings().currentEngine());
    EXPECT_THAT(page, HasSubstr(std::string("<title>") + c.title +
                                " - Zedudodir Ividiziz</title>"));
    EXPECT_THAT(page,
                HasSubstr(std::string("name=\"key\" size=\"40\" value=\"") +
                          c.shown_key + "\""));
    EXPECT_THAT(page, HasSubstr(std::string("name=\"engine\" value=\"") +
                                c.engine + "\">"));
    EXPECT_EQ(c.boxes, page.find("name=\"highlight\"") != std::string::npos);
    EXPECT_EQ(c.boxes, page.find("name=\"zigzag\"") != std::string::npos);
    EXPECT_EQ(c.radios, page.find("type=\"radio\"") != std::string::npos);
    EXPECT_THAT(page, HasSubstr("</td></div></body></html>"));
  }
}

// The primary, icerocket, picks the page, while the current engine keeps its earlier value,
// technorati, because no engine was asked for.
TEST_F(FileServletTest, EntryPageWithoutEngineUsesPrimary) {
  settings().setPrimary("icerocket");
  settings().setCurrentEngine("technorati");
  std::string page = serve("/FileServlet?name=index");
  EXPECT_THAT(page, HasSubstr("<title>IceRocketCPM - "));
  EXPECT_THAT(page, HasSubstr("name=\"engine\" value=\"icerocket\">"));
  EXPECT_EQ("technorati", settings().currentEngine());
}

TEST_F(FileServletTest, MissingServiceKeyRedirectsToItsSettingsPage) {
  const std::string head =
      "<html><head><meta http-equiv=\"refresh\" "
      "content=\"0;URL=http://localhost:8080";
  // The redirect is a bare refresh meta with nothing after it.
  EXPECT_EQ(head + "/SetupServlet?mode=google\">",
            serve("/FileServlet?name=index&engine=google&key=x"));
  // The current engine is switched to google even though its page is not shown.
  EXPECT_EQ("google", settings().currentEngine());
  EXPECT_EQ(head + "/SetupServlet?mode=technorati\">",
            serve("/FileServlet?name=index&engine=technorati"));

  // The primary engine counts too.
  settings().setPrimary("google");
  EXPECT_EQ(head + "/SetupServlet?mode=google\">",
            serve("/FileServlet?name=index"));

  settings().setGoogle("k");
  settings().setTechnorati("k");
  EXPECT_THAT(serve("/FileServlet?name=index&engine=google"),
              HasSubstr("<title>GoogleCPM - "));
  EXPECT_THAT(serve("/FileServlet?name=index&engine=technorati"),
              HasSubstr("<title>TechnoratiCPM - "));
}

// The OpenSearch entry page needs an engine set up, and is named by it.
TEST_F(FileServletTest, OpenSearchEntryPageIsNamedByItsEngine) {
  // With no OpenSearch address the page redirects to its settings. With an address but no engine
  // description, the plain label OpenSearch titles the page.
  EXPECT_EQ(
      "<html><head><meta http-equiv=\"refresh\" content=\"0;URL="
      "http://localhost:8080/SetupServlet?mode=opensearch\">",
      serve("/FileServlet?name=index&engine=opensearch"));

  settings().setOpenSearch("http://h/?q={searchTerms}");
  EXPECT_THAT(serve("/FileServlet?name=index&engine=opensearch"),
              HasSubstr("<title>OpenSearch - Zedudodir Ividiziz</title>"));
  auto engine = std::make_shared<OpenSearchDescription>();
  engine->address = settings().openSearch();
  engine->shortName = "A&B <i>";
  setOpenSearchEngine(engine);
  std::string page = serve("/FileServlet?name=index&engine=opensearch&key=w");
  // Cleared right after serving and before the checks, so a failing expectation cannot leave the
  // engine set for later tests.
  setOpenSearchEngine(nullptr);
  // The short name is HTML-escaped both in the title and in the service link label, so its markup
  // never reaches the page.
  EXPECT_THAT(page, HasSubstr("<title>A&amp;B &lt;i&gt; - Zedudodir "
                              "Ividiziz</title>"));
  EXPECT_THAT(page, HasSubstr("engine=opensearch\" title=\"OpenSearch\">"
                              "<font size=\"-1\">A&amp;B &lt;i&gt;</font>"));
  EXPECT_THAT(page, Not(HasSubstr("<i>")));
  EXPECT_THAT(page, HasSubstr("name=\"key\" size=\"40\" value=\"w\""));
  EXPECT_THAT(page, HasSubstr("name=\"highlight\""));
  // Like the blog engines, this page has the highlight box but no web radios.
  EXPECT_THAT(page, Not(HasSubstr("type=\"radio\"")));
  EXPECT_EQ("opensearch", settings().currentEngine());
}

// Port 80 drops out of the form action. With highlight off and zigzag on, the checked marks swap
// compared with the English page. The Japanese page also wraps each label in a smaller font, which
// the English page does not.
TEST_F(FileServletTest, JapaneseEntryPage) {
  settings().setLanguage("ja");
  settings().setHighlight("off");
  settings().setZigzag("on");
  settings().setPort("80");
  std::string page = serve("/FileServlet?name=index&engine=yahoo");
  EXPECT_THAT(page, HasSubstr("action=\"http://localhost/SearchServlet\""));
  EXPECT_THAT(page, HasSubstr("<h1>検索・プレビュー・閲覧</h1>"));
  EXPECT_THAT(page,
              HasSubstr("<input type=\"hidden\" name=\"lang\" value=\"ja\">"
                        "<input type=\"submit\" value=\" 検索 \">"));
  EXPECT_THAT(page, HasSubstr("id=\"highid\"><font size=\"-1\"><label title=\""
                              "プレビューの検索語に色を付ける\" for=\"highid\">"
                              "<b>ハイライト</b></label></font>"));
  EXPECT_THAT(page, HasSubstr("id=\"zigzagid\" checked><font size=\"-1\">"
                              "<label title=\"検索結果を2列で表示する\""));
  EXPECT_THAT(page, HasSubstr("id=\"langid\" checked><font size=\"-1\"><label "
                              "for=\"langid\">日本語のページ</label></font>"));
}

// Request values can never end the attribute or script string they land in.
TEST_F(FileServletTest, RequestValuesCannotBreakOutOfTheirPlace) {
  struct Case {
    const char* path;
    const char* expected;   // must appear
    const char* forbidden;  // must not appear
  };
  const Case cases[] = {
      // The decoded key is HTML-escaped in the search box.
      {"/FileServlet?name=index&engine=yahoo&key=%22%3E%3Cscript%3Ealert(1)"
       "%3C/script%3E",
       "value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\" "
       "onfocus=\"this.select();\">",
       "<script>"},
      {"/FileServlet?name=index&engine=yahoo&key=%27%26amp%3B",
       "value=\"&apos;&amp;amp;\"", "'"},
      // A raw quote in the engine stays inside the hidden value.
      {"/FileServlet?name=index&engine=x\"><script>",
       "name=\"engine\" value=\"x&quot;&gt;&lt;script&gt;\">", "<script>"},
      // error1: the extension is element text.
      {"/FileServlet?name=error1&ext=<script>&amp;",
       "<h2>Not HTML (&lt;script&gt;&amp;amp;)</h2>", "<script>"},
      // frameset: the title is text, the frame sources percent-encoded.
      {"/FileServlet?name=frameset&url=http://h/\"><script>'\\",
       "<title>DIG - http://h/\"&gt;&lt;script&gt;'\\</title>", "<script>"},
      {"/FileServlet?name=frameset&url=http://h/\"><script>'\\",
       "/FileServlet?name=frame&url=http://h/%22%3E%3Cscript%3E%27%5C\" "
       "scrolling",
       "h/\">"},
      {"/FileServlet?name=frameset&url=http://h/\"><script>'\\",
       "/ProxyServlet?engine=digger&url=http://h/%22%3E%3Cscript%3E%27%5C\">",
       "h/\">"},
      {"/FileServlet?name=frame&url=http://h/\"onmouseover='x'",
       "mode=root&key=http://h/%22onmouseover=%27x%27\" target=\"_blank\">",
       "h/\""},
      // locale: the key goes into the refresh URL.
      {"/FileServlet?name=locale&key=a\"><script>",
       "&key=a%22%3E%3Cscript%3E\">", "<script>"},
  };
  // Each case checks both that its escaped form is present and that the raw form it must not
  // contain is absent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string page = serve(c.path);
    EXPECT_THAT(page, HasSubstr(c.expected));
    EXPECT_THAT(page, Not(HasSubstr(c.forbidden)));
  }
  // A decoded zero byte is left out of the page.
  EXPECT_THAT(serve("/FileServlet?name=index&engine=yahoo&key=a%00b%0"),
              AllOf(HasSubstr("value=\"ab\" onfocus"),
                    Not(HasSubstr(std::string(1, '\0')))));

  // The current engine set by an entry page reaches the locale redirect.
  serve("/FileServlet?name=index&engine=y'\"<>");
  // The entry page served just before stored the raw engine y'"<> as current. Only here, in the
  // refresh URL, is it percent-encoded.
  EXPECT_THAT(serve("/FileServlet?name=locale&key=k"),
              HasSubstr("engine=y%27%22%3C%3E&key=k\">"));

  setDebugSwitchesForTest(false, true);
  std::string test1 =
      serve("/FileServlet?name=test1&engine=e\"</script>&key=k\\\"");
  // The key and engine land in script strings unescaped by the query decoder, so the backslash and
  // quote become %5C and %22 there.
  EXPECT_THAT(test1, HasSubstr("var key=\"k%5C%22\";"
                               "var engine=\"e%22%3C/script%3E\";"));
  // Only the page's own script end is left.
  EXPECT_EQ(test1.find("</script>"), test1.rfind("</script>"));
}

TEST_F(FileServletTest, ErrorPages) {
  const std::string head =
      std::string("<html><head>") + kMeta + "</head><body>";
  struct Case {
    const char* path;
    std::string expected;
  };
  // Without ext the parentheses are left out. A raw ext keeps everything after "ext=", later
  // parameters included, with only the ampersand escaped.
  const Case cases[] = {
      {"/FileServlet?name=error1&ext=pdf",
       head + "<h2>Not HTML (pdf)</h2></body></html>"},
      {"/FileServlet?name=error1", head + "<h2>Not HTML</h2></body></html>"},
      // The extension runs to the end of the query.
      {"/FileServlet?name=error1&ext=a&b=c",
       head + "<h2>Not HTML (a&amp;b=c)</h2></body></html>"},
      {"/FileServlet?name=error2", head + "<h2>Not HTTP</h2></body></html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.expected, serve(c.path));
  }
}

TEST_F(FileServletTest, StopSetsTheExitFlagAndLogs) {
  // The debug switch is on so the servlet also prints its own name to the console.
  setDebugSwitchesForTest(true, false);
  testing::internal::CaptureStdout();
  std::string page = serve("/FileServlet?name=stop");
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string("<html><head>") + kMeta +
                "</head><body><h2>The server has stopped.</h2></body></html>",
            page);
  EXPECT_TRUE(exitFlag());
  std::string log = readFile("errorLog");
  // The log line is read from errorLog in the current folder; only its ending is fixed, not what
  // comes before the colon.
  EXPECT_THAT(log, ::testing::EndsWith(": normal exit")) << log;
  EXPECT_THAT(console, HasSubstr("FileServlet: stop\n"));
}

TEST_F(FileServletTest, DiggerFrames) {
  // The URL carries its own query; both frames get it whole.
  const std::string url = "http://example.com/a?b=1%1232=x&y=z";
  // The url is taken raw to the end of the request: its %12 is not decoded and its inner ampersand
  // stays. Only the title escapes that ampersand, as &amp;.
  EXPECT_EQ(
      "<html><head><title>DIG - http://example.com/a?b=1%1232=x&amp;y=z"
      "</title></head>"
      "<frameset rows=\"20,*\" border=\"0\" frameborder=\"0\" "
      "framespacing=\"0\">"
      "<frame src=\"http://localhost:8080/FileServlet?name=frame&url=" +
          url +
          "\" scrolling=\"no\" frameborder=\"0\" marginheight=\"0\" noresize>"
          "<frame src=\"http://localhost:8080/ProxyServlet?engine=digger&url=" +
          url + "\"></frameset></htmml>",
      serve("/FileServlet?name=frameset&url=" + url));

  // The frame page is a single dig link that opens a root search of the url in a new window.
  // Unlike the frameset, it carries the charset meta.
  EXPECT_EQ(std::string("<html><head>") + kMeta +
                "</head><body><a href=\"http://localhost:8080/SearchServlet?"
                "engine=digger&page=1&mode=root&key=" +
                url +
                "\" target=\"_blank\"><img src=\"image/digs.gif\" "
                "title=\"Dig this site\" style=\"border-width:0\"></a>",
            serve("/FileServlet?name=frame&url=" + url));
}

TEST_F(FileServletTest, LocaleSwitchesLanguageAndMessages) {
  const std::string head =
      "<html><head><meta http-equiv=\"refresh\" "
      "content=\"0;URL=http://localhost:8080/FileServlet?name=index&engine=";
  struct Case {
    const char* locale;
    const char* expected_locale;
    const char* expected_language;
    const char* search_word;  // message 23 afterwards
  };
  // Only jp has a language spelled differently from its locale, ja. Message 23 is read from the
  // reloaded table, so it follows the new language.
  const Case cases[] = {
      {"jp", "jp", "ja", "検索"},   {"us", "us", "en", "Search"},
      {"de", "de", "de", "Search"}, {"es", "es", "es", "Search"},
      {"fr", "fr", "fr", "Search"}, {"it", "it", "it", "Search"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // Each case restarts from us/en so every switch is judged from the same starting point.
    settings().setLocale("us");
    settings().setLanguage("en");
    // Every switch redirects to the current engine's entry page, here yahoo from SetUp, with no
    // key part when none was given.
    EXPECT_EQ(
        head + "yahoo\">",
        serve(std::string("/FileServlet?name=locale&locale=") + c.locale));
    EXPECT_EQ(c.expected_locale, settings().locale());
    EXPECT_EQ(c.expected_language, settings().language());
    EXPECT_EQ(c.search_word, message(23));
  }

  // Unknown values change nothing; a key returns to the current engine.
  settings().setLocale("jp");
  settings().setLanguage("ja");
  settings().setCurrentEngine("icerocket");
  // JP in capitals is not a known locale, so locale and language stay jp and ja. The key comes
  // back in the refresh URL in the same encoded form it was sent.
  EXPECT_EQ(head + "icerocket&key=%E3%81%82+b\">",
            serve("/FileServlet?name=locale&locale=JP&key=%E3%81%82+b"));
  EXPECT_EQ("jp", settings().locale());
  EXPECT_EQ("ja", settings().language());
  // Nothing is written to the settings file.
  EXPECT_FALSE(std::filesystem::exists("dodura.properties"));
}

// The message table really is read again: a changed file shows at once.
TEST_F(FileServletTest, LocaleReloadsTheMessageFile) {
  // Overwrites the copied message file with a single entry. Message 23 can show "Go" afterwards
  // only if the switch really reads the file again; TearDown removes the file.
  std::FILE* file = std::fopen("message.properties", "w");
  ASSERT_NE(nullptr, file);
  std::fputs("23|Go|Los\n", file);
  std::fclose(file);
  serve("/FileServlet?name=locale&locale=us");
  EXPECT_EQ("Go", message(23));
}

// Both values redirect to the same Yahoo entry page, and the dig links keep the value exactly as
// given.
TEST_F(FileServletTest, DiggerSetsDigLinks) {
  const std::string redirect =
      "<html><head><meta http-equiv=\"refresh\" "
      "content=\"0;URL=http://localhost:8080/FileServlet?name=index&engine="
      "yahoo\">";
  EXPECT_EQ(redirect, serve("/FileServlet?name=digger&digger=on"));
  EXPECT_EQ("on", searchMemory().digLinks());
  EXPECT_EQ(redirect, serve("/FileServlet?name=digger&digger=off"));
  EXPECT_EQ("off", searchMemory().digLinks());
}

TEST_F(FileServletTest, Test1RepeatsTheSearch) {
  setDebugSwitchesForTest(false, true);
  // Builds the whole expected test page. Its script opens each result page of the search in a
  // frame, wraps back to page 1 after last_page, and waits delay milliseconds between pages. The
  // key "a+b" appears as sent, not decoded.
  auto expected = [](const std::string& engine, const std::string& tail,
                     const std::string& last_page, const std::string& delay) {
    return std::string("<html><head><title>Zedudodir Ividiziz</title>") +
           kMeta +
           "<script language=\"JavaScript\">var page=1;var key=\"a+b\";"
           "var engine=\"" +
           engine +
           "\";function start() {  window.open(\"/SearchServlet?engine=\"+"
           "engine+\"&key=\"+key+\"&page=\"+page+\"" +
           tail + "\",\"mainFrame\");  page = page + 1;  if(page > " +
           last_page + ") page = 1;  setTimeout(\"start()\"," + delay +
           ");}</script></head>"
           "<frameset cols=\"*\" onLoad=\"setTimeout('start()',1000);\">"
           "<frame src=\"\" name=\"mainFrame\"> </frameset></html>";
  };
  // Yahoo and Google repeat a web search with highlight; Technorati repeats a key search without
  // it.
  const std::string web = "&search=web&web=lang&highlight=on";
  const std::string key = "&search=key&web=lang";
  // The numbers fit 1000 / perpage rounded down for the last page and perpage × 3000 for the
  // delay: 6 gives 166 and 18000, 10 gives 100 and 30000.
  EXPECT_EQ(expected("yahoo", web, "166", "18000"),
            serve("/FileServlet?name=test1&engine=yahoo&key=a+b"));
  EXPECT_EQ(expected("google", web, "166", "18000"),
            serve("/FileServlet?name=test1&engine=google&key=a+b"));
  EXPECT_EQ(expected("technorati", key, "166", "18000"),
            serve("/FileServlet?name=test1&engine=technorati&key=a+b"));

  settings().setPerpage(10);
  EXPECT_EQ(expected("yahoo", web, "100", "30000"),
            serve("/FileServlet?name=test1&engine=yahoo&key=a+b"));
  // A perpage below 1 counts as 6; a huge one does not overflow.
  settings().setPerpage(0);
  // A perpage of 0 gives the same 166 and 18000 as 6.
  EXPECT_EQ(expected("yahoo", web, "166", "18000"),
            serve("/FileServlet?name=test1&engine=yahoo&key=a+b"));
  // A perpage of 2000000000 gives 0 pages and a delay of 6000000000000, printed in full even
  // though it is beyond the 32-bit range.
  settings().setPerpage(2000000000);
  EXPECT_EQ(expected("yahoo", web, "0", "6000000000000"),
            serve("/FileServlet?name=test1&engine=yahoo&key=a+b"));

  // A missing key, a missing engine, or the test switch turned off each give an empty body.
  EXPECT_EQ("", serve("/FileServlet?name=test1&engine=yahoo"));
  EXPECT_EQ("", serve("/FileServlet?name=test1&key=a"));
  setDebugSwitchesForTest(false, false);
  EXPECT_EQ("", serve("/FileServlet?name=test1&engine=yahoo&key=a+b"));
}

// Names match exactly, so "Index" is not "index"; a missing or empty name gives nothing either.
TEST_F(FileServletTest, EmptyAnswers) {
  for (const char* path :
       {"/FileServlet?name=script", "/FileServlet?name=help",
        "/FileServlet?name=", "/FileServlet", "/FileServlet?name=Index"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ("", serve(path));
  }
}

TEST_F(FileServletTest, DebugLines) {
  setDebugSwitchesForTest(true, false);
  // For index the servlet prints the primary and current engines joined by "|": yahoo from SetUp
  // and rss set here. An unknown name still prints its own line.
  settings().setCurrentEngine("rss");
  testing::internal::CaptureStdout();
  serve("/FileServlet?name=index");
  serve("/FileServlet?name=nothing");
  // Parameter reads print lines of their own; keep this servlet's.
  std::string console = testing::internal::GetCapturedStdout();
  std::string own;
  // Splits the capture at newlines, allowing an unterminated last line, and keeps each line that
  // does not start with "arg: ".
  for (size_t begin = 0, end; begin < console.size(); begin = end + 1) {
    end = console.find('\n', begin);
    if (end == std::string::npos) end = console.size();
    std::string line = console.substr(begin, end - begin);
    if (line.rfind("arg: ", 0) != 0) own += line + "\n";
  }
  EXPECT_EQ("FileServlet: index\nengine: yahoo|rss\nFileServlet: nothing\n",
            own);
}

}  // namespace
}  // namespace dodura
