/*
 * Tests the book table loaders end to end. Each test writes bookmark or sample files, runs
 * setBookTable1 or setBookTable2, and reads the result back through the accessors and the error
 * log. TearDown deletes the files and reloads both halves, so the process-wide table is empty for
 * the next test.
 */
#include "feeds/book_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/logs.h"
#include "config/settings.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"

namespace dodura {
namespace {

constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">\n";

// Goes through mapPath so the "xml\\" names the code uses land where it reads them; the parent
// folder is created first because TearDown removes it.
void put(const std::string& name, const std::string& text) {
  std::filesystem::create_directories(
      std::filesystem::path(mapPath(name)).parent_path());
  std::ofstream(mapPath(name), std::ios::binary) << text;
}

std::string readFile(const std::string& name) {
  std::string text;
  // The result is not checked; a missing log reads as no matches.
  readWholeFile(name, &text);
  return text;
}

// Occurrences of `line` among the messages of the error log.
int logCount(const std::string& line) {
  // The log is reread whole on each call, so counts include every load earlier in the same test.
  std::string log = readFile("errorLog");
  int count = 0;
  // Restarting one byte past each hit counts every starting position once.
  for (size_t at = log.find(line); at != std::string::npos;
       at = log.find(line, at + 1)) {
    ++count;
  }
  return count;
}

// Builds a full book element with the link zero-padded to three digits: seq 7 gives
// "dodura007.rdf", 42 gives "dodura042.rdf", 123 gives "dodura123.rdf"; the description is "d"
// plus seq and intval is "1".
std::string book(int seq, const std::string& title) {
  return "<book><seq>" + std::to_string(seq) + "</seq><link>dodura" +
         (seq < 10    ? "00"
          : seq < 100 ? "0"
                      : "") +
         std::to_string(seq) + ".rdf</link><title>" + title +
         "</title><description>d" + std::to_string(seq) +
         "</description><intval>1</intval>" + "<lastview></lastview></book>";
}

std::string folder(const std::string& title, const std::string& books) {
  // The title comes before the books, so it is the folder's first title.
  return "<folder><title>" + title + "</title>\n" + books + "</folder>\n";
}

// A row as the tests compare it.
struct Row {
  // Leaves out `change`, which the loaders never set.
  int seq;
  int folder;
  std::string link, intval, title, description;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rowsOf(const std::vector<BookEntry>& entries) {
  std::vector<Row> rows;
  for (const BookEntry& e : entries) {
    rows.push_back({e.seq, e.folder, e.link, e.intval, e.title, e.description});
  }
  return rows;
}

std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << "{" << r.seq << ", " << r.folder << ", " << r.link << ", "
             << r.intval << ", " << r.title << ", " << r.description << "}";
}

class BookTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_locale_ = settings().locale();
    setDebugSwitchesForTest(true, false);
  }
  void TearDown() override {
    setDebugSwitchesForTest(false, false);
    settings().setLocale(saved_locale_);
    // With the files gone both reloads fail to read and publish empty halves.
    std::filesystem::remove_all("xml");
    setBookTable1();
    setBookTable2();  // leave empty tables to the tests that follow
  }

  ScopedTempDir dir_;
  std::string saved_locale_;
};

