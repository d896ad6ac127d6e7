#include "shell/close_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace dodura {
namespace {

// The first signal is taken as a request and the second one ends the
// process, even when the parent had left that signal ignored.
TEST(CloseSignalsDeathTest, FirstSignalIsTakenAndASecondOneEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int close_signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(close_signal);
    EXPECT_EXIT(
        {
          signal(close_signal, SIG_IGN);
          blockCloseSignals();
          ::kill(::getpid(), close_signal);
          std::fprintf(stderr, "took %d\n", waitForCloseSignal());
          ::kill(::getpid(), close_signal);
          ::_exit(0);
        },
        ::testing::KilledBySignal(close_signal),
        "took " + std::to_string(close_signal));
  }
}

// A request from another thread ends the wait like a signal; requests after
// that, and a burst of them, leave the process running its orderly stop.
TEST(CloseSignalsDeathTest, RequestEndsTheWaitAndLaterOnesChangeNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        blockCloseSignals();
        std::thread([] { requestClose(); }).join();
        int taken = waitForCloseSignal();
        std::thread([] {
          requestClose();
          requestClose();
        }).join();
        std::fprintf(stderr, "took %s\n",
                     taken == SIGRTMIN ? "request" : "other");
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "took request");
}

}  // namespace
}  // namespace dodura
