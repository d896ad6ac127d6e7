// One HTTP GET over libcurl with the rules every remote fetch of the system
// shares: no automatic redirects, HTTP/1.1, no proxy, http and https only,
// verified TLS peers, finite time limits, the raw header block of the answer
// collected as it arrives (at most 8192 bytes) and handed to the caller before
// any of the body is read, and the body handed over piece by piece.
//
// Also here: the small readers of a raw header block that every fetch applies
// (status code, header values, the content-type split) and the status that a
// failed exchange answers with.
//
// Thread safety: an HttpExchange belongs to one thread at a time; any number
// of exchanges may run at once on different threads. The free functions work
// on their caller's texts only.
#ifndef DODURA_FETCH_HTTP_EXCHANGE_H_
#define DODURA_FETCH_HTTP_EXCHANGE_H_

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dodura {

// How long an exchange may wait.
struct TimeLimits {
  // For the TCP connection (and the TLS handshake).
  std::chrono::milliseconds connect{30000};
  // The exchange is abandoned when it moves less than one byte per second
  // for this long (whole seconds; below one second counts as one), whether it
  // waits for the answer or for more of the body.
  std::chrono::seconds stall{60};
  // The whole exchange, connection to the body's last byte, is abandoned
  // past this (a time-out like the others); 0: no such limit. The one limit
  // that a server trickling an endless body a byte at a time cannot stretch.
  std::chrono::seconds total{0};
};

class HttpExchange {
 public:
  // The largest header block accepted, status line and empty line included.
  static constexpr size_t kHeaderBlockLimit = 8192;
  // The largest body piece handed to a BodySink.
  static constexpr size_t kPieceLimit = 8192;

  // Called once, when the header block of the final answer is complete
  // (interim 1xx blocks are skipped), with the block as received: status line
  // first, line ends and the closing empty line included. An answer without
  // any header block (HTTP/0.9 style, or not HTTP at all) calls it with an
  // empty block as its first bytes arrive. Return true to read the body,
  // false to end the exchange at once (the body is never downloaded).
  using HeaderHandler = std::function<bool(std::string_view raw_headers)>;
  // Called with each piece of the body as it arrives, in order, each at most
  // kPieceLimit bytes. Return false to end the exchange there.
  using BodySink = std::function<bool(std::string_view piece)>;

  struct Result {
    // CURLE_OK when the answer was read to its end or a handler ended the
    // exchange; otherwise curl's failure (CURLE_WRITE_ERROR for a header
    // block past the limit, CURLE_OUT_OF_MEMORY when a handler ran out of
    // memory).
    CURLcode code = CURLE_OK;
    // The final header block was complete before the exchange ended, so a
    // failure happened while the body was read.
    bool headers_complete = false;
    // The header block grew past kHeaderBlockLimit.
    bool header_overflow = false;
    // A handler returned false.
    bool stopped = false;
    // The final block, or what had arrived of it.
    std::string raw_headers;
  };

  // Creates the easy handle with the shared rules and `user_agent`, up to its
  // first line break, as the User-Agent header (none when empty). Initialises
  // libcurl once per process. Time limits start as TimeLimits{}.
  explicit HttpExchange(std::string_view user_agent);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // CURLE_OK when the handle is ready; otherwise the failure that every get()
  // then reports without touching the network.
  CURLcode initCode() const { return init_code_; }

  // Time limits for the following get() calls. On a refusal returns curl's
  // code and stores the refused option in `refused` (when given).
  CURLcode setTimeLimits(const TimeLimits& limits, CURLoption* refused);

  // Whole request header lines ("Referer: http://h/") sent with the following
  // get() calls, replacing earlier ones. A line with a line break is refused
  // (CURLE_BAD_FUNCTION_ARGUMENT) and nothing changes.
  CURLcode setExtraHeaders(const std::vector<std::string>& lines);

  // One GET of `url` (http or https; another scheme fails with
  // CURLE_UNSUPPORTED_PROTOCOL, a URL with control bytes with
  // CURLE_URL_MALFORMAT). A connection that would reach the program's own
  // server (isOwnServerAddress, fetch/own_server.h) is never opened: when no
  // other address of the host answers, the GET fails with
  // CURLE_UNSUPPORTED_PROTOCOL as for another scheme. Once fetchesStopped()
  // (fetch/fetch_stop.h) is true it fails with CURLE_ABORTED_BY_CALLBACK: at
  // once when it was set before the call, within about a second when it is set
  // during the transfer. Blanks and bytes above 0x7F are sent percent-encoded.
  // An open connection to the same host is reused by the next call. Either
  // handler may be empty: no header handler reads every body, no sink drops it.
  Result get(std::string_view url, const HeaderHandler& on_headers,
             const BodySink& on_body);

 private:
  struct Transfer;
  // Clears the handle's pointers to the Transfer of a get().
  void forgetTransfer();
  static size_t onHeaderLine(char* data, size_t size, size_t count, void* user);
  static size_t onBodyData(char* data, size_t size, size_t count, void* user);
  static curl_socket_t onOpenSocket(void* user, curlsocktype purpose,
                                    curl_sockaddr* address);
  static int onProgress(void* user, curl_off_t download_total,
                        curl_off_t downloaded, curl_off_t upload_total,
                        curl_off_t uploaded);

  CURL* handle_ = nullptr;
  curl_slist* extra_headers_ = nullptr;
  CURLcode init_code_ = CURLE_OK;
};

// `url` as get() hands it to libcurl: every blank and every byte above 0x7F
// percent-encoded ("http://h/a b" -> "http://h/a%20b").
std::string wireUrl(std::string_view url);

// The status code of a raw header block: on the line that holds the first
// "HTTP/1", with every "\r" removed, the text between its first and second
// blank (to the line end when there is no second blank). Empty when there is
// no "HTTP/1", no line end after it or no blank on that line.
// "HTTP/1.1 301 Moved\r\n..." -> "301"; "HTTP/2 200\r\n..." -> "".
std::string rawStatusCode(std::string_view raw_headers);

// The value of a header in a raw header block: `name` is the lower-case name
// with its colon and blank ("location: "), searched as plain text in the
// lower-cased block, so the first occurrence wins wherever it stands. The
// value runs from just after the name to the next "\n" with every "\r"
// removed, case kept. Empty when the name is not found.
// ("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", "content-type: ") ->
// "text/html".
std::string rawHeaderValue(std::string_view raw_headers, std::string_view name);

// Splits a Content-Type value. Without ";" the type is the whole value and
// the charset empty. Otherwise the type is the text before the first ";" (as
// it stands) and the charset is the rest from that ";" on, with every blank
// and then every ";charset=" removed.
// "text/html; charset=Shift_JIS" -> ("text/html", "Shift_JIS");
// "text/html; Charset=UTF-8" -> ("text/html", ";Charset=UTF-8").
void splitContentType(std::string_view value, std::string& type,
                      std::string& charset);

// The status an exchange that failed before its header block was complete
// answers with: "408" for a time-out; "404" for a malformed URL, an
// unsupported scheme or a name that does not resolve; "500" for the rest.
std::string_view failureStatus(CURLcode code);

}  // namespace dodura

#endif  // DODURA_FETCH_HTTP_EXCHANGE_H_
