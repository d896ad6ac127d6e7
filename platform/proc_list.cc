/*
 * Builds ProcessInfo records from the files under /proc/<pid>: readStat gives the state and start
 * time, readRealUid the real uid from status, and the exe link, or else comm, the name.
 * listProcesses walks the numeric entries of /proc and keeps only the pids that readProcessInfo
 * reads in full, so a process that vanishes midway is skipped.
 */
#include "platform/proc_list.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/files.h"

namespace dodura {
namespace {

std::string procPath(pid_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// readlink() into a buffer that grows until the whole target fits.
bool readLink(const std::string& path, std::string* target) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    // readlink adds no terminator and reports nothing past the buffer, so a result filling the
    // buffer may be cut; only a shorter one is whole. A 300-byte target fills 256 bytes, then fits
    // in 512.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      *target = std::move(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The real uid from the "Uid:" line of /proc/<pid>/status.
bool readRealUid(pid_t pid, uid_t* uid) {
  std::string status;
  if (!readWholeFile(procPath(pid, "status"), &status)) return false;
  // Searching for "\nUid:" matches only at a line start; from_chars then reads the first uid
  // column, the real uid.
  size_t at = status.find("\nUid:");
  if (at == std::string::npos) return false;
  at += 5;
  while (at < status.size() && (status[at] == '\t' || status[at] == ' ')) ++at;
  unsigned long value = 0;
  auto [end, error] =
      std::from_chars(status.data() + at, status.data() + status.size(), value);
  if (error != std::errc()) return false;
  *uid = static_cast<uid_t>(value);
  return true;
}

// State and start time from /proc/<pid>/stat. The comm field sits in
// parentheses and may itself hold blanks and ")", so the fields are counted
// from the last ")".
bool readStat(pid_t pid, char* state, uint64_t* start_time) {
  std::string stat;
  if (!readWholeFile(procPath(pid, "stat"), &stat)) return false;
  size_t close = stat.rfind(')');
  // The state character sits two places past the last ")", after its blank.
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  *state = stat[close + 2];
  // Field 3 is the state; the start time is field 22.
  size_t at = close + 2;
  // Each pass skips one blank, from the start of field 3 to the next field; after 19 passes `at`
  // is at field 22.
  for (int field = 3; field < 22; ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  auto [end, error] =
      std::from_chars(stat.data() + at, stat.data() + stat.size(), *start_time);
  return error == std::errc();
}

}  // namespace

std::string processNameOfExe(std::string_view exe_path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe_path.ends_with(kDeleted)) exe_path.remove_suffix(kDeleted.size());
  size_t slash = exe_path.rfind('/');
  if (slash != std::string_view::npos) exe_path.remove_prefix(slash + 1);
  return std::string(exe_path);
}

bool readProcessInfo(pid_t pid, ProcessInfo* info) {
  ProcessInfo read;
  read.pid = pid;
  char state = 0;
  if (!readStat(pid, &state, &read.start_time)) return false;
  // Z is a zombie; X and x mark a dead process.
  read.ended = state == 'Z' || state == 'X' || state == 'x';
  if (!readRealUid(pid, &read.real_uid)) return false;
  std::string exe;
  if (readLink(procPath(pid, "exe"), &exe)) {
    read.name = processNameOfExe(exe);
  } else {
    if (!readWholeFile(procPath(pid, "comm"), &read.name)) return false;
    if (!read.name.empty() && read.name.back() == '\n') read.name.pop_back();
  }
  *info = std::move(read);
  return true;
}

bool listProcesses(std::vector<ProcessInfo>* out) {
  out->clear();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  while (dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name, name + std::strlen(name), pid);
    // Only names that parse entirely as a positive number are pids; "self", "." and the like are
    // skipped.
    if (error != std::errc() || *end != '\0' || pid <= 0) continue;
    ProcessInfo info;
    if (readProcessInfo(pid, &info)) out->push_back(std::move(info));
  }
  ::closedir(proc);
  return true;
}

}  // namespace dodura
