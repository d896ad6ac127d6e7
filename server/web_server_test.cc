/*
 * Tests for WebServer and its free helpers, run by feeding raw request text straight to
 * ParseRequest and comparing the full response with strings built by headerA, headerC and
 * kNotFound. Each fixture test gets a fresh temporary folder and makes it the working directory,
 * so the relative document root "root/" and the "errorLog" file live there. The fixture's servlet
 * handlers append one line per call to calls_, which lets a test check which servlet ran, with
 * what path and agent, or that none ran. Each expected response depends on the fixed clock,
 * because every reply carries kDate.
 */
#include "server/web_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/logs.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace dodura {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::string_literals;

// Must equal the Date header the server formats from fixedTime; if the two disagree, every
// whole-response comparison fails.
constexpr const char* kDate = "Tue, 08 Dec 2026 13:05:00 GMT";

// Builds the instant kDate names. timegm reads the fields as UTC, so the result does not depend on
// the machine's time zone; tm_year counts from 1900 and tm_mon from zero.
std::time_t fixedTime() {
  std::tm parts{};
  parts.tm_year = 2026 - 1900;
  parts.tm_mon = 11;
  parts.tm_mday = 8;
  parts.tm_hour = 13;
  parts.tm_min = 5;
  return timegm(&parts);
}

// HTTP/1.0 header block used for static files and 501 replies, with Accept-Ranges and the given
// Connection word. headerA("200 OK", 12, "close", "image/gif") heads the 12-byte clock.gif.
std::string headerA(const std::string& status, size_t length,
                    const std::string& connection, const std::string& type) {
  return "HTTP/1.0 " + status + "\r\nDate: " + kDate +
         "\r\nServer: Zedudodir Ividiziz\r\nAccept-Ranges: "
         "bytes\r\nContent-Length: " +
         std::to_string(length) + "\r\nConnection: " + connection +
         "\r\nContent-Type: " + type + "\r\n\r\n";
}

// HTTP/1.1 "200 OK" header block of servlet replies; unlike headerA it has no Accept-Ranges line,
// and its status is fixed.
std::string headerC(size_t length, const std::string& connection,
                    const std::string& type) {
  return std::string("HTTP/1.1 200 OK\r\nDate: ") + kDate +
         "\r\nServer: Zedudodir Ividiziz\r\nContent-Length: " +
         std::to_string(length) + "\r\nConnection: " + connection +
         "\r\nContent-Type: " + type + "\r\n\r\n";
}

// The 404 reply has its own header order, no Connection line and an empty body; tests pair it with
// a check that keep_alive came back false.
const std::string kNotFound =
    std::string(
        "HTTP/1.0 404 Resource not found\r\nContent-Length: 0\r\n"
        "Content-Type: text/html\r\nDate: ") +
    kDate + "\r\nServer: Zedudodir Ividiziz\r\n\r\n";

