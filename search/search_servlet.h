// Search requests: runs the chosen engine and builds the result page.
#ifndef DODURA_SEARCH_SEARCH_SERVLET_H_
#define DODURA_SEARCH_SEARCH_SERVLET_H_

#include <string>

namespace dodura {

// One object per request: made by the router, called once, destroyed.
class SearchServlet {
 public:
  SearchServlet() = default;
  SearchServlet(const SearchServlet&) = delete;
  SearchServlet& operator=(const SearchServlet&) = delete;

  // Fills `body` with the page for `path` (the request path with its
  // query, undecoded). Failures show as page content.
  void service(const std::string& path, std::string& body, const std::string& user_agent);
};

}  // namespace dodura

#endif  // DODURA_SEARCH_SEARCH_SERVLET_H_
