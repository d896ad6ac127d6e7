/*
 * Tests the logging functions against real files named relative to the working directory, with
 * both debug switches reset around each test because they are process-wide. The cases cover
 * parsing of the switches file, silence while writing is off, line formats and console echo,
 * rotation at each channel's limit, intact lines while threads write across rotations, the
 * debugPrint cut and the server log's two formats.
 */
#include "config/logs.h"

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"

namespace dodura {
namespace {

// A missing or unreadable file reads as empty, since the result of readWholeFile is ignored.
std::string readFile(const std::string& name) {
  std::string text;
  readWholeFile(name, &text);
  return text;
}

bool exists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

class LogsTest : public ::testing::Test {
 protected:
  void SetUp() override { setDebugSwitchesForTest(false, false); }
  void TearDown() override { setDebugSwitchesForTest(false, false); }
  ScopedTempDir dir_;
};

TEST_F(LogsTest, SwitchesFile) {
  struct Case {
    const char* file;  // nullptr: no file
    bool writing;
    bool testing;
  };
  // Only an exact "on" after a case-sensitive key turns a switch on; a later "off" line does not
  // turn it back off, and a file without a final line break still counts.
  const Case cases[] = {
      {nullptr, false, false},
      {"debug.writer=ON\n", false, false},
      {"debug.writer=on", true, false},  // no final line break
      {"debug.writer=on \n", false, false},
      {"debug.tester=on\n", false, true},
      {"debug.writer=on\ndebug.writer=off\ndebug.tester=on\n", true, true},
      {"Debug.writer=on\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    // loadSwitches never clears a switch, so each case starts with both off and without a leftover
    // file.
    setDebugSwitchesForTest(false, false);
    std::remove("qorb.properties");
    if (c.file) std::ofstream("qorb.properties") << c.file;
    testing::internal::CaptureStdout();
    loadSwitches();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.writing, isDebugWriting());
    EXPECT_EQ(c.testing, isDebugTesting());
    // The "setResource" line goes through debugPrint, so it appears only when the file turned
    // writing on.
    EXPECT_EQ(c.writing ? "setResource: 1\n" : "", out);
  }
}

TEST_F(LogsTest, NothingIsWrittenWhileDebugWritingIsOff) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(logError("e\n"));
  EXPECT_FALSE(logAccess("a"));
  EXPECT_FALSE(logEvent("v\n"));
  EXPECT_FALSE(logScript("s"));
  debugPrint("debug %d\n", 1);
  std::mutex lock;
  // writeServerLog reports success while debug writing is off, unlike the four channels.
  EXPECT_TRUE(writeServerLog(lock, "errorLog", "m", "c", 1));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  // No file is even created, since writeChannel returns before opening one.
  EXPECT_FALSE(exists("errorLog"));
  EXPECT_FALSE(exists("accessLog"));
  EXPECT_FALSE(exists("eventLog"));
  EXPECT_FALSE(exists("scriptLog"));
}

TEST_F(LogsTest, LineFormatsAndConsoleEcho) {
  setDebugSwitchesForTest(true, false);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(logError("first"));  // no "\n": runs into the next line
  EXPECT_TRUE(logError("second\n"));
  EXPECT_TRUE(logAccess("GET /"));
  EXPECT_TRUE(logEvent("event\n"));
  EXPECT_TRUE(logScript("script"));
  std::string out = testing::internal::GetCapturedStdout();
  const std::string t = "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d";
  EXPECT_TRUE(std::regex_match(readFile("errorLog"),
                               std::regex(t + ": first" + t + ": second\n")))
      << readFile("errorLog");
  EXPECT_TRUE(
      std::regex_match(readFile("accessLog"), std::regex(t + ": GET /\n")));
  EXPECT_TRUE(
      std::regex_match(readFile("eventLog"), std::regex(t + ": event\n")));
  EXPECT_TRUE(
      std::regex_match(readFile("scriptLog"), std::regex(t + ": script\n")));
  // Only the error and event lines reach the console.
  EXPECT_TRUE(std::regex_match(
      out, std::regex(t + ": first" + t + ": second\n" + t + ": event\n")))
      << out;
}

TEST_F(LogsTest, RotationAtTheLimits) {
  setDebugSwitchesForTest(true, false);
  struct Case {
    const char* file;
    const char* older;  // nullptr: the file is emptied instead
    size_t limit;
  };
  const Case cases[] = {
      {"errorLog", "errorLog.1", 100000},
      {"accessLog", "accessLog.1", 1000000},
      {"eventLog", "eventLog.1", 100000},
      {"scriptLog", nullptr, 1000000},
  };
  // Standard output is captured only to keep the error and event echoes out of the test output.
  auto write = [](const std::string& file) {
    testing::internal::CaptureStdout();
    if (file == "errorLog") logError("new\n");
    if (file == "accessLog") logAccess("new");
    if (file == "eventLog") logEvent("new\n");
    if (file == "scriptLog") logScript("new");
    testing::internal::GetCapturedStdout();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // At the limit the file is kept and appended to.
    std::ofstream(c.file) << std::string(c.limit, 'x');
    // A stale older generation shows that rotation replaces it rather than appending to it.
    if (c.older) std::ofstream(c.older) << "oldest";
    write(c.file);
    EXPECT_GT(readFile(c.file).size(), c.limit);
    // Past it, the file moves to its older generation (replacing it).
    write(c.file);
    std::string fresh = readFile(c.file);
    // A fresh file holds one line: 19 timestamp characters plus ": new" and a newline, 25 bytes,
    // well under 40.
    EXPECT_LT(fresh.size(), 40u);
    EXPECT_NE(std::string::npos, fresh.find(": new\n"));
    if (c.older) {
      EXPECT_GT(readFile(c.older).size(), c.limit);
    } else {
      // The script log has no older generation: its oversized contents are dropped.
      EXPECT_FALSE(exists(std::string(c.file) + ".1"));
    }
  }
}

// Three threads write error lines while a fourth writes server lines to the same file, 1500 each
// at about 40 to 50 bytes a line; that is well past the 100000-byte limit, so rotation runs
// several times during the writes.
TEST_F(LogsTest, RotationUnderConcurrentWritesKeepsLinesWhole) {
  setDebugSwitchesForTest(true, false);
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  std::mutex server_lock;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &server_lock] {
      for (int i = 0; i < 1500; ++i) {
        if (t == 3) {
          writeServerLog(server_lock, "errorLog", "server line", "Test", i);
        } else {
          logError("thread line " + std::to_string(t) + " " +
                   std::to_string(i) + "\n");
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  testing::internal::GetCapturedStdout();
  const std::regex line(
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d(: thread line \\d \\d+| - "
      "server line\\.\\t\\[Test\\]\\t\\[\\d+\\])");
  size_t lines = 0;
  // Earlier generations are removed by later rotations, so only the current file and errorLog.1
  // are read; each line must match one of the two formats whole, which fails if an append landed
  // in a file being renamed away.
  for (const char* name : {"errorLog", "errorLog.1"}) {
    std::istringstream in(readFile(name));
    std::string text;
    while (std::getline(in, text)) {
      ++lines;
      ASSERT_TRUE(std::regex_match(text, line)) << name << ": " << text;
    }
  }
  // errorLog.1 alone holds over 100000 bytes, about 2000 lines, so far fewer than 6000 but more
  // than 1000 lines are expected.
  EXPECT_GT(lines, 1000u);
}

TEST_F(LogsTest, DebugPrintCutsAt1023Characters) {
  setDebugSwitchesForTest(true, false);
  testing::internal::CaptureStdout();
  debugPrint("%s|%d\n", std::string(2000, 'a').c_str(), 7);
  // The 2000 a's fill all 1023 stored bytes, so the "|7" and the newline are lost.
  EXPECT_EQ(std::string(1023, 'a'), testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  debugPrint("arg: %s|%s\n", "key", "value");
  EXPECT_EQ("arg: key|value\n", testing::internal::GetCapturedStdout());
}

TEST_F(LogsTest, ServerLogFormats) {
  setDebugSwitchesForTest(true, false);
  std::mutex lock;
  EXPECT_FALSE(writeServerLog(lock, "", "m", "c", 1));
  EXPECT_FALSE(writeServerLog(lock, "errorLog", "", "c", 1));
  EXPECT_TRUE(writeServerLog(lock, "errorLog", "bind(...) failure",
                             "AcceptThread", 98));
  EXPECT_TRUE(writeServerLog(lock, "errorLog", "No context", "", 0));
  // The lock is released on every path.
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
  const std::string t = "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d";
  EXPECT_TRUE(std::regex_match(
      readFile("errorLog"),
      std::regex(t +
                 " - bind\\(\\.\\.\\.\\) "
                 "failure\\.\\t\\[AcceptThread\\]\\t\\[98\\]\n" +
                 t + " - No context\\.\\t\\[0\\]\n")))
      << readFile("errorLog");
}

}  // namespace
}  // namespace dodura