void writeFile(const fs::path& path, const std::string& data) {
  // Parent folders are made first, so a nested name such as root/image/clock.gif needs one call;
  // binary mode keeps the bytes exact.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

std::string readFile(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, which tests use to mean "nothing was
  // logged".
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Short paths like the ones the program hands over, one per entry page.
ShortPathTable testShortPaths() {
  // One row per engine name, prefix "/<name>" and target "/FileServlet?name=index&engine=<name>";
  // rows are tried in this order, so "/rssfeed" matches the "/rss" row.
  ShortPathTable table;
  for (const char* engine :
       {"yahoo", "google", "technorati", "icerocket", "rss", "digger"}) {
    table.push_back({std::string("/") + engine,
                     std::string("/FileServlet?name=index&engine=") + engine});
  }
  return table;
}

// Each test works in a fresh folder (which holds "errorLog") with a document
// root "root/" inside it and debug writing on, so server log lines can be read.
class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, giving a folder no other run uses.
    char pattern[] = "/tmp/dodura_web_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    old_cwd_ = fs::current_path();
    // The server's paths and its log file are relative, so changing into folder_ keeps both inside
    // the temporary folder.
    fs::current_path(folder_);
    setDebugSwitchesForTest(true, false);
    writeFile(folder_ / "root/image/clock.gif", "GIF89a-clock");
    writeFile(folder_ / "root/a.GIF", "GIF89a-upper");
    writeFile(folder_ / "root/readme", "plain words");
    // A folder literally named "%2e%2e" shows that escapes in a request path are never decoded
    // into "..".
    writeFile(folder_ / "root/%2e%2e/x.txt", "escaped name");
    // Sits beside root/, one level above it, as the target of the traversal paths.
    writeFile(folder_ / "secret.txt", "outside the root");
    server_ = std::make_unique<WebServer>(makeServlets(), testShortPaths());
    // Set before any request so every Date header equals kDate.
    server_->setClockForTest(fixedTime);
    // Only the fields startServer sets are needed; the port is never opened.
    server_->startServer("root", "index.html", 0, 0);
    // Shutting down at once leaves no server threads; tests call ParseRequest directly on the test
    // thread.
    server_->Shutdown();
  }

  void TearDown() override {
    // The server goes first, then the working directory is restored, and only then is the folder
    // removed, so nothing still uses the folder while it is deleted.
    server_.reset();
    setDebugSwitchesForTest(false, false);
    fs::current_path(old_cwd_);
    fs::remove_all(folder_);
  }

  // Routes like the program's: BookServlet's "mode=new" requests and every
  // SetupServlet request are kept to the program's own pages, and so are the
  // static files under xml/; "kept.txt" is hidden.
  ServletTable makeServlets() {
    // Each handler captures `this` and its own name, records "<name> <path> [<agent>]", and
    // answers "body of <name>". For FileServlet that body is 19 bytes, the Content-Length the
    // header tests expect.
    ServletTable table;
    for (const char* name :
         {"SearchServlet", "FileServlet", "BookServlet", "SetupServlet"}) {
      table.servlets[name].handler = [this, name](const HttpRequest& request,
                                                  HttpResponse& response) {
        calls_.push_back(std::string(name) + " " + request.path + " [" +
                         request.user_agent + "]");
        response.body = std::string("body of ") + name;
      };
    }
    // The predicate sees the whole path, query included, so "mode=new" anywhere in it keeps the
    // request to the program's own pages.
    table.servlets["BookServlet"].own_pages_only =
        [](const HttpRequest& request) {
          return request.path.find("mode=new") != std::string::npos;
        };
    table.servlets["SetupServlet"].own_pages_only = [](const HttpRequest&) {
      return true;
    };
    // The rule is asked about the name staticFileName produces, so "/./xml//a.rdf" reaches it as
    // "xml/a.rdf".
    table.static_files = [](std::string_view name) {
      if (name == "kept.txt") return StaticAccess::kHidden;
      if (name.starts_with("xml/")) return StaticAccess::kOwnPagesOnly;
      return StaticAccess::kOpen;
    };
    // Records the content type the server filled in before the call, swaps it for text/plain when
    // the path holds "replace", and always adds a charset suffix. Its 7-byte body "proxied" sets
    // the Content-Length in the proxy tests.
    table.servlets["ProxyServlet"].handler = [this](const HttpRequest& request,
                                                    HttpResponse& response) {
      calls_.push_back("ProxyServlet " + request.path +
                       " in:" + response.content_type);
      if (request.path.find("replace") != std::string::npos) {
        response.content_type = "text/plain";
      }
      response.content_type_suffix = "; charset=EUC-JP";
      if (request.path.find("headers") != std::string::npos) {
        response.extra_headers = "X-One: 1\r\nX-Two: 2\r\n";
      }
      response.body = "proxied";
    };
    return table;
  }

  // keep_alive is passed by pointer so a case can seed it and read back what ParseRequest left;
  // result is written only when asked for.
  std::string parse(const std::string& request, bool* keep_alive,
                    int* result = nullptr) {
    std::string response;
    int parsed = server_->ParseRequest(request, response, *keep_alive);
    if (result != nullptr) *result = parsed;
    return response;
  }

  // The log is read from the working directory, which SetUp made folder_.
  std::string errorLog() { return readFile(folder_ / "errorLog"); }

  fs::path folder_;
  fs::path old_cwd_;
  std::unique_ptr<WebServer> server_;
  std::vector<std::string> calls_;
};