TEST_F(BookTableTest, BookmarkFileShapes) {
  struct Case {
    std::string name;
    std::string body;  // between the root's opening and closing tags
    int folders;
    std::vector<std::string> titles;
    std::vector<Row> rows;
  };
  // All cases reuse one file in turn, and setBookTable1 starts from the current table, so only the
  // first c.titles.size() slots are checked. The cases show the scanner rules. Attributes and a
  // newline inside the tag still open a book, but "books" and "bookmark" do not. A missing child
  // reads as empty. seq " 12abc" gives 12 and "x1" gives 0. Text is kept raw. A folder with no
  // closing tag is never found.
  const std::vector<Case> cases = {
      {"empty root", "", 0, {}, {}},
      {"installed first folder",
       "<folder><title>My books</title>\n</folder>\n",
       1,
       {"My books"},
       {}},
      {"two folders, books in file order",
       folder("A", book(1, "b1") + book(2, "b2")) + folder("B", book(5, "b5")),
       2,
       {"A", "B"},
       {{1, 0, "dodura001.rdf", "1", "b1", "d1"},
        {2, 0, "dodura002.rdf", "1", "b2", "d2"},
        {5, 1, "dodura005.rdf", "1", "b5", "d5"}}},
      {"folder without a title of its own takes its first book's title",
       "<folder>" + book(3, "first") + book(4, "second") + "</folder>",
       1,
       {"first"},
       {{3, 0, "dodura003.rdf", "1", "first", "d3"},
        {4, 0, "dodura004.rdf", "1", "second", "d4"}}},
      {"book with attributes; books and bookmark are not book",
       "<folder><title>F</title><books><seq>9</seq></books>"
       "<bookmark><seq>8</seq></bookmark>"
       "<book id=\"x\"\tclass='y'><seq>7</seq><link>l</link></book>"
       "<book\n><seq>6</seq></book></folder>",
       1,
       {"F"},
       {{7, 0, "l", "", "", ""}, {6, 0, "", "", "", ""}}},
      {"missing children are empty; a child past the book is absent",
       "<folder><title>F</title><book><seq>x1</seq></book>"
       "<book><seq> 12abc</seq><intval>10</intval></book></folder>",
       1,
       {"F"},
       {{0, 0, "", "", "", ""}, {12, 0, "", "10", "", ""}}},
      {"raw text: no entity or CDATA decoding, names are case-sensitive",
       "<folder><title>a &amp; b</title><BOOK><seq>1</seq></BOOK>"
       "<book><seq>-3</seq><title><![CDATA[x]]></title></book></folder>",
       1,
       {"a &amp; b"},
       {{-3, 0, "", "", "<![CDATA[x]]>", ""}}},
      {"a folder that is never closed is not a folder",
       "<folder><title>open</title>" + book(1, "b1"),
       0,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.body);
    put("xml\\dodura.xml", kHead + c.body + "</vemto>\n");
    // A failed read would leave empty tables, making the later checks meaningless.
    ASSERT_TRUE(setBookTable1());
    EXPECT_EQ(folderCount(), c.folders);
    std::array<std::string, kMaxFolders> titles = folderTitles();
    for (size_t i = 0; i < c.titles.size(); ++i) {
      EXPECT_EQ(titles[i], c.titles[i]) << "folder " << i;
    }
    EXPECT_EQ(rowsOf(bookEntries(1)), c.rows);
    EXPECT_EQ(bookCount(1), static_cast<int>(c.rows.size()));
  }
  // No case may reach either limit.
  EXPECT_EQ(logCount("overflow"), 0);
}

// Only the eleventh folder (index 10) holds a book; the folder loop stops there, so that book
// never loads and one overflow is logged.
TEST_F(BookTableTest, ElevenFoldersLoadTen) {
  std::string body;
  for (int i = 0; i < 11; ++i) {
    body += folder("F" + std::to_string(i), i == 10 ? book(11, "late") : "");
  }
  put("xml\\dodura.xml", kHead + body + "</vemto>\n");
  ASSERT_TRUE(setBookTable1());
  EXPECT_EQ(folderCount(), 10);
  EXPECT_EQ(folderTitles()[9], "F9");
  EXPECT_EQ(bookCount(1), 0);
  EXPECT_EQ(logCount("setBookTable1: foldertable overflow\n"), 1);
}

// Books 1 to 80 load; the 81st logs an overflow and ends only the first folder's book loop. The
// second folder still takes slot 1 with "Two", and its first book hits the limit again, so 82 and
// 83 are never loaded.
TEST_F(BookTableTest, EightyOneBooksThenTwo) {
  std::string first;
  for (int i = 1; i <= 81; ++i) first += book(i, "b" + std::to_string(i));
  put("xml\\dodura.xml", kHead + folder("One", first) +
                             folder("Two", book(82, "b82") + book(83, "b83")) +
                             "</vemto>\n");
  ASSERT_TRUE(setBookTable1());
  std::vector<BookEntry> rows = bookEntries(1);
  ASSERT_EQ(rows.size(), 80u);
  EXPECT_EQ(rows[79].seq, 80);
  EXPECT_EQ(rows[79].folder, 0);
  EXPECT_EQ(folderCount(), 2);
  EXPECT_EQ(folderTitles()[1], "Two");
  // Once at the 81st book, once more at the second folder's first book.
  EXPECT_EQ(logCount("setBookTable1: booktable1 overflow\n"), 2);
}

