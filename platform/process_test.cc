#include "platform/process.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "gtest/gtest.h"

namespace dodura {
namespace {

// Blocks the close signals on this thread and ignores SIGPIPE, as the program
// does, and puts both back at the end of the test.
class ProgramSignalState {
 public:
  ProgramSignalState() {
    sigset_t close_signals;
    sigemptyset(&close_signals);
    sigaddset(&close_signals, SIGINT);
    sigaddset(&close_signals, SIGTERM);
    sigaddset(&close_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &close_signals, &old_mask_);
    old_pipe_ = signal(SIGPIPE, SIG_IGN);
  }
  ~ProgramSignalState() {
    signal(SIGPIPE, old_pipe_);
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  ProgramSignalState(const ProgramSignalState&) = delete;
  ProgramSignalState& operator=(const ProgramSignalState&) = delete;

 private:
  sigset_t old_mask_;
  void (*old_pipe_)(int);
};

// Exits 0 when the reading process blocks and ignores none of the signals 1
// to 28 (the last seven hex digits of its masks; glibc keeps its own
// real-time signals above them as it likes).
const char kSignalsAreDefault[] =
    "awk '/^Sig(Blk|Ign):/ { if (substr($2, 10) !~ /^0+$/) bad = 1 } "
    "END { exit bad }' /proc/self/status";

TEST(SpawnTest, StartedProcessesGetDefaultSignals) {
  ProgramSignalState program_state;
  EXPECT_EQ(0, spawnAndWait("sh", {"sh", "-c", kSignalsAreDefault}));
  // A plain fork and exec keeps the program's state, and the check sees it.
  EXPECT_NE(0, std::system(kSignalsAreDefault));
}

TEST(SpawnTest, WaitReportsExitStatusAndFailureToStart) {
  EXPECT_EQ(3, spawnAndWait("sh", {"sh", "-c", "exit 3"}));
  EXPECT_EQ(-1, spawnAndWait("/nonexistent/program", {"program"}));
}

}  // namespace
}  // namespace dodura
