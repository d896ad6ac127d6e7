/*
 * Tests the book entry page code: the two text helpers, parseRssFile against book files written
 * into a temporary folder and pages served by a local site fixture, and bookEntryPage output
 * compared whole or by substring. The fixture turns the debug switches off and loads a message
 * table in which message n reads "M<n>", so expected pages name their messages as "M45", "M33" and
 * so on. Book files must be written under the "xml" folder that SetUp creates, and table_ starts
 * with two folders titled "F0" and "F1", which every form's folder list and label reflects.
 */
#include "feeds/book_entry_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "tests/fixtures/site_fixture.h"
#include "text/html_escape.h"

namespace dodura {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using enum PageStatus;

// The markup every entry page starts with; its title begins with message 62 as the fixture's
// message table renders it.
constexpr char kHead[] =
    "<html><head><title>M62- Zedudodir Ividiziz</title>"
    "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">"
    "</head><body><table><tr><td valign=\"top\">";
// Closes the layout table that kHead opens, after the last form cell.
constexpr char kTail[] = "</td></tr></table></body></html>";

// Creates any missing parent folders before writing, because the book files live one folder down;
// both steps use mapPath(name), and the binary stream writes the text byte for byte, with no
// newline conversion.
void put(const std::string& name, const std::string& text) {
  std::filesystem::path parent =
      std::filesystem::path(mapPath(name)).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream(mapPath(name), std::ios::binary) << text;
}

// A minimal book file: a fixed header with title "B", then the given items in order, so the item
// order decides which item keptItem finds first.
std::string bookFile(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">"
         "<title>B</title><description></description>\n" +
         items + "</vemto>\n";
}

// One kept page as a book item; an empty link makes an item that must match no page, even though
// an empty string is contained in every URL.
std::string item(const std::string& link, const std::string& feed,
                 const std::string& title) {
  return "<item><link>" + link + "</link><rssurl>" + feed + "</rssurl><title>" +
         title + "</title></item>";
}

// A book table row whose link is the book file name, which parseRssFile checks before reading any
// file; intval is fixed at "1" because nothing tested depends on it.
BookEntry entry(int seq, int folder, const std::string& link,
                const std::string& title) {
  BookEntry book;
  book.seq = seq;
  book.folder = folder;
  book.link = link;
  book.title = title;
  book.intval = "1";
  return book;
}

// Runs in its own program folder with messages "M<n>" for every number.
class BookEntryPageTest : public ::testing::Test {
 protected:
  // Debug switches off keeps the content type out of the feed cell; each test that turns them on
  // resets them itself.
  void SetUp() override {
    setDebugSwitchesForTest(false, false);
    std::string messages;
    // One line per message number in the "number|text|text" layout; the file must exist before
    // setMessageTable reads it.
    for (int n = 0; n < kMessageCount; ++n) {
      messages += std::to_string(n) + "|M" + std::to_string(n) + "|J" +
                  std::to_string(n) + "\n";
    }
    put("message.properties", messages);
    setMessageTable();
    // Book files are written to and read from this folder.
    std::filesystem::create_directory("xml");
    // Two folders, so a folder select lists F0 and F1 and move and add rows can show different
    // folder labels.
    table_.folderCount = 2;
    table_.folderTitles[0] = "F0";
    table_.folderTitles[1] = "F1";
  }
  void TearDown() override {
    std::remove("message.properties");
    setMessageTable();  // the tests that follow start without messages
  }

