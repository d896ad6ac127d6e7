// Pass 14 of the proxy view, for two-column mode: linked stylesheets are
// fetched through the proxy, which narrows them as it does the page's own
// `style` elements.
//
// Thread safety: works on its caller's page only.
#ifndef DODURA_PROXY_STYLESHEET_LINK_PASS_H_
#define DODURA_PROXY_STYLESHEET_LINK_PASS_H_

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"

namespace dodura {

// Does nothing unless `context.zigzag` is "on". Otherwise every `link` tag
// whose "rel=" value is exactly "stylesheet" (in any case; "alternate
// stylesheet" is left alone) has its "href=" value replaced by
// `context.cssLinkPrefix` followed by the value made absolute against
// `context.pageBase` and put through escapeLink (with a quote that the base
// brings escaped, so the value cannot end early). Debug line "style: ..." per
// link. Linear in the page's size.
//   '<link rel="stylesheet" href="a.css">' with base "http://h/d/" ->
//   '<link rel="stylesheet" href="' + cssLinkPrefix + 'http://h/d/a.css">'
void routeStylesheetLinks(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_STYLESHEET_LINK_PASS_H_
