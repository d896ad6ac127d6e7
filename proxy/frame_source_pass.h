// The frame source pass: frames and inline frames load through the proxy too.
#ifndef DODURA_PROXY_FRAME_SOURCE_PASS_H_
#define DODURA_PROXY_FRAME_SOURCE_PASS_H_

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"

namespace dodura {

// The "src=" value of every frame tag, then of every iframe tag, becomes
// context.proxyLinkPrefix followed by the value made absolute against
// context.pageBase and put through escapeLink ("frame:" / "iframe:" to the
// debug console).
//   <iframe src="ad.cgi?a=1&b=2">
//     -> <iframe src="<prefix>http://h/ad.cgi?a=1%123b=2">
// A tag without "src=" is left alone. Never fails; linear in the page size.
void rewriteFrameSources(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_FRAME_SOURCE_PASS_H_
