#include "proxy/layout_pass.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/logs.h"
#include "proxy/css_property_pass.h"
#include "text/scanners.h"
#include "text/strings.h"

namespace dodura {
namespace {

// The tags whose width attribute is capped, tried in this order over each
// name's length (so "<track" counts as "tr", as it always has).
constexpr std::string_view kWidthTags[] = {"table", "tr", "td", "img"};

std::string_view sizedTagAfter(std::string_view lowered, int32_t lt) {
  std::string_view rest = lowered.substr(static_cast<size_t>(lt) + 1);
  for (std::string_view name : kWidthTags) {
    if (rest.starts_with(name)) return name;
  }
  return {};
}

std::string cut(std::string_view text, TextSpan span) {
  return std::string(text.substr(span.start, span.end - span.start));
}

void capWidthAttributes(PageText& page, int max_width,
                        const ProxyContext& context) {
  std::string_view lowered = page.lowered();
  int32_t size = page.size();
  std::string max_text = intToText(max_width);
  PageEdits edits;
  // The last "<" before `scanned`, read once from the front. A capped value
  // is skipped: its new digits hold no "<". (No value lies past a zero byte,
  // where a search from the front would stop.)
  int32_t scanned = 0;
  int32_t last_lt = -1;
  int32_t pos = 0;
  while (std::optional<TextSpan> value =
             tagParse3(lowered, "width=", TextSpan{pos, size})) {
    if (scanned < value->start) {
      if (const void* lt =
              memrchr(lowered.data() + scanned, '<', value->start - scanned)) {
        last_lt =
            static_cast<int32_t>(static_cast<const char*>(lt) - lowered.data());
      }
      scanned = value->start;
    }
    if (last_lt >= 0) {
      std::string_view name = sizedTagAfter(lowered, last_lt);
      std::string_view text =
          lowered.substr(value->start, value->end - value->start);
      if (!name.empty() && leadingDecimal(text) > max_width) {
        if (isDebugWriting()) {
          debugPrint("width1: %d|%s|%s|%s\n", context.requestId,
                     context.url.c_str(), std::string(name).c_str(),
                     std::string(text).c_str());
        }
        edits.replace(value->start, value->end - value->start, max_text);
        scanned = std::max(scanned, value->end);
      }
    }
    pos = value->end + 1;
  }
  edits.applyTo(page);
}

void zeroBodyMargins(PageText& page, const ProxyContext& context) {
  std::optional<TextSpan> tag = tagParse1(page.lowered(), "body", 0);
  if (!tag) return;
  struct Margin {
    std::string_view pattern;
    const char* line;
  };
  const Margin margins[] = {{"marginwidth=", "marginwidth: %d|%s|%s\n"},
                            {"leftmargin=", "leftmargin: %d|%s|%s\n"}};
  for (const Margin& margin : margins) {
    std::optional<TextSpan> value =
        tagParse3(page.lowered(), margin.pattern, *tag);
    if (!value) continue;
    if (isDebugWriting()) {
      debugPrint(margin.line, context.requestId, context.url.c_str(),
                 cut(page.body(), *value).c_str());
    }
    int32_t length = value->end - value->start;
    page.replace(value->start, length, "0");
    tag->end += 1 - length;
  }
}

void unindentBlockquotes(PageText& page, const ProxyContext& context) {
  std::string_view lowered = page.lowered();
  // One list per text, each in increasing order, merged at the end.
  std::vector<int32_t> lists[2];
  const std::string_view texts[2] = {"<blockquote", "</blockquote"};
  for (int i = 0; i < 2; ++i) {
    std::string_view text = texts[i];
    int32_t length = static_cast<int32_t>(text.size());
    for (int at = findFrom(lowered, text, 0); at >= 0;
         at = findFrom(lowered, text, at + length)) {
      lists[i].push_back(at + 1);
      if (isDebugWriting()) {
        debugPrint("blockquote: %d|%s|%s\n", context.requestId,
                   context.url.c_str(),
                   std::string(page.body().substr(at, 50)).c_str());
      }
    }
  }
  std::vector<int32_t> inserts(lists[0].size() + lists[1].size());
  std::merge(lists[0].begin(), lists[0].end(), lists[1].begin(), lists[1].end(),
             inserts.begin());
  PageEdits edits;
  for (int32_t at : inserts) edits.insert(at, "//");
  edits.applyTo(page);
}

void narrowStyleAttributes(PageText& page, int max_width,
                           const ProxyContext& context) {
  std::string_view lowered = page.lowered();
  // The search window keeps the length the text had when this step began, so
  // as values grow or shrink its end moves against the original text.
  const int32_t window_end = page.size();
  int32_t growth = 0;
  PageEdits edits;
  int32_t pos = 0;
  while (std::optional<TextSpan> value =
             tagParse3(lowered, "style=", TextSpan{pos, window_end - growth})) {
    if (std::optional<std::string> text =
            rewriteLayoutProperties(page, *value, max_width, context)) {
      int32_t length = value->end - value->start;
      growth += static_cast<int32_t>(text->size()) - length;
      edits.replace(value->start, length, std::move(*text));
    }
    pos = value->end + 1;
  }
  edits.applyTo(page);
}

}  // namespace

void narrowLayout(PageText& page, ProxyContext& context) {
  if (context.zigzag != "on") return;
  int max_width = maxLayoutWidth(context.width);
  capWidthAttributes(page, max_width, context);
  zeroBodyMargins(page, context);
  unindentBlockquotes(page, context);
  narrowStyleAttributes(page, max_width, context);
}

}  // namespace dodura
