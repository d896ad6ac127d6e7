// Feeds arbitrary requests to WebServer::ParseRequest, with a keep-alive flag
// already set or not (the first input byte), against servlets that answer
// with the path they were given and a document root of a few files. Checks
// what the connection loop relies on: 0 leaves the response empty; 1 gives
// an HTTP header block whose Content-Length is the body's and whose
// Connection header, when there is one, agrees with the flag; the flag is
// only raised for a request that asks to keep its connection.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/http_types.h"
#include "server/web_server.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void writeFile(const std::string& path, std::string_view data) {
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data.data(), 1, data.size(), file);
    std::fclose(file);
  }
}

dodura::ServletTable fuzzServlets() {
  dodura::ServletTable table;
  for (const char* name : {"SearchServlet", "FileServlet", "BookServlet",
                           "SetupServlet", "ProxyServlet"}) {
    table.servlets[name].handler = [](const dodura::HttpRequest& request,
                                      dodura::HttpResponse& response) {
      if (request.path.find("throw") != std::string::npos) {
        throw std::runtime_error("fuzz");
      }
      response.body =
          request.path + "|" + request.user_agent + "|" + request.fetch_site;
      if (request.path.find("headers") != std::string::npos) {
        response.extra_headers = "X-One: 1\r\n";
      }
    };
  }
  table.servlets["BookServlet"].own_pages_only =
      [](const dodura::HttpRequest& request) {
        if (request.path.find("undecided") != std::string::npos) {
          throw std::runtime_error("fuzz");
        }
        return request.path.find("mode=new") != std::string::npos;
      };
  table.servlets["SetupServlet"].own_pages_only =
      [](const dodura::HttpRequest&) { return true; };
  table.static_files = [](std::string_view name) {
    if (name == "kept.txt") return dodura::StaticAccess::kHidden;
    if (name.starts_with("xml/")) return dodura::StaticAccess::kOwnPagesOnly;
    return dodura::StaticAccess::kOpen;
  };
  return table;
}

// The document root, removed when the run ends.
std::string& documentRoot() {
  static std::string* const root = new std::string();
  return *root;
}

dodura::WebServer& server() {
  static dodura::WebServer* const instance = [] {
    char pattern[] = "/tmp/dodura_request_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    const std::string root = pattern;
    documentRoot() = root;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(documentRoot(), ignored);
    });
    writeFile(root + "/a.txt", "plain words");
    writeFile(root + "/a.GIF", "GIF89a");
    writeFile(root + "/kept.txt", "hidden");
    writeFile(root + "/index.html", "<html></html>");
    auto* made = new dodura::WebServer(
        fuzzServlets(), {{"/yahoo", "/FileServlet?name=index&engine=yahoo"},
                         {"/rss", "/FileServlet?name=index&engine=rss"}});
    made->setClockForTest([] { return std::time_t{1234567890}; });
    // Sets the document root; the listener is closed again at once.
    made->startServer(root, "index.html", 0, 0);
    made->Shutdown();
    return made;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool kept_before = (data[0] & 1) != 0;
  const std::string request(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string response;
  bool keep_alive = kept_before;
  const int result = server().ParseRequest(request, response, keep_alive);
  check(result == 0 || result == 1);
  if (result == 0) {
    check(response.empty());
    return 0;
  }
  if (keep_alive && !kept_before) check(dodura::asksKeepAlive(request));

  check(response.starts_with("HTTP/1.0 ") || response.starts_with("HTTP/1.1 "));
  const size_t header_end = response.find("\r\n\r\n");
  check(header_end != std::string::npos);
  const std::string_view header(response.data(), header_end + 2);
  const std::string_view body =
      std::string_view(response).substr(header_end + 4);
  constexpr std::string_view kLength = "\r\nContent-Length: ";
  const size_t length_at = header.find(kLength);
  check(length_at != std::string_view::npos);
  const size_t length_end = header.find("\r\n", length_at + kLength.size());
  check(std::string(header.substr(length_at + kLength.size(),
                                  length_end - length_at - kLength.size())) ==
        std::to_string(body.size()));
  const bool says_keep =
      header.find("\r\nConnection: Keep-Alive\r\n") != std::string_view::npos;
  const bool says_close =
      header.find("\r\nConnection: close\r\n") != std::string_view::npos;
  // Only the 404 reply names no Connection, and it closes.
  if (says_keep || says_close) {
    check(says_keep == keep_alive && says_close == !keep_alive);
  } else {
    check(!keep_alive);
  }
  return 0;
}
