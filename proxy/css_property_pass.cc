#include "proxy/css_property_pass.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "config/logs.h"
#include "text/strings.h"

namespace dodura {
namespace {

constexpr std::string_view kExpression = "expression(";

// Bytes past a window's end that styleParse may still read: the rest of a
// property name that starts inside, a "-bottom" suffix, the spaces around the
// colon and the first byte of the value.
constexpr int32_t kScanReach = 64;

struct ValueChange {
  int32_t start;
  int32_t end;
  std::string_view text;
};

// Where findBefore(text, ")", from, limit) lands, remembered between calls of
// one scan so that many "expression(" values without a ")" stay linear: the
// first ")" or zero byte at or after `from_`, before the limit.
class ParenFinder {
 public:
  ParenFinder(std::string_view text, int32_t limit)
      : text_(text),
        limit_(std::min<int64_t>(limit, static_cast<int64_t>(text.size()))) {}

  int32_t find(int32_t from) {
    if (from_ < 0 || from < from_ || (stop_ >= 0 && from > stop_)) {
      from_ = from;
      stop_ = -1;
      for (int64_t i = from; i < limit_; ++i) {
        if (text_[i] == ')' || text_[i] == '\0') {
          stop_ = static_cast<int32_t>(i);
          break;
        }
      }
    }
    return stop_ >= 0 && text_[stop_] == ')' ? stop_ : -1;
  }

 private:
  std::string_view text_;
  int64_t limit_;
  int32_t from_ = -1;
  int32_t stop_ = -1;
};

// One property's scan over the window of `lowered`; the changes come out in
// increasing order and inside the window.
void scanProperty(std::string_view lowered, TextSpan window,
                  std::string_view property, int max_width,
                  const ProxyContext& context,
                  std::vector<ValueChange>& changes) {
  bool is_width = property == "width";
  ParenFinder parens(lowered, window.end);
  int32_t pos = window.start;
  for (;;) {
    std::optional<TextSpan> span =
        styleParse(lowered, property, TextSpan{pos, window.end});
    if (!span) return;
    std::string_view value =
        lowered.substr(span->start, span->end - span->start);
    int32_t end = span->end;
    std::string_view replacement;
    if (is_width) {
      size_t expression = value.find(kExpression);
      if (expression != std::string_view::npos) {
        int32_t paren =
            parens.find(span->start + static_cast<int32_t>(expression) +
                        static_cast<int32_t>(kExpression.size()));
        if (paren >= 0) end = paren + 1;
        replacement = "auto";
      } else if ((value.find("px") != std::string_view::npos ||
                  isDigitsOrBlanks(value, static_cast<int>(value.size()))) &&
                 leadingDecimal(value) > max_width) {
        replacement = "auto";
      }
    } else if (value == "center") {
      replacement = "left";
    }
    if (!replacement.empty()) {
      changes.push_back({span->start, end, replacement});
      if (isDebugWriting()) {
        std::string old(lowered.substr(span->start, end - span->start));
        debugPrint("%s: %d|%s|%s|%s\n", std::string(property).c_str(),
                   context.requestId, context.url.c_str(), old.c_str(),
                   std::string(replacement).c_str());
      }
    }
    pos = end + 1;
  }
}

// The bytes of `window` with the changes made.
std::string splice(std::string_view text, TextSpan window,
                   const std::vector<ValueChange>& changes) {
  std::string out;
  out.reserve(static_cast<size_t>(window.end - window.start) + 16);
  int32_t from = window.start;
  for (const ValueChange& change : changes) {
    out.append(text.substr(from, change.start - from));
    out.append(change.text);
    from = change.end;
  }
  out.append(text.substr(from, window.end - from));
  return out;
}

}  // namespace

int maxLayoutWidth(std::string_view width_setting) {
  return leadingDecimal(width_setting) / 2 - 30;
}

std::optional<std::string> rewriteLayoutProperties(
    const PageText& page, TextSpan window, int max_width,
    const ProxyContext& context) {
  std::string_view body = page.body();
  std::string_view lowered = page.lowered();
  window.start = std::clamp<int32_t>(window.start, 0, page.size());
  window.end = std::clamp<int32_t>(window.end, window.start, page.size());

  std::vector<ValueChange> widths;
  scanProperty(lowered, window, "width", max_width, context, widths);

  // The text-align scan must see the text as the width rule left it, and the
  // bytes after the window that a scan may read, as they are.
  std::string body_after_widths;
  std::string lowered_after_widths;
  if (!widths.empty()) {
    std::string_view tail = body.substr(window.end, kScanReach);
    std::string_view lowered_tail = lowered.substr(window.end, kScanReach);
    body_after_widths = splice(body, window, widths);
    lowered_after_widths = splice(lowered, window, widths);
    int32_t size = static_cast<int32_t>(body_after_widths.size());
    body_after_widths.append(tail);
    lowered_after_widths.append(lowered_tail);
    body = body_after_widths;
    lowered = lowered_after_widths;
    window = TextSpan{0, size};
  }

  std::vector<ValueChange> aligns;
  scanProperty(lowered, window, "text-align", max_width, context, aligns);
  if (widths.empty() && aligns.empty()) return std::nullopt;
  return splice(body, window, aligns);
}

void narrowStyleElements(PageText& page, ProxyContext& context) {
  if (context.zigzag != "on") return;
  int max_width = maxLayoutWidth(context.width);
  PageEdits edits;
  int32_t pos = 0;
  while (std::optional<TextSpan> content =
             tagParse2(page.lowered(), "style", pos)) {
    if (std::optional<std::string> text =
            rewriteLayoutProperties(page, *content, max_width, context)) {
      edits.replace(content->start, content->end - content->start,
                    std::move(*text));
    }
    pos = content->end;
  }
  edits.applyTo(page);
}

void narrowStylesheet(PageText& page, ProxyContext& context) {
  std::optional<std::string> text = rewriteLayoutProperties(
      page, TextSpan{0, page.size()}, maxLayoutWidth(context.width), context);
  if (text) page.reset(std::move(*text));
}

}  // namespace dodura
