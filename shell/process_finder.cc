#include "shell/process_finder.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "config/logs.h"
#include "platform/proc_list.h"

namespace dodura {
namespace {

// How long a process gets to end by itself after SIGTERM.
constexpr int kCloseWaitMs = 5000;

std::string_view withoutExe(std::string_view name) {
  constexpr std::string_view kExe = ".exe";
  if (name.size() < kExe.size()) return name;
  std::string_view tail = name.substr(name.size() - kExe.size());
  for (size_t i = 0; i < kExe.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != kExe[i]) {
      return name;
    }
  }
  name.remove_suffix(kExe.size());
  return name;
}

}  // namespace

bool processNamesMatch(std::string_view a, std::string_view b) {
  a = withoutExe(a);
  b = withoutExe(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

CKillProcess::CKillProcess() { debugPrint("CKillProcess: \n"); }

ProcessHandle CKillProcess::FindProcess(std::string_view exe_name, pid_t* pid) {
  std::string name(exe_name);
  debugPrint("FindProcess: %s\n", name.c_str());
  std::vector<ProcessInfo> processes;
  if (!listProcesses(&processes)) {
    debugPrint("FindProcess: fault\n");
    return ProcessHandle();
  }
  const pid_t self = ::getpid();
  const uid_t user = ::getuid();
  for (const ProcessInfo& listed : processes) {
    if (listed.pid == self || listed.real_uid != user || listed.ended ||
        !processNamesMatch(listed.name, exe_name) ||
        handed_out_.contains({listed.pid, listed.start_time})) {
      continue;
    }
    ProcessHandle process = ProcessHandle::open(listed.pid);
    if (!process.valid()) continue;
    // The pid may have changed hands between the listing and the open. The
    // handle's process is the listed one when the pid still shows the same
    // start time and the handle's process has not ended since: a pid is only
    // given out again after its process has ended.
    ProcessInfo now;
    if (!readProcessInfo(listed.pid, &now) ||
        now.start_time != listed.start_time || now.ended ||
        process.waitForEnd(0)) {
      continue;
    }
    handed_out_.insert({listed.pid, listed.start_time});
    *pid = listed.pid;
    debugPrint("pstrExeName: %d|%s\n", static_cast<int>(listed.pid),
               listed.name.c_str());
    return process;
  }
  return ProcessHandle();
}

bool CKillProcess::KillProcess(std::string_view exe_name) {
  std::string name(exe_name);
  debugPrint("KillProcess: %s\n", name.c_str());
  pid_t pid = 0;
  ProcessHandle process = FindProcess(exe_name, &pid);
  if (!process.valid()) {
    debugPrint("KillProcess: not found\n");
    return false;
  }
  process.sendSignal(SIGTERM);
  if (process.waitForEnd(kCloseWaitMs)) return true;
  // Through the handle: should the process end just now and its pid go to
  // another, the kill fails rather than hitting the newcomer.
  if (process.sendSignal(SIGKILL)) return true;
  return process.waitForEnd(0);
}

void endProcesses(std::string_view exe_name) {
  CKillProcess finder;
  while (finder.KillProcess(exe_name)) {
  }
}

}  // namespace dodura
