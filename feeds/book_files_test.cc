/*
 * Tests the book file helpers. bookFilePath must turn only well-formed book names into "xml\"
 * paths, refusing names that would leave the folder. lockBookFile must give one mutex per file
 * whatever separator names it. That lock must keep concurrent read-edit-write cycles on one file
 * from losing each other's items.
 */
#include "feeds/book_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/logs.h"
#include "platform/scoped_temp_dir.h"
#include "text/text_file.h"

namespace dodura {
namespace {

using std::string_literals::operator""s;

TEST(BookFilePathTest, OnlyBookFileNamesBecomePaths) {
  struct Case {
    std::string name;
    std::string path;
  };
  // The names cover accepted 13-byte names, one byte short or long, a capital letter, relative
  // paths, and 13-byte names holding a separator or an embedded NUL; the "s suffix on the NUL case
  // keeps the bytes after the NUL, which a plain char literal would cut off.
  const std::vector<Case> cases = {
      {"dodura001.rdf", "xml\\dodura001.rdf"},
      {"dodura123.rdf", "xml\\dodura123.rdf"},
      {"doduraXYZ.txt", "xml\\doduraXYZ.txt"},  // any 13-byte dodura name
      {"", ""},
      {"dodura01.rdf", ""},
      {"dodura0001.rdf", ""},
      {"Dodura001.rdf", ""},
      {"../dodura.xml", ""},
      {"../../etc/pwd", ""},
      {"dodura/../abc", ""},  // 13 bytes, but leaves the folder
      {"dodura\\..\\abc", ""},
      {"dodura\\..\\ab", ""},
      {"dodura001\0rdf"s, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name: " + c.name);
    EXPECT_EQ(bookFilePath(c.name), c.path);
  }
}

TEST(LockBookFileTest, OneLockPerFileWhateverTheSeparator) {
  // Each returned unique_lock is a temporary that unlocks at the end of its statement, so only the
  // mutex addresses are compared and the same mutex can be locked again on the next line.
  std::mutex* first = lockBookFile("xml\\dodura001.rdf").mutex();
  std::mutex* second = lockBookFile("xml/dodura001.rdf").mutex();
  std::mutex* other = lockBookFile("xml\\dodura002.rdf").mutex();
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);

  // Locks of different files are independent: holding the bookmark file's
  // lock does not keep a book file's lock from being taken.
  std::unique_lock<std::mutex> bookmark = lockBookFile(kBookmarkFile);
  // Both locks are held here, bookmark file first as the header requires; if the two names shared
  // one mutex this line would deadlock instead of failing.
  std::unique_lock<std::mutex> book = lockBookFile("xml\\dodura001.rdf");
  EXPECT_TRUE(bookmark.owns_lock());
  EXPECT_TRUE(book.owns_lock());
}

// Concurrent read-edit-write cycles of one book file, each appending an item
// as the book page does: every item arrives.
TEST(LockBookFileTest, ConcurrentEditsOfOneFileAreNotLost) {
  ScopedTempDir dir;
  setDebugSwitchesForTest(false, false);
  std::filesystem::create_directory("xml");
  const std::string path = bookFilePath("dodura001.rdf");
  ASSERT_TRUE(writeTextFile(path, "<vemto version=\"1.0\"></vemto>\n", "test"));

  // 4 threads times 50 edits make 200 distinct links, each of which must be in the final file.
  constexpr int kThreads = 4;
  constexpr int kEdits = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEdits; ++i) {
        // The lock spans the read, the insert and the write; without it two threads could read the
        // same text and the later write would drop the earlier thread's item.
        std::unique_lock<std::mutex> lock = lockBookFile(path);
        std::string text;
        // A failed read skips this edit, so its link is missing and the checks below report it.
        if (!readTextFile(path, text, "test")) continue;
        const std::string item = "<item><link>http://h/" + std::to_string(t) +
                                 "/" + std::to_string(i) + "</link></item>";
        // Inserting just before the closing root tag keeps the element closed.
        text.insert(text.find("</vemto>"), item);
        writeTextFile(path, text, "test");
      }
    });
  }
  for (std::thread& t : threads) t.join();

  std::string text;
  ASSERT_TRUE(readTextFile(path, text, "test"));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEdits; ++i) {
      const std::string link = "<link>http://h/" + std::to_string(t) + "/" +
                               std::to_string(i) + "</link>";
      EXPECT_NE(text.find(link), std::string::npos) << link;
    }
  }
  // The file still ends as first written, so no write left it cut short.
  EXPECT_TRUE(text.ends_with("</vemto>\n"));
}

}  // namespace
}  // namespace dodura
