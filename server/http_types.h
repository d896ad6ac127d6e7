// What a servlet receives and fills, the servlet table the web server routes
// through, and the small page helpers servlets use for errors and messages.
#ifndef DODURA_SERVER_HTTP_TYPES_H_
#define DODURA_SERVER_HTTP_TYPES_H_

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace dodura {

// One request as a servlet sees it.
struct HttpRequest {
  // The path after the short-path mapping ("/yahoo" ->
  // "/FileServlet?name=index&engine=yahoo"), query part included, not decoded.
  std::string path;
  // The User-Agent header value; empty when the request had none.
  std::string user_agent;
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

// Servlets by name ("SearchServlet", "ProxyServlet", "FileServlet",
// "BookServlet", "SetupServlet").
using ServletTable = std::map<std::string, ServletHandler, std::less<>>;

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
