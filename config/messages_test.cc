/*
 * Tests the message table loader through the files it reads: how "number|text1|text2" lines are
 * split and numbered, the overflow stop, reloads and a missing file, numbers outside 0..79,
 * reloads while other threads read, and the installed message file. Each test writes
 * "message.properties" in the current directory while the fixture holds a ScopedTempDir. message()
 * consults the process-wide language on each call, so the fixture saves that language and restores
 * it afterwards. TearDown then reloads from a missing file, so the next test starts from an empty
 * table.
 */
#include "config/messages.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/logs.h"
#include "config/settings.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"

namespace dodura {
namespace {

// Binary mode keeps "\r\n" in the test text unchanged, so the loader itself must deal with the
// carriage returns.
void writeMessages(const std::string& text) {
  std::ofstream("message.properties", std::ios::binary) << text;
}

// Returns whatever readWholeFile put into an initially empty string; its result flag is not
// checked.
std::string readFile(const std::string& name) {
  std::string text;
  readWholeFile(name, &text);
  return text;
}

class MessagesTest : public ::testing::Test {
 protected:
  // The language is process-wide state that text() changes, so it is saved here and put back in
  // TearDown.
  void SetUp() override {
    saved_language_ = settings().language();
    setDebugSwitchesForTest(false, false);
  }
  // The file is removed before setMessageTable runs, so the reload finds no file and empties every
  // entry, as the header promises.
  void TearDown() override {
    setDebugSwitchesForTest(false, false);
    settings().setLanguage(saved_language_);
    std::remove("message.properties");
    setMessageTable();  // leave the table empty for the tests that follow
  }

  // message() reads settings().language() at each call, so switching the language takes effect
  // without a reload.
  std::string text(int number, const std::string& language) {
    settings().setLanguage(language);
    return message(number);
  }

  ScopedTempDir dir_;
  std::string saved_language_;
};

TEST_F(MessagesTest, FileLines) {
  struct Check {
    int number;
    const char* text1;
    const char* text2;
  };
  struct Case {
    const char* file;
    std::vector<Check> checks;
  };
  // The line is "9|" plus 1200 x's, or 1202 characters. Cut at 999, it keeps "9|" and 997 x's,
  // which is why cut_text takes 997. The 203 x's cut off must not become entry 0.
  const std::string long_text(1200, 'x');
  const std::string long_line = "9|" + long_text + "\n";
  const std::string cut_text = long_text.substr(0, 997);
  // Other cases: "x" as the number counts as 0; a leading blank before the number is accepted;
  // "-1" skips its line; and an empty line or a line of only bars sets nothing, so entry 0 stays
  // "".
  const Case cases[] = {
      {"12|Caption|見出し\n", {{12, "Caption", "見出し"}, {11, "", ""}}},
      // Only a number and one text: the Japanese text stays empty.
      {"4|Next\n", {{4, "Next", ""}}},
      // Empty fields are skipped, so the Japanese text moves into text1.
      {"5||Only\n", {{5, "Only", ""}}},
      {"6|||a|||b||\n", {{6, "a", "b"}}},
      {"7|a|b|c|d\n", {{7, "a", "b"}}},
      // A later line replaces the earlier texts field by field.
      {"3|a|b\n3|c\n", {{3, "c", "b"}}},
      {"-1|neg|neg\n2|two|zwei\n", {{2, "two", "zwei"}}},
      {"x|zero|null\n", {{0, "zero", "null"}}},
      {" 8|eight|acht\n", {{8, "eight", "acht"}}},
      {"79|last|letzte", {{79, "last", "letzte"}}},
      {"1|crlf|text\r\n2|more|x\r\n", {{1, "crlf", "text"}, {2, "more", "x"}}},
      {"\n|||\n1|a|b\n", {{1, "a", "b"}, {0, "", ""}}},
      {"1| lead |trail \n", {{1, " lead ", "trail "}}},
      // A line longer than 999 characters is cut there; its rest is not a
      // line of its own.
      {long_line.c_str(), {{9, cut_text.c_str(), ""}, {0, "", ""}}},
  };
  // Each case reloads, and a load starts from empty texts, so one case's checks never see entries
  // from an earlier case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeMessages(c.file);
    setMessageTable();
    for (const Check& check : c.checks) {
      SCOPED_TRACE(check.number);
      EXPECT_EQ(check.text1, text(check.number, "en"));
      // "JA" must give text1: only the exact lower-case "ja" selects the Japanese text.
      EXPECT_EQ(check.text1, text(check.number, "JA"));
      EXPECT_EQ(check.text2, text(check.number, "ja"));
    }
  }
}

// With the first debug switch on, the overflow line is expected in the file "errorLog".
TEST_F(MessagesTest, OverflowStopsTheLoad) {
  setDebugSwitchesForTest(true, false);
  writeMessages("1|one|eins\n80|over|over\n2|two|zwei\n");
  // Keeps anything the load prints to standard output out of the test's output.
  testing::internal::CaptureStdout();
  setMessageTable();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("one", text(1, "en"));
  // Entry 2 comes after the overflow line, and the load has already ended there.
  EXPECT_EQ("", text(2, "en"));
  std::string log = readFile("errorLog");
  EXPECT_NE(std::string::npos, log.find(": setMessageTable: overflow\n"))
      << log;

  // Huge numbers overflow too rather than wrapping into the table.
  writeMessages("99999999999999999999|x|y\n3|three|drei\n");
  testing::internal::CaptureStdout();
  setMessageTable();
  testing::internal::GetCapturedStdout();
  // The 20-digit number ends the load as an overflow, so entry 3 on the next line is never read.
  EXPECT_EQ("", text(3, "en"));
}

TEST_F(MessagesTest, MissingFileAndReload) {
  setDebugSwitchesForTest(true, false);
  writeMessages("1|one|eins\n2|two|zwei\n");
  setMessageTable();
  EXPECT_EQ("two", text(2, "en"));

  // A reload starts again from empty texts.
  writeMessages("1|uno\n");
  setMessageTable();
  EXPECT_EQ("uno", text(1, "en"));
  EXPECT_EQ("", text(1, "ja"));
  EXPECT_EQ("", text(2, "en"));

  // With the file gone, the reload must still empty every entry that the previous load set.
  std::remove("message.properties");
  setMessageTable();
  for (int n = 0; n < kMessageCount; ++n) EXPECT_EQ("", text(n, "en")) << n;
  EXPECT_EQ("", readFile("errorLog"));  // a missing file is not an error
}

TEST_F(MessagesTest, NumbersOutsideTheTable) {
  writeMessages("0|zero|null\n79|last|letzte\n");
  setMessageTable();
  // The minimum int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
  // an int.
  for (int n : {-1, 80, 1000, -2147483647 - 1, 2147483647}) {
    EXPECT_EQ("", text(n, "en")) << n;
    EXPECT_EQ("", text(n, "ja")) << n;
  }
  EXPECT_EQ("zero", text(0, "en"));
  EXPECT_EQ("letzte", text(79, "ja"));
}

// Readers run while the table is reloaded between two files; every read
// sees a complete entry of one of them (ASan catches a freed text).
TEST_F(MessagesTest, ReloadWhileReading) {
  // Every entry of a is 40 'a' characters and every entry of b is 60 'b' characters. A text of any
  // other length or content can only come from a mixed or freed table.
  std::string file_a, file_b;
  for (int n = 0; n < kMessageCount; ++n) {
    file_a += std::to_string(n) + "|" + std::string(40, 'a') + "|a\n";
    file_b += std::to_string(n) + "|" + std::string(60, 'b') + "|b\n";
  }
  std::ofstream("a.properties") << file_a;
  std::ofstream("b.properties") << file_b;
  settings().setLanguage("en");
  // The message file exists only during each load; the rest of the time the two versions wait
  // under their own names.
  std::rename("a.properties", "message.properties");
  setMessageTable();
  std::rename("message.properties", "a.properties");
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  // Several readers may record a bad text at the same time, so bad_text is written only under
  // bad_mu.
  std::mutex bad_mu;
  std::string bad_text;
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        for (int n = 0; n < kMessageCount; ++n) {
          std::string m = message(n);
          if (!m.empty() && m != std::string(40, 'a') &&
              m != std::string(60, 'b')) {
            ++bad;
            std::lock_guard<std::mutex> guard(bad_mu);
            bad_text = m;
          }
        }
      }
    });
  }
  // There are 200 reloads: even i loads b and odd i loads a. Each file is renamed back to its own
  // name after the load.
  for (int i = 0; i < 200; ++i) {
    std::rename(i % 2 ? "a.properties" : "b.properties", "message.properties");
    setMessageTable();
    std::rename("message.properties", i % 2 ? "a.properties" : "b.properties");
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, bad.load()) << bad_text;
}

