// The meta refresh pass: a page that reloads itself or moves on by a meta
// refresh stays inside the proxy, or stops reloading.
#ifndef DODURA_PROXY_META_REFRESH_PASS_H_
#define DODURA_PROXY_META_REFRESH_PASS_H_

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"

namespace dodura {

// For each meta tag whose "http-equiv=" value is a prefix of "refresh" (the
// empty value included; compared in lower case):
// - with a "url=" value, that value becomes context.proxyLinkPrefix followed
//   by the value made absolute against context.pageBase, cut before its first
//   "#" and put through escapeLink ("meta1:" to the debug console);
//     content="5; url=n.html#top" -> content="5; url=<prefix>http://h/n.html"
// - otherwise its "content=" value becomes "10000", a delay long enough that
//   the page no longer reloads itself ("meta2:").
// Other meta tags are left alone. Never fails; linear in the page size.
void rewriteMetaRefresh(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_META_REFRESH_PASS_H_