TEST_F(BookTableTest, MissingFilesEmptyTheirTables) {
  put("xml\\dodura.xml", kHead + folder("A", book(1, "b1")) + "</vemto>\n");
  put("xml\\sample.xml",
      "<locale name=\"us\"><book><link>http://s/</link></book></locale>");
  settings().setLocale("us");
  ASSERT_TRUE(setBookTable1());
  ASSERT_TRUE(setBookTable2());
  ASSERT_EQ(bookCount(1), 1);
  ASSERT_EQ(bookCount(2), 1);

  std::filesystem::remove_all("xml");
  // setBookTable1 copies the current table before clearing its own half, so the sample books
  // survive its failure.
  EXPECT_FALSE(setBookTable1());
  EXPECT_EQ(folderCount(), 0);
  EXPECT_EQ(bookCount(1), 0);
  EXPECT_EQ(bookCount(2), 1);  // the other half stays
  EXPECT_FALSE(setBookTable2());
  EXPECT_EQ(bookCount(2), 0);
  // Both open errors appear under setBookTable1's name because setBookTable2 passes that name to
  // readTextFile.
  EXPECT_EQ(logCount("setBookTable1: fopen error at xml\\dodura.xml\n"), 1);
  EXPECT_EQ(logCount("setBookTable1: fopen error at xml\\sample.xml\n"), 1);
}

