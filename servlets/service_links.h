// The row of links to the search services' entry pages that heads the setup
// frame and every entry page.
#ifndef DODURA_SERVLETS_SERVICE_LINKS_H_
#define DODURA_SERVLETS_SERVICE_LINKS_H_

#include <string>
#include <string_view>

namespace dodura {

// One link per service, each `link_prefix` (localLinkPrefix(), read once by
// the caller) + "/FileServlet?name=index&engine=<name>\" title=\"<title>\">"
// + "<font size=\"-1\"><label></font></a>&nbsp;", for Yahoo, Google,
// Technorati, IceRocket, the user's OpenSearch engine (labelled with its
// escaped ShortName, or "OpenSearch" while none is read), RSS and the books
// (title message 57, label message 62).
//
// Thread safety: may run on any thread; it reads the message table and the
// OpenSearch engine of the moment.
std::string serviceLinks(std::string_view link_prefix);

}  // namespace dodura

#endif  // DODURA_SERVLETS_SERVICE_LINKS_H_
