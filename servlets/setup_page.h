// The frame around every setup page: the title, the links to the search
// services along the top, the yellow menu of the setup groups down the left
// and the group's own content beside it.
#ifndef DODURA_SERVLETS_SETUP_PAGE_H_
#define DODURA_SERVLETS_SETUP_PAGE_H_

#include <string>
#include <string_view>

namespace dodura {

// Replaces `body` with the whole setup page around `content`, which is
// placed as it is (callers escape what they put in it). Every link starts
// with localBaseUrl(); the service links are servlets/service_links.h's; the
// menu names the groups frame, link, items, port, startup, primary, google,
// technorati, opensearch and book, in that order, with
// "/SetupServlet?mode=" and the group, and its labels are drawn in the
// smaller font only when the language setting is "ja". Texts come from the
// message table of the moment. An empty content gives the frame alone.
//
// Thread safety: may run on any thread; it only reads the settings and the
// message table.
void setupPage(std::string_view content, std::string& body);

}  // namespace dodura

#endif  // DODURA_SERVLETS_SETUP_PAGE_H_
