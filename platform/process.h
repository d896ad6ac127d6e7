// Process starts and the program's own file.
#ifndef DODURA_PLATFORM_PROCESS_H_
#define DODURA_PLATFORM_PROCESS_H_

#include <string>
#include <vector>

namespace dodura {

// Starts `program` (searched on PATH when it has no "/") with `args` as its
// argv (args[0] is the name it sees), in a new session, and does not wait.
// The process starts with no signal blocked and every signal at its default
// action, whatever this process blocks or ignores.
// Returns false when the process could not be started.
bool spawnDetached(const std::string& program,
                   const std::vector<std::string>& args);

// Starts `program` like spawnDetached and waits for it. Returns its exit
// status, or -1 when it could not be started or did not exit normally.
int spawnAndWait(const std::string& program,
                 const std::vector<std::string>& args);

// The running program file, /proc/self/exe resolved; empty when unreadable.
std::string programFile();

}  // namespace dodura

#endif  // DODURA_PLATFORM_PROCESS_H_
