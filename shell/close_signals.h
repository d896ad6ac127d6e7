// Close requests: SIGINT, SIGTERM and SIGHUP end the program, and so does the
// tray menu's Exit through requestClose(). The first one starts an orderly
// stop; a second signal ends the process at once.
#ifndef DODURA_SHELL_CLOSE_SIGNALS_H_
#define DODURA_SHELL_CLOSE_SIGNALS_H_

namespace dodura {

// Blocks the close signals on the calling thread. Threads it starts
// afterwards inherit the block, so only waitForCloseSignal() on this thread
// takes them. Call before any other thread is started.
void blockCloseSignals();

// Waits until a close signal or a close request arrives (it must be blocked,
// see above) and returns the signal's number. On return the close signals are
// back at their default action and unblocked on this thread: the next one
// ends the process straight away, whatever the orderly stop is still waiting
// for. Close requests stay blocked.
int waitForCloseSignal();

// Asks for the orderly stop that a close signal starts: waitForCloseSignal()
// returns. The request is a signal of its own that stays blocked, so one made
// after the wait has returned, or a second one, changes nothing (where a
// SIGTERM would end the process at once). Any thread, any time after
// blockCloseSignals().
void requestClose();

}  // namespace dodura

#endif  // DODURA_SHELL_CLOSE_SIGNALS_H_