  ScopedTempDir dir_;
  BookTableData table_;
};

// Element text leaves quotes alone while attribute values turn both quote kinds into entities;
// text that already holds entities is escaped again, so "&lt;" reaches the reader as those four
// characters.
TEST(BookEntryTextTest, TextsAndValuesCannotBecomeMarkup) {
  struct Case {
    std::string text;
    std::string shown;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"plain", "plain", "plain"},
      {"a<b>&c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c"},
      {"\"x\" 'y'", "\"x\" 'y'", "&quot;x&quot; &apos;y&apos;"},
      {"&lt;img src=x onerror=1&gt;", "&amp;lt;img src=x onerror=1&amp;gt;",
       "&amp;lt;img src=x onerror=1&amp;gt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    EXPECT_EQ(escapedElementText(c.text), c.shown);
    EXPECT_EQ(attributeValue(c.text), c.value);
  }
}

// 50 bytes need no break; the 51st byte starts the second part.
TEST(BookEntryTextTest, LongUrlsBreakAfterTheir50thByte) {
  const std::string fifty(50, 'a');
  struct Case {
    std::string url;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {fifty, fifty},
      {fifty + "b", fifty + "<br>b"},
      {fifty + std::string(70, 'c'), fifty + "<br>" + std::string(70, 'c')},
      // Broken on the URL's own bytes, each part shown as text.
      {std::string(49, 'a') + "&b<", std::string(49, 'a') + "&amp;<br>b&lt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("url: " + c.url);
    EXPECT_EQ(displayedUrl(c.url), c.shown);
  }
}

// Book 2 holds an item with an empty link before the kept one, so a match on it would report the
// wrong item.
TEST_F(BookEntryPageTest, KeptPagesAreFoundInTheirBook) {
  put("xml\\dodura001.rdf",
      bookFile(item("http://other.example/", "", "Other")));
  put("xml\\dodura002.rdf",
      bookFile(item("", "", "No link") + item("http://kept.example/a",
                                              "http://kept.example/feed",
                                              "Kept &amp; read")));
  // Book 1 is searched first and matches none of the URLs, so every kept case must come from book
  // 2.
  table_.userBooks = {entry(1, 0, "dodura001.rdf", "One"),
                      entry(2, 1, "dodura002.rdf", "Two")};
  struct Case {
    std::string url;
    PageStatus status;
  };
  // Substring tests both ways; a page that matches nothing is fetched (here
  // from a port nobody listens on, so the check fails).
  const std::vector<Case> cases = {
      {"http://kept.example/a", kPageKept},
      {"http://kept.example/a?b=1", kPageKept},  // contains the item's link
      {"http://kept.example/", kPageKept},       // contained in it
      {"http://kept.exam", kPageKept},
      {"http://127.0.0.1:1/nothing", kCheckFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("url: " + c.url);
    // With no feed URL given, a page found in no book is fetched next.
    PageCheck check = parseRssFile(table_, c.url, "ua", "");
    EXPECT_EQ(check.status, c.status);
    // Only a kept page carries the book name and the item's fields.
    if (c.status != kPageKept) continue;
    EXPECT_EQ(check.bookName, "dodura002.rdf");
    EXPECT_EQ(check.pageUrl, "http://kept.example/a");
    // The item's title is stored escaped in the book file and comes back as plain text.
    EXPECT_EQ(check.title, "Kept & read");
    EXPECT_EQ(check.feedUrl, "http://kept.example/feed");
  }
}

// The first three rows are skipped, so no book is read and the served page without a feed link
// gives kNoFeed; adding a valid book name whose file does not exist then fails the whole check
// even though the page itself could still be fetched.
TEST_F(BookEntryPageTest, UnreadableBooksFailAndForeignLinksAreSkipped) {
  // A link that is no book file name, or would leave the folder, is never
  // read; a missing book file fails the check.
  table_.userBooks = {entry(1, 0, "../dodura.xml", "A"),
                      entry(2, 0, "dodura/../ab", "B"),
                      entry(3, 0, "http://h/feed.xml", "C")};
  fixtures::SiteFixture site;
  ASSERT_TRUE(site.ok());
  site.answer("/", {200, {{"Content-Type", "text/html"}}, "<p>x</p>"});
  EXPECT_EQ(parseRssFile(table_, site.url("/"), "ua", "").status, kNoFeed);

  table_.userBooks.push_back(entry(4, 0, "dodura004.rdf", "D"));
  EXPECT_EQ(parseRssFile(table_, site.url("/"), "ua", "").status, kCheckFailed);
}

// Each case checks the status and the three URL and title fields together, because a status
// decides which source (page, feed channel, book) fills them.
TEST_F(BookEntryPageTest, StatusesOfPagesAndFeeds) {
  fixtures::SiteFixture site;
  ASSERT_TRUE(site.ok());
  const std::string html = "text/html; charset=UTF-8";
  auto page_with_feed = [&](const std::string& feed_path) {
    return fixtures::SiteAnswer{
        200,
        {{"Content-Type", html}},
        "<html><head><title>Page &amp; title</title>"
        "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"" +
            feed_path + "\"></head><body></body></html>"};
  };
  // The channel link holds an escaped "&", which must be decoded first and then escapeLink'd into
  // the page URL the case expects.
  const std::string rss_dated =
      "<?xml version=\"1.0\"?><rss><channel><title>Channel</title>"
      "<link>http://site.example/?a=1&amp;url=2</link>"
      "<item><title>i</title><pubDate>Fri, 29 Aug 2008 10:05:00 GMT</pubDate>"
      "</item></channel></rss>";
  // Only the first item's date counts: the second item's date does not lift the status to
  // kFeedRead.
  const std::string rss_undated_first =
      "<rss><channel><title>C</title><link>http://c.example/</link>"
      "<item><title>i</title></item><item><pubDate>Fri, 29 Aug 2008 10:05:00 "
      "GMT</pubDate></item></channel></rss>";
  // An Atom 0.3 feed with an alternate and a self link; the alternate one is the page URL.
  const std::string atom_modified =
      "<feed><title>Atom 0.3</title>"
      "<link rel=\"alternate\" type=\"text/html\" href=\"http://a.example/\"/>"
      "<link rel=\"self\" href=\"http://a.example/self\"/>"
      "<entry><title>e</title><modified>2008-08-29T10:05:00Z</modified>"
      "</entry></feed>";
  // Expected as kFeedWithoutDates, so neither updated nor published is taken as an item date here.
  const std::string atom_updated =
      "<feed><title>Atom 1.0</title><link href=\"http://b.example/\"/>"
      "<entry><title>e</title><updated>2008-08-29T10:05:00Z</updated>"
      "<published>2008-08-29T10:05:00Z</published></entry></feed>";
  // A channel with a title and link but no items; the case expects both to stay empty.
  const std::string no_items =
      "<rss><channel><title>Empty</title><link>http://e.example/</link>"
      "</channel></rss>";
  // No feed link, so the page's own title and URL are kept as found.
  site.answer(
      "/plain",
      {200, {{"Content-Type", html}}, "<title>Plain</title><p>no feed</p>"});
  // The page names a feed the site does not serve, giving kFeedUnreadable with the page's title
  // decoded.
  site.answer("/lost", page_with_feed("/missing.xml"));
  site.answer("/dated", page_with_feed("/dated.xml"));
  site.answer("/dated.xml", {200, {{"Content-Type", "text/xml"}}, rss_dated});
  site.answer("/undated.xml", {200, {}, rss_undated_first});
  site.answer("/modified.xml", {200, {}, atom_modified});
  site.answer("/updated.xml", {200, {}, atom_updated});
  site.answer("/empty.xml", {200, {}, no_items});
  // A relative feed link belongs to the page a redirect led to.
  site.redirect("/a", 302, "/dir/page.html");
  site.answer("/dir/page.html", page_with_feed("feed.xml"));
  site.answer("/dir/feed.xml", {200, {}, rss_dated});

  struct Case {
    std::string name;
    std::string url;
    std::string feed;  // passed in
    PageStatus status;
    std::string page_url;
    std::string title;
    std::string feed_url;
  };
  // Page and feed URLs are compared against site.url(...) as served, since escapeLink leaves these
  // plain paths unchanged.
  const std::vector<Case> cases = {
      {"no feed link", site.url("/plain"), "", kNoFeed, site.url("/plain"),
       "Plain", ""},
      {"feed not there", site.url("/lost"), "", kFeedUnreadable,
       site.url("/lost"), "Page & title", ""},
      // Page URL and title come from the channel; both URLs escaped.
      {"dated rss", site.url("/dated"), "", kFeedRead,
       "http://site.example/?a=1%123%75%72%6C%3D2", "Channel",
       site.url("/dated.xml")},
      {"relative feed link after a redirect", site.url("/a"), "", kFeedRead,
       "http://site.example/?a=1%123%75%72%6C%3D2", "Channel",
       site.url("/dir/feed.xml")},
      // A given feed skips the page: only the feed's link and title count.
      {"first item undated", site.url("/never"), site.url("/undated.xml"),
       kFeedWithoutDates, "http://c.example/", "C", site.url("/undated.xml")},
      {"atom 0.3", "", site.url("/modified.xml"), kFeedRead,
       "http://a.example/", "Atom 0.3", site.url("/modified.xml")},
      {"atom 1.0 dates", "", site.url("/updated.xml"), kFeedWithoutDates,
       "http://b.example/", "Atom 1.0", site.url("/updated.xml")},
      // Without items nothing of the channel is read.
      {"no items", "", site.url("/empty.xml"), kFeedRead, "", "",
       site.url("/empty.xml")},
      {"given feed missing", "", site.url("/missing.xml"), kFeedUnreadable, "",
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the request log so requestsFor only sees what this case asked for.
    site.clearRequests();
    PageCheck check = parseRssFile(table_, c.url, "ua", c.feed);
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.pageUrl, c.page_url);
    EXPECT_EQ(check.title, c.title);
    EXPECT_EQ(check.feedUrl, c.feed_url);
    // Whenever a feed URL is given, the page URL must not be fetched at all; only the "first item
    // undated" case passes one.
    if (!c.feed.empty()) {
      EXPECT_TRUE(site.requestsFor("/never").empty());
    }
  }
}

// No books means no add form, and one folder gives a single option; the suggested title ends in
// the book count, 0 here and 2 in the add-form test.
TEST_F(BookEntryPageTest, NewPageWithoutBooksIsTheNewBookFormAlone) {
  PageCheck check;
  check.status = kFeedRead;
  check.title = "T";
  check.pageUrl = "http://h/p";
  check.feedUrl = "http://h/f";
  table_.folderCount = 1;
  // The whole page is compared, so any change in cell order, attributes or message numbers fails
  // this test.
  const std::string expected =
      std::string(kHead) +
      "<form name=\"F1\" action=\"/BookServlet\" method=\"get\">"
      "<table bgcolor=\"#808080\" cellspacing=\"1\">"
      "<tr><td bgcolor=\"#B0B0B0\"><font size=\"-1\">M45</font></td>"
      "<td bgcolor=\"#FFFFFF\"><font size=\"-1\">T</font></td></tr>"
      "<tr><td bgcolor=\"#B0B0B0\"><font size=\"-1\">URL</font></td>"
      "<td bgcolor=\"#FFFFFF\"><font size=\"-1\">http://h/p</font></td></tr>"
      "<tr><td bgcolor=\"#B0B0B0\"><font size=\"-1\">RSS</font></td>"
      "<td bgcolor=\"#FFFFFF\"><font size=\"-1\">http://h/f</font></td></tr>"
      "</table><br>"
      "<table><tr><td><font size=\"-1\"><b>M44</b></font></td></tr><tr><td>"
      "<table bgcolor=\"#808080\" cellspacing=\"1\">"
      "<tr><td bgcolor=\"#B0B0B0\">M61"
      "<td bgcolor=\"#FFFFFF\"><select name=\"folder\">"
      "<option value=\"0\">F0</option></select></td>"
      "<td rowspan=\"3\" bgcolor=\"#FFFFFF\"><input type=\"submit\" "
      "value=\"M33\"><input type=\"hidden\" name=\"mode\" value=\"new\">"
      "<input type=\"hidden\" name=\"pageurl\" value=\"http://h/p\">"
      "<input type=\"hidden\" name=\"pagetitle\" value=\"T\">"
      "<input type=\"hidden\" name=\"rssurl\" value=\"http://h/f\"></td></tr>"
      "<tr><td bgcolor=\"#B0B0B0\">M45</td><td bgcolor=\"#FFFFFF\">"
      "<input type=\"text\" name=\"title\" value=\"M17&nbsp;0\" "
      "maxlength=\"100\" onfocus=\"this.select();\"></td></tr>"
      "<tr><td bgcolor=\"#B0B0B0\">M46</td><td bgcolor=\"#FFFFFF\">"
      "<input type=\"text\" name=\"description\" maxlength=\"100\"></td>"
      "</tr></table></td></tr></table></form></td><td valign=\"top\">" +
      kTail;
  EXPECT_EQ(bookEntryPage(check, table_), expected);
}

// The delete form names the holding book and the page URL; the move form lists every book, the
// holder's row has an empty choice cell, and the first other book is checked as the target.
TEST_F(BookEntryPageTest, KeptPageGetsDeleteAndMoveForms) {
  PageCheck check;
  check.status = kPageKept;
  check.bookName = "dodura001.rdf";
  check.title = "T";
  check.pageUrl = "http://h/p";
  check.feedUrl = "http://h/f";
  table_.userBooks = {entry(1, 0, "dodura001.rdf", "Book A"),
                      entry(2, 1, "dodura002.rdf", "Book B")};
  const std::string expected =
      std::string(kHead) +
      "<form name=\"F1\" action=\"/BookServlet\" method=\"get\">"
      "<table><tr><td><font size=\"-1\"><b>M56</b></font></td></tr><tr><td>"
      "<table bgcolor=\"#808080\" cellspacing=\"1\">"
      "<tr><td bgcolor=\"#B0B0B0\">M45</td><td bgcolor=\"#FFFFFF\">T</td>"
      "<td rowspan=\"3\" bgcolor=\"#FFFFFF\"><input type=\"submit\" "
      "value=\"M33\"><input type=\"hidden\" name=\"mode\" value=\"delete\">"
      "<input type=\"hidden\" name=\"book\" value=\"dodura001.rdf\">"
      "<input type=\"hidden\" name=\"pageurl\" value=\"http://h/p\">"
      "</td></tr>"
      "<tr><td bgcolor=\"#B0B0B0\"><font size=\"-1\">URL</font></td>"
      "<td bgcolor=\"#FFFFFF\"><font size=\"-1\">http://h/p</font></td></tr>"
      "<tr><td bgcolor=\"#B0B0B0\"><font size=\"-1\">RSS</font></td>"
      "<td bgcolor=\"#FFFFFF\"><font size=\"-1\">http://h/f</font></td></tr>"
      "</table></td></tr></table></form></td><td valign=\"top\">"
      "<form name=\"F2\" action=\"/BookServlet\" method=\"get\">"
      "<table><tr><td><font size=\"-1\"><b>M67</b></font></td></tr><tr><td>"
      "<table bgcolor=\"#808080\" cellspacing=\"1\">"
      "<tr><td bgcolor=\"#B0B0B0\">M61</td><td bgcolor=\"#B0B0B0\">M45</td>"
      "<td bgcolor=\"#B0B0B0\"></td><td bgcolor=\"#B0B0B0\"></td></tr>"
      "<tr bgcolor=\"#FFFFFF\"><td><label for=\"dodura001.rdf\">F0</label></td>"
      "<td><label for=\"dodura001.rdf\">Book A</label></td><td></td>"
      "<td rowspan=\"4\"><input type=\"submit\" value=\"M33\">"
      "<input type=\"hidden\" name=\"mode\" value=\"move\">"
      "<input type=\"hidden\" name=\"book1\" value=\"dodura001.rdf\">"
      "<input type=\"hidden\" name=\"pageurl\" value=\"http://h/p\"></td></tr>"
      "<tr bgcolor=\"#FFFFFF\"><td><label for=\"dodura002.rdf\">F1</label></td>"
      "<td><label for=\"dodura002.rdf\">Book B</label></td>"
      "<td><input type=\"radio\" name=\"book2\" value=\"dodura002.rdf\" "
      "id=\"dodura002.rdf\" checked></td></tr>"
      "</table></td><tr></table></form>" +
      kTail;
  // The move form's submit cell spans the book count plus two rows: 4 with two books here, 5 with
  // three below.
  EXPECT_EQ(bookEntryPage(check, table_), expected);

  // With one book there is nowhere to move to.
  table_.userBooks.pop_back();
  std::string page = bookEntryPage(check, table_);
  EXPECT_THAT(page, HasSubstr("value=\"delete\""));
  EXPECT_THAT(page, Not(HasSubstr("name=\"F2\"")));

  // A holder further down: the first row is chosen and the holder has no
  // choice.
  table_.userBooks = {entry(2, 1, "dodura002.rdf", "Book B"),
                      entry(1, 0, "dodura001.rdf", "Book A"),
                      entry(3, 0, "dodura003.rdf", "Book C")};
  page = bookEntryPage(check, table_);
  EXPECT_THAT(page, HasSubstr("name=\"book2\" value=\"dodura002.rdf\" "
                              "id=\"dodura002.rdf\" checked></td>"
                              "<td rowspan=\"5\">"));
  EXPECT_THAT(page, HasSubstr("Book A</label></td><td></td></tr>"));
  EXPECT_THAT(page, HasSubstr("id=\"dodura003.rdf\"></td></tr>"));
}

// A page without a feed still gets both forms; the feed cell shows the red "No RSS" note instead
// of a URL.
TEST_F(BookEntryPageTest, AddFormListsEveryBookWithTheFirstChosen) {
  PageCheck check;
  check.status = kNoFeed;
  check.title = "T";
  check.pageUrl = "http://h/p?a=1&b=2";
  table_.userBooks = {entry(1, 0, "dodura001.rdf", "Book A"),
                      entry(2, 1, "dodura002.rdf", "Book B")};
  const std::string page = bookEntryPage(check, table_);
  // The feed cell closes the info table, so the note must sit directly before its end.
  EXPECT_THAT(page, HasSubstr("<font color=\"red\"><b>No RSS</b></font>"
                              "</font></td></tr></table><br>"));
  EXPECT_THAT(page, HasSubstr("value=\"M17&nbsp;2\""));
  EXPECT_THAT(page, HasSubstr("<option value=\"0\">F0</option>"
                              "<option value=\"1\">F1</option></select>"));
  // In the add form the first book is checked, rssurl is empty for a page without a feed, and the
  // "&" of the page URL appears as "&amp;" inside the attribute.
  EXPECT_THAT(
      page,
      HasSubstr(
          "<form name=\"F2\" action=\"/BookServlet\" method=\"get\">"
          "<table><tr><td><font size=\"-1\"><b>M41</b></font></td></tr>"
          "<tr><td><table bgcolor=\"#808080\" cellspacing=\"1\">"
          "<tr><td bgcolor=\"#B0B0B0\">M61</td><td bgcolor=\"#B0B0B0\">M45"
          "</td><td bgcolor=\"#B0B0B0\"></td><td bgcolor=\"#B0B0B0\"></td>"
          "</tr><tr bgcolor=\"#FFFFFF\"><td><label for=\"dodura001.rdf\">F0"
          "</label></td><td><label for=\"dodura001.rdf\">Book A</label></td>"
          "<td><input type=\"radio\" name=\"book\" value=\"dodura001.rdf\" "
          "id=\"dodura001.rdf\" checked></td><td rowspan=\"4\">"
          "<input type=\"submit\" value=\"M33\">"
          "<input type=\"hidden\" name=\"mode\" value=\"add\">"
          "<input type=\"hidden\" name=\"rssurl\" value=\"\">"
          "<input type=\"hidden\" name=\"pageurl\" "
          "value=\"http://h/p?a=1&amp;b=2\">"
          "<input type=\"hidden\" name=\"pagetitle\" value=\"T\"></td></tr>"
          "<tr bgcolor=\"#FFFFFF\"><td><label for=\"dodura002.rdf\">F1</label>"
          "</td><td><label for=\"dodura002.rdf\">Book B</label></td>"
          "<td><input type=\"radio\" name=\"book\" value=\"dodura002.rdf\" "
          "id=\"dodura002.rdf\"></td></tr></table></td><tr></table></form>"));
}

// The feed cell's text depends on the status and the debug switch; feedUrl is set only for the two
// statuses that read a feed.
TEST_F(BookEntryPageTest, FeedCellByStatus) {
  struct Case {
    PageStatus status;
    bool debug;
    std::string cell;
  };
  const std::string open = "<td bgcolor=\"#FFFFFF\"><font size=\"-1\">";
  const std::string close = "</font></td></tr></table><br>";
  // With debug on, the content type follows the feed URL after a "<br>".
  const std::vector<Case> cases = {
      {kFeedRead, false, open + "http://h/f" + close},
      {kFeedRead, true, open + "http://h/f<br>text/html" + close},
      {kFeedWithoutDates, false,
       open + "http://h/f<br><font color=\"red\"><b>No TIME in RSS</b></font>" +
           close},
      {kNoFeed, false,
       open + "<font color=\"red\"><b>No RSS</b></font>" + close},
      {kFeedUnreadable, false,
       open + "<font color=\"red\"><b>No DATA in RSS</b></font>" + close},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("status " + std::to_string(static_cast<int>(c.status)));
    setDebugSwitchesForTest(c.debug, false);
    PageCheck check;
    check.status = c.status;
    check.contentType = "text/html";
    check.pageUrl = "http://h/p";
    if (c.status == kFeedRead || c.status == kFeedWithoutDates) {
      check.feedUrl = "http://h/f";
    }
    EXPECT_THAT(bookEntryPage(check, table_), HasSubstr(c.cell));
  }
  // Resets the switches so the following tests see the defaults again.
  setDebugSwitchesForTest(false, false);
}

// Page, feed, book and folder texts full of markup must reach the browser only as text, in cells
// and in attribute values alike.
TEST_F(BookEntryPageTest, FeedTextsStayTextAndFormsSubmitPlainUrls) {
  PageCheck check;
  check.status = kFeedRead;
  check.title = "<img src=x onerror=alert(1)> \"q\"";
  // The shown URL cell keeps this escaped form as text, while the hidden pageurl field carries the
  // URL unescaped and then attribute-escaped.
  check.pageUrl = "http://h/p?%75%72%6C%3Dx%123y=\"><script>";  // escaped
  check.feedUrl = "http://h/f%123z=1";
  table_.userBooks = {entry(1, 0, "dodura001.rdf", "<b>Book</b>")};
  table_.folderTitles[0] = "F&<i>";
  const std::string page = bookEntryPage(check, table_);
  // None of the injected tags may appear unescaped anywhere on the page.
  EXPECT_THAT(page, Not(HasSubstr("<img")));
  EXPECT_THAT(page, Not(HasSubstr("<script")));
  EXPECT_THAT(page, Not(HasSubstr("<b>Book")));
  EXPECT_THAT(page, Not(HasSubstr("<i>")));
  EXPECT_THAT(page, HasSubstr("<font size=\"-1\">&lt;img src=x "
                              "onerror=alert(1)&gt; \"q\"</font>"));
  // The escaped form is shown; the fields hold the URLs themselves.
  EXPECT_THAT(page, HasSubstr(">http://h/p?%75%72%6C%3Dx%123y=\"&gt;"
                              "&lt;script&gt;</font>"));
  EXPECT_THAT(page, HasSubstr("name=\"pageurl\" "
                              "value=\"http://h/p?url=x&amp;y=&quot;&gt;"
                              "&lt;script&gt;\""));
  // The feed URL is unescaped for its field just like the page URL.
  EXPECT_THAT(page, HasSubstr("name=\"rssurl\" value=\"http://h/f&amp;z=1\""));
  EXPECT_THAT(page, HasSubstr("name=\"pagetitle\" value=\"&lt;img src=x "
                              "onerror=alert(1)&gt; &quot;q&quot;\""));
  // Folder titles are escaped inside the add form's labels as well.
  EXPECT_THAT(page, HasSubstr("<label for=\"dodura001.rdf\">F&amp;&lt;i&gt;"
                              "</label>"));
  EXPECT_THAT(page, HasSubstr("&lt;b&gt;Book&lt;/b&gt;</label>"));
}

}  // namespace
}  // namespace dodura
