// The proxy view's guard against a page that makes the browser ask the proxy
// for the same page again and again (a page that reloads itself into its own
// frame, for example).
#ifndef DODURA_PROXY_REPEAT_GUARD_H_
#define DODURA_PROXY_REPEAT_GUARD_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace dodura {

// Remembers the URL of the last proxy request (`lastProxyUrl`) and how often
// a request repeated the URL before it (`repeatCount`). The count is never
// reset by a different URL, so repeats of different URLs add up; it goes back
// to 0 only when a repeat is refused.
//
// Thread safety: every member may be called from any thread; each admit() is
// one atomic read-and-update of both values.
class RepeatGuard {
 public:
  // Repeats of the same URL in a row that are still served.
  static constexpr int32_t kRepeatLimit = 3;

  RepeatGuard() = default;
  RepeatGuard(const RepeatGuard&) = delete;
  RepeatGuard& operator=(const RepeatGuard&) = delete;

  // true: serve the request. For the URL of the previous request the count
  // grows by 1 while it is below kRepeatLimit; a repeat arriving at the limit
  // is refused (false) and the count goes back to 0. A different URL becomes
  // the last one and leaves the count as it is. From a fresh guard, five
  // requests for one URL give true, true, true, true, false.
  bool admit(std::string_view url);

  // The current count (for tests and log lines).
  int32_t repeatCount() const;

  // Back to the start state: no last URL, count 0.
  void reset();

 private:
  mutable std::mutex mutex_;
  std::string last_proxy_url_;
  int32_t repeat_count_ = 0;
};

// The one guard that every proxy request of the process goes through.
RepeatGuard& proxyRepeatGuard();

}  // namespace dodura

#endif  // DODURA_PROXY_REPEAT_GUARD_H_
