#include "shell/close_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace dodura {
namespace {

constexpr int kCloseSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The tray's Exit. It stays blocked on every thread for the life of the
// process, so a request that comes after the wait stays pending where its
// default action would have ended the process.
int closeRequestSignal() { return SIGRTMIN; }

sigset_t closeSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kCloseSignals) sigaddset(&set, signal_number);
  return set;
}

sigset_t closeSignalAndRequestSet() {
  sigset_t set = closeSignalSet();
  sigaddset(&set, closeRequestSignal());
  return set;
}

}  // namespace

void blockCloseSignals() {
  sigset_t set = closeSignalAndRequestSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitForCloseSignal() {
  sigset_t waited = closeSignalAndRequestSet();
  int signal_number = 0;
  while (sigwait(&waited, &signal_number) != 0) {
  }
  sigset_t set = closeSignalSet();
  // Every other thread keeps them blocked, so once this thread lets them in
  // the kernel hands the next one here, and the default action ends the
  // process even while this thread waits in a join. The parent may have left
  // one of them ignored (nohup does so for SIGHUP); a blocked signal still
  // reached sigwait, but an unblocked ignored one would be dropped.
  for (int close_signal : kCloseSignals) signal(close_signal, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  return signal_number;
}

void requestClose() { ::kill(::getpid(), closeRequestSignal()); }

}  // namespace dodura
