#include "proxy/meta_refresh_pass.h"

#include <new>
#include <string>
#include <string_view>

#include "config/logs.h"
#include "proxy/rewritten_url.h"
#include "text/scanners.h"
#include "text/url.h"

namespace dodura {
namespace {

std::string_view spanOf(const std::string& text, TextSpan span) {
  return std::string_view(text).substr(span.start, span.end - span.start);
}

void rewriteRefreshes(PageText& page, ProxyContext& context) {
  const std::string& body = page.body();
  const std::string& lowered = page.lowered();
  // Every edit stays inside its own tag and the walk goes on after the tag,
  // so the edits are collected against the unchanged text and applied once.
  PageEdits edits;
  int offset = 0;
  while (std::optional<TextSpan> tag = tagParse1(lowered, "meta", offset)) {
    offset = tag->end;
    std::optional<TextSpan> equiv = tagParse3(lowered, "http-equiv=", *tag);
    if (!equiv) continue;
    std::string_view kind = spanOf(lowered, *equiv);
    if (!std::string_view("refresh").starts_with(kind)) continue;
    if (std::optional<TextSpan> url = tagParse3(lowered, "url=", *tag)) {
      std::string target = absolutePath(spanOf(body, *url), context.pageBase);
      size_t fragment = target.find('#');
      if (fragment != std::string::npos) target.resize(fragment);
      escapeLink(target);
      std::string value = context.proxyLinkPrefix + target;
      protectValue(value, quoteBefore(lowered, url->start));
      debugPrint("meta1: %d|%s\n", context.requestId, value.c_str());
      edits.replace(url->start, url->end - url->start, std::move(value));
    } else if (std::optional<TextSpan> content =
                   tagParse3(lowered, "content=", *tag)) {
      debugPrint("meta2: %d|%s\n", context.requestId, context.url.c_str());
      edits.replace(content->start, content->end - content->start, "10000");
    }
  }
  // Applying copies both texts; a page without a change is not copied.
  if (!edits.empty()) edits.applyTo(page);
}

}  // namespace

void rewriteMetaRefresh(PageText& page, ProxyContext& context) {
  try {
    rewriteRefreshes(page, context);
  } catch (const std::bad_alloc&) {
    logError("rewriteMetaRefresh: not allocated\n");
  }
}

}  // namespace dodura
