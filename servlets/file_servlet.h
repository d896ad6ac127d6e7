// The small generated pages around the search: the entry page of each engine
// with its search form, the digger's frame pages, the error pages shown inside
// result previews, the language and dig-link switches, the stop page, the
// tree-menu script and the repeating test page.
#ifndef DODURA_SERVLETS_FILE_SERVLET_H_
#define DODURA_SERVLETS_FILE_SERVLET_H_

#include <string>

namespace dodura {

// One object per request: made by the router, called once, destroyed. Keeps
// no state of its own; reads and writes the process-wide current engine, dig
// links, settings, message table and exit flag.
//
// Thread safety: any number of objects may serve requests on different
// threads at once (every shared value it touches guards itself).
class FileServlet {
 public:
  FileServlet() = default;
  FileServlet(const FileServlet&) = delete;
  FileServlet& operator=(const FileServlet&) = delete;

  // Sets `body` to the page chosen by the `name` parameter of `path` (the
  // request path with its query, undecoded):
  //   "index"    entry page of `engine` (else of the primary engine),
  //              headed by the service links (servlets/service_links.h), or
  //              a redirect to the settings page of a missing Google or
  //              Technorati key or OpenSearch engine;
  //   "script"   the tree-menu script text;
  //   "error1"   "Not HTML (<ext>)", `ext` read to the end of the query;
  //   "error2"   "Not HTTP";
  //   "stop"     the stop page; logs "normal exit" and sets the exit flag;
  //   "frameset", "frame"  the digger's frames for `url` (read to the end);
  //   "locale"   switches locale and language in memory, reloads the
  //              message table, redirects to an entry page;
  //   "digger"   sets the dig links to `digger`, redirects to Yahoo's entry;
  //   "test1"    the repeating search page, only while debug testing is on.
  // Any other name (or none) gives an empty body. Request values that land in a
  // page are escaped for their place: HTML-escaped in text and form values,
  // quotes, angle brackets and backslashes percent-encoded in URLs and script
  // strings; ordinary values come out byte for byte.
  // `user_agent` is not used.
  void service(const std::string& path, std::string& body,
               const std::string& user_agent);
};

}  // namespace dodura

#endif  // DODURA_SERVLETS_FILE_SERVLET_H_
