// Small helpers over POSIX descriptors and IPv4 sockets.
#ifndef DODURA_PLATFORM_SOCKET_H_
#define DODURA_PLATFORM_SOCKET_H_

#include <netinet/in.h>

#include <string>

namespace dodura {

// Owns one file descriptor and closes it when destroyed or reset.
// Not thread-safe: one owner at a time.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(ScopedFd&& other) noexcept : fd_(other.release()) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept;
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing; returns the descriptor (-1 if none).
  int release();
  // Closes the held descriptor (if any) and takes `fd`.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Sets O_NONBLOCK on `fd`. Returns false (errno set) on failure.
bool setNonBlocking(int fd);

// The IPv4 address as "%d.%d.%d.%d" ("127.0.0.1").
std::string ipv4Text(const in_addr& address);

// The text of errno value `error` ("Address already in use"), independent of
// the thread's other calls.
std::string errorText(int error);

}  // namespace dodura

#endif  // DODURA_PLATFORM_SOCKET_H_
