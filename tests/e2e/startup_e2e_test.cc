// Start-up as the user meets it: the browser opened at the entry page, the
// single-instance guard, debug writing and its silence when off.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"

namespace dodura::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A stand-in browser that appends its arguments to a file.
std::string makeBrowserRecorder(const std::string& dir) {
  // The script is written into the folder it records into, so each test gets its own record file
  // by passing a fresh folder. The shell prints all arguments separated by spaces, and echo ends
  // them with a line break, which is why the tests compare against a URL followed by "\n".
  std::string script = dir + "/browser.sh";
  // The record is opened with >>, so a second browser start in the same folder adds a second line
  // and fails the exact comparisons below.
  std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> " << dir
                        << "/browser.txt\n";
  ::chmod(script.c_str(), 0755);
  return script;
}

// Waits up to `ms` for a file to hold something.
std::string waitForFile(const std::string& path, int ms = 5000) {
  // Reads every 50 ms until the file holds something; with the default 5000 ms that is 100 tries.
  // After that, whatever one last read gives is returned, so a failed comparison shows what was
  // actually there.
  for (int waited = 0; waited < ms; waited += 50) {
    std::string text = readFileBytes(path);
    if (!text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return readFileBytes(path);
}

// Runs a second copy of the program in its own folder `dir` (holding its own
// settings and switches), sharing the first instance's runtime folder, and
// waits for it to end. Returns its wait status, or -1 on a time-out.
int runSecondInstance(const Program& first, const std::string& dir,
                      const std::vector<std::string>& args) {
  // In the child, a chdir or exec that fails ends the process with status 127, which the callers'
  // exit-0 checks then report.
  pid_t pid = ::fork();
  if (pid == 0) {
    // Changing into `dir` makes the relative "stdout.txt" below, and the settings files written by
    // makeSecondFolder, sit apart from the first instance's folder.
    if (::chdir(dir.c_str()) != 0) _exit(127);
    ::setenv("XDG_RUNTIME_DIR", (first.base() + "/run").c_str(), 1);
    int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    std::string binary = first.folder() + "/dodura";
    // argv[0] is the binary's path. The arguments are copied because execv takes non-const char*
    // and the strings must stay alive until the exec.
    std::vector<char*> argv{binary.data()};
    std::vector<std::string> copies(args);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // Polls without blocking every 20 ms, up to 500 times (10 s). On a time-out the child is killed
  // and reaped so it is not left behind, and -1 tells the caller it never ended.
  for (int waited = 0; waited < 10000; waited += 20) {
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// Makes `name` under the first instance's base with dodura.properties holding `settings`.
// qorb.properties holding `switches` is written only when `switches` is non-empty; the debug
// switch goes there.
std::string makeSecondFolder(const Program& first, const std::string& name,
                             const std::string& settings,
                             const std::string& switches) {
  std::string dir = first.base() + "/" + name;
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/dodura.properties") << settings;
  if (!switches.empty()) std::ofstream(dir + "/qorb.properties") << switches;
  return dir;
}

TEST(StartupE2eTest, FirstStartOpensTheBrowserAtThePrimaryEntryPage) {
  std::string dir = ::testing::TempDir();
  std::string recorder_dir = dir + "/recorder-first";
  std::filesystem::remove_all(recorder_dir);
  std::filesystem::create_directories(recorder_dir);
  // The recorder folder is emptied and made again, so a line left by an earlier run cannot satisfy
  // the exact comparison.
  std::string recorder = makeBrowserRecorder(recorder_dir);
  Program program;
  ASSERT_TRUE(
      program.start({{{"browser", recorder}, {"primary", "rss"}}, "", {}}))
      << program.error();
  // The URL's path comes from the "primary" setting and its port from the running program; an
  // exact match also shows the browser was started only once.
  EXPECT_EQ("http://localhost:" + std::to_string(program.port()) + "/rss\n",
            waitForFile(recorder_dir + "/browser.txt"));
  program.stop();
  std::filesystem::remove_all(recorder_dir);
}

TEST(StartupE2eTest, SecondInstanceOpensTheRunningOneAndEnds) {
  Program first;
  ASSERT_TRUE(first.start()) << first.error();
  std::string port = std::to_string(first.port());
  std::string recorder = makeBrowserRecorder(first.base());
  // The second copy gets the first one's port, a recorder in the first one's base and its own
  // primary page "yahoo", so the recorded URL must carry that port and that page.
  std::string dir = makeSecondFolder(
      first, "second",
      "port=" + port + "\nbrowser=" + recorder + "\nprimary=yahoo\n", "");
  int status = runSecondInstance(first, dir, {});
  // A duplicate start ends with exit status 0, not with an error.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ("http://localhost:" + port + "/yahoo\n",
            waitForFile(first.base() + "/browser.txt"));
  // The first instance still serves.
  EXPECT_THAT(exchange(first.port(), "GET /image/clock.gif HTTP/1.1\r\n\r\n"),
              HasSubstr("200 OK"));
}

TEST(StartupE2eTest, SecondInstanceWithStartupArgumentOpensNothing) {
  Program first;
  ASSERT_TRUE(first.start()) << first.error();
  std::string recorder = makeBrowserRecorder(first.base());
  std::string dir = makeSecondFolder(
      first, "second",
      "port=" + std::to_string(first.port()) + "\nbrowser=" + recorder + "\n",
      "");
  // With -startup the second copy must end with status 0 and start no browser.
  int status = runSecondInstance(first, dir, {"-startup"});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The 300 ms pause gives a late browser start time to write its line before the record is read
  // as empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ("", readFileBytes(first.base() + "/browser.txt"));
}

TEST(StartupE2eTest, SecondInstanceLogsDuplicatedExecutionWithDebugWriting) {
  Program first;
  ASSERT_TRUE(first.start()) << first.error();
  std::string recorder = makeBrowserRecorder(first.base());
  // Unlike the tests above, no port is set here; debug.writer=on in the switches file makes the
  // second copy write its error log into `dir`.
  std::string dir = makeSecondFolder(
      first, "second", "browser=" + recorder + "\n", "debug.writer=on\n");
  int status = runSecondInstance(first, dir, {});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Earlier lines say what this bare folder lacks (book files, tree script).
  std::string log = readFileBytes(dir + "/errorLog");
  // The duplicate notice must be the log's last line, and the regex requires a date-like and
  // time-like prefix before it.
  EXPECT_THAT(log, ::testing::EndsWith(": duplicated execution\n")) << log;
  EXPECT_THAT(
      log, ::testing::ContainsRegex("[0-9/]+ [0-9:]+: duplicated execution"));
  // With debug writing on, no browser is opened.
  EXPECT_EQ("", readFileBytes(first.base() + "/browser.txt"));
}

TEST(StartupE2eTest, DebugWritingPrintsTheStartLinesAndKeepsTheBrowserClosed) {
  Program program;
  std::string recorder_dir = ::testing::TempDir() + "/recorder-debug";
  std::filesystem::remove_all(recorder_dir);
  std::filesystem::create_directories(recorder_dir);
  std::string recorder = makeBrowserRecorder(recorder_dir);
  // The locale setting "jp" shows up inside the start line checked below, and debug writing keeps
  // the recorder empty.
  ASSERT_TRUE(program.start(
      {{{"browser", recorder}, {"locale", "jp"}}, "debug.writer=on\n", {}}))
      << program.error();
  std::string port = std::to_string(program.port());
  // The start thread prints the connection count when it changes.
  RawClient client;
  ASSERT_TRUE(client.connect(program.port()));
  // Each 1.5 s pause gives the start thread time to see the count rise to 1 and fall back to 0,
  // which it prints as the lines "1" and "0" checked below.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  client.close();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  program.stop();
  std::string out = program.standardOutput();
  EXPECT_THAT(out, HasSubstr("setResource: 1\n"));
  EXPECT_THAT(out, HasSubstr("command line: \""));
  EXPECT_THAT(out, HasSubstr("current path: "));
  // The start line joins "port" and the number with no space between them and ends with a space
  // before the line break.
  EXPECT_THAT(out, HasSubstr("Zedudodir Ividiziz 2.7.3 [jp port" + port +
                             "] 20080828092654 \n"));
  EXPECT_THAT(out, HasSubstr("\n1\n"));
  EXPECT_THAT(out, HasSubstr("\n0\n"));
  EXPECT_EQ("", readFileBytes(recorder_dir + "/browser.txt"));
  std::filesystem::remove_all(recorder_dir);
}

TEST(StartupE2eTest, WithoutTheSwitchNothingIsWrittenAnywhere) {
  Program program;
  ASSERT_TRUE(program.start()) << program.error();
  // Three unusual requests (a POST, a missing image, a foreign Host) are made so that any log the
  // program might write would appear. Without the debug switch none of the four log files may
  // exist, and standard output stays empty.
  exchange(program.port(), "POST / HTTP/1.1\r\n\r\n");
  exchange(program.port(), "GET /missing.gif HTTP/1.1\r\n\r\n");
  exchange(program.port(), "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n");
  program.stop();
  EXPECT_EQ("", program.standardOutput());
  for (const char* log : {"errorLog", "accessLog", "eventLog", "scriptLog"}) {
    EXPECT_FALSE(std::filesystem::exists(program.folder() + "/" + log)) << log;
  }
}

TEST(StartupE2eTest, LeftoversOfAKilledSaveAreRemovedAndTheFilesKept) {
  // What a kill between writing and renaming leaves: the new text beside
  // the file it was to replace.
  ProgramOptions options;
  // The two names that add characters after ".tmp" to a real file's name must go, while a plain
  // "notes.tmp" must stay.
  options.files = {{"xml/dodura.xml.tmpAb12Cd", "<rdf:RDF"},
                   {"dodura.properties.tmpQw34Er", "port="},
                   {"xml/notes.tmp", "kept"}};
  Program program;
  ASSERT_TRUE(program.start(options)) << program.error();
  const std::string folder = program.folder() + "/";
  EXPECT_FALSE(std::filesystem::exists(folder + "xml/dodura.xml.tmpAb12Cd"));
  EXPECT_FALSE(std::filesystem::exists(folder + "dodura.properties.tmpQw34Er"));
  EXPECT_TRUE(std::filesystem::exists(folder + "xml/notes.tmp"));
  // The real files beside the leftovers are kept, and the settings file still holds its port line.
  EXPECT_TRUE(std::filesystem::exists(folder + "xml/dodura.xml"));
  EXPECT_THAT(program.programFile("dodura.properties"), HasSubstr("port="));
}

}  // namespace
}  // namespace dodura::e2e
