// A manual-reset event that poll() can wait on beside sockets: once
// signalled, every waiter, now or later, sees its descriptor readable.
#ifndef DODURA_PLATFORM_EVENT_H_
#define DODURA_PLATFORM_EVENT_H_

#include "platform/socket.h"

namespace dodura {

// Thread safety: signal(), isSignalled() and fd() may be called from any
// thread once create() has returned; create() and close() belong to the owner
// while no other thread uses the event.
class Event {
 public:
  // Makes the eventfd. Returns false (errno set) on failure.
  bool create();
  // Wakes every poll() on fd(), now and later. Safe to call repeatedly.
  void signal();
  bool isSignalled() const;
  bool valid() const { return fd_.valid(); }
  // For pollfd with POLLIN; -1 before create().
  int fd() const { return fd_.get(); }
  void close() { fd_.reset(); }

 private:
  ScopedFd fd_;
};

}  // namespace dodura

#endif  // DODURA_PLATFORM_EVENT_H_
