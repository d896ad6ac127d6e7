// The process-wide exit flag: set by the "stop" entry page, polled by the
// start thread, which then stops and disposes of the server.
// Thread safety: both calls may run on any thread at once.
#ifndef DODURA_CONFIG_EXIT_FLAG_H_
#define DODURA_CONFIG_EXIT_FLAG_H_

namespace dodura {

void setExitFlag(bool value);
bool exitFlag();

}  // namespace dodura

#endif  // DODURA_CONFIG_EXIT_FLAG_H_
