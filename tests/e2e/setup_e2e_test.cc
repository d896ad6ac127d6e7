// The setup pages end to end: every group's form as the real program shows
// it, each change through that form with the settings file and the redirect
// that follow, and the book and folder edits on a bookmark file with books,
// alone and while the book pages edit the same files.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/text_count.h"

namespace dodura::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The whole body the book pages answer with after a successful add or new book: a page that closes
// its own window. The tests compare it with EXPECT_EQ, so it must match byte for byte.
constexpr char kClosing[] =
    "<html><body onload=\"window.close()\"></body></html>";
// The start of the bookmark file. writeBooks writes it, and every expected dodura.xml is built
// from it. It ends in a newline, unlike the header that bookFile writes, so the expected text must
// keep that difference.
constexpr char kBookmarkHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vemto version=\"1.0\">\n";
// The exact body expected when a setup edit cannot be carried out. It is read through body(),
// which also expects a "200 OK" status line.
constexpr char kErrorPage[] =
    "<html><head><meta http-equiv=\"Content-Type\" "
    "content=\"text/html;charset=UTF-8\"></head><body><h2>500 Internal Server "
    "Error</h2></body>"
    "</html>";

// Sends a bare GET with only a Host header. It returns the raw response with status line and
// headers, which is why callers pass it through bodyOf.
std::string get(uint16_t port, const std::string& path) {
  return e2e::exchange(port,
                       "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

using fixtures::countOf;

// The part of `page` from its form named `name` on, for formQuery.
std::string formNamed(const std::string& page, const std::string& name) {
  // The name attribute must come right after "<form ", so a form whose tag has another attribute
  // first gives an empty string. submit then flags that as a failure.
  size_t at = page.find("<form name=\"" + name + "\"");
  return at == std::string::npos ? std::string() : page.substr(at);
}

// The number is zero-padded to three digits: seq 1 gives "dodura001.rdf" and seq 4 gives
// "dodura004.rdf", the names the tests check on disk.
std::string bookName(int seq) {
  char name[32];
  std::snprintf(name, sizeof name, "dodura%03d.rdf", seq);
  return name;
}

// One book entry in the same element order the program writes it, with intval fixed at 1 and an
// empty lastview. Expected files after an edit are rebuilt with this function, so any difference
// in order fails the EXPECT_EQ comparisons.
std::string bookElement(int seq, const std::string& title,
                        const std::string& description) {
  return "<book><seq>" + std::to_string(seq) + "</seq><link>" + bookName(seq) +
         "</link><title>" + title + "</title><description>" + description +
         "</description><intval>1</intval><lastview></lastview></book>";
}

// A folder's title sits on its own line, followed by its books. An empty books string gives an
// empty folder, as in the "Untitled 2" check.
std::string folder(const std::string& title, const std::string& books) {
  return "<folder><title>" + title + "</title>\n" + books + "</folder>\n";
}

// A book's own file. There is no newline between the header and the title, which the concurrency
// test relies on when it looks for "<vemto version=\"1.0\"><title>T14".
std::string bookFile(const std::string& title, const std::string& description,
                     const std::string& items = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">"
         "<title>" +
         title + "</title><description>" + description + "</description>\n" +
         items + "</vemto>\n";
}

class SetupE2eTest : public ::testing::Test {
 protected:
  // Stops the program only if it is running, so a test whose start failed does not also fail here.
  void TearDown() override {
    if (program_.running()) program_.stop();
  }

  void start(ProgramOptions options = {}) {
    // These defaults go before any settings the test passes. The tests depend on them: width 800
    // in the frame form, popup on, perpage 6, and primary yahoo, which redirect() expects.
    options.settings.insert(options.settings.begin(), {{"width", "800"},
                                                       {"height", "300"},
                                                       {"locale", "us"},
                                                       {"language", "en"},
                                                       {"primary", "yahoo"},
                                                       {"popup", "on"},
                                                       {"perpage", "6"}});
    ASSERT_TRUE(program_.start(options)) << program_.error();
    // port_ and base_ are valid only after start; base_ has no trailing slash, so paths appended
    // to it begin with "/".
    port_ = program_.port();
    base_ = "http://localhost:" + std::to_string(port_);
  }

  std::string body(const std::string& path) {
    std::string response = get(port_, path);
    // A non-200 answer is reported with its path, but its body is still returned so the caller's
    // own check can run.
    EXPECT_THAT(response, StartsWith("HTTP/1.1 200 OK\r\n")) << path;
    return bodyOf(response);
  }

  // The exact answer to a successful save: a refresh to the index page with engine=yahoo, the
  // primary service start() sets. The tests compare the whole body with it, so the answer ends
  // right after the meta tag.
  std::string redirect() const {
    return "<html><head><meta http-equiv=\"refresh\" content=\"0;URL=" + base_ +
           "/FileServlet?name=index&engine=yahoo\">";
  }

  // Sends the form `name` of `page` as a browser would, with `extra` fields.
  std::string submit(
      const std::string& page, const std::string& name,
      const std::vector<std::pair<std::string, std::string>>& overrides = {},
      const std::string& extra = "") {
    // Builds the query from the named form's own fields, with `overrides` replacing the values of
    // fields that are named.
    const std::string form = formNamed(page, name);
    EXPECT_FALSE(form.empty()) << "no form " << name;
    // `extra` is appended unchanged, so it must begin with "&". The book test passes
    // "&remove1=true" this way.
    return body("/SetupServlet?" + formQuery(form, overrides) + extra);
  }

  // Reads a file relative to the program's folder, such as "dodura.properties" or
  // "xml/dodura.xml".
  std::string file(const std::string& name) {
    return program_.programFile(name);
  }
  void writeFile(const std::string& name, const std::string& text) {
    // Written in binary, so the bytes land exactly as given. The running program only sees the
    // change after reloadBooks.
    std::ofstream(program_.folder() + "/" + name, std::ios::binary) << text;
  }

  // A bookmark file with books in two folders, each book with its own file,
  // loaded into the running program.
  void writeBooks() {
    // Three books in file order: seq 1 and 2 in Reading, seq 3 in Work. The setup page numbers its
    // rows 0 to 2 in that order, so row 2 (title2) is book 3.
    writeFile("xml/dodura.xml",
              kBookmarkHead +
                  folder("Reading", bookElement(1, "One", "first") +
                                        bookElement(2, "Two", "second")) +
                  folder("Work", bookElement(3, "Three", "")) + "</vemto>\n");
    for (int seq = 1; seq <= 3; ++seq) {
      writeFile("xml/" + bookName(seq),
                bookFile("B" + std::to_string(seq), "",
                         "<item><link>http://h/" + std::to_string(seq) +
                             "</link><rssurl></rssurl><title>P</title>"
                             "</item>"));
    }
    reloadBooks();
  }
  void reloadBooks() {
    // The tests rely on this locale request making the program read the bookmark files again. Its
    // answer must be a refresh page.
    EXPECT_THAT(body("/FileServlet?name=locale&locale=us"),
                HasSubstr("http-equiv=\"refresh\""));
  }

  Program program_;
  uint16_t port_ = 0;
  std::string base_;
};

TEST_F(SetupE2eTest, FrameWithItsMenuInBothLanguages) {
  start();
  const std::string link = "<a href=\"" + base_;
  // The menu page is expected byte for byte: the search links in fixed order, each with its engine
  // in the URL, before the yellow menu table.
  std::string expected =
      "<html><head><title>Setup - Vovediroz</title><meta "
      "http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">"
      "</head><body><table width=\"100%\"><tr><td align=\"right\" "
      "colspan=\"2\" style=\"line-height:0.9\">" +
      link +
      "/FileServlet?name=index&engine=yahoo\" title=\"Yahoo Search\"><font "
      "size=\"-1\">Yahoo</font></a>&nbsp;" +
      link +
      "/FileServlet?name=index&engine=google\" title=\"Google Search\"><font "
      "size=\"-1\">Google</font></a>&nbsp;" +
      link +
      "/FileServlet?name=index&engine=technorati\" title=\"Technorati Blog "
      "Search\"><font size=\"-1\">Technorati</font></a>&nbsp;" +
      link +
      "/FileServlet?name=index&engine=icerocket\" title=\"IceRocket Blog "
      "Search\"><font size=\"-1\">IceRocket</font></a>&nbsp;" +
      link +
      "/FileServlet?name=index&engine=opensearch\" title=\"OpenSearch\">"
      "<font size=\"-1\">OpenSearch</font></a>&nbsp;" +
      link +
      "/FileServlet?name=index&engine=rss\" title=\"RSS Reader\"><font "
      "size=\"-1\">RSS</font></a>&nbsp;" +
      link +
      "/FileServlet?name=index&engine=book\" title=\"Bookmarks\"><font "
      "size=\"-1\">Books</font></a>&nbsp;</td></tr><tr><td valign=\"top\">"
      "<table width=\"100\" cellspacing=\"5\" bgcolor=\"#FFFF77\">";
  // One menu row. `size` is empty for English and " size=\"-1\"" for Japanese, the only difference
  // between the two languages' rows.
  auto menu = [&](const char* group, const std::string& label,
                  const std::string& size) {
    return "<tr><td width=\"100\" height=\"30\" bgcolor=\"#808080\" "
           "align=\"center\">" +
           link + "/SetupServlet?mode=" + group + "\"><font color=\"#FFFFFF\"" +
           size + "><strong>" + label + "</strong></font></a></td></tr>";
  };
  // Each mode with its English and Japanese labels, in the order the rows must appear.
  const std::vector<std::pair<const char*, std::pair<std::string, std::string>>>
      groups = {{"frame", {"Frame", "フレーム"}},
                {"link", {"Links", "リンク"}},
                {"items", {"Items", "表示件数"}},
                {"port", {"Port", "ポート"}},
                {"startup", {"Startup", "自動起動"}},
                {"primary", {"Search service", "検索サービス"}},
                {"google", {"Google", "Google"}},
                {"technorati", {"Technorati", "Technorati"}},
                {"opensearch", {"OpenSearch", "OpenSearch"}},
                {"book", {"Bookmarks", "ブックマーク"}}};
  for (const auto& [group, labels] : groups) {
    expected += menu(group, labels.first, "");
  }
  expected +=
      "</table></td><td align=\"left\" valign=\"top\"></td></tr></table>"
      "</body></html>";
  EXPECT_EQ(expected, body("/SetupServlet"));
  // An unknown mode gives the same page as no mode at all.
  EXPECT_EQ(expected, body("/SetupServlet?mode=unknown"));

  // Japanese: the labels of the Japanese messages, each in the smaller font.
  body("/FileServlet?name=locale&locale=jp");
  // Read after switching to the Japanese locale, so the title and every label change.
  const std::string japanese = body("/SetupServlet");
  EXPECT_THAT(japanese, StartsWith("<html><head><title>設定 - Vovediroz"));
  for (const auto& [group, labels] : groups) {
    EXPECT_THAT(japanese,
                HasSubstr(menu(group, labels.second, " size=\"-1\"")));
  }
  // No row may use the full-size font tag, so every Japanese row must carry the smaller size.
  EXPECT_EQ(0, countOf(japanese, "<font color=\"#FFFFFF\"><strong>"));
}

TEST_F(SetupE2eTest, EachFormChangesItsSetting) {
  start();
  // Frame: the form, then the clamping of what it sends.
  std::string page = body("/SetupServlet?mode=frame");
  EXPECT_THAT(page, HasSubstr("<b>Preview frame size</b>"));
  EXPECT_THAT(page, HasSubstr("<input type=\"text\" name=\"width\" size=\"5\" "
                              "value=\"800\" onclick=\"this.select();\">"));
  EXPECT_THAT(page, HasSubstr("</table>Sizes in pixels, from 100 to 1000."));
  // Each case gives the sent values and what the properties file must hold afterwards. Values are
  // clamped to 100–1000: "50" is stored as 100, "5000" as 1000, "12abc" and "1e9" both as 100,
  // "999.9" as 999, and " 1000" as 1000.
  const struct {
    const char* width;
    const char* height;
    const char* stored_width;
    const char* stored_height;
  } sizes[] = {{"50", "300", "100", "300"},
               {"5000", "300", "1000", "300"},
               {"640", "480", "640", "480"},
               {"12abc", "1e9", "100", "100"},
               {"999.9", " 1000", "999", "1000"}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.width);
    // Each case sends form F1 with both fields changed, then reads the properties file again.
    EXPECT_EQ(redirect(),
              submit(page, "F1", {{"width", c.width}, {"height", c.height}}));
    const std::string saved = file("dodura.properties");
    EXPECT_THAT(saved,
                HasSubstr(std::string("width=") + c.stored_width + "\n"));
    EXPECT_THAT(saved,
                HasSubstr(std::string("height=") + c.stored_height + "\n"));
  }
  // The last case stored a height of 1000, which the frame form now shows.
  EXPECT_THAT(body("/SetupServlet?mode=frame"), HasSubstr("value=\"1000\""));
  // The width alone answers with nothing.
  EXPECT_EQ("", body("/SetupServlet?mode=width&width=20"));
  // The lone width is still stored, clamped from 20 to 100, even though the answer is empty.
  EXPECT_THAT(file("dodura.properties"), HasSubstr("width=100\n"));

  // The choice forms: what each sends is stored.
  const struct {
    const char* mode;
    const char* title;
    const char* value;
    const char* line;
  } choices[] = {
      {"link", "Open links in a new window", "off", "popup=off\n"},
      {"link", "Open links in a new window", "yes", "popup=off\n"},
      {"link", "Open links in a new window", "on", "popup=on\n"},
      {"items", "Results per page", "10", "perpage=10\n"},
      {"items", "Results per page", "7", "perpage=7\n"},
      {"primary", "Primary search service", "google", "primary=google\n"},
      {"primary", "Primary search service", "yahoo", "primary=yahoo\n"},
  };
  for (const auto& c : choices) {
    SCOPED_TRACE(std::string(c.mode) + "=" + c.value);
    // Each row reloads its group's page, so the form it submits carries the current values.
    page = body(std::string("/SetupServlet?mode=") + c.mode);
    EXPECT_THAT(page, HasSubstr(std::string("<b>") + c.title + "</b>"));
    EXPECT_EQ(redirect(), submit(page, "F1", {{c.mode, c.value}}));
    EXPECT_THAT(file("dodura.properties"), HasSubstr(c.line));
  }
  // The stored perpage is 7, so none of the radio buttons for 6, 8 or 10 carries "checked".
  EXPECT_THAT(
      body("/SetupServlet?mode=items"),
      HasSubstr("name=\"items\" value=\"6\">6</td><td><input "
                "type=\"radio\" name=\"items\" value=\"8\">8</td><td>"
                "<input type=\"radio\" name=\"items\" value=\"10\">10"));

  // Port: only 1 to 65535; anything else shows the form again.
  for (const char* wrong : {"0", "65536", "80x", "-80"}) {
    // Zero, 65536, trailing text and a minus sign are each refused. The answer is the port form
    // showing the running port, and the properties file keeps that port.
    SCOPED_TRACE(wrong);
    page = body(std::string("/SetupServlet?mode=port&port=") + wrong);
    EXPECT_THAT(page, HasSubstr("name=\"port\" size=\"5\" value=\"" +
                                std::to_string(port_) + "\">"));
    EXPECT_THAT(page, HasSubstr("The new port is used after the program is "
                                "restarted."));
  }
  EXPECT_THAT(file("dodura.properties"),
              HasSubstr("port=" + std::to_string(port_) + "\n"));
  page = body("/SetupServlet?mode=port");
  // Saving 65535 redirects to that port at once, though the program still listens on its old one
  // until it restarts.
  EXPECT_EQ(
      "<html><head><meta http-equiv=\"refresh\" content=\"0;URL="
      "http://localhost:65535/FileServlet?name=index&engine=yahoo\">",
      submit(page, "F1", {{"port", "65535"}}));
  EXPECT_THAT(file("dodura.properties"), HasSubstr("port=65535\n"));
}

TEST_F(SetupE2eTest, EntryPagesWithoutAKeyLeadToTheKeyForm) {
  start();
  // Both services need a key before their entry page opens.
  for (const std::string service : {"google", "technorati"}) {
    SCOPED_TRACE(service);
    // Without a stored key, the entry page answers with a refresh to that service's key form.
    const std::string to_form =
        "<html><head><meta http-equiv=\"refresh\" "
        "content=\"0;URL=" +
        base_ + "/SetupServlet?mode=" + service + "\">";
    EXPECT_EQ(to_form, body("/" + service));
    std::string page = body("/SetupServlet?mode=" + service);
    EXPECT_THAT(page,
                HasSubstr("name=\"" + service + "\" size=\"40\" value=\"\">"));
    EXPECT_THAT(page, HasSubstr("</form><br><br><img src=\"/image/" + service +
                                "account.gif\">"));
    // The picture the key form points to is served as a GIF; only its signature is checked.
    std::string picture = get(port_, "/image/" + service + "account.gif");
    EXPECT_THAT(picture, HasSubstr("Content-Type: image/gif\r\n"));
    EXPECT_THAT(bodyOf(picture), StartsWith("GIF89a"));

    // Back to the entry page that asked for the key.
    EXPECT_EQ("<html><head><meta http-equiv=\"refresh\" content=\"0;URL=" +
                  base_ + "/FileServlet?name=index&engine=" + service + "\">",
              submit(page, "F1", {{service, "K/1\"<x>\""}}));
    // The key is stored exactly as typed, quotes and angle brackets included.
    EXPECT_THAT(file("dodura.properties"),
                HasSubstr(service + "=K/1\"<x>\"\n"));
    // The entry page opens now, and the form shows the key escaped.
    EXPECT_THAT(body("/" + service), HasSubstr("<form name=\"F1\""));
    // In the form's value attribute, the same key appears with quotes and brackets as entities.
    EXPECT_THAT(body("/SetupServlet?mode=" + service),
                HasSubstr("value=\"K/1&quot;&lt;x&gt;&quot;\">"));
  }
}

TEST_F(SetupE2eTest, StartupFormMakesAndRemovesTheAutostartEntry) {
  start();
  // The autostart entry lives under the harness's base folder, not the program's folder.
  const std::string entry =
      program_.base() + "/config/autostart/dodura.desktop";
  // The settings are kept so the end can show that neither choice writes them.
  const std::string settings = file("dodura.properties");
  std::string page = body("/SetupServlet?mode=startup");
  EXPECT_THAT(page, HasSubstr("<b>Startup</b>"));
  // "entry" is checked by default, so sending the form unchanged creates the entry.
  EXPECT_THAT(page, HasSubstr("<input type=\"radio\" name=\"startup\" "
                              "value=\"entry\" checked>Start at logon"));
  EXPECT_EQ(redirect(), submit(page, "F1"));
  const std::string text = readFileBytes(entry);
  EXPECT_THAT(text, HasSubstr("-startup"));
  // The entry starts the program with -startup from its own folder.
  EXPECT_THAT(text, HasSubstr("Path=" + program_.folder()));

  // Choosing "delete" removes the entry file.
  EXPECT_EQ(redirect(), submit(page, "F1", {{"startup", "delete"}}));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(settings, file("dodura.properties"));
}

TEST_F(SetupE2eTest, BooksEditedRemovedAndSavedAgain) {
  start();
  writeBooks();
  // The script page lists the book tree; comparing it before and after shows the edit reached it.
  const std::string tree_before = body("/FileServlet?name=script");
  std::string page = body("/SetupServlet?mode=book");
  EXPECT_THAT(page, HasSubstr("<b>Edit books</b>"));
  EXPECT_THAT(page, HasSubstr("<td>Work</td><td><input type=\"text\" "
                              "name=\"title2\" size=\"30\" value=\"Three\">"));

  // Renames row 0, describes row 2 (book 3), and removes row 1 (book 2) through a checkbox field
  // the form leaves out.
  EXPECT_EQ(redirect(), submit(page, "F1",
                               {{"title0", "One, renamed"},
                                {"description2", "now described"}},
                               "&remove1=true"));
  // Book 2 is gone, and the other books keep their seq numbers 1 and 3.
  const std::string bookmarks =
      kBookmarkHead +
      folder("Reading", bookElement(1, "One, renamed", "first")) +
      folder("Work", bookElement(3, "Three", "now described")) + "</vemto>\n";
  EXPECT_EQ(bookmarks, file("xml/dodura.xml"));
  // The book file's title and description are rewritten, while its item is kept.
  EXPECT_THAT(file("xml/dodura001.rdf"),
              HasSubstr("<title>One, renamed</title><description>first"
                        "</description>\n<item><link>http://h/1</link>"));
  EXPECT_THAT(file("xml/dodura003.rdf"),
              HasSubstr("<title>Three</title><description>now described"
                        "</description>\n<item>"));
  // Removing a book also deletes its own file.
  EXPECT_FALSE(
      std::filesystem::exists(program_.folder() + "/xml/dodura002.rdf"));
  const std::string tree = body("/FileServlet?name=script");
  EXPECT_NE(tree_before, tree);
  EXPECT_THAT(tree, HasSubstr("One, renamed"));
  EXPECT_THAT(tree, Not(HasSubstr("\"Two\"")));

  // The page as it is now, saved without a change, changes nothing; the old
  // page sent again removes nothing more (book 3 is now its second row).
  page = body("/SetupServlet?mode=book");
  EXPECT_EQ(redirect(), submit(page, "F1"));
  EXPECT_EQ(bookmarks, file("xml/dodura.xml"));
  // The old page's rows carry seq values. remove1 names seq 2, which no longer exists, so nothing
  // is removed, although row 1 of the current file is now book 3.
  EXPECT_EQ(
      redirect(),
      body("/SetupServlet?mode=book&no=3&seq0=1&title0=One%2C+renamed"
           "&description0=first&seq1=2&title1=Two&description1=second"
           "&remove1=true&seq2=3&title2=Three&description2=now+described"));
  EXPECT_EQ(bookmarks, file("xml/dodura.xml"));
  EXPECT_TRUE(
      std::filesystem::exists(program_.folder() + "/xml/dodura003.rdf"));
}

TEST_F(SetupE2eTest, BookAddedWhileTheBooksPageIsOpenIsLeftAlone) {
  start();
  writeBooks();
  // Loaded before the add, so its rows are still books 1, 2 and 3.
  const std::string page = body("/SetupServlet?mode=book");
  // The book page adds a book to the first folder: it becomes the third
  // book of the file, where the page's third row (book 3) stood.
  EXPECT_EQ(kClosing,
            body("/BookServlet?mode=new&folder=0&title=Fresh&description=new"
                 "&pageurl=http://h/fresh&pagetitle=F"));
  // title2 goes with seq 3, so book 3 is renamed even though the file's third book is now Fresh.
  // description1 changes book 2.
  EXPECT_EQ(redirect(), submit(page, "F1",
                               {{"title2", "Three, renamed"},
                                {"description1", "changed"}}));
  // The added book keeps seq 4 and its place in Reading, untouched by the page that never showed
  // it.
  EXPECT_EQ(kBookmarkHead +
                folder("Reading", bookElement(1, "One", "first") +
                                      bookElement(2, "Two", "changed") +
                                      bookElement(4, "Fresh", "new")) +
                folder("Work", bookElement(3, "Three, renamed", "")) +
                "</vemto>\n",
            file("xml/dodura.xml"));
  EXPECT_THAT(file("xml/dodura004.rdf"),
              HasSubstr("<title>Fresh</title><description>new</description>"));
}

TEST_F(SetupE2eTest, TitleWithQuotesAndMarkupSurvivesASave) {
  start();
  writeBooks();
  // Stored by the book page, as a user typed it there.
  EXPECT_EQ(kClosing,
            body("/BookServlet?mode=new&folder=1&title=My+%22best%22+%3Cscript"
                 "%3Edocument.body.setAttribute('data-ran','1')%3C%2Fscript%3E"
                 "&description=a+%3C+b&pageurl=http://h/x&pagetitle=X"));
  // Kept so the save below can be shown to leave both files byte for byte the same.
  const std::string bookmarks = file("xml/dodura.xml");
  const std::string book = file("xml/dodura004.rdf");
  // The bookmark file keeps the quotes as they are but writes the angle brackets as entities.
  ASSERT_THAT(bookmarks, HasSubstr("<title>My \"best\" &lt;script&gt;"));

  const std::string page = body("/SetupServlet?mode=book");
  // In the form, quotes and apostrophes become entities too.
  EXPECT_THAT(page, HasSubstr("value=\"My &quot;best&quot; &lt;script&gt;"
                              "document.body.setAttribute(&apos;data-ran&apos;,"
                              "&apos;1&apos;)"
                              "&lt;/script&gt;\">"));
  EXPECT_THAT(page, HasSubstr("value=\"a &lt; b\">"));
  // Saving the unchanged page must round-trip the escaping exactly.
  EXPECT_EQ(redirect(), submit(page, "F1"));
  EXPECT_EQ(bookmarks, file("xml/dodura.xml"));
  EXPECT_EQ(book, file("xml/dodura004.rdf"));

  // In a browser the title is the input's text, and its script never runs.
  if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "no chromium";
  // Loads the page in a real browser and returns its rendered document.
  const std::string dom = dumpDom(base_ + "/SetupServlet?mode=book");
  // title3 is the fourth row, the book added above.
  ASSERT_THAT(dom, HasSubstr("name=\"title3\""));
  EXPECT_THAT(dom, HasSubstr("setAttribute('data-ran','1')"));
  // If the script had run, body would carry data-ran="1".
  EXPECT_THAT(dom, Not(HasSubstr("data-ran=\"1\"")));
}

TEST_F(SetupE2eTest, FoldersAddedRenamedAndTheEleventhRefused) {
  start();
  writeBooks();
  // The new-folder form shows its default title with &nbsp;, while the file stores it with a plain
  // space.
  std::string page = body("/SetupServlet?mode=book&sub=folder");
  EXPECT_THAT(page, HasSubstr("name=\"title\" size=\"30\" "
                              "value=\"Untitled&nbsp;2\">"));
  EXPECT_EQ(redirect(), submit(page, "F1"));
  page = body("/SetupServlet?mode=book&sub=folder");
  // F2 renames the existing folders. An emptied title is stored as "Untitled 1", and markup is
  // stored as entities.
  EXPECT_EQ(redirect(),
            submit(page, "F2", {{"title0", "Reading <now>"}, {"title1", ""}}));
  EXPECT_THAT(file("xml/dodura.xml"),
              HasSubstr("<folder><title>Reading &lt;now&gt;</title>\n<book>"));
  EXPECT_THAT(file("xml/dodura.xml"),
              HasSubstr("<folder><title>Untitled 1</title>\n<book>"));
  // The added folder comes last and holds no books.
  EXPECT_THAT(file("xml/dodura.xml"),
              EndsWith("</folder>\n<folder><title>Untitled 2</title>\n"
                       "</folder>\n</vemto>\n"));
  EXPECT_THAT(body("/FileServlet?name=script"), HasSubstr("Untitled 2"));

  // Seven more adds, F3 to F9, bring the count from 3 to 10 folders.
  for (int n = 3; n < 10; ++n) {
    page = body("/SetupServlet?mode=book&sub=folder");
    EXPECT_EQ(redirect(),
              submit(page, "F1", {{"title", "F" + std::to_string(n)}}));
  }
  page = body("/SetupServlet?mode=book&sub=folder");
  EXPECT_THAT(page, HasSubstr("name=\"title9\" size=\"30\" value=\"F9\">"));
  const std::string ten = file("xml/dodura.xml");
  EXPECT_EQ(10, countOf(ten, "<folder>"));
  // An eleventh folder is refused with the 500 page, and the file stays as it was.
  EXPECT_EQ(kErrorPage, submit(page, "F1"));
  EXPECT_EQ(ten, file("xml/dodura.xml"));
}

TEST_F(SetupE2eTest, UnwritableBookmarkFileGivesThe500Page) {
  ProgramOptions options;
  // Root writes anywhere: the program runs as another user when the tests
  // run as root.
  options.user = "nobody";
  start(options);
  writeBooks();
  const std::string bookmarks = file("xml/dodura.xml");
  const std::string xml = program_.folder() + "/xml";
  // With the xml folder at mode 0555, no file can be created or removed in it. Both the book edit
  // and the folder add answer with the 500 page.
  ASSERT_EQ(0, ::chmod(xml.c_str(), 0555));
  EXPECT_EQ(kErrorPage, body("/SetupServlet?mode=book&no=1&seq0=1&title0=New"));
  EXPECT_EQ(kErrorPage,
            body("/SetupServlet?mode=book&sub=folder&action=new&title=N"));
  ::chmod(xml.c_str(), 0755);
  // Once the mode is restored, the bookmark file and book 1's file are found unchanged.
  EXPECT_EQ(bookmarks, file("xml/dodura.xml"));
  EXPECT_TRUE(std::filesystem::exists(xml + "/dodura001.rdf"));
}

TEST_F(SetupE2eTest, SetupChangesAndBookEditsAtOnceLoseNothing) {
  start();
  writeBooks();
  // The book page adds pages to book 1 while the setup page renames it: both
  // rewrite dodura001.rdf, and every page and the last title stay.
  constexpr int kRounds = 15;
  // Adds 15 pages to book 1 through the book pages while this thread renames it 15 times through
  // the setup page.
  std::thread adds([this] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(kClosing, bodyOf(get(port_,
                                     "/BookServlet?mode=add&book="
                                     "dodura001.rdf&pageurl=http://h/"
                                     "added" +
                                         std::to_string(i) + "&pagetitle=A")));
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    // A one-row save: only row 0 is sent, naming book 1 by its seq, with title T0 to T14.
    EXPECT_EQ(redirect(), body("/SetupServlet?mode=book&no=1&seq0=1&title0=T" +
                               std::to_string(i) + "&description0=first"));
  }
  // Joined before reading, so every add has been answered.
  adds.join();
  const std::string book = file("xml/dodura001.rdf");
  // Every added page must be in the file, so no rewrite dropped another's item.
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_THAT(book, HasSubstr("<link>http://h/added" + std::to_string(i) +
                                "</link>"));
  }
  // The last rename, T14, must be the title in both the book file and the bookmark file.
  EXPECT_THAT(book, HasSubstr("<vemto version=\"1.0\"><title>T" +
                              std::to_string(kRounds - 1) +
                              "</title><description>first</description>\n"));
  EXPECT_THAT(file("xml/dodura.xml"),
              HasSubstr("<title>T" + std::to_string(kRounds - 1) + "</title>"));
}

}  // namespace
}  // namespace dodura::e2e
