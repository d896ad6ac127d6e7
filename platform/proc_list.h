// The running processes as /proc shows them.
#ifndef DODURA_PLATFORM_PROC_LIST_H_
#define DODURA_PLATFORM_PROC_LIST_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dodura {

struct ProcessInfo {
  pid_t pid = 0;
  uid_t real_uid = 0;
  // The file name of the /proc/<pid>/exe target ("firefox"), or the
  // process's comm when the link cannot be read (another user's process,
  // a zombie, a kernel thread).
  std::string name;
  // A zombie or a process that is already being torn down: it has ended and
  // no signal reaches it any more.
  bool ended = false;
  // Start time in clock ticks after boot. With the pid it names one process
  // for the life of the system, whatever the kernel later does with the pid.
  uint64_t start_time = 0;
};

// Reads one process. Returns false when it does not exist (any more) or
// /proc does not describe it.
bool readProcessInfo(pid_t pid, ProcessInfo* info);

// Every process in /proc, in the order of the directory. Processes that end
// while the list is being read are left out. Returns false, leaving `out`
// empty, when /proc cannot be read at all.
bool listProcesses(std::vector<ProcessInfo>* out);

// The process name of an executable path as readlink() gives it: the part
// after the last "/", without the " (deleted)" the kernel adds once the file
// was removed or replaced (as a rebuild does).
//   "/usr/lib/firefox/firefox" -> "firefox"; "/a/dodura (deleted)" -> "dodura"
std::string processNameOfExe(std::string_view exe_path);

}  // namespace dodura

#endif  // DODURA_PLATFORM_PROC_LIST_H_
