// Narrowing of CSS for two-column mode: widths above the frame's maximum
// become "auto" and centred text is set flush left, inside `style` elements
// (pass 13) or over a whole stylesheet fetched through the proxy.
//
// The property rules, applied to a window of the page:
//   "width"      -> "auto" when the value holds "px" and its leading number is
//                   above the maximum, when it is digits and blanks only and
//                   that number is above the maximum, or when it holds
//                   "expression(" (the value then runs to the first ")"
//                   after that, inside the window);
//   "text-align" -> "left" when the value is exactly "center".
// Values are found with styleParse, so "max-width" and "border-width" count
// as "width". Each property scans the window from its start, the second one
// over the text as the first one left it. A property's scan ends at the first
// occurrence of its name that gives no value.
//
// Thread safety: the functions work on their caller's page only.
#ifndef DODURA_PROXY_CSS_PROPERTY_PASS_H_
#define DODURA_PROXY_CSS_PROPERTY_PASS_H_

#include <optional>
#include <string>
#include <string_view>

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"
#include "text/scanners.h"

namespace dodura {

// The widest layout, in pixels, that two-column mode allows: the `width`
// setting read as a decimal integer (as atoi reads it; no number reads as 0),
// halved with integer division, less 30. "800" -> 370.
int maxLayoutWidth(std::string_view width_setting);

// The property rules over `window` of the page (searched in the lowered copy;
// like styleParse, a scan may read a few bytes past the window's end). Returns
// the window's new body text, or nothing when no value changes. Writes
// "<property>: <requestId>|<url>|<old>|<new>\n" to the debug console for each
// change. Linear in the window's size.
//   window "width:900px;text-align:center" -> "width:auto;text-align:left"
std::optional<std::string> rewriteLayoutProperties(const PageText& page,
                                                   TextSpan window,
                                                   int max_width,
                                                   const ProxyContext& context);

// Pass 13: the property rules over the content of each `style` element in
// turn. Does nothing unless `context.zigzag` is "on".
//   "<style>td{width:900px}</style>" -> "<style>td{width:auto}</style>"
void narrowStyleElements(PageText& page, ProxyContext& context);

// The stylesheet path: the property rules over the whole text, which is CSS.
// Runs whatever the `zigzag` setting (only two-column mode routes
// stylesheets through the proxy).
//   "p { text-align: center }" -> "p { text-align: left }"
void narrowStylesheet(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_CSS_PROPERTY_PASS_H_