TEST_F(BookTableTest, SampleBooksOfTheLocale) {
  struct Case {
    std::string name;
    std::string file;
    std::string locale;
    std::vector<Row> rows;
  };
  // The ja link holds an entity, a bare ampersand and "url=" twice, so the expected string pins
  // escapeLinkCopy's output byte for byte; the other links pass through unchanged.
  const std::string two_locales =
      "<vemto><locale name=\"us\"><book><link>http://us/</link>"
      "<title>U</title></book></locale>\n"
      "<locale name='ja'><book><link>http://ja/a?url=1&amp;b=2&url=3</link>"
      "<title>J</title><description>jd</description><intval>10</intval>"
      "</book><book><link>http://ja/2</link></book></locale></vemto>";
  // Sample rows always have seq 0 and folder 0 because loadSampleBooks sets neither. A name of "us
  // " does not match "us". An unquoted name still matches. Each matching locale appends in file
  // order. A locale without name= is skipped by the continue before its books are read.
  const std::vector<Case> cases = {
      {"only the ja books, links escaped",
       two_locales,
       "ja",
       {{0, 0, "http://ja/a?%75%72%6C%3D1%123amp;b=2%123url=3", "10", "J",
         "jd"},
        {0, 0, "http://ja/2", "", "", ""}}},
      {"the us books", two_locales, "us", {{0, 0, "http://us/", "", "U", ""}}},
      {"no such locale", two_locales, "de", {}},
      {"names compare exactly",
       "<locale name=\"us \"><book></book></locale>",
       "us",
       {}},
      {"bare name; matching locales append in file order",
       "<locale name=it><book><title>1</title></book></locale>"
       "<locale name=\"fr\"><book><title>x</title></book></locale>"
       "<locale  name=\"it\"><book><title>2</title></book></locale>",
       "it",
       {{0, 0, "", "", "1", ""}, {0, 0, "", "", "2", ""}}},
      {"a locale without a name is skipped",
       "<locale><book><title>x</title></book></locale>"
       "<locale name=\"es\"><book><title>y</title></book></locale>",
       "es",
       {{0, 0, "", "", "y", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.file);
    put("xml\\sample.xml", c.file);
    settings().setLocale(c.locale);
    ASSERT_TRUE(setBookTable2());
    EXPECT_EQ(rowsOf(bookEntries(2)), c.rows);
    // Any table number other than 1 selects the sample books.
    EXPECT_EQ(rowsOf(bookEntries(0)), c.rows);  // any table but 1
  }
}

// Two "us" locales of 21 books each: the first fills all 20 slots and logs at its 21st book; the
// outer loop goes on, and the second locale's first book logs again.
TEST_F(BookTableTest, TwentySampleBooksPerTable) {
  std::string books;
  for (int i = 0; i < 21; ++i)
    books += "<book><title>" + std::to_string(i) + "</title></book>";
  put("xml\\sample.xml", "<locale name=\"us\">" + books +
                             "</locale><locale name=\"us\">" + books +
                             "</locale>");
  settings().setLocale("us");
  ASSERT_TRUE(setBookTable2());
  ASSERT_EQ(bookCount(2), 20);
  EXPECT_EQ(bookEntries(2)[19].title, "19");
  EXPECT_EQ(logCount("setBookTable2: booktable2 overflow\n"), 2);
}

TEST_F(BookTableTest, InstalledFilesLoadWithBooksForEveryLocale) {
  // Reads the installed files from the source tree, so this breaks if they change shape or lose a
  // locale.
  const std::filesystem::path install =
      std::filesystem::path(DODURA_SOURCE_DIR) / "install" / "xml";
  std::filesystem::create_directories("xml");
  std::filesystem::copy_file(install / "dodura.xml", "xml/dodura.xml");
  std::filesystem::copy_file(install / "sample.xml", "xml/sample.xml");

  ASSERT_TRUE(setBookTable1());
  EXPECT_EQ(folderCount(), 1);
  EXPECT_FALSE(folderTitles()[0].empty());
  EXPECT_EQ(bookCount(1), 0);

  for (const char* locale : {"us", "jp", "de", "es", "fr", "it"}) {
    SCOPED_TRACE(locale);
    settings().setLocale(locale);
    ASSERT_TRUE(setBookTable2());
    std::vector<BookEntry> books = bookEntries(2);
    ASSERT_FALSE(books.empty());
    std::set<std::string> links;
    for (const BookEntry& b : books) {
      EXPECT_TRUE(b.link.starts_with("http://") ||
                  b.link.starts_with("https://"))
          << b.link;
      EXPECT_FALSE(b.title.empty());
      EXPECT_EQ(b.intval, "1");
      links.insert(b.link);
    }
    // Duplicate links within one locale would shrink the set below the book count.
    EXPECT_EQ(links.size(), books.size());
  }
  EXPECT_EQ(logCount("overflow"), 0);
}

TEST_F(BookTableTest, ReadersNeverSeeAHalfBuiltTable) {
  std::string books;
  for (int i = 1; i <= 30; ++i) books += book(i, "b");
  put("xml\\dodura.xml", kHead + folder("A", books) + "</vemto>\n");
  put("xml\\sample.xml",
      "<locale name=\"us\"><book></book><book></book></locale>");
  settings().setLocale("us");
  setDebugSwitchesForTest(false, false);
  ASSERT_TRUE(setBookTable1());
  ASSERT_TRUE(setBookTable2());

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  // Every reload reads the same files, so any snapshot without exactly 30 user books, 2 sample
  // books and 1 folder was either half-built or lost the other loader's half.
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        std::shared_ptr<const BookTableData> table = bookTable();
        if (table->userBooks.size() != 30 || table->sampleBooks.size() != 2 ||
            table->folderCount != 1) {
          ++torn;
        }
      }
    });
  }
  // The two loaders at once must not drop each other's half either.
  std::thread other([] {
    for (int i = 0; i < 200; ++i) setBookTable2();
  });
  // These reloads race the other thread's setBookTable2 calls; reload_mu serialises the
  // copy-replace-swap of each, so neither half is dropped.
  for (int i = 0; i < 200; ++i) setBookTable1();
  other.join();
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace dodura
