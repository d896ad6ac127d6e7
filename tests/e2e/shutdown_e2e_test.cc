// How the program ends: a close signal stops it promptly even while fetches
// hang on slow remote servers, a second one ends it at once, and the
// processes it starts get the ordinary signal state.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/site_fixture.h"
#include "text/url.h"

namespace dodura::e2e {
namespace {

using fixtures::RawAnswer;
using fixtures::SiteFixture;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using Clock = std::chrono::steady_clock;

std::string describeStatus(int status) {
  if (status == -1) return "still running";
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// A program with one proxy request whose remote page trickles a byte a
// second (so no time-out ever ends it) and one connection idle in the middle
// of its request.
class ShutdownE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    site_.answerRaw("/trickle",
                    RawAnswer{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                              "Content-Length: 100000\r\n\r\n<html>",
                              true, std::chrono::milliseconds(1000)});
    ASSERT_TRUE(program_.start()) << program_.error();
    ASSERT_TRUE(proxy_client_.connect(program_.port()));
    ASSERT_TRUE(
        proxy_client_.send("GET /ProxyServlet?engine=yahoo&key=word&url=" +
                           escapeLinkCopy(site_.rawUrl("/trickle")) +
                           " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    ASSERT_TRUE(idle_client_.connect(program_.port()));
    ASSERT_TRUE(idle_client_.send("GET / HTTP/1.1\r\n"));
    // The fetch is under way once the site has the request; a couple of
    // trickled bytes later it is deep in reading the body.
    for (int waited = 0;
         waited < 10000 && site_.requestsFor("/trickle").empty();
         waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(1u, site_.requestsFor("/trickle").size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_FALSE(program_.hasEnded()) << program_.standardError();
  }

  void TearDown() override {
    EXPECT_THAT(program_.standardError(), Not(HasSubstr("Sanitizer")));
  }

  SiteFixture site_;
  Program program_;
  RawClient proxy_client_;
  RawClient idle_client_;
};

TEST_F(ShutdownE2eTest, TermDuringAHangingFetchEndsWithStatusZeroWithin3s) {
  Clock::time_point signalled = Clock::now();
  ASSERT_TRUE(program_.sendSignal(SIGTERM));
  int status = program_.waitForExit(3000);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      Clock::now() - signalled);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << describeStatus(status) << " after " << took.count() << " ms";
  // The aborted fetch failed like any other: the browser got an answer
  // before the program ended. (The idle connection, left alone, would have
  // held the stop for its 10 s time-out.)
  EXPECT_THAT(proxy_client_.readUntilClose(2000), StartsWith("HTTP/1.1 "));
}

TEST_F(ShutdownE2eTest, SecondTermDuringAHangEndsItAtOnce) {
  ASSERT_TRUE(program_.sendSignal(SIGTERM));
  // Apart enough that the first one has been taken and the two are not
  // merged into one pending signal.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Clock::time_point second = Clock::now();
  program_.sendSignal(SIGTERM);
  int status = program_.waitForExit(1500);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      Clock::now() - second);
  // Ended by the second signal, or by the orderly stop if that won the race;
  // either way long before the fetch's 60 s stall limit.
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
              (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << describeStatus(status) << " " << took.count()
      << " ms after the second";
}

// Reads a "SigBlk:" or "SigIgn:" mask of /proc/<pid>/status lines.
unsigned long long maskOf(const std::string& status, const std::string& name) {
  size_t at = status.find(name + ":");
  if (at == std::string::npos) return ~0ULL;
  return std::stoull(status.substr(at + name.size() + 1), nullptr, 16);
}

TEST(StartedProcessE2eTest, BrowserBlocksAndIgnoresNoSignal) {
  Program program;
  std::string dir =
      ::testing::TempDir() + "/browser-signals-" + std::to_string(::getpid());
  std::string record = dir + "/signals.txt";
  std::string script = dir + "/browser.sh";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(script) << "#!/bin/sh\ngrep '^Sig' /proc/self/status > "
                        << record << ".part && mv " << record << ".part "
                        << record << "\n";
  ::chmod(script.c_str(), 0755);
  ASSERT_TRUE(program.start({{{"browser", script}}, "", {}}))
      << program.error();
  std::string signals;
  for (int waited = 0; waited < 10000 && signals.empty(); waited += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    signals = readFileBytes(record);
  }
  ASSERT_FALSE(signals.empty()) << "the browser stand-in did not run";
  // Signals 1 to 28; glibc keeps its own real-time signals above as it likes.
  const unsigned long long kLowSignals = (1ULL << 28) - 1;
  EXPECT_EQ(0u, maskOf(signals, "SigBlk") & kLowSignals) << signals;
  EXPECT_EQ(0u, maskOf(signals, "SigIgn") & kLowSignals) << signals;
  EXPECT_EQ(0u, maskOf(signals, "SigIgn") & (1ULL << (SIGPIPE - 1))) << signals;
  int status = program.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << describeStatus(status);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dodura::e2e
