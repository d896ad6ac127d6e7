// Close requests: SIGINT, SIGTERM and SIGHUP end the program. The first one
// starts an orderly stop; a second one ends the process at once.
#ifndef DODURA_SHELL_CLOSE_SIGNALS_H_
#define DODURA_SHELL_CLOSE_SIGNALS_H_

namespace dodura {

// Blocks the close signals on the calling thread. Threads it starts
// afterwards inherit the block, so only waitForCloseSignal() on this thread
// takes them. Call before any other thread is started.
void blockCloseSignals();

// Waits until a close signal arrives (it must be blocked, see above) and
// returns its number. On return the close signals are back at their default
// action and unblocked on this thread: the next one ends the process
// straight away, whatever the orderly stop is still waiting for.
int waitForCloseSignal();

}  // namespace dodura

#endif  // DODURA_SHELL_CLOSE_SIGNALS_H_
