/*
 * Tests BookServlet end to end by writing bookmark and book files into a fresh program folder,
 * serving a request path through a new servlet, and comparing whole files, logs and pages byte for
 * byte. Fixture helpers build the same markup the servlet writes (book elements, items, folders),
 * so expected files are assembled from the pieces the servlet is meant to insert. The entry and
 * history tests answer fetches from a local SiteFixture and inspect which requests reached it. The
 * fixture reloads the message and book tables around each test, because the servlet reads both
 * through process-wide snapshots.
 */
#include "servlets/book_servlet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "feeds/book_table.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "server/http_types.h"
#include "tests/fixtures/site_fixture.h"
#include "text/url.h"

namespace dodura {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The bookmark file's head; expected files are compared whole, so this must match what bookmarks()
// writes, newline included.
constexpr char kBookmarkHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vemto version=\"1.0\">\n";
// The head of a book made by book(); its title is always "B", unlike a book made by "new", whose
// head carries the request's title.
constexpr char kBookHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">"
    "<title>B</title><description></description>\n";

// Writes `text` through mapPath, making any missing parent folders first; binary mode keeps the
// bytes exactly as given, so later whole-file comparisons see no changed line ends.
void put(const std::string& name, const std::string& text) {
  std::filesystem::path parent =
      std::filesystem::path(mapPath(name)).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream(mapPath(name), std::ios::binary) << text;
}

std::string readFile(const std::string& name) {
  std::string text;
  readWholeFile(name, &text);
  return text;
}

// Same pattern as the servlet's own book file names: 6 gives "dodura006.rdf", while 1000 gives
// "dodura1000.rdf", which is no longer a book file name.
std::string bookName(int seq) {
  char name[32];
  std::snprintf(name, sizeof name, "dodura%03d.rdf", seq);
  return name;
}

// The exact element newBook inserts into a folder, with the title "Book N", so an expected
// bookmark file can be built from these calls.
std::string bookElement(int seq) {
  return "<book><seq>" + std::to_string(seq) + "</seq><link>" + bookName(seq) +
         "</link><title>Book " + std::to_string(seq) +
         "</title><description></description><intval>1</intval>"
         "<lastview></lastview></book>";
}

std::string folder(const std::string& title, const std::string& books) {
  return "<folder><title>" + title + "</title>\n" + books + "</folder>\n";
}

// An item whose rssurl is empty; the title defaults to "t" so tests about links need not name one.
std::string item(const std::string& link, const std::string& title = "t") {
  return "<item><link>" + link + "</link><rssurl></rssurl><title>" + title +
         "</title></item>";
}

std::string book(const std::string& items) {
  return kBookHead + items + "</vemto>\n";
}

// The body starts out non-empty, so a test expecting "" shows that service cleared it rather than
// leaving it alone.
std::string serve(const std::string& path, const std::string& agent = "ua") {
  BookServlet servlet;
  std::string body = "stale";
  servlet.service(path, body, agent);
  return body;
}

// Each test runs in a program folder of its own.
class BookServletTest : public ::testing::Test {
 protected:
  // Message 62 is the "Books" that entry and preview page titles start with; the xml folder must
  // exist before any book file is written into it.
  void SetUp() override {
    setDebugSwitchesForTest(false, false);
    put("message.properties", "62|Books|J\n17|Untitled|J\n");
    setMessageTable();
    std::filesystem::create_directory("xml");
  }
  // The book table is reloaded after the xml folder is gone, so the table snapshot held by the
  // process does not carry this test's books into the next test.
  void TearDown() override {
    std::remove("message.properties");
    setMessageTable();
    std::filesystem::remove_all("xml");
    setBookTable1();  // the tests that follow start without books
    setDebugSwitchesForTest(false, false);
  }

  // Writing the file alone is not enough: the servlet reads books through the loaded table, so it
  // is reloaded right after each write.
  void bookmarks(const std::string& folders) {
    put("xml\\dodura.xml", kBookmarkHead + folders + "</vemto>\n");
    setBookTable1();
  }

