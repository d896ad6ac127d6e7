/*
 * Checks processNameOfExe on sample paths and the /proc readers against live processes: this test
 * process, helpers started through TestProcess with chosen names, a zombie, one run under another
 * uid when root, and pids that name no process.
 */
#include "platform/proc_list.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/test_process.h"

namespace dodura {
namespace {

const ProcessInfo* findPid(const std::vector<ProcessInfo>& list, pid_t pid) {
  auto it = std::find_if(list.begin(), list.end(),
                         [pid](const ProcessInfo& p) { return p.pid == pid; });
  // The pointer points into `list` and holds only while the vector is unchanged.
  return it == list.end() ? nullptr : &*it;
}

TEST(ProcessNameOfExeTest, FileNameWithoutTheDeletedMark) {
  struct Case {
    const char* exe;
    const char* name;
  };
  // The cases cover blanks in directory and file name, a path without any slash, and "/", which
  // leaves an empty name.
  const Case kCases[] = {
      {"/usr/lib/firefox/firefox", "firefox"},
      {"/opt/d/dodura (deleted)", "dodura"},
      {"/a b/x y", "x y"},
      {"dodura", "dodura"},
      {"/", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.name, processNameOfExe(c.exe)) << c.exe;
  }
}

TEST(ProcessListTest, DescribesThisProcess) {
  ProcessInfo self;
  ASSERT_TRUE(readProcessInfo(::getpid(), &self));
  EXPECT_EQ(::getuid(), self.real_uid);
  EXPECT_FALSE(self.ended);
  EXPECT_GT(self.start_time, 0u);
  EXPECT_EQ(processNameOfExe(
                std::filesystem::read_symlink("/proc/self/exe").string()),
            self.name);
}

// The name is the executable's whole file name, even past the 15 characters
// the kernel keeps as comm, and even when it holds ") " as the stat line's
// own separator does.
TEST(ProcessListTest, ListsProcessesByTheirExecutableName) {
  TestProcess odd(TestProcess::uniqueName("pl ) odd name"));
  ASSERT_TRUE(odd.start());
  std::vector<ProcessInfo> list;
  ASSERT_TRUE(listProcesses(&list));
  const ProcessInfo* found = findPid(list, odd.pid());
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(odd.name(), found->name);
  EXPECT_FALSE(found->ended);
  ProcessInfo again;
  ASSERT_TRUE(readProcessInfo(odd.pid(), &again));
  // Reading the same pid again gives the same start time, since it names one process.
  EXPECT_EQ(found->start_time, again.start_time);
  EXPECT_NE(nullptr, findPid(list, ::getpid()));
}

TEST(ProcessListTest, AZombieHasEnded) {
  TestProcess zombie(TestProcess::uniqueName("pl-zombie"));
  ASSERT_TRUE(zombie.start("0"));
  ASSERT_TRUE(zombie.waitUntilZombie(5000));
  ProcessInfo info;
  // A zombie still has a /proc entry, so the read succeeds and its state letter sets ended.
  ASSERT_TRUE(readProcessInfo(zombie.pid(), &info));
  EXPECT_TRUE(info.ended);
}

TEST(ProcessListTest, ReportsTheRealUserOfAnotherUsersProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  TestProcess other(TestProcess::uniqueName("pl-nobody"));
  ASSERT_TRUE(other.start("60", false, 65534, 65534));
  ProcessInfo info;
  ASSERT_TRUE(readProcessInfo(other.pid(), &info));
  // The target's own real uid is reported, not the uid of the root test that started it.
  EXPECT_EQ(65534u, info.real_uid);
}

TEST(ProcessListTest, AMissingProcessIsNotRead) {
  ProcessInfo info;
  // Pid 0 has no /proc entry and 1 << 30 lies above the kernel's pid limit, so both reads fail.
  EXPECT_FALSE(readProcessInfo(0, &info));
  EXPECT_FALSE(readProcessInfo(1 << 30, &info));
}

}  // namespace
}  // namespace dodura
