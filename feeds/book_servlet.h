// Bookmark books: entry, new, add, move, delete and history pages.
#ifndef DODURA_FEEDS_BOOK_SERVLET_H_
#define DODURA_FEEDS_BOOK_SERVLET_H_

#include <string>

namespace dodura {

// One object per request: made by the router, called once, destroyed.
class BookServlet {
 public:
  BookServlet() = default;
  BookServlet(const BookServlet&) = delete;
  BookServlet& operator=(const BookServlet&) = delete;

  // Fills `body` with the page for `path` (the request path with its
  // query, undecoded). Failures show as page content.
  void service(const std::string& path, std::string& body, const std::string& user_agent);
};

}  // namespace dodura

#endif  // DODURA_FEEDS_BOOK_SERVLET_H_
