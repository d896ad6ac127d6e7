// The process-wide stop for remote transfers. Shutdown sets it so that every
// fetch in flight, and every fetch started afterwards, ends at once as a failed
// transfer instead of holding its connection thread for the length of its
// time-outs.
//
// Thread safety: both calls may run on any thread at once.
#ifndef DODURA_FETCH_FETCH_STOP_H_
#define DODURA_FETCH_FETCH_STOP_H_

namespace dodura {

// true: transfers in flight abort within about a second; new ones fail before
// they connect. false (the state at start-up): transfers run normally.
void setFetchesStopped(bool stopped);
bool fetchesStopped();

}  // namespace dodura

#endif  // DODURA_FETCH_FETCH_STOP_H_
