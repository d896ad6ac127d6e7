/*
 * One atomic flag holds the stop, so any thread may set or read it without a lock.
 */
#include "fetch/fetch_stop.h"

#include <atomic>

namespace dodura {
namespace {
std::atomic<bool> fetches_stopped{false};
}  // namespace

void setFetchesStopped(bool stopped) { fetches_stopped.store(stopped); }
bool fetchesStopped() { return fetches_stopped.load(); }

}  // namespace dodura