// The installed message file has all 80 entries, each with both texts.
TEST_F(MessagesTest, InstalledFileIsComplete) {
  std::string installed =
      readFile(std::string(DODURA_SOURCE_DIR) + "/install/message.properties");
  ASSERT_FALSE(installed.empty());
  std::set<int> seen;
  std::istringstream lines(installed);
  std::string line;
  // Each line is checked against what the loader needs: at most 999 characters (longer lines are
  // cut), no CR, exactly two bars, both texts non-empty, and a unique number. std::stoi throws on
  // a non-numeric first field, which fails the test.
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 999u);
    EXPECT_EQ(std::string::npos, line.find('\r'));
    size_t bar1 = line.find('|');
    size_t bar2 = line.find('|', bar1 + 1);
    ASSERT_NE(std::string::npos, bar2);
    EXPECT_EQ(std::string::npos, line.find('|', bar2 + 1));
    // text1 must not be empty, because the loader skips empty fields; an empty text1 would move
    // the Japanese text into text1.
    EXPECT_GT(bar2, bar1 + 1);
    EXPECT_LT(bar2 + 1, line.size());
    EXPECT_TRUE(seen.insert(std::stoi(line.substr(0, bar1))).second);
  }
  // Eighty distinct numbers, the least 0 and the greatest 79, means every number from 0 to 79
  // appears exactly once.
  EXPECT_EQ(80u, seen.size());
  EXPECT_EQ(0, *seen.begin());
  EXPECT_EQ(79, *seen.rbegin());

  writeMessages(installed);
  setMessageTable();
  for (int n = 0; n < kMessageCount; ++n) {
    SCOPED_TRACE(n);
    std::string en = text(n, "en");
    std::string ja = text(n, "ja");
    EXPECT_FALSE(en.empty());
    EXPECT_FALSE(ja.empty());
    EXPECT_NE(en, ja);
  }
  EXPECT_EQ("Previous", text(3, "en"));
  EXPECT_EQ("Next", text(4, "en"));
  EXPECT_EQ("Search", text(23, "en"));
}

}  // namespace
}  // namespace dodura
