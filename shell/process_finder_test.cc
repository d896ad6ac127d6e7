#include "shell/process_finder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/logs.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/test_process.h"

namespace dodura {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// Debug writing on and standard output captured for the life of the object.
class CapturedDebugLines {
 public:
  CapturedDebugLines() {
    setDebugSwitchesForTest(true, false);
    ::testing::internal::CaptureStdout();
  }
  ~CapturedDebugLines() {
    if (!taken_) ::testing::internal::GetCapturedStdout();
    setDebugSwitchesForTest(false, false);
  }
  std::string take() {
    taken_ = true;
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

int waitStatus(TestProcess& process) {
  int status = 0;
  EXPECT_TRUE(process.waitForExit(2000, &status)) << process.name();
  return status;
}

TEST(ProcessNamesMatchTest, IgnoresCaseAndATrailingExe) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  const Case kCases[] = {
      {"firefox", "firefox", true},
      {"firefox.exe", "firefox", true},
      {"IEXPLORE.EXE", "iexplore", true},
      {"iexplore.exe", "IEXPLORE.EXE", true},
      {"Dodura", "dodura.Exe", true},
      {"firefox-bin", "firefox", false},
      {"firefox.exe.exe", "firefox", false},
      {".exe", "", true},
      {"exe", "", false},
      {"fire", "firefox", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.match, processNamesMatch(c.a, c.b)) << c.a << " | " << c.b;
  }
}

// Two processes of one name, asked for in other letters and with ".exe":
// both are found one after the other and closed politely, in well under the
// 5 s wait; the debug console tells each step.
TEST(EndProcessesTest, EndsEveryProcessOfTheNamePolitely) {
  std::string name = TestProcess::uniqueName("pf-Polite");
  TestProcess first(name);
  TestProcess second(name);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(second.start());
  std::string asked = name;
  for (char& c : asked) c = static_cast<char>(std::toupper(c));
  asked += ".exe";

  CapturedDebugLines debug;
  auto started = Clock::now();
  endProcesses(asked);
  auto took = Clock::now() - started;
  std::string out = debug.take();

  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_THAT(out, HasSubstr("CKillProcess: \n"));
  EXPECT_THAT(out, HasSubstr("KillProcess: " + asked + "\n"));
  EXPECT_THAT(out, HasSubstr("FindProcess: " + asked + "\n"));
  for (TestProcess* process : {&first, &second}) {
    EXPECT_THAT(
        out, HasSubstr("pstrExeName: " + std::to_string(process->pid()) + "|" +
                       name + "\n"));
    int status = waitStatus(*process);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  }
  EXPECT_THAT(out, ::testing::EndsWith("KillProcess: not found\n"));
}

// A process deaf to SIGTERM gets the whole 5 s and then SIGKILL.
TEST(EndProcessesTest,
     KillsAProcessThatIgnoresTheCloseRequestAfterFiveSeconds) {
  TestProcess deaf(TestProcess::uniqueName("pf-deaf"));
  ASSERT_TRUE(deaf.start("60", /*ignore_term=*/true));
  auto started = Clock::now();
  endProcesses(deaf.name());
  auto took = Clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::milliseconds(7000));
  int status = waitStatus(deaf);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// A process that has ended but is not reaped stays in /proc; were it found,
// the loop would find it again for ever.
TEST(EndProcessesTest, AZombieCountsAsEndedAndTheLoopEnds) {
  TestProcess zombie(TestProcess::uniqueName("pf-zombie"));
  ASSERT_TRUE(zombie.start("0"));
  ASSERT_TRUE(zombie.waitUntilZombie(5000));
  CapturedDebugLines debug;
  auto started = Clock::now();
  endProcesses(zombie.name());
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  std::string out = debug.take();
  EXPECT_THAT(out, Not(HasSubstr("pstrExeName:")));
  EXPECT_THAT(out, HasSubstr("KillProcess: not found\n"));
  int status = waitStatus(zombie);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(EndProcessesTest, LeavesAnotherUsersProcessAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  std::string name = TestProcess::uniqueName("pf-nobody");
  TestProcess others(name);
  TestProcess own(name);
  ASSERT_TRUE(others.start("60", false, 65534, 65534));
  ASSERT_TRUE(own.start());
  endProcesses(name);
  waitStatus(own);
  EXPECT_FALSE(others.waitForExit(300));
  EXPECT_TRUE(others.running());
}

// The process itself never comes back, whatever else carries its name
// (nothing is signalled: FindProcess only finds).
TEST(FindProcessTest, NeverFindsThisProcess) {
  std::string own =
      std::filesystem::read_symlink("/proc/self/exe").filename().string();
  CKillProcess finder;
  std::vector<pid_t> found;
  for (;;) {
    pid_t pid = 0;
    ProcessHandle process = finder.FindProcess(own, &pid);
    if (!process.valid()) break;
    EXPECT_EQ(pid, process.pid());
    found.push_back(pid);
    ASSERT_LT(found.size(), 1000u);
  }
  EXPECT_THAT(found, Not(::testing::Contains(::getpid())));
}

// Each process is handed out once, so a process that outlives its end
// cannot keep the loop going.
TEST(FindProcessTest, HandsEachProcessOutOnce) {
  TestProcess process(TestProcess::uniqueName("pf-once"));
  ASSERT_TRUE(process.start());
  CKillProcess finder;
  pid_t pid = 0;
  ProcessHandle first = finder.FindProcess(process.name(), &pid);
  ASSERT_TRUE(first.valid());
  EXPECT_EQ(process.pid(), pid);
  pid_t again = 0;
  EXPECT_FALSE(finder.FindProcess(process.name(), &again).valid());
  EXPECT_EQ(0, again);
  // A fresh finder (the next endProcesses call) sees it again.
  CKillProcess next;
  EXPECT_TRUE(next.FindProcess(process.name(), &again).valid());
  EXPECT_TRUE(process.running());
}

}  // namespace
}  // namespace dodura
