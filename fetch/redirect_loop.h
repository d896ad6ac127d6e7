// The one GET-and-follow loop of every remote fetch: GETs a URL over an
// HttpExchange, follows any non-200 answer that carries a Location (made
// absolute against the URL that answered) at most kMaxRedirects times, reads
// the body of a 200 answer into the caller's text and writes the error-log
// line of every failure. What differs between the fetches of the system (the
// name that starts their log lines, the marker of their error pages, time and
// size limits, a few details of the lines, a say on a 200 answer before its
// body is read) comes in with FetchRules.
//
// Also here: the rules for the text of a fetch's log lines, shared with the
// callers' own lines.
//
// Thread safety: followRedirects works on its caller's texts and its own
// exchange only; any number may run at once on different threads (the log
// writers are thread-safe). The hooks run on the calling thread.
#ifndef DODURA_FETCH_REDIRECT_LOOP_H_
#define DODURA_FETCH_REDIRECT_LOOP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fetch/http_exchange.h"

namespace dodura {

// Redirects a fetch follows; the Location of one more is never requested.
inline constexpr int kMaxRedirects = 10;

// Body bytes are taken in pieces that fit an 8192-byte buffer with its
// terminating zero: of each piece only the bytes before its first zero byte
// are kept, and reading stops at most this many bytes past a size limit.
inline constexpr size_t kReadPiece = 8191;

// Log lines are cut as a 1000-byte line buffer would cut them.
inline constexpr size_t kLogLineMax = 999;

// What a C "%s" shows of a text: up to its first zero byte.
// "ab\0c" -> "ab".
std::string cText(std::string_view text);

// `line` cut to its first kLogLineMax bytes (its line break may go too).
std::string cutLogLine(std::string line);

// What one caller's fetches are like.
struct FetchRules {
  // Starts every log line as "<caller>: " (up to its first zero byte).
  std::string_view caller;
  // Ends the heading of the error pages of the loop's own failures: " =".
  std::string_view marker;
  TimeLimits limits;
  // Reading a body stops once more than this many bytes have arrived, and
  // the fetch still succeeds. Below 1: no limit.
  int64_t size_limit = -1;
  // Left of "->" in each redirect line: the request as the caller got it.
  std::string_view shown_request;
  // The debug print of each header block names the URL it answers first.
  bool trace_names_url = false;
  // The "too large content" line shows the answer's Content-Length value
  // rather than the number of body bytes received.
  bool too_large_shows_content_length = false;
  // The "error code" line reads "<status>|<url>" rather than "<url>|<status>".
  bool error_code_status_first = false;
  // Called once the exchange is set up, before the first request. May be
  // empty.
  std::function<void()> on_ready;
  // Called with the header block of a 200 answer before any of its body is
  // read; false ends the fetch as FetchEnd::kDeclined with the body unread.
  // Empty: every 200 body is read.
  std::function<bool(std::string_view raw_headers)> on_ok_headers;
};

// How a fetch ended. Beside each failure, the error-log line it writes
// ("<caller>: " first, "\n" last) and the error page it makes (marker being
// FetchRules::marker).
enum class FetchEnd {
  // A 200 answer was read to its end or to the size limit.
  kRead,
  // on_ok_headers refused a 200 answer's body. No line, no page.
  kDeclined,
  // The exchange could not be made: "InternetOpen <curl code>"; 500 marker.
  kNoExchange,
  // A time limit was refused: "InternetSetOption (<option>) <curl code>";
  // 500 marker.
  kLimitsRefused,
  // The header block grew past its limit: "HttpQueryInfo <curl code>|<url>";
  // 500 marker.
  kHeaderOverflow,
  // Failed before the header block was complete (no connection, time-out,
  // a scheme other than http and https, the program's own server):
  // "InternetOpenUrl <curl code>|<url>"; failureStatus(code) marker. The own
  // server (isOwnServerUrl, fetch/own_server.h) is never asked, neither as
  // the URL asked for nor as a redirect's target: it ends the fetch as the
  // scheme "ftp" would, with code 1 (CURLE_UNSUPPORTED_PROTOCOL) and 404.
  kNotAnswered,
  // An answer without an HTTP/1 status: "No Content <url>|<header block>";
  // 204 marker.
  kNoStatus,
  // The body of a 200 answer broke off: "InternetReadFile <curl code>|<url>";
  // 500 marker. The caller's body keeps what arrived.
  kReadFailed,
  // Another status without a Location: "error code <url>|<status>" (or
  // "<status>|<url>"); the server's status, HTML-escaped, without a marker.
  kErrorStatus,
  // One redirect too many: "max reload exceeded <url>"; 500 marker.
  kTooManyRedirects,
};

struct FetchOutcome {
  FetchEnd end = FetchEnd::kNoExchange;
  // The URL of the last request made: the one asked for, or the last
  // redirect's target.
  std::string final_url;
  // The status code of the last answer ("301"); empty when it had none.
  std::string status;
  // The last answer's header block, or what had arrived of it.
  std::string raw_headers;
  // A complete HTML page for every end but kRead and kDeclined.
  std::string error_page;

  bool ok() const { return end == FetchEnd::kRead; }
};

// GETs `url` with `user_agent` under `rules`, following redirects, and
// appends the body of the final 200 answer to `body` (see kReadPiece). Each
// redirect writes "<caller>: redirect <shown_request>-><target>|<status>" to
// the error log; each header block goes to the debug console as
// "HTTP_QUERY_RAW_HEADERS_CRLF: [<url>\n]<block>\n". Log lines are written
// only while debug writing is on. Out of memory throws std::bad_alloc (a
// handler's shortage ends the fetch as a curl failure instead).
FetchOutcome followRedirects(std::string_view url, std::string_view user_agent,
                             const FetchRules& rules, std::string& body);

}  // namespace dodura

#endif  // DODURA_FETCH_REDIRECT_LOOP_H_
