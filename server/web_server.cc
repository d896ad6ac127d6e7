/*
 * Turns SocketServer into a small HTTP server: ParseRequest receives each complete request text
 * and builds the whole reply string. It checks the Host lines and the method, takes the path,
 * reads Connection, User-Agent and Sec-Fetch-Site, maps short paths, then hands the request to the
 * servlet named in the path or serves a file below document_root_. Three header templates shape
 * the replies; servlet and static-file routes may refuse requests sent by another site.
 * startServer must set the document root and default document before Run starts serving, and the
 * clock can be swapped for tests.
 */
#include "server/web_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "platform/files.h"
#include "platform/socket.h"

namespace dodura {

namespace {

// chooseServlet returns the first of these found anywhere in the path, so the order decides
// between paths naming two of them.
constexpr std::string_view kServletNames[] = {"SearchServlet", "ProxyServlet",
                                              "FileServlet", "BookServlet",
                                              "SetupServlet"};

constexpr std::string_view kServletContentType = "text/html; charset=UTF-8";

std::string_view connectionWord(bool keep_alive) {
  return keep_alive ? "Keep-Alive" : "close";
}

// Template A: the 501 reply and static files.
std::string headerA(std::string_view status, std::string_view date,
                    size_t length, bool keep_alive,
                    std::string_view content_type) {
  // HTTP/1.0 with Accept-Ranges; the caller appends the body, whose size must match length.
  std::string header = "HTTP/1.0 ";
  header.append(status).append("\r\nDate: ").append(date);
  header.append("\r\nServer: ").append(kServerName);
  header.append("\r\nAccept-Ranges: bytes\r\nContent-Length: ");
  header.append(std::to_string(length));
  header.append("\r\nConnection: ").append(connectionWord(keep_alive));
  header.append("\r\nContent-Type: ").append(content_type).append("\r\n\r\n");
  return header;
}

// Template B: the 404 reply, body included.
std::string responseB(std::string_view status, std::string_view date,
                      std::string_view body) {
  // Carries no Connection line; every caller sets keep_alive to false before sending it.
  std::string text = "HTTP/1.0 ";
  text.append(status).append("\r\nContent-Length: ");
  text.append(std::to_string(body.size()));
  text.append("\r\nContent-Type: text/html\r\nDate: ").append(date);
  text.append("\r\nServer: ").append(kServerName).append("\r\n\r\n");
  text.append(body);
  return text;
}

// Template C: servlet replies, with the servlet's own header lines (if any)
// after the Content-Type line.
std::string headerC(std::string_view status, std::string_view date,
                    size_t length, bool keep_alive,
                    std::string_view content_type,
                    std::string_view extra_headers) {
  std::string header = "HTTP/1.1 ";
  header.append(status).append("\r\nDate: ").append(date);
  header.append("\r\nServer: ").append(kServerName);
  header.append("\r\nContent-Length: ").append(std::to_string(length));
  header.append("\r\nConnection: ").append(connectionWord(keep_alive));
  header.append("\r\nContent-Type: ").append(content_type).append("\r\n");
  // Only one line ending follows extra_headers, so a non-empty value must end with its own "\r\n";
  // an empty one leaves just the blank line that ends the header.
  header.append(extra_headers).append("\r\n");
  return header;
}

char lowerAscii(char c) {
  // ASCII only and independent of locale; other bytes pass unchanged.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool isLocalHostValue(std::string_view value) {
  std::string_view host = value;
  size_t colon = value.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view port = value.substr(colon + 1);
    if (port.size() > 5) return false;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
    }
    host = value.substr(0, colon);
  }
  return equalsIgnoreCase(host, "localhost") || host == "127.0.0.1";
}

constexpr std::string_view kHeaderBlanks = " \t\r";

std::string_view trimBlanks(std::string_view text) {
  size_t begin = text.find_first_not_of(kHeaderBlanks);
  // A text of only blanks trims to empty.
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kHeaderBlanks) - begin + 1);
}

