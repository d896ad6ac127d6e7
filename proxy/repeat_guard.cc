/*
 * Serves or refuses proxy requests by comparing each URL with the previous one. The check and the
 * update happen under one lock.
 */
#include "proxy/repeat_guard.h"

namespace dodura {

bool RepeatGuard::admit(std::string_view url) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A new URL replaces the old one but keeps the count.
  if (url != last_proxy_url_) {
    last_proxy_url_.assign(url);
    return true;
  }
  if (repeat_count_ < kRepeatLimit) {
    ++repeat_count_;
    return true;
  }
  // A refusal is the only reset apart from reset().
  repeat_count_ = 0;
  return false;
}

int32_t RepeatGuard::repeatCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return repeat_count_;
}

void RepeatGuard::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  last_proxy_url_.clear();
  repeat_count_ = 0;
}

RepeatGuard& proxyRepeatGuard() {
  static RepeatGuard guard;
  return guard;
}

}  // namespace dodura
