/*
 * In two-column mode, points the href of each link tag whose rel value is exactly stylesheet at
 * the proxy, finding tags in the lowered copy and reading the href from the body at the same
 * offsets.
 */
#include "proxy/stylesheet_link_pass.h"

#include <optional>
#include <string>
#include <string_view>

#include "config/logs.h"
#include "proxy/rewritten_url.h"
#include "text/scanners.h"

namespace dodura {

void routeStylesheetLinks(PageText& page, ProxyContext& context) {
  if (context.zigzag != "on") return;
  std::string_view body = page.body();
  std::string_view lowered = page.lowered();
  PageEdits edits;
  int32_t pos = 0;
  while (std::optional<TextSpan> tag = tagParse1(lowered, "link", pos)) {
    // Set before the checks so that a skipped tag still moves the search on.
    pos = tag->end;
    std::optional<TextSpan> rel = tagParse3(lowered, "rel=", *tag);
    if (!rel ||
        lowered.substr(rel->start, rel->end - rel->start) != "stylesheet") {
      continue;
    }
    std::optional<TextSpan> href = tagParse3(lowered, "href=", *tag);
    if (!href) continue;
    std::string value = proxiedUrl(
        context.cssLinkPrefix,
        body.substr(href->start, href->end - href->start), context.pageBase);
    // The page's base may hold a quote that would end the value early.
    protectValue(value, quoteBefore(lowered, href->start));
    debugPrint("style: %d|%s\n", context.requestId, value.c_str());
    edits.replace(href->start, href->end - href->start, std::move(value));
  }
  // The edits hold offsets into the unedited page, so they are applied only once scanning is done.
  edits.applyTo(page);
}

}  // namespace dodura
