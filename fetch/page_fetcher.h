// Fetches one remote page over HTTP or HTTPS, follows redirects itself and
// hands back the body as text with the media type and charset the server
// named. One PageFetcher per fetch: construct, optionally setTimeouts and
// setSizeLimit, fetchPage once, read the accessors, discard.
//
// Thread safety: an object belongs to one thread; fetchers share nothing but
// the logs, so any number may run at once on different threads.
#ifndef DODURA_FETCH_PAGE_FETCHER_H_
#define DODURA_FETCH_PAGE_FETCHER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fetch/http_exchange.h"

namespace dodura {

// The size limit every fetch starts with: far above any page, feed or
// service answer the system reads, and low enough that one remote site
// cannot take the process's memory with an endless body.
inline constexpr int32_t kDefaultFetchSizeLimit = 16 << 20;

class PageFetcher {
 public:
  PageFetcher();
  virtual ~PageFetcher();
  PageFetcher(const PageFetcher&) = delete;
  PageFetcher& operator=(const PageFetcher&) = delete;

  // true: connect within 20 s and give up after 20 s without data or 60 s in
  // all. false (the start value): connect within 30 s and give up after 60 s
  // under one byte per second or 5 minutes in all. A fetch never waits
  // forever either way, not even for a body that trickles without end.
  void setTimeouts(bool use_timeouts);

  // Reading stops once more than `limit` bytes of body have arrived (the body
  // then holds at most limit + 8191 bytes), "<caller>: too large content
  // <bytes>|<url>" goes to the error log (while debug writing is on), and the
  // fetch still succeeds. The start value is kDefaultFetchSizeLimit; a limit
  // below 1 sets it back to that (no fetch reads without a limit).
  void setSizeLimit(int32_t limit);

  // Test hook: replaces the time limits that setTimeouts chooses.
  void setTimeLimitsForTest(const TimeLimits& limits);

  // GETs `url` (absolute http or https) with `user_agent` as User-Agent.
  // Any answer other than 200 that carries a Location is followed (made
  // absolute against the URL asked for), at most 10 times. `caller_name`
  // starts every error-log line of the fetch ("parseDigger").
  //
  // true: a 200 answer was read to its end or to the size limit; its body is
  // appended to `body`, each piece of at most 8191 bytes only up to its first
  // zero byte; finalUrl, contentType and charset are set.
  // false: errorPage() holds the error page to show: "<code> <reason>" with
  // the marker " =" for the fetcher's own failures, or the remote status
  // without a marker for a non-200 answer without Location. `body` keeps
  // what arrived before a failure while reading the body.
  bool fetchPage(std::string_view url, std::string_view user_agent,
                 std::string& body, std::string_view caller_name);

  // The URL of the request last made: the one asked for, or the last
  // redirect's target.
  std::string finalUrl() const;
  // A complete HTML page, made only when fetchPage failed.
  std::string errorPage() const;
  // From the Content-Type of a 200 answer: "text/html; charset=Shift_JIS"
  // gives the content type "text/html" and the charset "Shift_JIS"; empty
  // when the header or the parameter is missing.
  std::string charset() const;
  std::string contentType() const;

 private:
  bool fetch(std::string_view url, std::string_view user_agent,
             std::string& body, std::string_view caller_name);

  bool use_timeouts_ = false;
  int32_t size_limit_ = kDefaultFetchSizeLimit;
  std::optional<TimeLimits> test_limits_;
  std::string final_url_;
  std::string error_page_;
  std::string charset_;
  std::string content_type_;
};

}  // namespace dodura

#endif  // DODURA_FETCH_PAGE_FETCHER_H_
