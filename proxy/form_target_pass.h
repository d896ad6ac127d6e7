// Pass 10 of the proxy view: a form submitted inside the proxy's frame would
// load its answer there, outside the proxy; every form goes to a new window.
//
// Thread safety: works on its caller's page only.
#ifndef DODURA_PROXY_FORM_TARGET_PASS_H_
#define DODURA_PROXY_FORM_TARGET_PASS_H_

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"

namespace dodura {

// In every `form` tag, a "target=" value becomes "_blank"; a tag without one
// gets ' target="_blank"' just before its ">". The `popup` setting does not
// apply. Debug line "form: ..." per tag. Linear in the page's size.
//   '<form action="/s">' -> '<form action="/s" target="_blank">'
void retargetForms(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_FORM_TARGET_PASS_H_
