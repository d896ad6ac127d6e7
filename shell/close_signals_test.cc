#include "shell/close_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

}  // namespace
}  // namespace dodura
