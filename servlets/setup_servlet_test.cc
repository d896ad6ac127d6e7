/*
 * Tests the setup servlet end to end. Each test runs in its own temporary program folder and
 * builds a bookmark file and book files with the small builders below. It then sends a request
 * path through a fresh SetupServlet via serve() and checks the returned page, the settings object,
 * the saved settings file, the bookmark and book files and the error and event logs. The fixture's
 * SetUp loads settings and the message table and writes a three-book, two-folder bookmark file,
 * then rebuilds the book table and tree from it; TearDown clears these so later tests start
 * without books, settings or startup actions. Most checks compare whole pages or whole files, so
 * any change to page markup or file layout shows up here.
 */
#include "servlets/setup_servlet.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "feeds/book_table.h"
#include "feeds/opensearch_description.h"
#include "feeds/tree_script.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_file_size_limit.h"
#include "platform/scoped_temp_dir.h"
#include "server/http_types.h"
#include "servlets/book_servlet.h"
#include "servlets/setup_page.h"
#include "tests/fixtures/opensearch_fixture.h"
#include "tests/fixtures/site_fixture.h"

namespace dodura {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Fixed text of the redirect page while the port stays at the fixture's 80; tests that change the
// port build the expected page with redirect() instead.
constexpr char kRedirect[] =
    "<html><head><meta http-equiv=\"refresh\" content=\"0;URL="
    "http://localhost/FileServlet?name=index&engine=yahoo\">";
// Head of the bookmark file as written; whole-file comparisons put it before the folders and end
// them with "</vemto>\n".
constexpr char kBookmarkHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vemto version=\"1.0\">\n";

// Writes `text` in binary mode at the place mapPath gives for `name`, so no line endings are
// translated and byte-for-byte comparisons with the servlet's output hold.
void put(const std::string& name, const std::string& text) {
  std::ofstream(mapPath(name), std::ios::binary) << text;
}

std::string readFile(const std::string& name) {
  std::string text;
  readWholeFile(name, &text);
  return text;
}

// Book file name for a sequence number, padded to three digits: 7 gives "dodura007.rdf", which is
// 13 bytes long, a length the link test relies on.
std::string bookName(int seq) {
  char name[32];
  std::snprintf(name, sizeof name, "dodura%03d.rdf", seq);
  return name;
}

// One bookmark entry in the layout the servlet writes. The description is always "d" plus the
// number, and an empty `link` means the book's own file name, so entries built here compare byte
// for byte with rewritten files.
std::string bookElement(int seq, const std::string& title,
                        const std::string& link = "") {
  return "<book><seq>" + std::to_string(seq) + "</seq><link>" +
         (link.empty() ? bookName(seq) : link) + "</link><title>" + title +
         "</title><description>d" + std::to_string(seq) +
         "</description><intval>1</intval><lastview></lastview></book>";
}

// A folder element with a newline after its title and after its end tag, the layout the whole-file
// comparisons expect.
std::string folder(const std::string& title, const std::string& books) {
  return "<folder><title>" + title + "</title>\n" + books + "</folder>\n";
}

// A book file with its title and description in the head and one item; updates change only the
// head, so the unchanged item in the expected text shows that the rest of the file is kept.
std::string bookFile(const std::string& title, const std::string& description) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">"
         "<title>" +
         title + "</title><description>" + description +
         "</description>\n<item><link>http://h/</link><rssurl></rssurl>"
         "<title>Page</title></item></vemto>\n";
}

// Runs one request through a fresh servlet, as the router does. The body starts as "stale", so a
// test that expects "" proves that service() replaces what was there.
std::string serve(const std::string& path) {
  SetupServlet servlet;
  std::string body = "stale";
  servlet.service(path, body);
  return body;
}

// The settings file line of `key`, or "" when there is none.
std::string savedLine(const std::string& key) {
  std::istringstream lines(readFile("dodura.properties"));
  for (std::string line; std::getline(lines, line);) {
    // rfind at position 0 is a prefix test: "width=" matches "width=100" but not a line that only
    // contains the key later on.
    if (line.rfind(key + "=", 0) == 0) return line;
  }
  return "";
}

// The redirect page as it must read with the settings of the moment.
std::string redirect() {
  return "<html><head><meta http-equiv=\"refresh\" content=\"0;URL=" +
         localBaseUrl() + "/FileServlet?name=index&engine=yahoo\">";
}

