#include "proxy/frame_source_pass.h"

#include <new>
#include <string>
#include <string_view>

#include "config/logs.h"
#include "proxy/rewritten_url.h"
#include "text/scanners.h"

namespace dodura {
namespace {

// One walk over the tags of one name. Each edit stays inside its tag and the
// walk goes on after the tag, so the edits are collected against the
// unchanged text and applied together.
void rewriteSources(PageText& page, const ProxyContext& context,
                    const char* name) {
  const std::string& body = page.body();
  const std::string& lowered = page.lowered();
  PageEdits edits;
  int offset = 0;
  while (std::optional<TextSpan> tag = tagParse1(lowered, name, offset)) {
    offset = tag->end;
    std::optional<TextSpan> src = tagParse3(lowered, "src=", *tag);
    if (!src) continue;
    std::string value = proxiedUrl(
        context.proxyLinkPrefix,
        std::string_view(body).substr(src->start, src->end - src->start),
        context.pageBase);
    protectValue(value, quoteBefore(lowered, src->start));
    debugPrint("%s: %d|%s\n", name, context.requestId, value.c_str());
    edits.replace(src->start, src->end - src->start, std::move(value));
  }
  // Applying copies both texts; a page without a change is not copied.
  if (!edits.empty()) edits.applyTo(page);
}

}  // namespace

void rewriteFrameSources(PageText& page, ProxyContext& context) {
  try {
    rewriteSources(page, context, "frame");
    rewriteSources(page, context, "iframe");
  } catch (const std::bad_alloc&) {
    logError("rewriteFrameSources: not allocated\n");
  }
}

}  // namespace dodura
