// A hold on one running process through a pidfd. Unlike a pid, the handle
// keeps naming the process it was opened on after that process ended and
// its pid went to another: a signal sent through it then fails instead of
// reaching the newcomer.
#ifndef DODURA_PLATFORM_PROCESS_HANDLE_H_
#define DODURA_PLATFORM_PROCESS_HANDLE_H_

#include <sys/types.h>

namespace dodura {

class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // Opens a handle on the process that has `pid` now. The result is invalid
  // when there is no such process or the kernel offers no pidfd.
  static ProcessHandle open(pid_t pid);

  bool valid() const { return fd_ >= 0; }
  pid_t pid() const { return pid_; }

  // Sends `signal_number` to the process. Returns false when the handle is
  // invalid, the process is gone (reaped) or may not be signalled. A zombie
  // still takes signals, to no effect.
  bool sendSignal(int signal_number) const;

  // Whether the process has ended (a zombie has ended), waiting up to
  // `timeout_ms` for it. An invalid handle counts as ended.
  bool waitForEnd(int timeout_ms) const;

 private:
  int fd_ = -1;
  pid_t pid_ = 0;
};

}  // namespace dodura

#endif  // DODURA_PLATFORM_PROCESS_HANDLE_H_
