// Lowers the process's file size limit for the life of the object, so tests
// can make a write fail part way as a full disk would. SIGXFSZ is ignored
// meanwhile, so the write returns an error instead of ending the process.
#ifndef DODURA_PLATFORM_SCOPED_FILE_SIZE_LIMIT_H_
#define DODURA_PLATFORM_SCOPED_FILE_SIZE_LIMIT_H_

#include <signal.h>
#include <sys/resource.h>

namespace dodura {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  struct rlimit old_;
  sighandler_t old_handler_;
};

}  // namespace dodura

#endif  // DODURA_PLATFORM_SCOPED_FILE_SIZE_LIMIT_H_
