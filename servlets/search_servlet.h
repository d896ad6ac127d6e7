// Search requests: reads the search parameters, remembers some of them for
// the next request, runs one search through the chosen engine's parser and
// answers with the result page (search/result_page.h), or with the page a
// failing parser left.
#ifndef DODURA_SERVLETS_SEARCH_SERVLET_H_
#define DODURA_SERVLETS_SEARCH_SERVLET_H_

#include <string>

namespace dodura {

// One object per request: made by the router, called once, destroyed.
//
// Reads and writes the process-wide search memory (searchMemory()), the
// current engine and the highlight, zigzag and language settings; the
// settings file is rewritten when a request changes highlight or zigzag.
// Any number of requests may run at once on different threads: each sees the
// values the last request stored.
class SearchServlet {
 public:
  SearchServlet() = default;
  SearchServlet(const SearchServlet&) = delete;
  SearchServlet& operator=(const SearchServlet&) = delete;

  // Fills `body` for `path` ("/SearchServlet?engine=yahoo&key=a+b&page=2...",
  // the query undecoded) with:
  //   - the result page, for a request without a key (no search is run) and
  //     after a successful search (the current engine becomes `engine`);
  //   - the parser's failure page unchanged when the search fails
  //     ("SearchServlet: access error ..." in the error log);
  //   - nothing for an engine without a parser ("SearchServlet: unavailable
  //     engine at ..." in the error log) and when the perpage setting asks for
  //     more rows than memory holds ("SearchServlet: not allocated").
  // `user_agent` is the browser's User-Agent text, passed on to the fetches.
  void service(const std::string& path, std::string& body,
               const std::string& user_agent);
};

}  // namespace dodura

#endif  // DODURA_SERVLETS_SEARCH_SERVLET_H_