// The value must hold keep-alive as a whole comma-separated token after trimming, in any case;
// bare LF line ends are accepted, and a name carrying a prefix or a header text after the blank
// line does not count.
TEST(AsksKeepAliveTest, Table) {
  struct Case {
    const char* request;
    bool keep_alive;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nconnection:KEEP-ALIVE\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: a\r\nCONNECTION: Upgrade,  keep-alive \r\n"
       "\r\n",
       true},
      {"GET / HTTP/1.1\nConnection: keep-alive\n\n", true},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nConnection: keep-alive-ish\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nX-Connection: keep-alive\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nAccept: connection: keep-alive\r\n\r\n", false},
      // Only the header block counts, and not the request line.
      {"GET /Connection:keep-alive HTTP/1.1\r\n\r\n", false},
      {"GET / HTTP/1.1\r\n\r\nConnection: keep-alive\r\n", false},
      {"GET / HTTP/1.1\r\nConnection:\r\n\r\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(asksKeepAlive(c.request), c.keep_alive);
  }
}

TEST_F(WebServerTest, DocumentRootGetsASlash) {
  // "root" has no trailing slash, so startServer appends one.
  EXPECT_EQ(server_->documentRoot(), "root/");
}

// keep_alive_in is the flag before the call; ParseRequest only sets or clears it, so a case can
// show what carries over from an earlier request on the same connection.
TEST_F(WebServerTest, ResponsesFollowTheHeaderTemplates) {
  struct Case {
    std::string request;
    bool keep_alive_in;
    std::string response;
    bool keep_alive_out;
  };
  const std::string kGifType = "image/gif";
  // Only an exact upper-case "GET" is served, and any other method gets 501. "/" becomes the
  // default document and then FileServlet. A file with no extension is sent as text/html, and
  // ".GIF" is matched whatever its case.
  const Case kCases[] = {
      {"GET / HTTP/1.1\r\n\r\n", false,
       headerC(19, "close", "text/html; charset=UTF-8") + "body of FileServlet",
       false},
      {"GET /yahoo HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n", false,
       headerC(19, "Keep-Alive", "text/html; charset=UTF-8") +
           "body of FileServlet",
       true},
      {"POST /SearchServlet HTTP/1.1\r\n\r\n", false,
       headerA("501 Not Implemented", 0, "close", "text/html"), false},
      // A 501 keeps whatever the connection asked for earlier.
      {"PUT /x HTTP/1.1\r\n\r\n", true,
       headerA("501 Not Implemented", 0, "Keep-Alive", "text/html"), true},
      {"get / HTTP/1.1\r\n\r\n", false,
       headerA("501 Not Implemented", 0, "close", "text/html"), false},
      {"GET /image/clock.gif HTTP/1.1\r\n\r\n", false,
       headerA("200 OK", 12, "close", kGifType) + "GIF89a-clock", false},
      {"GET /a.GIF HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n", false,
       headerA("200 OK", 12, "Keep-Alive", kGifType) + "GIF89a-upper", true},
      {"GET /readme HTTP/1.0\r\n\r\n", false,
       headerA("200 OK", 11, "close", "text/html") + "plain words", false},
      // The flag is never cleared by a request without the header...
      {"GET /readme HTTP/1.0\r\n\r\n", true,
       headerA("200 OK", 11, "Keep-Alive", "text/html") + "plain words", true},
      // ...and any spelling of the name and token sets it; the reply keeps
      // its own word.
      {"GET /readme HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", false,
       headerA("200 OK", 11, "Keep-Alive", "text/html") + "plain words", true},
      // A 404 always ends the connection.
      {"GET /image/logo.gif HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n", true,
       kNotFound, false},
      // The query part and escapes stay in the file name.
      {"GET /image/clock.gif?v=1 HTTP/1.1\r\n\r\n", false, kNotFound, false},
      {"GET /image%2Fclock.gif HTTP/1.1\r\n\r\n", false, kNotFound, false},
      {"GET /image\\clock.gif HTTP/1.1\r\n\r\n", false,
       headerA("200 OK", 12, "close", kGifType) + "GIF89a-clock", false},
      // Two requests in one text: the first request line is answered.
      {"GET /readme HTTP/1.1\r\n\r\nGET /yahoo HTTP/1.1\r\n\r\n", false,
       headerA("200 OK", 11, "close", "text/html") + "plain words", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.request);
    // Seeding the flag from the case matters because a request without a Connection header leaves
    // it as it was.
    bool keep_alive = c.keep_alive_in;
    int result = -1;
    EXPECT_EQ(parse(c.request, &keep_alive, &result), c.response);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(keep_alive, c.keep_alive_out);
  }
}

