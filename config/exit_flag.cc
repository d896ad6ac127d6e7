/*
 * Holds the exit flag in one atomic, so threads may set and read it.
 */
#include "config/exit_flag.h"

#include <atomic>

namespace dodura {
namespace {
std::atomic<bool> exit_flag{false};
}  // namespace

void setExitFlag(bool value) { exit_flag.store(value); }
bool exitFlag() { return exit_flag.load(); }

}  // namespace dodura