// Each test runs in a program folder of its own with the real message file,
// debug writing on (so the logs can be read back) and three books in two
// folders.
class SetupServletTest : public ::testing::Test {
 protected:
  // Copies the real message file and script from the source tree because pages are built from
  // their texts; every path here and in the tests is relative to the test's folder.
  void SetUp() override {
    // Stops the test when no temporary folder was made.
    ASSERT_FALSE(dir_.path().empty());
    std::filesystem::copy_file(
        std::string(DODURA_SOURCE_DIR) + "/install/message.properties",
        "message.properties");
    std::filesystem::copy_file(
        std::string(DODURA_SOURCE_DIR) + "/install/dodura.js", "dodura.js");
    std::filesystem::create_directory("xml");
    setDebugSwitchesForTest(true, false);
    // Known values for every setting a page shows, so whole-page comparisons do not depend on what
    // an earlier test left behind.
    settings().clear();
    settings().setPort("80");
    settings().setLanguage("en");
    settings().setWidth("800");
    settings().setHeight("300");
    settings().setPopup("on");
    settings().setPerpage(6);
    settings().setPrimary("yahoo");
    settings().setCurrentEngine("yahoo");
    // Loaded only after the message file has been copied in and the language set, so the pages use
    // its English texts.
    setMessageTable();
    // Books 1 and 2 in folder 0 and book 5 in folder 1. The numbers leave gaps, so a row's
    // position and its seq differ, and tests can tell matching by position from matching by seq.
    bookmarks(folder("Reading", bookElement(1, "One") + bookElement(2, "Two")) +
              folder("Work", bookElement(5, "Five")));
    // Each book gets its own file, titled "B" plus its number with an empty description, because
    // updates read and rewrite these files.
    for (int seq : {1, 2, 5}) {
      put("xml\\" + bookName(seq), bookFile("B" + std::to_string(seq), ""));
    }
  }
  void TearDown() override {
    setDebugSwitchesForTest(false, false);
    // Drops any actions a test handed in, since the pair is global and the lambdas in the startup
    // test capture that test's locals.
    setStartupEntryActions(nullptr, nullptr);
    std::filesystem::remove_all("xml");
    setBookTable1();  // the tests that follow start without books
    generateTree();
    settings().clear();
    std::remove("message.properties");
    setMessageTable();
  }

  // Replaces the bookmark file and rebuilds the book table and the tree from it, because the
  // servlet's pages and the checks on bookEntries and treeScript read those in-memory copies as
  // well as the file.
  void bookmarks(const std::string& folders) {
    put("xml\\dodura.xml", kBookmarkHead + folders + "</vemto>\n");
    setBookTable1();
    generateTree();
  }

  // Holds the temporary program folder for the lifetime of the test.
  ScopedTempDir dir_;
};

