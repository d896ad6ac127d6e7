// Pass 9 of the proxy view: with the page's scripts gone, the content of its
// `noscript` elements is what the reader should see.
//
// Thread safety: works on its caller's page only.
#ifndef DODURA_PROXY_NOSCRIPT_PASS_H_
#define DODURA_PROXY_NOSCRIPT_PASS_H_

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"

namespace dodura {

// Every "<noscript" in the lowered copy gets "//" right after its "<", and so
// does the first "</noscript" after it that has not had one yet, so the
// browser no longer knows either tag and shows what lies between. Debug lines
// "<noscript1: ..." and "</noscript2: ...". Linear in the page's size.
//   "<noscript><p>x</p></noscript>" -> "<//noscript><p>x</p><///noscript>"
void showNoscriptContent(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_NOSCRIPT_PASS_H_
