// The setup pages that edit the settings, books and folders.
#ifndef DODURA_SERVLETS_SETUP_SERVLET_H_
#define DODURA_SERVLETS_SETUP_SERVLET_H_

#include <string>

namespace dodura {

// One object per request: made by the router, called once, destroyed.
class SetupServlet {
 public:
  SetupServlet() = default;
  SetupServlet(const SetupServlet&) = delete;
  SetupServlet& operator=(const SetupServlet&) = delete;

  // Fills `body` with the page for `path` (the request path with its
  // query, undecoded). Failures show as page content.
  void service(const std::string& path, std::string& body);
};

}  // namespace dodura

#endif  // DODURA_SERVLETS_SETUP_SERVLET_H_
