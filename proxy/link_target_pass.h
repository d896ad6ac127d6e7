// The link passes: links of a proxied page leave the proxy's frame in a
// controlled way, and script links are switched off.
#ifndef DODURA_PROXY_LINK_TARGET_PASS_H_
#define DODURA_PROXY_LINK_TARGET_PASS_H_

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"

namespace dodura {

// Links beyond this many (counted from 0) are switched off.
inline constexpr int kMaxLiveLinks = 301;

// For every engine but the digger. Walks every `a` tag and then every `area`
// tag, counting them together from 0:
// - a tag whose text holds "</" (its ">" is missing) is logged as
//   "modifyLinkTargets: incomplete link tag: <tag>" and left alone;
// - a tag holding "javascript", and every tag from the 302nd on, is switched
//   off: an `a` tag and the first "</a" after it become "<u" and "</u", and
//   its "href=" attribute, from the "h" through the closing quote, is
//   overwritten with blanks (at most 1000);
//     <a href="javascript:go()">x</a> -> <u                       >x</u>
// - any other tag gets the target "_blank" (context.popup "on") or "_top":
//   its "target=" value is replaced, or " target=\"...\"" goes before its
//   ">"; then its "onclick=" value is overwritten with blanks.
//     <a href=p onclick="f()"> -> <a href=p onclick="   " target="_top">
// Never fails; linear in the page size.
void modifyLinkTargets(PageText& page, ProxyContext& context);

// For the digger. Every `a` tag, counted from 0, is logged when incomplete
// ("modifyLinkTargets2: incomplete link tag: ") or switched off as above;
// otherwise, when it has an "href=" value, the whole tag becomes
// localLinkPrefix() + "/FileServlet?name=frameset&url=" + the value made
// absolute against context.pageBase and put through escapeLink +
// "\" target=\"_blank\">", its other attributes dropped. When the prefix, the
// raw value and that tail come to 2000 bytes or more, the tag stays and
// "modifyLinkTargets2: tag size overflow: <value>" is logged. Every `area` tag
// gets the target "_blank" ("area2:" to the debug console) and its "onclick="
// value blanked.
// Never fails; linear in the page size.
void modifyLinkTargets2(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_LINK_TARGET_PASS_H_