  ScopedTempDir dir_;
};

TEST_F(BookServletTest, UnknownOrMissingModeGivesAnEmptyBody) {
  for (const char* path : {"/BookServlet", "/BookServlet?mode=",
                           "/BookServlet?mode=entryx", "/BookServlet?x=1"}) {
    SCOPED_TRACE(path);
    // None of these paths names a known mode, so service must clear the "stale" body that serve()
    // put there.
    EXPECT_EQ(serve(path), "");
  }
}

TEST_F(BookServletTest, NewBookGoesAtTheEndOfItsFolder) {
  // Debug output switched on, so the debugPrint calls along the new-book path run with real
  // values.
  setDebugSwitchesForTest(true, false);
  const std::string first = folder("F0", bookElement(1) + bookElement(2));
  // The largest seq is 5, so the new book gets number 6 and the file name dodura006.rdf; folder=1
  // picks the second <folder>, F1.
  bookmarks(first + folder("F1", bookElement(5)));

  // The page URL arrives escaped as the entry page once wrote it; the texts
  // form-encoded.
  EXPECT_EQ(serve("/BookServlet?mode=new&folder=1&title=My+book%21"
                  "&description=about+%3Cit%3E"
                  "&pageurl=http://h/p?%75%72%6C%3Dx%123y=1"
                  "&pagetitle=Page+%3C%2Fvemto%3E&rssurl=http%3A%2F%2Fh%2Ff"),
            kClosingPage);

  // Markup in the texts goes in as entities, so it cannot end an element.
  const std::string added =
      "<book><seq>6</seq><link>dodura006.rdf</link><title>My book!</title>"
      "<description>about &lt;it&gt;</description><intval>1</intval>"
      "<lastview></lastview></book>";
  // The book is inserted at the end of the chosen folder's content, just before its "</folder>",
  // and folder F0 is left byte for byte as it was.
  EXPECT_EQ(readFile("xml\\dodura.xml"),
            kBookmarkHead + first + folder("F1", bookElement(5) + added) +
                "</vemto>\n");
  // The book file shows the link escapes undone, "+" read as a blank in the texts, and every "<"
  // and ">" stored as entities, so the page title "</vemto>" cannot close the root early.
  EXPECT_EQ(readFile("xml\\dodura006.rdf"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">"
            "<title>My book!</title><description>about &lt;it&gt;"
            "</description>\n<item><link>http://h/p?url=x&y=1</link>"
            "<rssurl>http://h/f</rssurl><title>Page &lt;/vemto&gt;</title>"
            "</item></vemto>\n");

  // After the servlet's table reload, the new book comes last, in folder 1, with the decoded
  // title.
  std::vector<BookEntry> books = bookEntries(1);
  ASSERT_EQ(books.size(), 4u);
  EXPECT_EQ(books[3].seq, 6);
  EXPECT_EQ(books[3].folder, 1);
  EXPECT_EQ(books[3].link, "dodura006.rdf");
  EXPECT_EQ(books[3].title, "My book!");
  EXPECT_THAT(readFile("eventLog"), HasSubstr("new book: 6|dodura006.rdf\n"));
}

TEST_F(BookServletTest, NewBookNumbers) {
  struct Case {
    std::string name;
    std::string folders;
    int folder;
    std::string file;
    // Whether the bookmark file names the new book; when it does not, the book file is still
    // written.
    bool listed;  // the bookmark file gains the book
  };
  std::string many;
  // Eighty-one books in one folder; the table holds at most 80 of them (see the min below), so
  // book 81 is found only by scanning the bookmark file.
  for (int seq = 1; seq <= 81; ++seq) many += bookElement(seq);
  // With a single folder, asking for folder 1 or -1 never matches the folder counter, so the book
  // file is written but the bookmark file stays unchanged. For "no such folder", number 4 is one
  // past book 3.
  const std::vector<Case> cases = {
      {"no books yet", folder("F0", ""), 0, "dodura001.rdf", true},
      {"first folder", folder("F0", "") + folder("F1", ""), 0, "dodura001.rdf",
       true},
      {"after 1, 2 and 5",
       folder("F0", bookElement(5) + bookElement(1)) +
           folder("F1", bookElement(2)),
       0, "dodura006.rdf", true},
      // Book 81 is past the table's limit but its file is taken.
      {"past the table", folder("F0", many), 0, "dodura082.rdf", true},
      {"no such folder", folder("F0", bookElement(3)), 1, "dodura004.rdf",
       false},
      {"negative folder", folder("F0", ""), -1, "dodura001.rdf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty xml folder, so book files left by an earlier case cannot be
    // mistaken for this case's output.
    std::filesystem::remove_all("xml");
    bookmarks(c.folders);
    const int before = bookCount(1);
    const std::string old = readFile("xml\\dodura.xml");
    EXPECT_EQ(serve("/BookServlet?mode=new&title=T&folder=" +
                    std::to_string(c.folder) + "&pageurl=&pagetitle="),
              kClosingPage);
    // The item is written even without a page.
    EXPECT_EQ(
        readFile("xml\\" + c.file),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">"
        "<title>T</title><description></description>\n"
        "<item><link></link><rssurl></rssurl><title></title></item>"
        "</vemto>\n");
    const std::string now = readFile("xml\\dodura.xml");
    EXPECT_EQ(now.find("<link>" + c.file + "</link>") != std::string::npos,
              c.listed);
    if (!c.listed) {
      EXPECT_EQ(now, old);
    }
    // Unlisted books add nothing, and the table keeps counting no more than 80 books whatever the
    // file holds.
    EXPECT_EQ(bookCount(1), std::min(before + (c.listed ? 1 : 0), 80));
  }
}

TEST_F(BookServletTest, NewBookFailures) {
  // No bookmark file.
  EXPECT_EQ(serve("/BookServlet?mode=new&folder=0&title=T"),
            makeErrorPage("500", ""));
  // Without a bookmark file the request fails before any number is chosen, so no book file
  // appears.
  EXPECT_FALSE(std::filesystem::exists("xml/dodura001.rdf"));
  // Every number is taken: dodura1000.rdf would be no book file name.
  bookmarks(folder("F0", bookElement(999)));
  EXPECT_EQ(serve("/BookServlet?mode=new&folder=0&title=T"),
            makeErrorPage("500", ""));
  EXPECT_EQ(readFile("xml\\dodura.xml"),
            kBookmarkHead + folder("F0", bookElement(999)) + "</vemto>\n");
  // The book file cannot be written (a folder has its name): the bookmark
  // file never names a book without its file.
  bookmarks(folder("F0", bookElement(1)));
  // A folder named like the next book file (number 2) makes its write fail. Since the book file is
  // written before the bookmark file, the listing stays as it was.
  std::filesystem::create_directory(mapPath("xml\\dodura002.rdf"));
  EXPECT_EQ(serve("/BookServlet?mode=new&folder=0&title=T"),
            makeErrorPage("500", ""));
  EXPECT_EQ(readFile("xml\\dodura.xml"),
            kBookmarkHead + folder("F0", bookElement(1)) + "</vemto>\n");
  EXPECT_EQ(bookCount(1), 1);
}

// Many "new" requests at once each get a book of their own.
TEST_F(BookServletTest, ConcurrentNewBooksAreAllKept) {
  // The empty folder F0 is the target of all fifty concurrent requests, so numbers 1 to 50 are
  // expected.
  bookmarks(folder("F0", ""));
  constexpr int kThreads = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread makes its own servlet in serve(); only the files and the book table are shared.
    threads.emplace_back([t] {
      serve("/BookServlet?mode=new&folder=0&title=T" + std::to_string(t) +
            "&pageurl=http://h/" + std::to_string(t));
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Every number from 1 to 50 must be listed. Two requests choosing the same number would leave
  // one seq missing and one file overwritten.
  const std::string text = readFile("xml\\dodura.xml");
  std::set<std::string> titles;
  for (int seq = 1; seq <= kThreads; ++seq) {
    SCOPED_TRACE(seq);
    EXPECT_NE(text.find("<seq>" + std::to_string(seq) + "</seq>"),
              std::string::npos);
    std::string file = readFile("xml\\" + bookName(seq));
    std::smatch match;
    // The title a thread wrote into the book file tells which request owns that number.
    ASSERT_TRUE(std::regex_search(file, match, std::regex("<title>(T\\d+)<")));
    titles.insert(match[1]);
    // The bookmark entry and the book file tell the same title.
    EXPECT_NE(text.find("<link>" + bookName(seq) + "</link><title>" +
                        match[1].str() + "</title>"),
              std::string::npos);
  }
  // Fifty distinct titles mean no two requests wrote the same book file.
  EXPECT_EQ(titles.size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(bookCount(1), kThreads);
}

TEST_F(BookServletTest, AddAppendsAnItem) {
  setDebugSwitchesForTest(true, false);
  struct Case {
    std::string name;
    std::string before;
    std::string query;
    std::string after;
  };
  // The rssurl keeps "&amp;" as it came. Only "<" and ">" become entities in stored text, so the
  // title "A <b> c" gets them and the "&" does not change.
  const std::string added =
      "<item><link>http://h/?url=1&b=2</link><rssurl>http://h/f?a&amp;b"
      "</rssurl><title>A &lt;b&gt; c</title></item>";
  // All escapes of a URL parameter decode to the same stored link. In "no root end" nothing is
  // inserted and the file is written back unchanged, yet the closing page is still returned.
  const std::vector<Case> cases = {
      {"appended at the end", book(item("http://h/1")),
       "pageurl=http://h/?%75%72%6C%3D1%123b=2&pagetitle=A+%3Cb%3E%20c"
       "&rssurl=http%3A%2F%2Fh%2Ff%3Fa%26amp%3Bb",
       book(item("http://h/1") + added)},
      // No check for a page already kept.
      {"kept twice", book(added),
       "pageurl=http%3A%2F%2Fh%2F%3Furl%3D1%26b%3D2&pagetitle=A+%3Cb%3E+c"
       "&rssurl=http://h/f?a%26amp;b",
       book(added + added)},
      {"no root end", "<vemto>", "pageurl=http://h/2", "<vemto>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("xml\\dodura001.rdf", c.before);
    EXPECT_EQ(serve("/BookServlet?mode=add&book=dodura001.rdf&" + c.query),
              kClosingPage);
    EXPECT_EQ(readFile("xml\\dodura001.rdf"), c.after);
  }
  EXPECT_THAT(readFile("eventLog"),
              HasSubstr("add to book: dodura001.rdf|http://h/?url=1&b=2\n"));
  // A book that is not there.
  EXPECT_EQ(serve("/BookServlet?mode=add&book=dodura002.rdf&pageurl=x"),
            makeErrorPage("500", ""));
  // Reading the missing book fails, so the request stops before any write and creates no file.
  EXPECT_FALSE(std::filesystem::exists("xml/dodura002.rdf"));
}

TEST_F(BookServletTest, MoveAndDelete) {
  setDebugSwitchesForTest(true, false);
  const std::string a = item("http://h/a", "A");
  const std::string b = item("http://h/b?x=1&y=2", "B");
  const std::string c = item("http://h/c", "C");
  // Kept with markup in its URL: written with entities, still found.
  const std::string d = item("http://h/d?&lt;x&gt;", "D");
  struct Case {
    std::string name;
    std::string query;
    std::string book1_before, book2_before;
    std::string book1_after, book2_after;
    std::string log;
  };
  // An item with attributes and a "</item >" closing tag is cut from "<item" through the next ">"
  // and moved verbatim. A move inside one book cuts the item and appends it before "</vemto>", so
  // a+b+c becomes b+c+a. When the page is not found, neither file is written.
  const std::vector<Case> cases = {
      {"move",
       "mode=move&book1=dodura001.rdf&book2=dodura002.rdf"
       "&pageurl=http%3A%2F%2Fh%2Fb%3Fx%3D1%26y%3D2",
       book(a + b + c), book(a), book(a + c), book(a + b),
       "move: dodura001.rdf|dodura002.rdf|http://h/b?x=1&y=2\n"},
      {"move an item with attributes",
       "mode=move&book1=dodura001.rdf&book2=dodura002.rdf&pageurl=http://h/x",
       book("<item id=\"1\"><link>http://h/x</link></item >" + a), book(""),
       book(a), book("<item id=\"1\"><link>http://h/x</link></item >"), ""},
      {"move a page not kept",
       "mode=move&book1=dodura001.rdf&book2=dodura002.rdf&pageurl=http://h/z",
       book(a + b), book(c), book(a + b), book(c), ""},
      {"move within one book",
       "mode=move&book1=dodura001.rdf&book2=dodura001.rdf&pageurl=http://h/a",
       book(a + b + c), book(""), book(b + c + a), book(""), ""},
      {"delete the first match only",
       "mode=delete&book=dodura001.rdf&pageurl=http://h/a", book(a + b + a),
       book(""), book(b + a), book(""), "delete: dodura001.rdf|http://h/a\n"},
      {"delete by the decoded link",
       "mode=delete&book=dodura002.rdf&pageurl=http://h/d?%3Cx%3E", book(""),
       book(a + d), book(""), book(a), ""},
      {"delete a page not kept",
       "mode=delete&book=dodura001.rdf&pageurl=http://h/a/", book(a), book(""),
       book(a), book(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("xml\\dodura001.rdf", c.book1_before);
    put("xml\\dodura002.rdf", c.book2_before);
    EXPECT_EQ(serve("/BookServlet?" + c.query), kClosingPage);
    EXPECT_EQ(readFile("xml\\dodura001.rdf"), c.book1_after);
    EXPECT_EQ(readFile("xml\\dodura002.rdf"), c.book2_after);
    // Cases with an empty log leave the event log unchecked.
    if (!c.log.empty()) {
      EXPECT_THAT(readFile("eventLog"), HasSubstr(c.log));
    }
  }
  // A target that cannot take the page leaves it where it was.
  for (std::string target : {"dodura003.rdf", "dodura004.rdf"}) {
    SCOPED_TRACE(target);
    put("xml\\dodura001.rdf", book(a));
    put("xml\\dodura004.rdf", "<vemto>");  // no root end to add before
    EXPECT_EQ(serve("/BookServlet?mode=move&book1=dodura001.rdf&book2=" +
                    target + "&pageurl=http://h/a"),
              makeErrorPage("500", ""));
    EXPECT_EQ(readFile("xml\\dodura001.rdf"), book(a));
    EXPECT_FALSE(std::filesystem::exists("xml/dodura003.rdf"));
    EXPECT_EQ(readFile("xml\\dodura004.rdf"), "<vemto>");
  }
  // Moving inside this book cuts the item and then finds no root end, so the request fails before
  // writing and the file keeps the item.
  put("xml\\dodura001.rdf", "<vemto>" + a);
  EXPECT_EQ(serve("/BookServlet?mode=move&book1=dodura001.rdf"
                  "&book2=dodura001.rdf&pageurl=http://h/a"),
            makeErrorPage("500", ""));
  EXPECT_EQ(readFile("xml\\dodura001.rdf"), "<vemto>" + a);
}

// Book names are file names inside the xml folder and nothing else.
TEST_F(BookServletTest, ForeignBookNamesTouchNoFile) {
  put("outside.rdf", book(item("http://h/a")));
  put("xml\\dodura001.rdf", book(item("http://h/a")));
  // None of these names is a book file name, and the last query has no book2 at all. bookFilePath
  // returns an empty path for each, so the 500 page comes before any lock or read.
  const std::vector<std::string> queries = {
      "mode=add&book=../outside.rdf&pageurl=http://h/b",
      "mode=add&book=../../etc/passwd&pageurl=http://h/b",
      "mode=add&book=dodura/../ab&pageurl=http://h/b",
      "mode=add&book=&pageurl=http://h/b",
      "mode=delete&book=..%2Foutside.rdf&pageurl=http://h/a",
      "mode=delete&book=dodura\\..\\xyz&pageurl=http://h/a",
      "mode=move&book1=../outside.rdf&book2=dodura001.rdf&pageurl=http://h/a",
      "mode=move&book1=dodura001.rdf&book2=../outside.rdf&pageurl=http://h/a",
      "mode=move&book1=dodura001.rdf&pageurl=http://h/a",
  };
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    EXPECT_EQ(serve("/BookServlet?" + query), makeErrorPage("500", ""));
    EXPECT_EQ(readFile("outside.rdf"), book(item("http://h/a")));
    EXPECT_EQ(readFile("xml\\dodura001.rdf"), book(item("http://h/a")));
  }
}

// A zero byte in any value, once decoded, would cut the file it is stored in
// when read back: such a request writes nothing.
TEST_F(BookServletTest, ZeroBytesInAnyValueTouchNoFile) {
  bookmarks(folder("F0", bookElement(1)) + folder("F1", bookElement(2)));
  put("xml\\dodura001.rdf", book(item("http://h/a")));
  put("xml\\dodura002.rdf", book(""));
  const std::string marks = readFile("xml\\dodura.xml");
  // The two-argument constructor keeps the single zero byte; built from a plain C string it would
  // stop at the zero and be empty.
  const std::string nul("\0", 1);
  // The value under test comes first: the first of two values counts.
  const std::string new_book =
      "folder=0&title=T&description=D&pageurl=http://x/&pagetitle=x"
      "&rssurl=http://x/f";
  std::vector<std::string> queries;
  // Text parameters decode every escape: "%00", a single digit, a run of "%".
  for (const char* name : {"title", "description", "pagetitle"}) {
    for (const char* zero : {"%00", "%0", "%%00"}) {
      queries.push_back("mode=new&" + std::string(name) + "=T" + zero + "x&" +
                        new_book);
    }
  }
  // A zero in pagetitle stops "add" too, before the book file is read.
  queries.push_back("mode=add&pagetitle=%00&book=dodura001.rdf&pageurl=u");
  // URL parameters and book names keep their escapes; only a zero byte that
  // came as it is gets through decoding.
  for (const char* name : {"pageurl", "rssurl"}) {
    // Raw zero bytes in the query, since a URL parameter keeps "%00" as it is.
    queries.push_back("mode=new&" + std::string(name) + "=http://x/" + nul +
                      "&folder=0&title=T");
    queries.push_back("mode=add&" + std::string(name) + "=http://x/" + nul +
                      "&book=dodura001.rdf");
  }
  // The zero byte ends the book name itself; holdsZeroByte refuses it before bookFilePath sees the
  // name.
  queries.push_back("mode=add&pageurl=http://h/b&book=dodura001.rdf" + nul);
  queries.push_back("mode=move&book1=dodura001.rdf&book2=dodura002.rdf" + nul +
                    "&pageurl=http://h/a");
  queries.push_back(
      "mode=move&book1=dodura001.rdf&book2=dodura002.rdf"
      "&pageurl=http://h/a" +
      nul);
  queries.push_back("mode=delete&book=dodura001.rdf&pageurl=http://h/a" + nul);
  // Every refused request leaves all files exactly as they were, and no book 3 is created.
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    EXPECT_EQ(serve("/BookServlet?" + query), makeErrorPage("500", ""));
    EXPECT_EQ(readFile("xml\\dodura.xml"), marks);
    EXPECT_EQ(readFile("xml\\dodura001.rdf"), book(item("http://h/a")));
    EXPECT_EQ(readFile("xml\\dodura002.rdf"), book(""));
    EXPECT_FALSE(std::filesystem::exists("xml/dodura003.rdf"));
  }
  // The table still holds the two fixture books: no refused "new" reached the table reload.
  EXPECT_EQ(bookTable()->userBooks.size(), 2u);
  // Entry and history are refused on the zero byte before anything is fetched; for history the
  // empty url does not matter.
  for (const char* query : {"mode=entry&url=http://h/a%00", "mode=history"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(
        serve(std::string("/BookServlet?") + query + "&rss=http://h/" + nul),
        makeErrorPage("500", ""));
  }

  // A URL's "%00" is no zero byte: it is kept as those three characters.
  EXPECT_EQ(serve("/BookServlet?mode=add&book=dodura001.rdf"
                  "&pageurl=http://h/%00&pagetitle=P&rssurl=http://h/f"),
            kClosingPage);
  EXPECT_EQ(readFile("xml\\dodura001.rdf"),
            book(item("http://h/a") +
                 "<item><link>http://h/%00</link><rssurl>http://h/f</rssurl>"
                 "<title>P</title></item>"));
}

TEST_F(BookServletTest, EntryPageOfAPage) {
  // A local web server; its answers and the requests it received let the test see what the servlet
  // fetched.
  fixtures::SiteFixture site;
  ASSERT_TRUE(site.ok());
  site.answer("/page", {200,
                        {{"Content-Type", "text/html; charset=UTF-8"}},
                        "<title>A page</title><p>no feed</p>"});
  bookmarks(folder("F0", bookElement(1)));
  put("xml\\dodura001.rdf", book(item("http://kept.example/x", "Kept")));

  // Not kept: the new-book and add forms.
  std::string page = serve("/BookServlet?mode=entry&url=" +
                           escapeLinkCopy(site.url("/page?a=1&b=2")));
  // "Books" is message 62 from the test's message file.
  EXPECT_THAT(page, StartsWith("<html><head><title>Books- Zedudodir"));
  EXPECT_THAT(page, HasSubstr("<b>No RSS</b>"));
  // In the form the page URL is HTML-escaped, so its "&" shows as "&amp;" in the attribute value.
  EXPECT_THAT(page, HasSubstr("name=\"pageurl\" value=\"" +
                              site.url("/page?a=1&amp;b=2") + "\""));
  EXPECT_THAT(page, HasSubstr("value=\"add\""));
  // The page was fetched exactly once, with its query decoded back and the User-Agent that serve()
  // passes by default.
  ASSERT_EQ(site.requestsFor("/page").size(), 1u);
  EXPECT_EQ(site.requestsFor("/page")[0].query, "a=1&b=2");
  EXPECT_EQ(site.requestsFor("/page")[0].header("User-Agent"), "ua");

  // Kept: the delete form, nothing fetched.
  page = serve("/BookServlet?mode=entry&url=http%3A%2F%2Fkept.example%2Fx");
  // A page already kept in dodura001.rdf gets the delete form naming that book.
  EXPECT_THAT(page, HasSubstr("name=\"book\" value=\"dodura001.rdf\""));
  EXPECT_THAT(page, HasSubstr("value=\"delete\""));

  // The page cannot be fetched.
  EXPECT_EQ(serve("/BookServlet?mode=entry&url=" + site.url("/gone")),
            makeErrorPage("500", ""));
  // A book named in the bookmark file is missing.
  std::filesystem::remove("xml/dodura001.rdf");
  // The bookmark file still lists dodura001.rdf but its file is gone, so the entry check fails
  // with the 500 page.
  EXPECT_EQ(serve("/BookServlet?mode=entry&url=" + site.url("/page")),
            makeErrorPage("500", ""));
}

// A feed date in the form "%a, %d %b %Y %H:%M:%S GMT", taken in UTC.
std::string rfc822(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// The local "%Y-%m-%d %H:%M:%S" text a preview row shows for a dated item.
std::string localText(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// The preview rows as "title|date|days".
std::vector<std::string> previewRows(const std::string& page) {
  std::vector<std::string> rows;
  // The link anchor is optional because only web addresses are linked. The date cell may hold
  // "&nbsp;&nbsp;", and the days cell allows a minus sign.
  std::regex row(
      "<tr bgcolor=\"#FFFFFF\"><td>(?:<a href=\"[^\"]*\" target=\"_blank\">)?"
      "<font size=\"-1\">([^<]*)</font>(?:</a>)?</td><td nowrap>"
      "<font size=\"-1\">([^<]*)</font></td><td align=\"right\">"
      "<font size=\"-1\">(-?\\d+)</font></td></tr>");
  for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end;
       ++it) {
    rows.push_back((*it)[1].str() + "|" + (*it)[2].str() + "|" +
                   (*it)[3].str());
  }
  return rows;
}

TEST_F(BookServletTest, HistoryShowsTheNewestOfTheFirstTenItems) {
  fixtures::SiteFixture site;
  ASSERT_TRUE(site.ok());
  const std::time_t now = std::time(nullptr);
  // Item i is 20 - i days old (and an hour): the last two are the newest,
  // but only the first ten are read.
  std::string feed = "<?xml version=\"1.0\"?><rss><channel><title>F</title>";
  std::vector<std::string> expected;
  // Twelve items, but the visitor stops once ten rows are taken, so items 10 and 11 never reach
  // the page though they are the newest.
  for (int i = 0; i < 12; ++i) {
    // The extra hour keeps the age off a whole-day boundary. Item 9 is 11 days and 3600 seconds
    // old, and (11*86400+3600)/86400 truncates to 11.
    const std::time_t when = now - (20 - i) * 86400 - 3600;
    feed += "<item><title>i" + std::to_string(i) + "</title><link>http://h/" +
            std::to_string(i) + "</link><pubDate>" + rfc822(when) +
            "</pubDate></item>";
    if (i < 10) {
      // Inserting at the front gives newest first, the order sortNewestFirst leaves the ten rows
      // in.
      expected.insert(expected.begin(), "i" + std::to_string(i) + "|" +
                                            localText(when) + "|" +
                                            std::to_string(20 - i));
    }
  }
  feed += "</channel></rss>";
  site.answer("/feed.xml", {200, {{"Content-Type", "text/xml"}}, feed});

  const std::string page = serve(
      "/BookServlet?mode=history&url=http://h/&rss=" + site.url("/feed.xml"));
  // The first row is item 9, the newest of the ten read, linked to its http address in a new
  // window.
  EXPECT_THAT(
      page, StartsWith("<html><head><title>Books- Zedudodir Ividiziz</title>"
                       "<meta http-equiv=\"Content-Type\" content=\"text/html;"
                       "charset=UTF-8\"></head><body><table bgcolor=\"#808080"
                       "\" cellspacing=\"1\" cellpadding=\"1\"><tr bgcolor=\""
                       "#FFFFFF\"><td><a href=\"http://h/9\" target=\"_blank"
                       "\"><font size=\"-1\">i9</font></a></td><td nowrap>"));
  EXPECT_THAT(page, ::testing::EndsWith("</table></body></html>"));
  EXPECT_EQ(previewRows(page), expected);
}

TEST_F(BookServletTest, HistoryRowsOfUndatedAndHostileItems) {
  fixtures::SiteFixture site;
  ASSERT_TRUE(site.ok());
  // Three days and a minute old, which gives 3 whole days.
  const std::time_t old = std::time(nullptr) - 3 * 86400 - 60;
  site.answer(
      "/feed.xml",
      {200,
       {},
       "<rss><channel><item><title>dated</title><link>http://h/d</link>"
       "<pubDate>" +
           rfc822(old) +
           "</pubDate></item>"
           "<item><title>&lt;img src=x onerror=alert(1)&gt;</title>"
           "<link>javascript:alert(2)</link></item>"
           "<item><title>q</title><link>http://h/\"onmouseover=\"x</link>"
           "<pubDate>nonsense</pubDate></item></channel></rss>"});
  const std::string page = serve(
      "/BookServlet?mode=history&url=http://h/"
      "&rss=" +
      site.url("/feed.xml"));
  // Undated first (its time is now), unreadable dates last (time 0).
  const std::vector<std::string> rows = previewRows(page);
  ASSERT_EQ(rows.size(), 3u);
  // The undated item takes the current time, so it sorts first with 0 days and a blank date. Its
  // title stays as entities, and its "javascript:" link makes no anchor.
  EXPECT_EQ(rows[0], "&lt;img src=x onerror=alert(1)&gt;|&nbsp;&nbsp;|0");
  EXPECT_EQ(rows[1], "dated|" + localText(old) + "|3");
  // The unreadable date leaves time 0, so this row sorts last and shows the local text for time 0,
  // which is 19 characters.
  EXPECT_EQ(rows[2].substr(0, 2 + 19), "q|" + localText(0));
  EXPECT_THAT(page, Not(HasSubstr("<img")));
  EXPECT_THAT(page, Not(HasSubstr("javascript:")));
  // The quote inside the link is turned into %22, so it cannot close the href attribute.
  EXPECT_THAT(page, HasSubstr("<a href=\"http://h/%22onmouseover=%22x\""));
  EXPECT_THAT(page, HasSubstr("<td><font size=\"-1\">&lt;img"));
}

TEST_F(BookServletTest, HistoryFindsAndFetchesTheFeed) {
  fixtures::SiteFixture site;
  ASSERT_TRUE(site.ok());
  const std::string html = "text/html";
  site.answer("/page", {200,
                        {{"Content-Type", html}},
                        "<link rel=\"alternate\" type=\"application/rss+xml\" "
                        "href=\"/feed.xml\">"});
  site.answer("/nofeed", {200, {{"Content-Type", html}}, "<p>x</p>"});
  site.answer("/lost", {200,
                        {{"Content-Type", html}},
                        "<link rel=\"alternate\" type=\"application/rss+xml\" "
                        "href=\"/missing.xml\">"});
  site.answer("/feed.xml",
              {200, {}, "<rss><item><title>one</title></item></rss>"});
  site.answer("/empty.xml", {200, {}, "<rss><channel></channel></rss>"});
  // A relative feed link belongs to the page a redirect led to.
  site.redirect("/a", 302, "/dir/page.html");
  // The relative href "feed.xml" is resolved against /dir/page.html, the page reached after the
  // redirect, so /dir/feed.xml is fetched.
  site.answer("/dir/page.html",
              {200,
               {{"Content-Type", html}},
               "<link rel=\"alternate\" type=\"application/rss+xml\" "
               "href=\"feed.xml\">"});
  site.answer("/dir/feed.xml",
              {200, {}, "<rss><item><title>moved</title></item></rss>"});

  struct Case {
    std::string query;
    std::string expected;  // a part of the answer
  };
  // For /lost the feed link is found but the fetch fails ("NO DATA"). For /gone the page fetch
  // fails and the fetcher's error page is returned. An empty feed gives no rows and the "NO Data"
  // preview.
  const std::vector<Case> cases = {
      {"url=" + site.url("/page"), "<font size=\"-1\">one</font>"},
      {"url=" + site.url("/a"), "<font size=\"-1\">moved</font>"},
      {"url=" + site.url("/nofeed"), "<h3>NO RSS</h3>"},
      {"url=" + site.url("/lost"), "<h3>NO DATA</h3>"},
      {"url=" + site.url("/gone"), "404 Not Found"},
      {"url=" + site.url("/page") + "&rss=" + site.url("/empty.xml"),
       "<body><font size=\"+1\"><b>NO Data</b></font></body>"},
      // The feed URL comes escaped as the result page writes it.
      {"url=x&rss=" + escapeLinkCopy(site.url("/feed.xml?a=1&b=2")), ">one<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_THAT(serve("/BookServlet?mode=history&" + c.query),
                HasSubstr(c.expected));
  }
  // The last request to /feed.xml comes from the escaped case, and its query arrived as "a=1&b=2".
  std::vector<fixtures::SiteRequest> fetched = site.requestsFor("/feed.xml");
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(fetched.back().query, "a=1&b=2");
  // Only the first case fetched /page; the case that gives rss skips the page and fetches the feed
  // directly.
  EXPECT_TRUE(site.requestsFor("/page").size() == 1);  // skipped when rss given
}

TEST(SortNewestFirstTest, TheExchangeSort) {
  struct Case {
    std::vector<int64_t> times;
    std::string order;  // the rows' original positions after sorting
  };
  // For {1,1,2}, pass p=0 swaps rows 0 and 2, giving times 2,1,1 with positions 2,1,0; pass p=1
  // finds 1<1 false. So the result is "210", and the two equal rows end up reversed.
  const std::vector<Case> cases = {
      {{}, ""},
      {{5}, "0"},
      {{1, 2, 3}, "210"},
      {{3, 1, 2}, "021"},
      // Not a stable sort: equal rows can change places.
      {{1, 1, 2}, "210"},
      {{2, 1, 1}, "012"},
  };
  for (const Case& c : cases) {
    std::vector<PreviewRow> rows;
    for (size_t i = 0; i < c.times.size(); ++i) {
      PreviewRow row;
      row.time = c.times[i];
      row.title = std::to_string(i);
      rows.push_back(row);
    }
    sortNewestFirst(rows);
    std::string order;
    for (const PreviewRow& row : rows) order += row.title;
    // Each row's title holds its original position, so `order` spells out where every row went.
    EXPECT_EQ(order, c.order) << "case " << ::testing::PrintToString(c.times);
  }
}

}  // namespace
}  // namespace dodura
