/*
 * Tests backslash mapping, byte-exact round trips through writeFileAtomic and readWholeFile,
 * cleanup after a failed write, and exactly which names removeLeftoverTemporaries deletes. Each
 * test makes a ScopedTempDir and then works with relative paths only.
 */
#include "platform/files.h"

#include <filesystem>
#include <fstream>

#include "gtest/gtest.h"
#include "platform/scoped_file_size_limit.h"
#include "platform/scoped_temp_dir.h"

namespace dodura {
namespace {

TEST(FilesTest, MapPathTurnsBackslashesIntoSlashes) {
  EXPECT_EQ("xml/dodura.xml", mapPath("xml\\dodura.xml"));
  EXPECT_EQ("./a/b", mapPath(".\\a/b"));
}

TEST(FilesTest, AtomicWriteReplacesWholeAndReadsBack) {
  ScopedTempDir dir;
  std::filesystem::create_directory("xml");
  // The embedded NUL shows that lengths are carried through, not C strings.
  std::string data("a\0b\n", 4);
  ASSERT_TRUE(writeFileAtomic("xml\\book.rdf", data));
  ASSERT_TRUE(writeFileAtomic("xml\\book.rdf", data + "more"));
  std::string read;
  ASSERT_TRUE(readWholeFile("xml/book.rdf", &read));
  EXPECT_EQ(data + "more", read);
  EXPECT_FALSE(readWholeFile("missing", &read));
  EXPECT_EQ(data + "more", read);  // left unchanged
}

TEST(FilesTest, FailedWriteLeavesOldFileAndNoTemporary) {
  ScopedTempDir dir;
  ASSERT_TRUE(writeFileAtomic("f", "old contents"));
  {
    ScopedFileSizeLimit limit(4);
    EXPECT_FALSE(writeFileAtomic("f", "new contents that do not fit"));
  }
  std::string read;
  ASSERT_TRUE(readWholeFile("f", &read));
  EXPECT_EQ("old contents", read);
  // A single entry, "f", shows that no temporary file survived the failed write.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator("."),
                             std::filesystem::directory_iterator()));
  // With a missing folder, mkostemp fails before any file exists.
  EXPECT_FALSE(writeFileAtomic("no/such/folder/f", "x"));
}

TEST(FilesTest, LeftoverTemporariesAreRemovedAndNothingElse) {
  ScopedTempDir dir;
  std::filesystem::create_directory("xml");
  std::filesystem::create_directory("xml/sub");
  const char* const removed[] = {"xml/dodura.xml.tmpAb12Cd",
                                 "xml/book1.rdf.tmpZZZZZZ"};
  // These names are kept for different reasons: a.tmp lacks the six characters, b has five and c
  // seven after ".tmp", d holds a dash, e has ".TMP", f is in a subfolder, g is outside xml, and
  // .tmp000000 is no longer than the suffix.
  const char* const kept[] = {
      "xml/dodura.xml",      "xml/a.tmp",       "xml/b.tmpAbCdE",
      "xml/c.tmpAbCdEf7",    "xml/d.tmpAb-CdE", "xml/e.TMPAbCdEf",
      "xml/sub/f.tmpAbCdEf", "g.tmpAbCdEf",     "xml/.tmp000000"};
  for (const char* name : removed) ASSERT_TRUE(writeFileAtomic(name, "x"));
  for (const char* name : kept) ASSERT_TRUE(writeFileAtomic(name, "x"));
  // A directory and a symlink with temporary-style names must both survive, because only regular
  // files are unlinked.
  std::filesystem::create_directory("xml/h.tmpAbCdEf");
  std::filesystem::create_symlink("dodura.xml", "xml/i.tmpAbCdEf");

  EXPECT_EQ(2, removeLeftoverTemporaries("xml"));
  for (const char* name : removed) {
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
  for (const char* name : kept) {
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  }
  EXPECT_TRUE(std::filesystem::is_directory("xml/h.tmpAbCdEf"));
  EXPECT_TRUE(std::filesystem::is_symlink("xml/i.tmpAbCdEf"));
  EXPECT_EQ(0, removeLeftoverTemporaries("no-such-folder"));
}

}  // namespace
}  // namespace dodura
