// What a servlet receives and fills, the servlet table the web server routes
// through, and the small page helpers servlets use for errors and messages.
#ifndef DODURA_SERVER_HTTP_TYPES_H_
#define DODURA_SERVER_HTTP_TYPES_H_

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace dodura {

// One request as a servlet sees it.
struct HttpRequest {
  // The path after the short-path mapping ("/yahoo" ->
  // "/FileServlet?name=index&engine=yahoo"), query part included, not decoded.
  std::string path;
  // The User-Agent header value; empty when the request had none.
  std::string user_agent;
  // The Sec-Fetch-Site header value as the browser sent it ("cross-site",
  // "same-site", "same-origin", "none"); several such headers are joined
  // with ", ". Empty when the request had none.
  std::string fetch_site;
};

// What a servlet hands back. The status is always "200 OK".
struct HttpResponse {
  // In: the type the path's extension gave ("text/html" when none). Only the
  // ProxyServlet's value is used on the way out; other servlets are answered
  // as "text/html; charset=UTF-8".
  std::string content_type;
  // ProxyServlet only: appended directly to content_type (e.g. ";
  // charset=EUC-JP"). Starts empty.
  std::string content_type_suffix;
  std::string body;
  // Whole header lines ("Name: value\r\n" each) sent right after the
  // Content-Type line; none when empty.
  std::string extra_headers;
};

// A servlet: fills the response for one request. Called on the connection's
// own thread; several may run at once for different connections. Must not
// throw (a throw is caught and answered as an error page).
using ServletHandler = std::function<void(const HttpRequest&, HttpResponse&)>;

// Whether one request (its path already mapped) is of a kind only the
// program's own pages and the user may send. Must be cheap and must not
// change anything: it runs before the servlet, on the connection's thread.
using RequestPredicate = std::function<bool(const HttpRequest&)>;

// One servlet and what its requests may do.
struct ServletRoute {
  ServletHandler handler;
  // True for the requests that change state (write a file or a setting,
  // stop the program) or read private data. The server refuses those when
  // the browser says another site sent them (isSentByOtherSite). Empty: no
  // request of this servlet is refused.
  RequestPredicate own_pages_only;
};

// Who may have a static file (a path that names no servlet), by its name
// relative to the document root. Each value is stricter than the one before.
enum class StaticAccess {
  kOpen,          // any page may load it
  kOwnPagesOnly,  // private data: refused when another site sent the request
  kHidden,        // the program's own state: answered as a missing file
};

// The access of a static file; `name` is the request path as it opens a file
// under the document root: "/" and "\" both separate, without empty and "."
// segments and without its leading separator ("/./xml//a.rdf" ->
// "xml/a.rdf"). A name with a query part is asked about both whole and up to
// its "?" ("errorLog?x" as "errorLog" too), and the stricter answer holds.
using StaticFileRule = std::function<StaticAccess(std::string_view name)>;

// What the web server routes to: the servlets by name ("SearchServlet",
// "ProxyServlet", "FileServlet", "BookServlet", "SetupServlet") and the rule
// for static files. Built once by the program's start-up, the one place that
// says which requests are kept to the program's own pages.
struct ServletTable {
  std::map<std::string, ServletRoute, std::less<>> servlets;
  // Empty: every static file is open.
  StaticFileRule static_files;
};

// Whether the browser marked the request as sent by a page of another site:
// a Sec-Fetch-Site value (`fetch_site`, blanks around it ignored, any case)
// other than "same-origin" or "none" (an address typed by the user, a
// bookmark). An empty value (no header: an older browser or another program)
// passes. "cross-site" and "same-site" (another port of this machine is the
// same site) -> true; "same-origin", "none", "" -> false.
bool isSentByOtherSite(std::string_view fetch_site);

// The RFC 2616 reason phrase of a status code given as text ("404" ->
// "Not Found", "306" -> "(Unused)"); "" for a code not among the 41 of
// HTTP/1.1.
std::string_view reasonPhrase(std::string_view code);

// "<html><head><meta ...charset=UTF-8\"></head><body><h2>" + code + " " +
// reason phrase + marker + "</h2></body></html>".
// ("404", " =") -> "...<h2>404 Not Found =</h2>..."
std::string makeErrorPage(std::string_view code, std::string_view marker);

// The same frame around a plain text: "...<body><h2>" + text +
// "</h2></body></html>".
std::string makeMessagePage(std::string_view text);

// `when` in UTC as "Tue, 08 Dec 2026 13:05:00 GMT", with English day and month
// names whatever the process locale is.
std::string httpDate(std::time_t when);

}  // namespace dodura

#endif  // DODURA_SERVER_HTTP_TYPES_H_
