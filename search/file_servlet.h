// The entry pages: search forms, frames, error and stop pages.
#ifndef DODURA_SEARCH_FILE_SERVLET_H_
#define DODURA_SEARCH_FILE_SERVLET_H_

#include <string>

namespace dodura {

// One object per request: made by the router, called once, destroyed.
class FileServlet {
 public:
  FileServlet() = default;
  FileServlet(const FileServlet&) = delete;
  FileServlet& operator=(const FileServlet&) = delete;

  // Fills `body` with the page for `path` (the request path with its
  // query, undecoded). Failures show as page content.
  void service(const std::string& path, std::string& body, const std::string& user_agent);
};

}  // namespace dodura

#endif  // DODURA_SEARCH_FILE_SERVLET_H_
