// Pass 12 of the proxy view, for two-column mode: narrows a page laid out for
// a full window so that it fits a frame of half the window's width.
//
// Thread safety: works on its caller's page only.
#ifndef DODURA_PROXY_LAYOUT_PASS_H_
#define DODURA_PROXY_LAYOUT_PASS_H_

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"

namespace dodura {

// Does nothing unless `context.zigzag` is "on". Otherwise, in four steps,
// each over the text the step before left:
//  1. every "width=" value whose last "<" before it opens a tag name starting
//     with "table", "tr", "td" or "img" and whose leading number is above
//     maxLayoutWidth(context.width) becomes that maximum in decimal
//     ("width1: ..." to the debug console);
//  2. in the first `body` tag, the "marginwidth=" and then the "leftmargin="
//     value becomes "0";
//  3. every "<blockquote" and then every "</blockquote" gets "//" right after
//     its "<", so the browser no longer indents;
//  4. every "style=" value gets the property rules of css_property_pass.h
//     (the search window ends at the text's length as the step began).
// Values are searched in the lowered copy. Linear in the page's size.
//   '<table width="600"><td width=100%>' -> '<table width="370"><td
//   width=100%>'
//   '<blockquote>q</blockquote>' -> '<//blockquote>q<///blockquote>'
void narrowLayout(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_LAYOUT_PASS_H_
