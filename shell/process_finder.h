// Finding running processes by executable name and ending them, for the
// install actions that must close a browser or the program before they
// change files.
#ifndef DODURA_SHELL_PROCESS_FINDER_H_
#define DODURA_SHELL_PROCESS_FINDER_H_

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

#include "platform/process_handle.h"

namespace dodura {

// Whether two executable names name the same program: compared without
// regard to case and without a trailing ".exe" on either side, so
// "IEXPLORE.EXE" matches "iexplore" and "Firefox.exe" matches "firefox".
bool processNamesMatch(std::string_view a, std::string_view b);

// Ends processes by name, one at a time. Only processes whose real user is
// this process's real user are considered, and never this process itself.
// Debug lines ("CKillProcess: ", "FindProcess: ...", "pstrExeName: ...",
// "KillProcess: ...") go to the debug console.
//
// One object serves one endProcesses() call: it remembers every process it
// has handed out, so no process is found (or signalled) twice and the loop
// ends even when a process outlives its SIGKILL.
class CKillProcess {
 public:
  CKillProcess();
  CKillProcess(const CKillProcess&) = delete;
  CKillProcess& operator=(const CKillProcess&) = delete;

  // The first running process named `exe_name` that this object has not
  // handed out before, held by a handle that stays on that very process
  // (its pid is stored in `*pid`). Zombies count as ended and are not
  // found. Returns an invalid handle when there is none or /proc cannot be
  // read.
  ProcessHandle FindProcess(std::string_view exe_name, pid_t* pid);

  // Finds one process named `exe_name` and ends it: SIGTERM, a wait of up
  // to 5000 ms, then SIGKILL. Returns true when a process was found and has
  // ended or was killed; false when none was found or the kill failed.
  bool KillProcess(std::string_view exe_name);

 private:
  // Processes handed out so far, as pid and start time.
  std::set<std::pair<pid_t, uint64_t>> handed_out_;
};

// Ends every running process named `exe_name` (see CKillProcess): calls
// KillProcess until it returns false.
void endProcesses(std::string_view exe_name);

}  // namespace dodura

#endif  // DODURA_SHELL_PROCESS_FINDER_H_
