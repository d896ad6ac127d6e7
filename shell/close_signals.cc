#include "shell/close_signals.h"

#include <pthread.h>
#include <signal.h>

namespace dodura {
namespace {

constexpr int kCloseSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t closeSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kCloseSignals) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

void blockCloseSignals() {
  sigset_t set = closeSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitForCloseSignal() {
  sigset_t set = closeSignalSet();
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  // Every other thread keeps them blocked, so once this thread lets them in
  // the kernel hands the next one here, and the default action ends the
  // process even while this thread waits in a join. The parent may have left
  // one of them ignored (nohup does so for SIGHUP); a blocked signal still
  // reached sigwait, but an unblocked ignored one would be dropped.
  for (int close_signal : kCloseSignals) signal(close_signal, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  return signal_number;
}

}  // namespace dodura