// The values of the header lines named `name` (any case), blanks around them
// dropped, in order. Only the header block, from the line after the request
// line up to the empty line, is looked at.
std::vector<std::string_view> headerValues(std::string_view request,
                                           std::string_view name) {
  std::vector<std::string_view> values;
  // Starts after the first newline, so the request line is never taken as a header; a request with
  // no blank line is scanned to its end.
  size_t line = request.find('\n');
  while (line != std::string_view::npos) {
    size_t begin = line + 1;
    line = request.find('\n', begin);
    std::string_view text = request.substr(begin, line == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : line - begin);
    if (trimBlanks(text).empty()) break;  // the header block ends here
    size_t colon = text.find(':');
    if (colon == std::string_view::npos ||
        !equalsIgnoreCase(text.substr(0, colon), name)) {
      continue;
    }
    values.push_back(trimBlanks(text.substr(colon + 1)));
  }
  return values;
}

// Reads a whole regular file; false for anything else (missing, directory,
// pipe, unreadable).
bool readRegularFile(const std::string& name, std::string* data) {
  // O_NONBLOCK keeps a named pipe from stalling the connection in open().
  ScopedFd file(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return false;
  struct stat info;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::string bytes;
  // The size comes from fstat; a file that grows meanwhile is sent only up to that size.
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;  // the file shrank meanwhile: send what is there
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  *data = std::move(bytes);
  return true;
}

}  // namespace

std::string mapShortPath(std::string path, const ShortPathTable& short_paths) {
  // "index.html" is matched whole; otherwise the first row whose prefix starts the path wins, and
  // an empty prefix matches every path.
  if (path == "index.html") return "/FileServlet?name=index";
  for (const ShortPath& row : short_paths) {
    if (path.compare(0, row.prefix.size(), row.prefix) == 0) return row.target;
  }
  return path;
}

std::string_view chooseServlet(std::string_view path) {
  for (std::string_view name : kServletNames) {
    if (path.find(name) != std::string_view::npos) return name;
  }
  return {};
}

