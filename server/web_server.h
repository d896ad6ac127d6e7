// The local web server: decides when a request is complete, parses the
// request line and the few headers it cares about, maps the short entry paths
// and routes to a servlet from the tables it was given, or serves a static
// file from the document root, and builds the whole response text.
#ifndef DODURA_SERVER_WEB_SERVER_H_
#define DODURA_SERVER_WEB_SERVER_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http_types.h"
#include "server/mime_types.h"
#include "server/socket_server.h"

namespace dodura {

// The name in every Server header.
inline constexpr std::string_view kServerName = "Zedudodir Ividiziz";

// A short entry path: a request path that begins with `prefix` is served as
// `target` ("/yahoo" -> "/FileServlet?name=index&engine=yahoo").
struct ShortPath {
  std::string prefix;
  std::string target;
};

// The short paths a server maps, in the order they are tried.
using ShortPathTable = std::vector<ShortPath>;

// "index.html" (what "/" becomes) -> "/FileServlet?name=index"; otherwise the
// target of the first row of `short_paths` whose prefix begins `path` (so
// "/rssfeed" is served as "/rss" is); other paths come back unchanged.
std::string mapShortPath(std::string path, const ShortPathTable& short_paths);

// The first of "SearchServlet", "ProxyServlet", "FileServlet", "BookServlet",
// "SetupServlet" that occurs anywhere in `path` (query part included); empty
// when none does.
std::string_view chooseServlet(std::string_view path);

// Whether the request's Host headers allow an answer: no Host header, an
// empty one, or "localhost" / "127.0.0.1" with or without ":port" (the name
// in any case). Any other host (a DNS-rebinding page) is refused. When refused,
// `*refused` (if given) receives the offending value.
bool isHostAllowed(std::string_view request, std::string* refused = nullptr);

// Whether the request asks to keep its connection open: one of its header
// lines (after the request line, up to the empty line) is a Connection
// header, its name in any case, whose comma-separated value holds the token
// keep-alive in any case. "Connection: keep-alive" -> true;
// "CONNECTION: Upgrade, Keep-Alive" -> true; "Connection: close" -> false.
bool asksKeepAlive(std::string_view request);

// Whether a request path may name a static file: false when, with "\" read as
// "/", it has a ".." segment or holds a NUL byte.
bool isSafeStaticPath(std::string_view path);

// The name a static request path opens under the document root, as the
// StaticFileRule is asked about it: "\" read as "/", empty and "." segments
// dropped, no leading "/". "/./xml//a.rdf" -> "xml/a.rdf"; "//errorLog" ->
// "errorLog"; "/" -> "". Meant for paths isSafeStaticPath accepts.
std::string staticFileName(std::string_view path);

// The values of the request's Sec-Fetch-Site header lines (name in any case,
// blanks around the value dropped), joined with ", " when there are several;
// empty when there is none. Only the header block is looked at.
// "GET / HTTP/1.1\r\nsec-fetch-site: cross-site\r\n\r\n" -> "cross-site".
std::string fetchSiteOf(std::string_view request);

// Thread safety: after startServer, ParseRequest and isRequestComplete may run
// on many connection threads at once; they read only what was set before Run.
// The servlet handlers are called on those threads too.
class WebServer : public SocketServer {
 public:
  // Takes the servlets to route to (with what each may do) and the static
  // file rule, the short paths to map before routing, and fills the MIME
  // table.
  WebServer(ServletTable routes, ShortPathTable short_paths);
  // Shuts the server down (joining every thread) before anything goes away.
  ~WebServer() override;

  // Stores `default_document` and `document_root` (a "/" is appended unless
  // it ends with "/" or "\"), then Run(port, timeout_ms). Returns Run's result.
  // ("." , "index.html", 80, 10000) is how the program starts it.
  bool startServer(const std::string& document_root,
                   const std::string& default_document, uint16_t port,
                   int timeout_ms);

  // True when the text is at least 4 bytes long and ends with CR LF CR LF.
  bool isRequestComplete(std::string request) override;

  // Builds the whole response (header block and body) for one complete
  // request. Returns 1 when `response` is to be sent, 0 when the connection is
  // to be closed without a reply (no blank in the request line, or a Host
  // that is not the local machine; both logged). Sets `keep_alive` when the
  // request asks for it (asksKeepAlive); clears it for a 404.
  //
  // A request that its route keeps to the program's own pages (a servlet
  // route's own_pages_only, a static file ruled kOwnPagesOnly) and that
  // isSentByOtherSite gets "403 Forbidden" with makeErrorPage("403", ""),
  // one error-log line, and reaches no servlet and no file. A static file
  // ruled kHidden is answered as a missing one, and so is any path that holds
  // a zero byte.
  int ParseRequest(std::string request, std::string& response,
                   bool& keep_alive) override;

  int onClientAdded(const std::string& address,
                    uint16_t port_network_order) override;
  int onDataSent(int bytes) override;

  const std::string& documentRoot() const { return document_root_; }

  // Test hook: the clock used for the Date header.
  void setClockForTest(std::function<std::time_t()> clock);

 private:
  // Static file reply, the 403 reply for a private file asked for by
  // another site, or the 404 reply (which clears keep_alive).
  std::string staticFileResponse(const std::string& path,
                                 const std::string& fetch_site,
                                 const std::string& content_type,
                                 const std::string& date, bool& keep_alive);
  // What the static file rule says of `path`: the stricter of its answers
  // for the whole name and for the name up to a "?".
  StaticAccess staticAccessOf(std::string_view path) const;
  // The refusal of a request another site sent, logged.
  std::string refusedResponse(std::string_view path, std::string_view date,
                              bool keep_alive);

  ServletTable routes_;
  ShortPathTable short_paths_;
  MimeTable mime_types_;
  std::string document_root_ = "./";
  std::string default_document_ = "index.html";
  std::function<std::time_t()> clock_;
};

}  // namespace dodura

#endif  // DODURA_SERVER_WEB_SERVER_H_
