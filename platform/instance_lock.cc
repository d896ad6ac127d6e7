/*
 * Takes the single-instance lock: acquire opens the per-user lock file and tries a non-blocking
 * exclusive flock, keeping the descriptor in fd_ until the destructor closes it and so releases
 * the lock.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace dodura {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InstanceLock::lockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    return std::string(runtime) + "/dodura.lock";
  }
  return "/tmp/dodura-" + std::to_string(::getuid()) + ".lock";
}

InstanceLock::Result InstanceLock::acquire() {
  // Calling acquire again while the lock is held returns kAcquired without reopening.
  if (fd_ >= 0) return Result::kAcquired;
  std::string path = lockPath();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Result::kFailed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before close can overwrite it; EWOULDBLOCK alone means another holder.
    int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kFailed;
  }
  fd_ = fd;
  return Result::kAcquired;
}

}  // namespace dodura