bool asksKeepAlive(std::string_view request) {
  for (std::string_view value : headerValues(request, "connection")) {
    while (!value.empty()) {
      size_t comma = value.find(',');
      // substr with npos takes the rest, so "TE, Keep-Alive" checks "TE" and then "Keep-Alive",
      // each trimmed and compared in any case.
      if (equalsIgnoreCase(trimBlanks(value.substr(0, comma)), "keep-alive")) {
        return true;
      }
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return false;
}

std::string fetchSiteOf(std::string_view request) {
  std::string joined;
  for (std::string_view value : headerValues(request, "sec-fetch-site")) {
    // Several Sec-Fetch-Site lines are joined with ", "; none gives an empty string.
    if (!joined.empty()) joined.append(", ");
    joined.append(value);
  }
  return joined;
}

bool isHostAllowed(std::string_view request, std::string* refused) {
  // Every line after the first is checked, the blank line is not treated as an end, and any one
  // disallowed Host refuses the whole request. No Host line, or an empty value, is allowed.
  for (size_t line = request.find('\n'); line != std::string_view::npos;
       line = request.find('\n', line + 1)) {
    std::string_view rest = request.substr(line + 1);
    if (rest.size() < 5 || !equalsIgnoreCase(rest.substr(0, 5), "host:")) {
      continue;
    }
    size_t begin = 5;
    while (begin < rest.size() && (rest[begin] == ' ' || rest[begin] == '\t')) {
      ++begin;
    }
    size_t end = rest.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = rest.size();
    while (end > begin && (rest[end - 1] == ' ' || rest[end - 1] == '\t')) {
      --end;
    }
    std::string_view value = rest.substr(begin, end - begin);
    if (!value.empty() && !isLocalHostValue(value)) {
      // The refused value is cut to 200 characters before it goes to the log.
      if (refused != nullptr) refused->assign(value.substr(0, 200));
      return false;
    }
  }
  return true;
}

bool isSafeStaticPath(std::string_view path) {
  // Both "/" and "\" split segments, and only a segment exactly ".." is refused; "..." passes, and
  // an empty path is one empty segment, so true.
  if (path.find('\0') != std::string_view::npos) return false;
  size_t begin = 0;
  for (;;) {
    size_t end = path.find_first_of("/\\", begin);
    std::string_view segment = path.substr(begin, end == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : end - begin);
    if (segment == "..") return false;
    if (end == std::string_view::npos) return true;
    begin = end + 1;
  }
}

std::string staticFileName(std::string_view path) {
  // Empty and "." segments are dropped and the rest joined with "/": "/docs//./a\b.txt" gives
  // "docs/a/b.txt".
  std::string name;
  size_t begin = 0;
  for (;;) {
    size_t end = path.find_first_of("/\\", begin);
    std::string_view segment = path.substr(begin, end == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : end - begin);
    if (!segment.empty() && segment != ".") {
      if (!name.empty()) name.push_back('/');
      name.append(segment);
    }
    if (end == std::string_view::npos) return name;
    begin = end + 1;
  }
}

WebServer::WebServer(ServletTable routes, ShortPathTable short_paths)
    : routes_(std::move(routes)),
      short_paths_(std::move(short_paths)),
      mime_types_(makeMimeTable()),
      clock_([] { return std::time(nullptr); }) {}

WebServer::~WebServer() {
  // Connection threads call this object's virtuals: stop them while it is
  // still whole.
  Shutdown();
}

void WebServer::setClockForTest(std::function<std::time_t()> clock) {
  clock_ = std::move(clock);
}

bool WebServer::startServer(const std::string& document_root,
                            const std::string& default_document, uint16_t port,
                            int timeout_ms) {
  // The root gets a trailing separator so it can be joined with a path; an empty root becomes "/".
  default_document_ = default_document;
  document_root_ = document_root;
  if (document_root_.empty() ||
      (document_root_.back() != '/' && document_root_.back() != '\\')) {
    document_root_.push_back('/');
  }
  return Run(port, timeout_ms);
}

bool WebServer::isRequestComplete(std::string request) {
  return request.size() >= 4 &&
         request.compare(request.size() - 4, 4, "\r\n\r\n") == 0;
}

int WebServer::onClientAdded(const std::string&, uint16_t) { return 0; }

int WebServer::onDataSent(int) { return 0; }

int WebServer::ParseRequest(std::string request, std::string& response,
                            bool& keep_alive) {
  // One date per request, taken from clock_, so tests can fix it.
  const std::string date = httpDate(clock_());

  size_t first_blank = request.find(' ');
  // Requests without a first blank, a refused Host, or no second blank return 0 with no response;
  // every later step returns 1.
  if (first_blank == std::string::npos) {
    writeServerLog("No 'space' found in Request String #2", "ParseRequest", 0);
    return 0;
  }
  // A page on another site can reach this server through a name that it
  // resolves to 127.0.0.1; only the local names may be answered.
  std::string refused_host;
  if (!isHostAllowed(request, &refused_host)) {
    writeServerLog("Host not allowed: " + refused_host, "ParseRequest", 0);
    return 0;
  }
  // The method is compared exactly and with case; other methods get an empty 501 keeping the
  // caller's keep_alive, since Connection is read only later.
  if (request.compare(0, first_blank, "GET") != 0) {
    response = headerA("501 Not Implemented", date, 0, keep_alive, "text/html");
    return 1;
  }
  size_t second_blank = request.find(' ', first_blank + 1);
  if (second_blank == std::string::npos) {
    writeServerLog("No 'space' found in Request String #1", "ParseRequest", 0);
    return 0;
  }
  // The text between the first two blanks, query included: "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
  std::string path =
      request.substr(first_blank + 1, second_blank - first_blank - 1);
  if (path == "/") path = default_document_;
  // keep_alive is only ever raised here; the 404 replies are what clear it.
  if (asksKeepAlive(request)) keep_alive = true;
  // The content type follows the path as requested, before short-path mapping.
  std::string content_type = contentTypeForPath(mime_types_, path);

  std::string user_agent;
  constexpr std::string_view kAgentHeader = "User-Agent: ";
  // Found anywhere, with exact case and one blank; without a following newline the agent stays
  // empty, and only its first "\r" is removed.
  size_t agent = request.find(kAgentHeader);
  if (agent != std::string::npos) {
    size_t begin = agent + kAgentHeader.size();
    size_t line_end = request.find('\n', begin);
    if (line_end != std::string::npos) {
      user_agent = request.substr(begin, line_end - begin);
      size_t cr = user_agent.find('\r');
      if (cr != std::string::npos) user_agent.erase(cr, 1);
    }
  }

  // No browser sends a zero byte in a path. Passed on, it would reach a
  // servlet inside a parameter value, and from there its files and pages.
  if (path.find('\0') != std::string::npos) {
    keep_alive = false;
    response = responseB("404 Resource not found", date, "");
    return 1;
  }
  path = mapShortPath(std::move(path), short_paths_);

  std::string fetch_site = fetchSiteOf(request);
  std::string_view servlet = chooseServlet(path);
  if (!servlet.empty()) {
    HttpRequest servlet_request{path, user_agent, fetch_site};
    HttpResponse servlet_response{content_type, "", "", ""};
    auto route = routes_.servlets.find(servlet);
    // The servlet's own_pages_only check runs only for requests marked as sent by another site;
    // true, or a thrown exception, gives the 403.
    if (route != routes_.servlets.end() && route->second.own_pages_only &&
        isSentByOtherSite(fetch_site)) {
      bool kept_to_own_pages = true;
      try {
        kept_to_own_pages = route->second.own_pages_only(servlet_request);
      } catch (const std::exception&) {
        // Undecided is refused: the request came from another site.
      }
      if (kept_to_own_pages) {
        response = refusedResponse(path, date, keep_alive);
        return 1;
      }
    }
    // A route without a handler leaves the body empty and still answers 200.
    if (route != routes_.servlets.end() && route->second.handler) {
      try {
        route->second.handler(servlet_request, servlet_response);
      } catch (const std::exception& e) {
        // A servlet that throws still answers the browser with a page.
        writeServerLog(std::string(servlet) + " failure: " + e.what(),
                       "ParseRequest", 0);
        servlet_response.body = makeErrorPage("500", "");
      }
    }
    // Only ProxyServlet replies with the servlet's own type and suffix; every other servlet
    // replies as UTF-8 HTML.
    std::string reply_type = servlet == "ProxyServlet"
                                 ? servlet_response.content_type +
                                       servlet_response.content_type_suffix
                                 : std::string(kServletContentType);
    // The header goes in front of the body in the body's own buffer, which
    // usually has room to spare: a large page is then moved once within
    // memory it already holds, not copied into a freshly mapped buffer.
    servlet_response.body.insert(
        0, headerC("200 OK", date, servlet_response.body.size(), keep_alive,
                   reply_type, servlet_response.extra_headers));
    response = std::move(servlet_response.body);
    return 1;
  }

  response =
      staticFileResponse(path, fetch_site, content_type, date, keep_alive);
  return 1;
}

std::string WebServer::refusedResponse(std::string_view path,
                                       std::string_view date, bool keep_alive) {
  writeServerLog(
      "Request from another site refused: " + std::string(path.substr(0, 200)),
      "ParseRequest", 0);
  // The 403 reply keeps the caller's keep_alive, unlike the 404s.
  std::string page = makeErrorPage("403", "");
  std::string reply = headerC("403 Forbidden", date, page.size(), keep_alive,
                              kServletContentType, "");
  reply.append(page);
  return reply;
}

StaticAccess WebServer::staticAccessOf(std::string_view path) const {
  // With no rule every file is open.
  if (!routes_.static_files) return StaticAccess::kOpen;
  // "/a.html?x" is asked about as "a.html?x" and then as "a.html", and std::max keeps the greater
  // answer.
  StaticAccess access = routes_.static_files(staticFileName(path));
  // The part before a "?" is asked about too, so that no query spelling
  // can open what the rule keeps.
  size_t query = path.find('?');
  if (query != std::string_view::npos) {
    access = std::max(
        access, routes_.static_files(staticFileName(path.substr(0, query))));
  }
  return access;
}

std::string WebServer::staticFileResponse(const std::string& path,
                                          const std::string& fetch_site,
                                          const std::string& content_type,
                                          const std::string& date,
                                          bool& keep_alive) {
  // Read-only is enough to serve a file; paths that climb out of the document
  // root, that the rule hides or that name something other than a regular
  // file count as missing.
  if (isSafeStaticPath(path)) {
    StaticAccess access = staticAccessOf(path);
    // A kOwnPagesOnly file is refused only when the request is marked as sent by another site;
    // otherwise it is served like an open one.
    if (access == StaticAccess::kOwnPagesOnly &&
        isSentByOtherSite(fetch_site)) {
      return refusedResponse(path, date, keep_alive);
    }
    std::string bytes;
    // A hidden file, or one that cannot be read as a regular file, falls through to the same 404
    // as a missing one.
    if (access != StaticAccess::kHidden &&
        readRegularFile(mapPath(document_root_ + path), &bytes)) {
      std::string reply =
          headerA("200 OK", date, bytes.size(), keep_alive, content_type);
      reply.append(bytes);
      return reply;
    }
  }
  // Every refusal here ends the connection after the 404.
  keep_alive = false;
  return responseB("404 Resource not found", date, "");
}

}  // namespace dodura
