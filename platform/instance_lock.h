// The single-instance guard: an exclusive flock on "dodura.lock" in
// $XDG_RUNTIME_DIR (or /tmp/dodura-<uid>.lock when that is unset), held for
// the life of the object. The kernel drops it when the process dies, so a
// crash never blocks the next start.
#ifndef DODURA_PLATFORM_INSTANCE_LOCK_H_
#define DODURA_PLATFORM_INSTANCE_LOCK_H_

#include <string>

namespace dodura {

class InstanceLock {
 public:
  enum class Result { kAcquired, kHeldElsewhere, kFailed };

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // kAcquired: this process is the only instance until the object dies.
  // kHeldElsewhere: another process holds the lock.
  // kFailed: the lock file cannot be opened.
  Result acquire();

  // The lock file's path for the current environment.
  static std::string lockPath();

 private:
  int fd_ = -1;
};

}  // namespace dodura

#endif  // DODURA_PLATFORM_INSTANCE_LOCK_H_
