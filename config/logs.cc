/*
 * Writes diagnostic lines to four size-limited files and standard output, all gated by the debug
 * writing switch that loadSwitches reads. Each Channel carries its file names, byte limit,
 * formatting flags and its own mutex; writeChannel opens, maybe rotates, appends to and closes its
 * file under that mutex on every call. writeServerLog appends to a caller-named file and borrows
 * the error channel's mutex when that name is the error log.
 */
#include "config/logs.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace dodura {
namespace {

std::atomic<bool> debug_writing{false};
std::atomic<bool> debug_testing{false};

// One log file: a line is appended while the file is at most `limit` bytes; `line_break` adds a
// newline after the message and `echo` copies the line to standard output.
struct Channel {
  const char* file;
  const char* older;  // older generation; same as `file` means "empty it"
  long limit;
  bool line_break;
  bool echo;
  std::mutex lock;
};

Channel error_channel{"errorLog", "errorLog.1", 100000, false, true, {}};
Channel access_channel{"accessLog", "accessLog.1", 1000000, true, false, {}};
Channel event_channel{"eventLog", "eventLog.1", 100000, false, true, {}};
Channel script_channel{"scriptLog", "scriptLog", 1000000, true, false, {}};

// Returns false without touching the file while debug writing is off; the timestamp is made before
// the lock, so the lock covers only the file work. The size check is strict: a 100000-byte
// errorLog is appended to, and the next write, seeing more than 100000, removes errorLog.1,
// renames errorLog to it and starts a new file.
bool writeChannel(Channel& channel, std::string_view message) {
  if (!debug_writing.load(std::memory_order_relaxed)) return false;
  std::string time = localTimeText();
  std::lock_guard<std::mutex> guard(channel.lock);
  FILE* file = std::fopen(channel.file, "a");
  if (file == nullptr) return false;
  struct stat st;
  if (fstat(fileno(file), &st) == 0 && st.st_size > channel.limit) {
    std::fclose(file);
    // The script channel names itself as its older generation, so it is only reopened with "w",
    // which empties it.
    if (std::string_view(channel.older) != channel.file) {
      std::remove(channel.older);
      std::rename(channel.file, channel.older);
    }
    file = std::fopen(channel.file, "w");
    if (file == nullptr) return false;
  }
  std::string line = time;
  line += ": ";
  line += message;
  if (channel.line_break) line += '\n';
  // The echo comes before the file write and does not depend on its success.
  if (channel.echo) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  bool ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

std::string localTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return std::string(text, n);
}

void loadSwitches() {
  std::ifstream in("qorb.properties");
  if (!in) return;
  std::string line;
  while (std::getline(in, line)) {
    // Both prefixes are 13 characters, so substr(13) is the value, compared exactly: "on " or "ON"
    // leave the switch as it was.
    if (line.size() > 999) line.resize(999);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view view(line);
    if (view.starts_with("debug.writer=")) {
      if (view.substr(13) == "on") debug_writing = true;
    } else if (view.starts_with("debug.tester=")) {
      if (view.substr(13) == "on") debug_testing = true;
    }
  }
  debugPrint("setResource: %d\n", debug_writing.load() ? 1 : 0);
}

bool isDebugWriting() { return debug_writing.load(std::memory_order_relaxed); }
bool isDebugTesting() { return debug_testing.load(std::memory_order_relaxed); }

void setDebugSwitchesForTest(bool writing, bool testing) {
  debug_writing = writing;
  debug_testing = testing;
}

bool logError(std::string_view message) {
  return writeChannel(error_channel, message);
}
bool logAccess(std::string_view message) {
  return writeChannel(access_channel, message);
}
bool logEvent(std::string_view message) {
  return writeChannel(event_channel, message);
}
bool logScript(std::string_view message) {
  return writeChannel(script_channel, message);
}

void debugPrint(const char* format, ...) {
  if (!isDebugWriting()) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the full length it wanted, so a longer text is cut to the 1023 bytes it
  // stored.
  size_t length = static_cast<size_t>(n) < sizeof text ? n : sizeof text - 1;
  std::fwrite(text, 1, length, stdout);
  std::fflush(stdout);
}

bool writeServerLog(std::mutex& log_lock, std::string_view channel,
                    std::string_view message, std::string_view context,
                    int64_t code) {
  std::lock_guard<std::mutex> guard(log_lock);
  // The switch is read under log_lock; while it is off the call counts as a success.
  if (!isDebugWriting()) return true;
  if (channel.empty() || message.empty()) return false;
  std::string name(channel.substr(0, 259));
  std::string time = localTimeText();
  std::string msg(message), ctx(context);
  char line[1024];
  int n;
  if (context.empty()) {
    n = std::snprintf(line, sizeof line, "%s - %s.\t[%lld]\n", time.c_str(),
                      msg.c_str(), static_cast<long long>(code));
  } else {
    n = std::snprintf(line, sizeof line, "%s - %s.\t[%s]\t[%lld]\n",
                      time.c_str(), msg.c_str(), ctx.c_str(),
                      static_cast<long long>(code));
  }
  if (n < 0) return false;
  size_t length = static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1;
  // The error log rotates under its channel lock; holding it here keeps this
  // append out of a rename in progress.
  Channel* shared = name == error_channel.file ? &error_channel : nullptr;
  std::unique_lock<std::mutex> channel_guard;
  if (shared != nullptr)
    channel_guard = std::unique_lock<std::mutex>(shared->lock);
  FILE* file = std::fopen(name.c_str(), "a");
  if (file == nullptr) return false;
  bool ok = std::fwrite(line, 1, length, file) == length;
  return std::fclose(file) == 0 && ok;
}

}  // namespace dodura
