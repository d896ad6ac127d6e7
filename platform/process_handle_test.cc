/*
 * Checks ProcessHandle against live TestProcess children: the timing of waitForEnd, signalling a
 * process to its end, moving a handle, an invalid handle, and, as root, that a handle whose
 * process was reaped does not signal a new process given the same pid through ns_last_pid.
 */
#include "platform/process_handle.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "platform/test_process.h"

namespace dodura {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ProcessHandleTest, SignalsAndSeesTheEndOfItsProcess) {
  TestProcess process(TestProcess::uniqueName("ph-end"));
  ASSERT_TRUE(process.start());
  ProcessHandle handle = ProcessHandle::open(process.pid());
  ASSERT_TRUE(handle.valid());
  EXPECT_EQ(process.pid(), handle.pid());

  auto before = Clock::now();
  EXPECT_FALSE(handle.waitForEnd(200));
  // The poll must really have waited rather than returned early; 190 ms leaves 10 ms of slack.
  EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(190));

  EXPECT_TRUE(handle.sendSignal(SIGTERM));
  // Ended, though nobody has reaped it yet.
  EXPECT_TRUE(handle.waitForEnd(5000));
  EXPECT_TRUE(process.isZombie());

  int status = 0;
  ASSERT_TRUE(process.waitForExit(1000, &status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // Once its status has been collected the process is gone, so the signal fails.
  EXPECT_FALSE(handle.sendSignal(SIGKILL));
}

TEST(ProcessHandleTest, AnInvalidHandleHasEndedAndSignalsNothing) {
  ProcessHandle none = ProcessHandle::open(1 << 30);
  EXPECT_FALSE(none.valid());
  EXPECT_FALSE(none.sendSignal(0));
  EXPECT_TRUE(none.waitForEnd(1000));
  EXPECT_FALSE(ProcessHandle().valid());
}

TEST(ProcessHandleTest, MovingHandsTheProcessOver) {
  TestProcess process(TestProcess::uniqueName("ph-move"));
  ASSERT_TRUE(process.start());
  ProcessHandle first = ProcessHandle::open(process.pid());
  ProcessHandle second = std::move(first);
  // The moved-from handle holds fd -1 and so is invalid.
  EXPECT_FALSE(first.valid());
  ASSERT_TRUE(second.valid());
  EXPECT_TRUE(second.sendSignal(SIGKILL));
  EXPECT_TRUE(second.waitForEnd(5000));
}

// Makes the kernel give `pid` to the next process it creates (root only).
bool offerPidNext(pid_t pid) {
  int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Writing N-1 to ns_last_pid makes the kernel's next pid N, unless another process is created
  // first.
  std::string last = std::to_string(pid - 1);
  bool ok = ::write(fd, last.data(), last.size()) ==
            static_cast<ssize_t>(last.size());
  ::close(fd);
  return ok;
}

// The fault a plain pid has: once its process is gone and reaped, the pid
// may name a stranger. The handle must not reach that stranger.
TEST(ProcessHandleTest, NeverSignalsTheNextOwnerOfItsPid) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to choose the next pid";
  TestProcess first(TestProcess::uniqueName("ph-first"));
  ASSERT_TRUE(first.start());
  pid_t pid = first.pid();
  ProcessHandle handle = ProcessHandle::open(pid);
  ASSERT_TRUE(handle.valid());
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(first.waitForExit(5000));

  std::unique_ptr<TestProcess> stranger;
  // Other processes may take the pid between the write and the start, so up to 20 attempts are
  // made; a candidate with the wrong pid is discarded.
  for (int attempt = 0; attempt < 20 && stranger == nullptr; ++attempt) {
    auto candidate =
        std::make_unique<TestProcess>(TestProcess::uniqueName("ph-stranger"));
    if (!offerPidNext(pid)) GTEST_SKIP() << "ns_last_pid is not writable";
    ASSERT_TRUE(candidate->start());
    if (candidate->pid() == pid) stranger = std::move(candidate);
  }
  if (stranger == nullptr) GTEST_SKIP() << "other processes took the pid";

  // The reaped original counts as ended at once, even with a zero timeout.
  EXPECT_TRUE(handle.waitForEnd(0));
  EXPECT_FALSE(handle.sendSignal(SIGKILL));
  // The stranger neither exits within 300 ms nor stops running, so the SIGKILL did not reach it.
  EXPECT_FALSE(stranger->waitForExit(300));
  EXPECT_TRUE(stranger->running());
}

}  // namespace
}  // namespace dodura