TEST_F(SetupServletTest, SettingChangesAreStoredSavedAndRedirected) {
  // Each case names the query, a getter for the setting it changes, the value that setting must
  // then hold, and the line the settings file must hold.
  struct Case {
    const char* query;
    std::function<std::string()> value;
    const char* expected;
    const char* line;  // in the settings file
  };
  auto width = [] { return settings().width(); };
  auto height = [] { return settings().height(); };
  // Worked clamping: 50 rises to 100 and 5000 falls to 1000; "640px\">" keeps only its leading
  // 640; "abc" counts as 0 and so becomes 100; -7 becomes 100; a fourteen-digit number becomes
  // 1000; and the bounds 100 and 1000 stay as given.
  const Case cases[] = {
      {"mode=frame&width=50", width, "100", "width=100"},
      {"mode=frame&width=5000", width, "1000", "width=1000"},
      {"mode=frame&width=640&height=480", height, "480", "height=480"},
      {"mode=frame&width=640&height=480", width, "640", "width=640"},
      // Only the clamped number is kept: no unit, no markup, no sign.
      {"mode=frame&width=640px%22%3E", width, "640", "width=640"},
      {"mode=frame&width=abc", width, "100", "width=100"},
      {"mode=frame&height=-7", height, "100", "height=100"},
      {"mode=frame&height=99999999999999", height, "1000", "height=1000"},
      {"mode=frame&width=100&height=1000", height, "1000", "height=1000"},
      {"mode=link&link=yes", [] { return settings().popup(); }, "off",
       "popup=off"},
      {"mode=link&link=on", [] { return settings().popup(); }, "on",
       "popup=on"},
      {"mode=items&items=7",
       [] { return std::to_string(settings().perpage()); }, "7", "perpage=7"},
      {"mode=port&port=8081", [] { return settings().port(); }, "8081",
       "port=8081"},
      {"mode=port&port=080", [] { return settings().port(); }, "80", "port=80"},
      {"mode=primary&primary=google", [] { return settings().primary(); },
       "google", "primary=google"},
      {"mode=google&google=ab%2Fc%3D", [] { return settings().google(); },
       "ab/c=", "google=ab/c="},
      {"mode=technorati&technorati=k%20y",
       [] { return settings().technorati(); }, "k y", "technorati=k y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // Each case starts from port 80, so a port case does not carry its port into the next one;
    // redirect() then reads whatever port this case leaves.
    settings().setPort("80");
    std::string body = serve(std::string("/SetupServlet?") + c.query);
    // The redirect names the port in force after the change.
    EXPECT_EQ(redirect(), body);
    EXPECT_EQ(c.expected, c.value());
    const std::string line = c.line;
    // The key is the text before '=', so the expected line "width=100" looks up the width line of
    // the file.
    EXPECT_EQ(line, savedLine(line.substr(0, line.find('='))));
  }
}

// An address as a browser sends it from the form.
std::string formEncoded(const std::string& text) {
  // Keeps letters, digits, '.', '-' and '_' and writes every other byte as %XX in upper-case hex,
  // indexing kHex with the high nibble (c >> 4) and the low nibble (c & 15); ':' (0x3A) becomes
  // "%3A" and a blank becomes "%20".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The engine is stored only once it can be read; a refusal shows the form
// again with the reason and the address typed, and changes nothing.
TEST_F(SetupServletTest, OpenSearchTakesOnlyAnEngineItCanRead) {
  // A local site that serves the test's pages; routeOpenSearchEngine gives it the engine pages the
  // requests below fetch.
  fixtures::SiteFixture site;
  ASSERT_TRUE(site.ok());
  fixtures::routeOpenSearchEngine(site);
  const std::string query = "/SetupServlet?mode=opensearch&opensearch=";

  // Without a value for the group's parameter, the form is shown with an empty address, since no
  // engine is set yet.
  std::string form = serve("/SetupServlet?mode=opensearch");
  EXPECT_THAT(form, HasSubstr("<b>OpenSearch</b>"));
  EXPECT_THAT(form, HasSubstr("name=\"opensearch\" size=\"60\" value=\"\""));
  EXPECT_THAT(form, HasSubstr("name=\"mode\" value=\"opensearch\""));

  // One refusal per check: a page that names no description, a scheme other than http or https,
  // and an address holding a tab. The last is sent partly raw, so the tab reaches the servlet as
  // it is.
  const struct {
    std::string sent;
    const char* reason;
  } refusals[] = {
      {formEncoded(site.url("/notfeed")),
       "No OpenSearch description was found"},
      {formEncoded("javascript:alert(1)"), "Give the http or https address"},
      {"http://h/%7BsearchTerms%7D\tx", "An address holds no control"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.sent);
    form = serve(query + refusal.sent);
    EXPECT_THAT(form, HasSubstr(std::string("<font color=\"#FF0000\">") +
                                refusal.reason));
    EXPECT_THAT(form, HasSubstr("<b>OpenSearch</b>"));
    // A refusal stores nothing in the settings.
    EXPECT_EQ("", settings().openSearch());
  }
  // The refused address is shown back in the field, decoded.
  EXPECT_THAT(serve(query + formEncoded(site.url("/notfeed"))),
              HasSubstr("value=\"" + site.url("/notfeed") + "\""));
  // No settings file exists, so none of the refusals saved anything.
  EXPECT_FALSE(std::filesystem::exists("dodura.properties"));

  // Blanks around the address are trimmed before it is read and stored, so the stored value equals
  // the bare address.
  EXPECT_EQ(redirect(),
            serve(query + formEncoded(" " + site.url("/engine") + " ")));
  EXPECT_EQ(site.url("/engine"), settings().openSearch());
  EXPECT_EQ("opensearch=" + site.url("/engine"), savedLine("opensearch"));
  ASSERT_NE(nullptr, openSearchEngine());

  // The form and the primary choice name the engine now set.
  form = serve("/SetupServlet?mode=opensearch");
  // The engine's ShortName is escaped, with "&" as "&amp;", and its icon is shown at 16 by 16
  // pixels beside it.
  EXPECT_THAT(form, HasSubstr("<b><img src=\"" + site.url("/icon.png") +
                              "\" width=\"16\" height=\"16\">&nbsp;Fixture "
                              "&amp; Search</b>"));
  EXPECT_THAT(form, HasSubstr("Pages of the loopback fixture"));
  EXPECT_THAT(form, HasSubstr("value=\"" + site.url("/engine") + "\""));
  // The primary form now offers the OpenSearch choice under the engine's escaped name.
  EXPECT_THAT(serve("/SetupServlet?mode=primary"),
              HasSubstr("value=\"opensearch\">Fixture &amp; Search"));

  // A template is taken as it is.
  const std::string searx =
      "https://searx.example/search?q={searchTerms}&format=rss&pageno="
      "{startPage}";
  // A result template holding {searchTerms} is stored as typed, and the form then shows its host
  // as the engine's name.
  EXPECT_EQ(redirect(), serve(query + formEncoded(searx)));
  EXPECT_EQ("opensearch=" + searx, savedLine("opensearch"));
  EXPECT_THAT(serve("/SetupServlet?mode=opensearch"),
              HasSubstr("<b>searx.example</b>"));
  // Clears the engine kept in memory so it does not reach later tests.
  setOpenSearchEngine(nullptr);
}

TEST_F(SetupServletTest, WidthModeClampsAndAnswersNothing) {
  // Width mode clamps as the frame mode does (20 becomes 100) but answers with an empty body.
  EXPECT_EQ("", serve("/SetupServlet?mode=width&width=20"));
  EXPECT_EQ("100", settings().width());
  EXPECT_EQ("width=100", savedLine("width"));
  // Without a width value nothing is changed and the body is still empty.
  EXPECT_EQ("", serve("/SetupServlet?mode=width"));
  EXPECT_EQ("100", settings().width());
}

TEST_F(SetupServletTest, PortOutsideOneTo65535ShowsTheFormAgain) {
  settings().setPort("8080");
  // Each value breaks a different rule: 0 and 65536 lie outside 1..65535; "80a", "-1", "+80", a
  // leading blank (%20) and an embedded newline (%0A) are not plain decimal; and the eleven-digit
  // number is far past 65535.
  for (const char* value : {"0", "65536", "80a", "-1", "+80", "%2080", "abc",
                            "99999999999", "8%0A0"}) {
    SCOPED_TRACE(value);
    std::string body =
        serve(std::string("/SetupServlet?mode=port&port=") + value);
    EXPECT_THAT(body, HasSubstr("<b>Port</b>"));
    // The form shows the stored port, not the refused value.
    EXPECT_THAT(body, HasSubstr("name=\"port\" size=\"5\" value=\"8080\""));
    EXPECT_THAT(body, HasSubstr("The new port is used after the program is "
                                "restarted."));
    EXPECT_EQ("8080", settings().port());
  }
  // None of the refusals saved the settings file.
  EXPECT_FALSE(std::filesystem::exists("dodura.properties"));
  // The redirect carries the new port because the base address follows the setting.
  EXPECT_THAT(serve("/SetupServlet?mode=port&port=65535"),
              HasSubstr("http://localhost:65535/FileServlet"));
  EXPECT_EQ("port=65535", savedLine("port"));
}

TEST_F(SetupServletTest, FramePageAndItsForm) {
  std::string frame;
  // The setup frame with an empty content area, the page for a missing, empty or unknown mode.
  setupPage("", frame);
  for (const char* path :
       {"/SetupServlet", "/SetupServlet?mode=", "/SetupServlet?mode=nothing"}) {
    EXPECT_EQ(frame, serve(path)) << path;
  }
  // A width holding a quote must show as &quot; inside the field's value, and showing the form
  // must not change the stored text.
  settings().setWidth("7\"0");
  const std::string form =
      "<form name=\"F1\" method=\"GET\" action=\"http://localhost/"
      "SetupServlet\"><table><tr><td><b>Preview frame size</b></td></tr><tr>"
      "<td><table bgcolor=\"#C0C0C0\" cellpadding=\"3\"><tr><td>Width</td><td>"
      "<input type=\"text\" name=\"width\" size=\"5\" value=\"7&quot;0\" "
      "onclick=\"this.select();\"></td><td rowspan=\"2\"><input "
      "type=\"submit\" value=\"OK\"><input type=\"hidden\" name=\"mode\" "
      "value=\"frame\"></td></tr><tr><td>Height</td><td><input type=\"text\" "
      "name=\"height\" size=\"5\" value=\"300\" onclick=\"this.select();\">"
      "</td></tr></table>Sizes in pixels, from 100 to 1000.</td></tr></table>"
      "</form>";
  std::string expected;
  setupPage(form, expected);
  EXPECT_EQ(expected, serve("/SetupServlet?mode=frame"));
  EXPECT_EQ("7\"0", settings().width());
}

TEST_F(SetupServletTest, ChoiceFormsMarkTheCurrentValue) {
  // Values that differ from the fixture's, so each "checked" mark shows the current setting rather
  // than a default.
  settings().setPopup("off");
  settings().setPerpage(8);
  settings().setPrimary("google");
  const struct {
    const char* mode;
    std::vector<const char*> present;
  } cases[] = {
      {"link",
       {"<b>Open links in a new window</b>", "name=\"link\" value=\"on\">on",
        "name=\"link\" value=\"off\" checked>"}},
      {"items",
       {"<b>Results per page</b>", "value=\"6\">6", "value=\"8\" checked>8",
        "value=\"10\">10"}},
      {"startup",
       {"<b>Startup</b>", "value=\"entry\" checked>Start at logon",
        "value=\"delete\">Delete"}},
      {"primary",
       {"<b>Primary search service</b>", "value=\"yahoo\">Yahoo",
        "value=\"google\" checked>Google"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string body = serve(std::string("/SetupServlet?mode=") + c.mode);
    for (const char* text : c.present) EXPECT_THAT(body, HasSubstr(text));
    EXPECT_THAT(body,
                HasSubstr("<input type=\"hidden\" name=\"mode\" value=\"" +
                          std::string(c.mode) + "\">"));
    EXPECT_THAT(body, HasSubstr("<input type=\"submit\" value=\"OK\">"));
  }
}

TEST_F(SetupServletTest, KeyFormsShowTheKeyEscapedAndAPictureByLanguage) {
  // A key holding markup: the field must escape it, and showing the form leaves the stored key as
  // it was.
  settings().setGoogle("k\"><script>x</script>");
  // "key" is not the google group's own parameter, so this request shows the form and stores
  // nothing.
  std::string google = serve("/SetupServlet?mode=google&key=abc");
  EXPECT_THAT(google, HasSubstr("<b>Google</b>"));
  EXPECT_THAT(google,
              HasSubstr("name=\"google\" size=\"40\" value=\"k&quot;&gt;&lt;"
                        "script&gt;x&lt;/script&gt;\">"));
  EXPECT_THAT(google, Not(HasSubstr("<script>")));
  EXPECT_THAT(google, HasSubstr("target=\"_blank\">Get a Google API key</a> "
                                "(a Google account is needed)"));
  EXPECT_EQ("k\"><script>x</script>", settings().google());

  // Languages with a picture give its file-name suffix, English an empty one; the other languages
  // get no picture at all.
  const struct {
    const char* language;
    const char* suffix;  // nullptr: no picture
  } cases[] = {{"en", ""},   {"ja", "jp"}, {"de", "de"},    {"es", "es"},
               {"fr", "fr"}, {"it", "it"}, {"pt", nullptr}, {"", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    settings().setLanguage(c.language);
    for (const char* service : {"google", "technorati"}) {
      std::string body = serve(std::string("/SetupServlet?mode=") + service);
      if (c.suffix == nullptr) {
        EXPECT_THAT(body, Not(HasSubstr("<img")));
        continue;
      }
      EXPECT_THAT(body,
                  HasSubstr(std::string("</form><br><br><img src=\"/image/") +
                            service + "account" + c.suffix +
                            ".gif\"></td></tr></table></body></html>"));
      // Each picture is there to be shown.
      EXPECT_TRUE(std::filesystem::exists(std::string(DODURA_SOURCE_DIR) +
                                          "/install/image/" + service +
                                          "account" + c.suffix + ".gif"));
    }
  }
  settings().setLanguage("en");
  EXPECT_THAT(serve("/SetupServlet?mode=technorati"),
              HasSubstr("<a href=\"http://www.technorati.com/members/"
                        "signup.html\" target=\"_blank\">Sign up at "
                        "Technorati</a> and copy"));
}

TEST_F(SetupServletTest, StartupEntryThroughTheHandedInActions) {
  std::vector<std::string> calls;
  // Create reports success and remove reports failure; the page redirects either way.
  setStartupEntryActions(
      [&calls] {
        calls.push_back("create");
        return true;
      },
      [&calls] {
        calls.push_back("remove");
        return false;
      });
  EXPECT_EQ(kRedirect, serve("/SetupServlet?mode=startup&startup=entry"));
  EXPECT_EQ(kRedirect, serve("/SetupServlet?mode=startup&startup=delete"));
  // Only the exact value "entry" creates the entry, so "Entry" runs the remove action.
  EXPECT_EQ(kRedirect, serve("/SetupServlet?mode=startup&startup=Entry"));
  EXPECT_EQ((std::vector<std::string>{"create", "remove", "remove"}), calls);
  // No setting changes, so nothing is saved.
  EXPECT_FALSE(std::filesystem::exists("dodura.properties"));

  // With no actions the page still redirects, and the missing actions show only in the error log.
  setStartupEntryActions(nullptr, nullptr);
  EXPECT_EQ(kRedirect, serve("/SetupServlet?mode=startup&startup=entry"));
  EXPECT_THAT(readFile("errorLog"),
              HasSubstr("SetupServlet: no startup entry actions\n"));
}

TEST_F(SetupServletTest, BooksPageListsEveryBookWithItsNumberEscaped) {
  // A folder title with angle brackets and a book title that already holds entities, so the page
  // must escape each "&" again.
  bookmarks(folder("F<1>", bookElement(4, "My \"best\" &lt;b&gt;x&lt;/b&gt;")) +
            folder("G", bookElement(9, "Nine")));
  std::string body = serve("/SetupServlet?mode=book");
  EXPECT_THAT(body, HasSubstr("<a href=\"http://localhost/SetupServlet?mode="
                              "book&sub=book\"><font color=\"#FFFFFF\" "
                              "size=\"-1\"><strong>Books</strong></font></a>"));
  EXPECT_THAT(body, HasSubstr("sub=folder\"><font color=\"#FFFFFF\" "
                              "size=\"-1\"><strong>Folder</strong>"));
  EXPECT_THAT(body, HasSubstr("<b>Edit books</b>"));
  // Row 0 holds the hidden seq, the folder title, the two text fields and the remove box; the
  // first row also carries the mode and the row count (no=2) beside the OK button.
  EXPECT_THAT(
      body,
      HasSubstr("<tr><td>0<input type=\"hidden\" name=\"seq0\" value=\"4\">"
                "</td><td>F&lt;1&gt;</td><td><input type=\"text\" "
                "name=\"title0\" size=\"30\" value=\"My &quot;best&quot; "
                "&lt;b&gt;x&lt;/b&gt;\"></td><td><input type=\"text\" "
                "name=\"description0\" size=\"40\" value=\"d4\"></td><td>"
                "<input type=\"checkbox\" name=\"remove0\" value=\"true\">"
                "</td><td rowspan=\"2\"><input type=\"hidden\" name=\"mode\" "
                "value=\"book\"><input type=\"hidden\" name=\"no\" "
                "value=\"2\"><input type=\"submit\" value=\"OK\"></td></tr>"));
  EXPECT_THAT(body, HasSubstr("<tr><td>1<input type=\"hidden\" name=\"seq1\" "
                              "value=\"9\"></td><td>G</td>"));
  // The title's entities must not have been turned back into markup.
  EXPECT_THAT(body, Not(HasSubstr("<b>x")));

  // In Japanese the tabs keep the normal size.
  settings().setLanguage("ja");
  // In Japanese the tabs keep the normal size; sub=book gives the same books page as no sub.
  body = serve("/SetupServlet?mode=book&sub=book");
  EXPECT_THAT(body, HasSubstr("sub=folder\"><font color=\"#FFFFFF\"><strong>"));
  // An unknown sub gives an empty body.
  EXPECT_EQ("", serve("/SetupServlet?mode=book&sub=other"));
}

TEST_F(SetupServletTest, BookUpdateMatchesRowsByNumber) {
  // The page was made when the books were 1, 2 and 5; since then book 1 was
  // removed elsewhere and book 7 added, so every row but the last now sits
  // at another position in the file.
  bookmarks(folder("Reading", bookElement(7, "Seven") + bookElement(2, "Two")) +
            folder("Work", bookElement(5, "Five")));
  put("xml\\dodura007.rdf", bookFile("B7", ""));
  // Three rows. Row 0 names book 1, now gone, so its new title and its removal change nothing. Row
  // 1 gives book 2 a title with '+' (sent as %2B), quotes and angle brackets. Row 2 has no title2,
  // so "Five" stays.
  std::string body = serve(
      "/SetupServlet?mode=book&no=3"
      "&seq0=1&title0=One+changed&description0=&remove0=true"
      "&seq1=2&title1=Two%2B%22new%22+%3Cx%3E&description1=new+d2"
      "&seq2=5&description2=d5");
  EXPECT_EQ(kRedirect, body);
  // In the stored title '<' and '>' become entities, quotes stay as they are, and each '+' the
  // form sent as a blank is a blank.
  EXPECT_EQ(kBookmarkHead +
                folder("Reading",
                       bookElement(7, "Seven") +
                           "<book><seq>2</seq><link>dodura002.rdf</link><title>"
                           "Two+\"new\" &lt;x&gt;</title><description>new d2"
                           "</description><intval>1</intval><lastview>"
                           "</lastview></book>") +
                folder("Work", bookElement(5, "Five")) + "</vemto>\n",
            readFile("xml\\dodura.xml"));
  EXPECT_EQ(bookFile("Two+\"new\" &lt;x&gt;", "new d2"),
            readFile("xml\\dodura002.rdf"));
  EXPECT_EQ(bookFile("B5", ""), readFile("xml\\dodura005.rdf"));
  EXPECT_EQ(bookFile("B7", ""), readFile("xml\\dodura007.rdf"));
  // Book 1's file stays, because its row matched no book.
  EXPECT_TRUE(std::filesystem::exists("xml/dodura001.rdf"));
  EXPECT_THAT(readFile("eventLog"),
              HasSubstr("SetupServlet: update file dodura002.rdf\n"));
  EXPECT_THAT(readFile("eventLog"), Not(HasSubstr("remove file")));

  // The table and the tree follow the file.
  EXPECT_EQ("Two+\"new\" &lt;x&gt;", bookEntries(1)[1].title);
  EXPECT_THAT(treeScript(), HasSubstr("new d2"));
}

TEST_F(SetupServletTest, RemovalDeletesTheBookFileOnceAndEmptyTitlesAreNamed) {
  // Row 0 has an empty title and row 1 removes book 2.
  const std::string page =
      "/SetupServlet?mode=book&no=3&seq0=1&title0=&description0=d1"
      "&seq1=2&title1=Two&description1=d2&remove1=true&seq2=5&title2=Five"
      "&description2=d5";
  EXPECT_EQ(kRedirect, serve(page));
  EXPECT_FALSE(std::filesystem::exists("xml/dodura002.rdf"));
  const std::string once = readFile("xml\\dodura.xml");
  // The empty title is named by its row number: "Untitled 0".
  EXPECT_EQ(kBookmarkHead + folder("Reading", bookElement(1, "Untitled 0")) +
                folder("Work", bookElement(5, "Five")) + "</vemto>\n",
            once);
  EXPECT_EQ(bookFile("Untitled 0", "d1"), readFile("xml\\dodura001.rdf"));
  EXPECT_THAT(readFile("eventLog"),
              HasSubstr("SetupServlet: remove file dodura002.rdf\n"));

  // The same page sent again: book 5 is now the second row of the table,
  // and stays.
  EXPECT_EQ(kRedirect, serve(page));
  // Sent again, row 1 names seq 2, which no longer exists, so nothing changes; matching rows by
  // seq keeps book 5, now in second place, from being removed by position.
  EXPECT_EQ(once, readFile("xml\\dodura.xml"));
  EXPECT_TRUE(std::filesystem::exists("xml/dodura005.rdf"));
  ASSERT_EQ(2, bookCount(1));
  EXPECT_EQ(5, bookEntries(1)[1].seq);
}

TEST_F(SetupServletTest, LinksThatAreNoBookFileNamesTouchNoFile) {
  put("keep.txt", "mine");
  put("xml\\other.rdf", "other");
  // "dodura/../abc" is 13 bytes long, as a book file name is.
  std::filesystem::create_directory("xml/dodura");
  put("xml\\abc", "abc");
  // Three links that are not book file names: one that climbs out of the xml folder, one with a
  // different name, and one of book-file length that passes through a subfolder.
  bookmarks(folder("F", bookElement(1, "One", "../keep.txt") +
                            bookElement(2, "Two", "other.rdf") +
                            bookElement(3, "Three", "dodura/../abc")));
  // Books 1 and 3 are removed and book 2 is given a new title.
  EXPECT_EQ(kRedirect, serve("/SetupServlet?mode=book&no=3&seq0=1&remove0=true"
                             "&seq1=2&title1=New&seq2=3&remove2=true"));
  EXPECT_EQ("mine", readFile("keep.txt"));
  EXPECT_EQ("other", readFile("xml\\other.rdf"));
  EXPECT_EQ("abc", readFile("xml\\abc"));
  const std::string errors = readFile("errorLog");
  EXPECT_THAT(errors,
              HasSubstr("SetupServlet: remove error at xml\\../keep.txt\n"));
  EXPECT_THAT(errors,
              HasSubstr("SetupServlet: remove error at xml\\dodura/../abc\n"));
  EXPECT_THAT(errors,
              HasSubstr("SetupServlet: fopen error at xml\\other.rdf\n"));
  // The bookmark entries themselves are edited all the same.
  EXPECT_EQ(kBookmarkHead + folder("F", bookElement(2, "New", "other.rdf")) +
                "</vemto>\n",
            readFile("xml\\dodura.xml"));
}

TEST_F(SetupServletTest, FailedReadsAndWritesGiveThe500Page) {
  const std::string failure = makeErrorPage("500", "");
  const std::string bookmarks = readFile("xml\\dodura.xml");

  // A book file that cannot be read stops the update before the bookmark
  // file is written or any book deleted.
  std::remove("xml/dodura005.rdf");
  EXPECT_EQ(failure, serve("/SetupServlet?mode=book&no=3&seq0=1&remove0=true"
                           "&seq2=5&title2=New"));
  EXPECT_EQ(bookmarks, readFile("xml\\dodura.xml"));
  EXPECT_TRUE(std::filesystem::exists("xml/dodura001.rdf"));
  EXPECT_THAT(readFile("errorLog"),
              HasSubstr("SetupServlet: fopen error at xml\\dodura005.rdf\n"));

  {
    // A bookmark file that cannot be written.
    ScopedFileSizeLimit limit(16);
    for (const char* path :
         {"/SetupServlet?mode=book&no=1&seq0=1&remove0=true",
          "/SetupServlet?mode=book&sub=folder&action=new&title=N",
          "/SetupServlet?mode=book&sub=folder&action=update&title0=N"}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(failure, serve(path));
    }
  }
  EXPECT_EQ(bookmarks, readFile("xml\\dodura.xml"));
  EXPECT_TRUE(std::filesystem::exists("xml/dodura001.rdf"));

  // A bookmark file that cannot be read.
  std::filesystem::remove("xml/dodura.xml");
  for (const char* path :
       {"/SetupServlet?mode=book&no=1&seq0=1&title0=N",
        "/SetupServlet?mode=book&sub=folder&action=new&title=N",
        "/SetupServlet?mode=book&sub=folder&action=update&title0=N"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failure, serve(path));
  }
  // A failed read does not create a new bookmark file.
  EXPECT_FALSE(std::filesystem::exists("xml/dodura.xml"));
  // A zero byte never reaches a file.
  put("xml\\dodura.xml", bookmarks);
  // An encoded zero byte in a title gets the 500 page, and the bookmark file keeps its text.
  EXPECT_EQ(failure, serve("/SetupServlet?mode=book&no=1&seq0=1&title0=a%00b"));
  EXPECT_EQ(failure,
            serve("/SetupServlet?mode=book&sub=folder&action=new&title=%00"));
  EXPECT_EQ(bookmarks, readFile("xml\\dodura.xml"));
}

TEST_F(SetupServletTest, FolderPageUpdatesAndNewFolders) {
  std::string page = serve("/SetupServlet?mode=book&sub=folder");
  EXPECT_THAT(page, HasSubstr("<b>New folder</b>"));
  // The new-folder field proposes the next folder number, 2 when there are two folders, joined by
  // a non-breaking blank.
  EXPECT_THAT(page, HasSubstr("<input type=\"text\" name=\"title\" size=\"30\" "
                              "value=\"Untitled&nbsp;2\">"));
  EXPECT_THAT(page, HasSubstr("<input type=\"hidden\" name=\"action\" "
                              "value=\"new\">"));
  EXPECT_THAT(page, HasSubstr("<form name=\"F2\""));
  EXPECT_THAT(page, HasSubstr("<b>Edit folders</b>"));
  EXPECT_THAT(page, HasSubstr("<tr><td>1</td><td><input type=\"text\" "
                              "name=\"title1\" size=\"30\" value=\"Work\">"));
  EXPECT_THAT(page, HasSubstr("<input type=\"hidden\" name=\"action\" "
                              "value=\"update\">"));

  // Renamed: a missing title stays, an empty one is named by its number.
  EXPECT_EQ(kRedirect, serve("/SetupServlet?mode=book&sub=folder&action=update"
                             "&title1=&title5=Nowhere"));
  ASSERT_EQ(2, folderCount());
  EXPECT_EQ("Reading", folderTitles()[0]);
  EXPECT_EQ("Untitled 1", folderTitles()[1]);
  EXPECT_EQ(kRedirect, serve("/SetupServlet?mode=book&sub=folder&action=update"
                             "&title0=%3Ci%3E+%22R%22&title1=Work"));
  EXPECT_THAT(readFile("xml\\dodura.xml"),
              HasSubstr("<folder><title>&lt;i&gt; \"R\"</title>\n<book>"));
  EXPECT_THAT(serve("/SetupServlet?mode=book&sub=folder"),
              HasSubstr("value=\"&lt;i&gt; &quot;R&quot;\""));

  // New folders up to the tenth; the eleventh is refused.
  EXPECT_EQ(kRedirect,
            serve("/SetupServlet?mode=book&sub=folder&action=new&title="));
  EXPECT_THAT(readFile("xml\\dodura.xml"),
              EndsWith("</folder>\n<folder><title>Untitled 2</title>\n"
                       "</folder>\n</vemto>\n"));
  EXPECT_THAT(readFile("eventLog"), HasSubstr("SetupServlet: new folder 3\n"));
  // Folders 3 up to kMaxFolders - 1 fill the table to kMaxFolders.
  for (int n = 3; n < kMaxFolders; ++n) {
    EXPECT_EQ(kRedirect,
              serve("/SetupServlet?mode=book&sub=folder&action=new&title=F" +
                    std::to_string(n)));
  }
  EXPECT_EQ(kMaxFolders, folderCount());
  const std::string full = readFile("xml\\dodura.xml");
  // One folder past the limit gets the 500 page and leaves the file as it was.
  EXPECT_EQ(makeErrorPage("500", ""),
            serve("/SetupServlet?mode=book&sub=folder&action=new&title=F10"));
  EXPECT_EQ(full, readFile("xml\\dodura.xml"));
  EXPECT_THAT(readFile("errorLog"),
              HasSubstr("SetupServlet: foldertable overflow\n"));
}

TEST_F(SetupServletTest, SetupUpdatesAndBookPageEditsAtOnceLoseNothing) {
  // Books made by the book page while the setup page renames book 1 over
  // and over: every new book stays, and so does the last title.
  setDebugSwitchesForTest(false, false);
  constexpr int kNewBooks = 12;
  // The book page adds twelve books to folder 1 on its own thread while this thread renames book 1
  // twelve times; both read, edit and write the same bookmark file.
  std::thread books([] {
    for (int i = 0; i < kNewBooks; ++i) {
      std::string body;
      BookServlet().service("/BookServlet?mode=new&folder=1&title=N" +
                                std::to_string(i) + "&pageurl=http://h/",
                            body, "ua");
      EXPECT_EQ(kClosingPage, body);
    }
  });
  for (int i = 0; i < kNewBooks; ++i) {
    EXPECT_EQ(kRedirect, serve("/SetupServlet?mode=book&no=1&seq0=1&title0=T" +
                               std::to_string(i) + "&description0=d1"));
  }
  books.join();
  const std::string text = readFile("xml\\dodura.xml");
  for (int i = 0; i < kNewBooks; ++i) {
    EXPECT_THAT(text, HasSubstr("<title>N" + std::to_string(i) + "</title>"));
  }
  // Only the last of the renames must still show.
  EXPECT_THAT(
      text, HasSubstr("<title>T" + std::to_string(kNewBooks - 1) + "</title>"));
  // The three fixture books plus each new one.
  EXPECT_EQ(3 + kNewBooks, bookCount(1));
}

}  // namespace
}  // namespace dodura
