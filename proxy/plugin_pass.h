// Pass 8 of the proxy view: plug-in content (applets, Flash and Shockwave
// objects, embedded media) is covered by a small translucent notice that
// names the kind of plug-in.
//
// Thread safety: works on its caller's page only.
#ifndef DODURA_PROXY_PLUGIN_PASS_H_
#define DODURA_PROXY_PLUGIN_PASS_H_

#include <string>
#include <string_view>

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"

namespace dodura {

// The notice that stands in for a plug-in: a translucent bordered box with
// the picture local_base + "/image/forbid32.gif" and the label (put in as it
// is given: callers escape it).
std::string pluginNotice(std::string_view local_base, std::string_view label);

// For "<applet", "<object" and then "<embed", each occurrence in the lowered
// copy is handled by what follows it:
//  - its closing text ("</applet", ...) and a ">" after that: the whole
//    element up to that ">" becomes the notice;
//  - the closing text but no ">" after it: "//" goes in right after the "<"
//    of both, so neither is a tag any more;
//  - no closing text but a ">": the opening tag alone becomes the notice;
//  - neither: "//" goes in right after its "<".
// Labels: "Applet", "Embed", and for an object its first "classid=" value
// without the first 6 bytes ("clsid:"), where
// d27cdb6e-ae6d-11cf-96b8-444553540000 reads "Flash" and
// 166b1bca-3f9c-11cf-8075-444553540000 "Shockwave"; another class number is
// shown HTML-escaped, no classid gives an empty label. The picture is served
// by the local server named in `context.proxyLinkPrefix` ("http://localhost"
// when that names none). Debug lines "<object3: ..." to "<object6: ..." as
// the case may be. Linear in the page's size.
//   '<embed src="a.swf">after' -> notice labelled "Embed" + 'after'
void coverPluginObjects(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_PLUGIN_PASS_H_
