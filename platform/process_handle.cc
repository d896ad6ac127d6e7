/*
 * Wraps a pidfd from the pidfd_open syscall: open fills fd_ and pid_, sendSignal and waitForEnd
 * act through fd_, and moves hand both fields over, leaving the source at -1 and 0 so only one
 * object closes the descriptor.
 */
#include "platform/process_handle.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace dodura {

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) ::close(fd_);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(std::exchange(other.pid_, 0)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the new one is taken, so a handle overwritten by
    // assignment does not leak it.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    pid_ = std::exchange(other.pid_, 0);
  }
  return *this;
}

ProcessHandle ProcessHandle::open(pid_t pid) {
  ProcessHandle handle;
  if (pid <= 0) return handle;
  // glibc's pidfd_open wrapper is younger than some systems we run on.
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return handle;
  handle.fd_ = static_cast<int>(fd);
  handle.pid_ = pid;
  return handle;
}

bool ProcessHandle::sendSignal(int signal_number) const {
  if (fd_ < 0) return false;
  return ::syscall(SYS_pidfd_send_signal, fd_, signal_number, nullptr, 0) == 0;
}

bool ProcessHandle::waitForEnd(int timeout_ms) const {
  if (fd_ < 0) return true;
  // A pidfd turns readable when its process exits, whether or not anyone
  // reaps it.
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{fd_, POLLIN, 0};
    int ready =
        ::poll(&wait, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace dodura
