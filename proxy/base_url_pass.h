// The base URL pass: gives a proxied page a base tag, so that its relative
// references reach the remote site rather than the local server.
#ifndef DODURA_PROXY_BASE_URL_PASS_H_
#define DODURA_PROXY_BASE_URL_PASS_H_

#include <string_view>

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"

namespace dodura {

// The one page known to refer to its files from its site root although it
// lives below it (Technorati's list of popular blogs). When it is shown
// without a base tag of its own, its base is the site root.
inline constexpr std::string_view kSiteRootBasedPageUrl =
    "http://www.technorati.com/pop/blogs/";

// Sets `context.pageBase` and inserts a base tag.
// - A page with a base tag that has an "href=" value keeps it unchanged;
//   pageBase becomes that value ("base: " to the debug console,
//   "ProxyServlet: <base> " to the event log).
// - Otherwise pageBase is `context.url` (or its site root for
//   kSiteRootBasedPageUrl), and "<base href=\"pageBase\">" goes right after
//   the first html tag, else right after the first head tag, else at the
//   start ("base1:" / "base2:" / "base3:"). When the page's first byte that is
//   neither a blank nor a line feed does not begin "<html", "<head",
//   "<!doctype" or "<?xml" where these first occur, a second copy goes at the
//   very start ("base4:"):
//     "<html><body>"  -> "<html><base href=\"U\"><body>"
//     "Hi<p>"         -> "<base href=\"U\"><base href=\"U\">Hi<p>"
// A double quote in pageBase is written as %22 so the tag stays one tag.
// Never fails; linear in the page size.
void insertBaseUrl(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_BASE_URL_PASS_H_
