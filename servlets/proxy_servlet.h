// The proxy view: fetches a remote page itself, decides from its media type
// whether it can be shown, keeps its charset (ISO-2022-JP becomes Shift_JIS)
// and runs the rewriting passes of pass_list.h over it, so that the page shows
// inside the system's frames with its scripts gone and its links, frames,
// refreshes and stylesheets routed through the proxy. Stylesheets of a
// proxied page come back with type=css and get their references rewritten.
#ifndef DODURA_SERVLETS_PROXY_SERVLET_H_
#define DODURA_SERVLETS_PROXY_SERVLET_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "proxy/pass_list.h"
#include "server/http_types.h"

namespace dodura {

struct Engine;

// Header lines sent with every proxy reply, whatever its content. A proxied
// page is served from the local server's address, so no script or plug-in
// that survived the rewriting may run there, and the sandbox gives the page
// an origin of its own: what it requests from the local server (an image
// aimed at a page that adds a book) arrives as a cross-site request, which
// the server refuses for anything that changes state. Its links, forms and
// new windows still work: a click on a link may still leave the frame, and
// windows it opens are not sandboxed. "allow-scripts" runs no script, as
// script-src 'none' still forbids every one; browsers only refuse a meta
// refresh in a sandbox without it, and the proxy's refreshes (the image
// page, a page's own refresh routed through the proxy) must still work.
inline constexpr std::string_view kProxyReplyHeaders =
    "Content-Security-Policy: script-src 'none'; object-src 'none'; sandbox "
    "allow-scripts allow-popups allow-popups-to-escape-sandbox allow-forms "
    "allow-top-navigation-by-user-activation\r\n";

// The body of a 200 answer is read to its end only for engines without a
// limited preview; for the others ("yahoo", "google", "digger") reading stops
// after the first piece that brings it past kPreviewSizeLimit bytes.
inline constexpr int32_t kPreviewSizeLimit = 100000;
// No engine's page is read past this many bytes: beyond it a page could
// exhaust the memory of the whole process.
inline constexpr int64_t kBodySizeCap = 256 << 20;

// What the media type of a 200 answer decides, before its body is read.
enum class MediaDecision {
  // "image/": a page that refreshes to the image itself.
  kImage,
  // None of "text/html", "text/plain", "text/css": the "No HTML" page.
  kNotHtml,
  // "text/plain" from a path without a "." before its "?": the
  // "No HTML  (" page.
  kPlainWithoutExtension,
  // Read the body.
  kRead,
};

// The decision for `media_type` (the Content-Type value up to its first ";",
// compared as it came) and the requested `url`. The path of "text/plain"
// starts at the first "/" after "://"; a URL without one has no path and is
// read. ("text/plain", "http://h/readme?x=a.b") -> kPlainWithoutExtension;
// ("text/plain", "http://h/a.txt") -> kRead; ("image/png", u) -> kImage;
// ("", u) -> kNotHtml.
MediaDecision decideMedia(std::string_view media_type, std::string_view url);

// The charset name a content-type suffix names: the text after its first
// "charset=" to its end; empty without one. "; charset=EUC-JP" -> "EUC-JP".
std::string charsetOfSuffix(std::string_view suffix);

// The charset step of an HTML page. With an empty `suffix` the charset comes
// from charsetParse1 (which turns an ISO-2022-JP document into Shift_JIS
// itself) and the suffix becomes "; charset=" + that name; otherwise it is
// charsetOfSuffix(suffix). A name that reads "iso-2022-jp" in any case
// becomes "Shift_JIS" with the suffix ";charset=Shift_JIS": the body is
// converted with jisSjis, `lowered` rebuilt, and "ProxyServlet: convert from
// iso-2022-jp to sjis" written to the event log. `lowered` is the lowered
// copy of `body` on entry and on return. Returns the charset name.
//   suffix "; charset=ISO-2022-JP" -> name "Shift_JIS",
//                                     suffix ";charset=Shift_JIS"
//   suffix "" on a page with a UTF-8 meta tag -> name "utf-8",
//                                     suffix "; charset=utf-8"
std::string settleHtmlCharset(std::string& body, std::string& lowered,
                              std::string& suffix);

// One object per request: made by the router, called once, destroyed.
// Process-wide state is only the repeat guard (repeat_guard.h).
class ProxyServlet {
 public:
  ProxyServlet() = default;
  ProxyServlet(const ProxyServlet&) = delete;
  ProxyServlet& operator=(const ProxyServlet&) = delete;

  // Answers `request`, whose path (with its query, undecoded) carries the
  // parameters engine, key, type, intval, lastview, child and url (the last
  // one, read to the end of the query). `response.body` gets the page,
  // nothing when the request is refused (empty url, a URL repeated once too
  // often). `response.content_type` comes in holding the type the path gave
  // and leaves holding the reply's type; `content_type_suffix` (sent right
  // after it) starts empty. `extra_headers` gets complete header lines for
  // the reply (kProxyReplyHeaders). Failures show as page content, with the
  // marker " -" for the proxy's own; nothing is thrown.
  void service(const HttpRequest& request, HttpResponse& response);

 private:
  enum class Fetched { kFailed, kDecided, kRead };

  void serve(const HttpRequest& request, HttpResponse& response);
  // The repeat guard's say, and the empty url's: false (with its log line)
  // when the request is refused.
  bool admit();
  // The child feed page builder's place in the flow, for the feed kinds with
  // an `intval`. False when the builder answered the request itself; true to
  // go on with the proxy view, url_ possibly replaced and fragment_ set.
  bool handOver(const HttpRequest& request, HttpResponse& response);
  Fetched fetch(const std::string& user_agent, HttpResponse& response);
  void answerDecision(MediaDecision decision, HttpResponse& response);
  // The pass context of the page that was read.
  void setUpPasses();
  void writeEndLine();

  PassInputs inputs_;
  // The row of the `engine` parameter.
  const Engine* engine_ = nullptr;
  // The request as received.
  std::string url_received_;
  std::string key_;
  std::string type_;
  // The URL fetched (url_received_ unescaped and decoded), and the URL of the
  // answer after redirects.
  std::string url_;
  std::string final_url_;
  // Debug text that the child feed builder asks to show at the top of the page.
  std::string fragment_;
  // From the answer.
  std::string content_type_value_;
  std::string media_type_;
  std::string content_length_;
  std::string charset_;
  size_t body_length_read_ = 0;
  std::clock_t start_clock_ = 0;
  std::clock_t body_start_clock_ = 0;
  std::clock_t body_end_clock_ = 0;
};

}  // namespace dodura

#endif  // DODURA_SERVLETS_PROXY_SERVLET_H_
