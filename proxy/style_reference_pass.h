// The stylesheet reference pass: "url(" and "@import " references in style
// elements, or in a whole stylesheet, made absolute, and stylesheets routed
// through the proxy in two-column mode.
#ifndef DODURA_PROXY_STYLE_REFERENCE_PASS_H_
#define DODURA_PROXY_STYLE_REFERENCE_PASS_H_

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"

namespace dodura {

// Rewrites the references inside each window: the content of every style
// element (rewriteStyleReferences, for an HTML page) or the whole text
// (rewriteStylesheetReferences, for a stylesheet fetched with type=css).
//
// Each step looks from its position for the patterns "url( \"", "url( ",
// "url(\"", "url(" and "@import ", in this order, and takes the first pattern
// whose first occurrence gives a value (tagParse3) inside the window, even if
// a later-tried pattern stands earlier. A value without "://" is made
// absolute against context.pageBase; when context.zigzag is "on" and the
// value then contains ".css", it becomes context.cssLinkPrefix followed by the
// value put through escapeLink. A changed value is written back ("url:" to the
// debug console) and the next step starts one byte after the value.
//   <style>@import "a.css";</style> on the page http://h/p.html
//     zigzag "off" -> <style>@import "http://h/a.css";</style>
//     zigzag "on"  -> <style>@import "<cssLinkPrefix>http://h/a.css";</style>
// Never fails; linear in the page size.
void rewriteStyleReferences(PageText& page, ProxyContext& context);
void rewriteStylesheetReferences(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_STYLE_REFERENCE_PASS_H_