// A line with no blank at all logs message #2, while "GET /readme" (one blank, nothing after the
// path) logs #1; both close without a reply.
TEST_F(WebServerTest, RequestLineWithoutBlanksClosesWithoutReply) {
  struct Case {
    const char* request;
    const char* log;
  };
  const Case kCases[] = {
      {"GET\r\n\r\n",
       "No 'space' found in Request String #2.\t[ParseRequest]\t[0]\n"},
      {"GET /readme\r\n\r\n",
       "No 'space' found in Request String #1.\t[ParseRequest]\t[0]\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.request);
    bool keep_alive = false;
    int result = -1;
    EXPECT_EQ(parse(c.request, &keep_alive, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_THAT(errorLog(), HasSubstr(c.log));
  }
}

// calls_ is cleared before each case so exactly one handler call can be checked. Servlet names are
// searched for in a fixed order, so a ProxyServlet URL that mentions SearchServlet runs
// SearchServlet.
TEST_F(WebServerTest, ShortPathsAndServletChoice) {
  struct Case {
    const char* path;
    const char* call;
  };
  const Case kCases[] = {
      {"/", "FileServlet /FileServlet?name=index"},
      {"/yahoo", "FileServlet /FileServlet?name=index&engine=yahoo"},
      {"/yahoo/x", "FileServlet /FileServlet?name=index&engine=yahoo"},
      {"/google", "FileServlet /FileServlet?name=index&engine=google"},
      {"/technorati", "FileServlet /FileServlet?name=index&engine=technorati"},
      {"/icerocket", "FileServlet /FileServlet?name=index&engine=icerocket"},
      {"/rss", "FileServlet /FileServlet?name=index&engine=rss"},
      {"/rssfeed", "FileServlet /FileServlet?name=index&engine=rss"},
      {"/digger", "FileServlet /FileServlet?name=index&engine=digger"},
      {"/SearchServlet?key=a&engine=yahoo",
       "SearchServlet /SearchServlet?key=a&engine=yahoo"},
      {"/BookServlet?mode=list", "BookServlet /BookServlet?mode=list"},
      {"/SetupServlet", "SetupServlet /SetupServlet"},
      {"/FileServlet?name=help", "FileServlet /FileServlet?name=help"},
      // Names are looked for anywhere, in a fixed order.
      {"/ProxyServlet?url=http://x/SearchServlet",
       "SearchServlet /ProxyServlet?url=http://x/SearchServlet"},
      {"/x/SetupServletFileServlet", "FileServlet /x/SetupServletFileServlet"},
      {"/BookServlet?u=ProxyServlet",
       "ProxyServlet /BookServlet?u=ProxyServlet in:text/html"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    calls_.clear();
    bool keep_alive = false;
    // Only the start of the recorded call is compared, because the ProxyServlet handler's line
    // also carries its " in:" part.
    parse(std::string("GET ") + c.path + " HTTP/1.1\r\n\r\n", &keep_alive);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_THAT(calls_[0], ::testing::StartsWith(c.call));
  }
}

TEST(ShortPathTest, FirstMatchingPrefixWins) {
  // "/ab" maps to "/first" because the "/a" row comes first and is a prefix of it; "/b" matches no
  // row and is returned unchanged.
  const ShortPathTable table = {{"/a", "/first"}, {"/ab", "/second"}};
  struct Case {
    const char* path;
    const char* mapped;
  };
  const Case kCases[] = {
      {"/ab", "/first"},
      {"/a", "/first"},
      {"/b", "/b"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mapShortPath(c.path, table), c.mapped);
  }
  // The default document is the server's own; no table needed.
  EXPECT_EQ(mapShortPath("index.html", {}), "/FileServlet?name=index");
  EXPECT_EQ(mapShortPath("/yahoo", {}), "/yahoo");
}

TEST(ChooseServletTest, NamesMatchCaseSensitively) {
  // A path with no servlet name gives an empty choice and is served as a static file; a lower-case
  // name does not match.
  EXPECT_EQ(chooseServlet("/image/clock.gif"), "");
  EXPECT_EQ(chooseServlet("/searchservlet"), "");
}

TEST_F(WebServerTest, ProxyServletKeepsItsContentType) {
  struct Case {
    const char* path;
    const char* in_type;
    const char* out_type;
  };
  // in_type is what the handler found already set (from the requested URL's extension in the first
  // case), and out_type is that type, or the handler's replacement, with the suffix appended.
  const Case kCases[] = {
      {"/ProxyServlet?url=http://x/a.css", "text/css",
       "text/css; charset=EUC-JP"},
      {"/ProxyServlet?url=http://x/", "text/html", "text/html; charset=EUC-JP"},
      {"/ProxyServlet?replace=1", "text/html", "text/plain; charset=EUC-JP"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    calls_.clear();
    bool keep_alive = false;
    std::string response =
        parse(std::string("GET ") + c.path + " HTTP/1.1\r\n\r\n", &keep_alive);
    EXPECT_EQ(response, headerC(7, "close", c.out_type) + "proxied");
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_THAT(calls_[0], HasSubstr(std::string("in:") + c.in_type));
  }
}

TEST_F(WebServerTest, ServletHeaderLinesFollowTheContentType) {
  bool keep_alive = false;
  std::string response =
      parse("GET /ProxyServlet?headers=1 HTTP/1.1\r\n\r\n", &keep_alive);
  std::string expected = headerC(7, "close", "text/html; charset=EUC-JP");
  // Inserting at size() - 2 places the servlet's extra lines after Content-Type and before the
  // final blank line.
  expected.insert(expected.size() - 2, "X-One: 1\r\nX-Two: 2\r\n");
  EXPECT_EQ(response, expected + "proxied");
}

TEST_F(WebServerTest, UserAgentHeader) {
  struct Case {
    const char* headers;
    const char* agent;
  };
  // Only the exact spelling "User-Agent: " is recognised, so the lower-case header gives no agent;
  // the value ends at CR or LF.
  const Case kCases[] = {
      {"User-Agent: Mozilla/5.0 (X11)\r\nAccept: */*\r\n", "Mozilla/5.0 (X11)"},
      {"Accept: */*\r\nUser-Agent: Lynx\n", "Lynx"},
      {"", ""},
      {"user-agent: lower\r\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.headers);
    calls_.clear();
    bool keep_alive = false;
    parse(std::string("GET /SetupServlet HTTP/1.1\r\n") + c.headers + "\r\n",
          &keep_alive);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0],
              std::string("SetupServlet /SetupServlet [") + c.agent + "]");
  }
  // A header that ends the text without a line feed gives no agent.
  calls_.clear();
  bool keep_alive = false;
  parse("GET /SetupServlet HTTP/1.1\r\nUser-Agent: cut", &keep_alive);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0], "SetupServlet /SetupServlet []");
}

TEST_F(WebServerTest, ServletMissingFromTableAnswersEmptyBody) {
  // With an empty ServletTable the chosen FileServlet has no handler, yet the reply is still a 200
  // with a zero-length body.
  WebServer bare{ServletTable{}, testShortPaths()};
  bare.setClockForTest(fixedTime);
  std::string response;
  bool keep_alive = false;
  EXPECT_EQ(
      bare.ParseRequest("GET /yahoo HTTP/1.1\r\n\r\n", response, keep_alive),
      1);
  EXPECT_EQ(response, headerC(0, "close", "text/html; charset=UTF-8"));
}

TEST_F(WebServerTest, ThrowingServletStillAnswersWithAPage) {
  ServletTable table;
  table.servlets["BookServlet"].handler = [](const HttpRequest&,
                                             HttpResponse&) {
    throw std::runtime_error("broken book");
  };
  WebServer server(std::move(table), ShortPathTable{});
  server.setClockForTest(fixedTime);
  std::string response;
  bool keep_alive = false;
  EXPECT_EQ(server.ParseRequest("GET /BookServlet HTTP/1.1\r\n\r\n", response,
                                keep_alive),
            1);
  // The status line stays "200 OK" while the body is the 500 error page, and the exception's
  // message goes to the error log.
  std::string page = makeErrorPage("500", "");
  EXPECT_EQ(response,
            headerC(page.size(), "close", "text/html; charset=UTF-8") + page);
  EXPECT_THAT(errorLog(), HasSubstr("BookServlet failure: broken book"));
}

TEST_F(WebServerTest, OnlyLocalHostNamesAreAnswered) {
  struct Case {
    const char* host_lines;
    bool allowed;
  };
  // A trailing blank after the value is trimmed, and the port must be all digits. A name with a
  // trailing dot is refused, and one foreign Host line among several refuses the whole request.
  const Case kCases[] = {
      {"", true},
      {"Host: localhost\r\n", true},
      {"Host: LocalHost:8080\r\n", true},
      {"Host: 127.0.0.1\r\n", true},
      {"Host: 127.0.0.1:80\r\n", true},
      {"host:localhost:1234 \r\n", true},
      {"Host: \r\n", true},
      {"Host: evil.example\r\n", false},
      {"Host: evil.example:80\r\n", false},
      {"HOST: localhost.evil.example\r\n", false},
      {"Host: 127.0.0.2\r\n", false},
      {"Host: localhost:80x\r\n", false},
      {"Host: localhost.\r\n", false},
      {"Host: localhost\r\nHost: evil.example\r\n", false},
      // Only a header line counts, not text elsewhere in the request.
      {"X-Note: Host: evil.example\r\n", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.host_lines);
    bool keep_alive = false;
    int result = -1;
    std::string response =
        parse(std::string("GET /readme HTTP/1.1\r\n") + c.host_lines + "\r\n",
              &keep_alive, &result);
    // A refused host gives result 0 and an empty response, never an error page.
    EXPECT_EQ(result, c.allowed ? 1 : 0);
    EXPECT_EQ(response.empty(), !c.allowed);
  }
  EXPECT_THAT(
      errorLog(),
      HasSubstr("Host not allowed: evil.example.\t[ParseRequest]\t[0]\n"));
  // A non-GET request from a foreign host is not answered either.
  bool keep_alive = false;
  int result = -1;
  // The Host check happens before the method check, so this request gets no 501.
  parse("POST / HTTP/1.1\r\nHost: evil.example\r\n\r\n", &keep_alive, &result);
  EXPECT_EQ(result, 0);
}

TEST_F(WebServerTest, PathsLeavingTheRootOrNamingFoldersAreMissing) {
  // A named pipe inside the root shows that a non-regular file is answered as missing.
  ASSERT_EQ(mkfifo((folder_ / "root/pipe").c_str(), 0600), 0);
  const char* kPaths[] = {
      "/../secret.txt",  "/image/../../secret.txt",
      "/..\\secret.txt", "\\..\\secret.txt",
      "/image/..",       "..",
      "/image",          "/image/",
      "/%2e%2e",  // a folder whose name is the escape itself
      "/pipe",    // opening a named pipe must not wait for a writer
  };
  for (const char* path : kPaths) {
    SCOPED_TRACE(path);
    // Every case starts with keep_alive true, to show that each of these 404s clears it.
    bool keep_alive = true;
    EXPECT_EQ(
        parse(std::string("GET ") + path + " HTTP/1.1\r\n\r\n", &keep_alive),
        kNotFound);
    EXPECT_FALSE(keep_alive);
  }
  // Escapes are not decoded, so "%2e%2e" is an ordinary name under the root.
  bool keep_alive = false;
  // Served as text/plain because ".txt" ends the name; the folder "%2e%2e" is only a name.
  EXPECT_EQ(parse("GET /%2e%2e/x.txt HTTP/1.1\r\n\r\n", &keep_alive),
            headerA("200 OK", 12, "close", "text/plain") + "escaped name");
  // The length is given explicitly so the string keeps its zero byte; a plain C string would stop
  // at it.
  EXPECT_FALSE(isSafeStaticPath(std::string("/a\0b", 4)));
  // Nor does a servlet ever see a zero byte.
  calls_.clear();
  keep_alive = true;
  // The s suffix makes a std::string holding the zero byte and everything after it; a zero byte
  // anywhere in the path gives a 404 before any servlet is chosen.
  EXPECT_EQ(parse("GET /BookServlet?mode=new&title=T\0x HTTP/1.1\r\n\r\n"s,
                  &keep_alive),
            kNotFound);
  EXPECT_FALSE(keep_alive);
  EXPECT_TRUE(calls_.empty());
  // ".." is refused only as a whole segment, so "..b" and "c.." are ordinary names.
  EXPECT_TRUE(isSafeStaticPath("/a/..b/c.."));
}

TEST_F(WebServerTest, ReadOnlyFileIsServed) {
  fs::path file = folder_ / "root/locked.txt";
  writeFile(file, "read me");
  // 0444 leaves the file readable but not writable, and it is still served.
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  bool keep_alive = false;
  EXPECT_EQ(parse("GET /locked.txt HTTP/1.1\r\n\r\n", &keep_alive),
            headerA("200 OK", 7, "close", "text/plain") + "read me");
}

TEST_F(WebServerTest, RequestIsCompleteOnlyAtTheBlankLine) {
  struct Case {
    const char* text;
    bool complete;
  };
  // Only CR LF CR LF at the very end of the text counts. Bare LF line ends never complete a
  // request, and text after the blank line makes it incomplete again.
  const Case kCases[] = {
      {"", false},
      {"\r\n\r", false},
      {"\r\n\r\n", true},
      {"GET / HTTP/1.1\r\n", false},
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\n\n", false},
      {"GET / HTTP/1.1\r\n\r\nbody", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(server_->isRequestComplete(c.text), c.complete);
  }
}

TEST(FetchSiteOfTest, Table) {
  struct Case {
    const char* request;
    const char* fetch_site;
  };
  // Blanks and tabs around the value are dropped, and several header lines are joined in order.
  // Headers after the blank line, in the path, or with a name carrying a prefix are ignored.
  const Case kCases[] = {
      {"GET / HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\n\r\n", "cross-site"},
      {"GET / HTTP/1.1\r\nsec-fetch-site:same-origin \r\n\r\n", "same-origin"},
      {"GET / HTTP/1.1\nSEC-FETCH-SITE:\tnone\n\n", "none"},
      // Every line counts: a second one cannot hide a first.
      {"GET / HTTP/1.1\r\nSec-Fetch-Site: same-origin\r\nHost: a\r\n"
       "Sec-Fetch-Site: cross-site\r\n\r\n",
       "same-origin, cross-site"},
      {"GET / HTTP/1.1\r\nX-Sec-Fetch-Site: cross-site\r\n\r\n", ""},
      {"GET /?Sec-Fetch-Site:cross-site HTTP/1.1\r\n\r\n", ""},
      {"GET / HTTP/1.1\r\n\r\nSec-Fetch-Site: cross-site\r\n", ""},
      {"GET / HTTP/1.1\r\n\r\n", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(fetchSiteOf(c.request), c.fetch_site);
  }
}

TEST(StaticFileNameTest, Table) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Only whole "." segments and empty segments are dropped; a "?" stays part of the name, and a
  // dot inside a segment is kept.
  const Case kCases[] = {
      {"/errorLog", "errorLog"},
      {"//errorLog", "errorLog"},
      {"/./errorLog", "errorLog"},
      {"/.\\errorLog", "errorLog"},
      {"/errorLog/.", "errorLog"},
      {"/./xml//a.rdf", "xml/a.rdf"},
      {"\\xml\\a.rdf", "xml/a.rdf"},
      {"/a?b/./c", "a?b/c"},
      {"/.x/y.", ".x/y."},
      {"/", ""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(staticFileName(c.path), c.name);
  }
}

// What other sites may send: the servlet routes' predicates and the static
// file rule of the fixture table decide, with the Sec-Fetch-Site header.
TEST_F(WebServerTest, OtherSitesCannotReachKeptRoutes) {
  writeFile(folder_ / "root/xml/book.rdf", "<vemto/>");
  const std::string kPage = makeErrorPage("403", "");
  // The 403 uses the HTTP/1.1 layout of headerC with the error page as its body; it reads "close"
  // here because each case starts with keep_alive false.
  const std::string kRefused =
      std::string("HTTP/1.1 403 Forbidden\r\nDate: ") + kDate +
      "\r\nServer: Zedudodir Ividiziz\r\nContent-Length: " +
      std::to_string(kPage.size()) +
      "\r\nConnection: close\r\nContent-Type: text/html; "
      "charset=UTF-8\r\n\r\n" +
      kPage;
  struct Case {
    const char* path;
    const char* fetch_site;  // nullptr: no header
    bool refused;
  };
  // "cross-site" and "same-site" are refused in any case of the value, while "same-origin", "none"
  // or no header at all are allowed. Routes with no predicate, and files the rule calls open,
  // allow every site.
  const Case kCases[] = {
      {"/BookServlet?mode=new", "cross-site", true},
      {"/BookServlet?mode=new", "same-site", true},
      {"/BookServlet?mode=new", "Cross-Site", true},
      {"/BookServlet?mode=new", "same-origin", false},
      {"/BookServlet?mode=new", "none", false},
      {"/BookServlet?mode=new", nullptr, false},
      // The predicate sees the request: other modes stay open.
      {"/BookServlet?mode=entry", "cross-site", false},
      {"/SetupServlet?mode=google", "same-site", true},
      // No predicate: open to any site.
      {"/ProxyServlet?url=http://x/", "cross-site", false},
      {"/yahoo", "cross-site", false},
      {"/xml/book.rdf", "cross-site", true},
      {"/./xml//book.rdf", "same-site", true},
      // Refused whether the file is there or not.
      {"/xml/none.rdf", "cross-site", true},
      {"/xml/book.rdf", "same-origin", false},
      {"/xml/book.rdf", nullptr, false},
      {"/readme", "cross-site", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + " " +
                 (c.fetch_site ? c.fetch_site : "(none)"));
    calls_.clear();
    // Removing the log before each case means the check below sees only this request's line.
    fs::remove(folder_ / "errorLog");
    std::string request = std::string("GET ") + c.path + " HTTP/1.1\r\n";
    if (c.fetch_site != nullptr) {
      request += std::string("Sec-Fetch-Site: ") + c.fetch_site + "\r\n";
    }
    bool keep_alive = false;
    std::string response = parse(request + "\r\n", &keep_alive);
    if (c.refused) {
      EXPECT_EQ(response, kRefused);
      EXPECT_TRUE(calls_.empty());
      // Everything up to and including the first " - " is skipped, and the rest must be the single
      // refusal line naming the path as it was sent.
      EXPECT_EQ(errorLog().substr(errorLog().find(" - ") + 3),
                std::string("Request from another site refused: ") + c.path +
                    ".\t[ParseRequest]\t[0]\n");
    } else {
      EXPECT_THAT(response, ::testing::StartsWith("HTTP/1."));
      EXPECT_THAT(response, ::testing::Not(HasSubstr("403")));
      EXPECT_EQ(errorLog(), "");
    }
  }
  // A refusal keeps the connection as it was asked for.
  bool keep_alive = false;
  std::string response = parse(
      "GET /SetupServlet HTTP/1.1\r\nConnection: keep-alive\r\n"
      "Sec-Fetch-Site: cross-site\r\n\r\n",
      &keep_alive);
  EXPECT_THAT(response, HasSubstr("\r\nConnection: Keep-Alive\r\n"));
  EXPECT_TRUE(keep_alive);
  // The book file itself is served to the program's own pages.
  EXPECT_EQ(parse("GET /xml/book.rdf HTTP/1.1\r\nSec-Fetch-Site: "
                  "same-origin\r\n\r\n",
                  &keep_alive),
            headerA("200 OK", 8, "Keep-Alive", "text/html") + "<vemto/>");
}

TEST_F(WebServerTest, HiddenFilesAnswerAsMissingInEverySpelling) {
  // Both files exist on disk, so a 404 here comes from the rule and not from a missing file.
  writeFile(folder_ / "root/kept.txt", "state");
  // A file whose name holds the query still counts as the hidden one.
  writeFile(folder_ / "root/kept.txt?v=1", "state");
  for (const char* path : {"/kept.txt", "//kept.txt", "/./kept.txt",
                           "/.\\kept.txt", "/kept.txt?v=1"}) {
    SCOPED_TRACE(path);
    // With or without a Sec-Fetch-Site header, a hidden file is answered as missing and the
    // connection is not kept.
    for (const char* fetch_site : {"", "Sec-Fetch-Site: none\r\n"}) {
      bool keep_alive = true;
      EXPECT_EQ(parse(std::string("GET ") + path + " HTTP/1.1\r\n" +
                          fetch_site + "\r\n",
                      &keep_alive),
                kNotFound);
      EXPECT_FALSE(keep_alive);
    }
  }
}

}  // namespace
}  // namespace dodura
