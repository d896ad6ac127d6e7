// The proxy view: fetches a page and rewrites it for display inside the system.
#ifndef DODURA_PROXY_PROXY_SERVLET_H_
#define DODURA_PROXY_PROXY_SERVLET_H_

#include <string>

namespace dodura {

// One object per request: made by the router, called once, destroyed.
class ProxyServlet {
 public:
  ProxyServlet() = default;
  ProxyServlet(const ProxyServlet&) = delete;
  ProxyServlet& operator=(const ProxyServlet&) = delete;

  // Fills `body` with the page for `path` (the request path with its
  // query, undecoded). Failures show as page content.
  void service(const std::string& path, std::string& body, const std::string& user_agent, std::string& content_type, std::string& content_type_suffix);
};

}  // namespace dodura

#endif  // DODURA_PROXY_PROXY_SERVLET_H_
