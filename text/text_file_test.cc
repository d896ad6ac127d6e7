/*
 * Exercises readTextFile and writeTextFile on real files in a fresh temporary folder for each
 * test, made current in SetUp and removed in TearDown. Files are written and read back with binary
 * streams, so zero bytes and exact contents can be compared. The failure cases check the return
 * value, that the caller's text stays as it was, the lines in the errorLog file, and that no
 * temporary file is left.
 */
#include "text/text_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/logs.h"

namespace dodura {
namespace {

using std::string_literals::operator""s;

// Each test runs in a fresh folder, as the program runs in its own, with
// debug writing on so that the error log can be read back.
class TextFileTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    // mkdtemp replaces the six X's in place, so `pattern` then holds the folder's name.
    char pattern[] = "/tmp/dodura_text_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::current_path(folder_);
    setDebugSwitchesForTest(true, false);
  }
  void TearDown() override {
    // The previous directory is restored before removal, so the folder is no longer current when
    // it is deleted.
    setDebugSwitchesForTest(false, false);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }

  static std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Writes raw bytes without going through writeTextFile, so the read cases can hold any data.
  static void put(const std::filesystem::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }

  std::filesystem::path previous_;
  std::filesystem::path folder_;
};

TEST_F(TextFileTest, WriteThenReadAppends) {
  ASSERT_TRUE(writeTextFile("a.txt", "line 1\nline 2\n", "test"));
  std::string text = "before\n";
  ASSERT_TRUE(readTextFile("a.txt", text, "test"));
  EXPECT_EQ(text, "before\nline 1\nline 2\n");

  // Rewritten whole, not appended.
  ASSERT_TRUE(writeTextFile("a.txt", "new", "test"));
  EXPECT_EQ(contents("a.txt"), "new");
}

TEST_F(TextFileTest, WriteKeepsTheWholeText) {
  // Nothing is cut at a zero byte: the file holds every byte it was given.
  ASSERT_TRUE(writeTextFile("z.txt", "kept\0kept too"s, "test"));
  EXPECT_EQ(contents("z.txt"), "kept\0kept too"s);
  ASSERT_TRUE(writeTextFile("empty.txt", "", "test"));
  EXPECT_TRUE(std::filesystem::exists("empty.txt"));
  EXPECT_EQ(contents("empty.txt"), "");
}

TEST_F(TextFileTest, ReadCutsEachBlockAtItsFirstZeroByte) {
  struct Case {
    std::string data;
    std::string text;
  };
  // In the first case the zero ends the first block, leaving 999 a's, and then the 1000 b's and
  // the "c" follow whole; in the fourth case the zero is the third block alone and adds nothing.
  const std::vector<Case> cases = {
      {std::string(999, 'a') + '\0' + std::string(1000, 'b') + "c",
       std::string(999, 'a') + std::string(1000, 'b') + "c"},
      {"ab\0cd"s + std::string(996, 'x') + "tail", "abxtail"},
      {std::string(1000, 'a'), std::string(1000, 'a')},
      {std::string(2000, 'a') + "\0"s, std::string(2000, 'a')},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size=" << c.data.size());
    put("blocks.txt", c.data);
    std::string text;
    ASSERT_TRUE(readTextFile("blocks.txt", text, "test"));
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(TextFileTest, BackslashNamesMapToFolders) {
  std::filesystem::create_directory("xml");
  ASSERT_TRUE(writeTextFile("xml\\b.xml", "<x/>", "test"));
  EXPECT_EQ(contents("xml/b.xml"), "<x/>");
  std::string text;
  ASSERT_TRUE(readTextFile("xml\\b.xml", text, "test"));
  EXPECT_EQ(text, "<x/>");
}

TEST_F(TextFileTest, FailuresReturnFalseAndLog) {
  std::filesystem::create_directory("folder");
  // Standard output is captured and dropped while the calls fail; the checks read the errorLog
  // file instead.
  testing::internal::CaptureStdout();
  std::string text = "unchanged";
  const bool missing = readTextFile("missing.txt", text, "readLabel");
  const bool folder = readTextFile("folder", text, "readLabel");
  // The folder "nowhere" does not exist, so the backslash name has no parent folder to write into.
  const bool no_parent = writeTextFile("nowhere\\c.txt", "x", "writeLabel");
  const bool onto_folder = writeTextFile("folder", "x", "writeLabel");
  testing::internal::GetCapturedStdout();

  EXPECT_FALSE(missing);
  EXPECT_FALSE(folder);
  EXPECT_EQ(text, "unchanged");
  EXPECT_FALSE(no_parent);
  EXPECT_FALSE(onto_folder);
  EXPECT_TRUE(std::filesystem::is_directory("folder"));

  // Each line is matched from ": " because it starts with more text before the label.
  const std::string log = contents("errorLog");
  EXPECT_THAT(log,
              testing::HasSubstr(": readLabel: fopen error at missing.txt\n"));
  EXPECT_THAT(log, testing::HasSubstr(": readLabel: fopen error at folder\n"));
  EXPECT_THAT(
      log, testing::HasSubstr(": writeLabel: fopen error at nowhere\\c.txt\n"));
  EXPECT_THAT(log, testing::HasSubstr(": writeLabel: fopen error at folder\n"));
  // A failed write leaves no temporary file behind.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << entry.path();
  }
}

}  // namespace
}  // namespace dodura
