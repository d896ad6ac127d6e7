#include "proxy/style_reference_pass.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "config/logs.h"
#include "proxy/rewritten_url.h"
#include "text/scanners.h"
#include "text/url.h"

namespace dodura {
namespace {

// Tried in this order at every step.
constexpr std::string_view kPatterns[] = {"url( \"", "url( ", "url(\"", "url(",
                                          "@import "};
constexpr int kPatternCount = 5;

// How a value ends: at a double quote, a single quote, a backslash-escaped
// double or single quote, or (unquoted) at a blank, a quote, ">" or ")".
enum ValueEnd { kDouble, kSingle, kEscapedDouble, kEscapedSingle, kUnquoted };
constexpr std::string_view kClosings[] = {"\"", "'", "\\\"", "\\'"};

// Answers tagParse3(text, kPatterns[p], {from, window.end}) for a walk whose
// `from` only grows, reading each stretch of the window a bounded number of
// times. Asking tagParse3 itself at every step reads the window to its end
// for every pattern that is absent or whose value never closes, which makes a
// long stylesheet quadratic.
//
// Two facts make the answers reusable: the first occurrence of a pattern from
// `from` stays the first one until `from` passes it, and a closing that is
// missing from some offset on is missing from every later offset too. A
// walk never passes a zero byte (nothing is found across one), so a search
// that found nothing stays empty for the rest of the window.
class ReferenceFinder {
 public:
  ReferenceFinder(std::string_view text, TextSpan window)
      : text_(text), window_(window) {
    std::fill(std::begin(no_end_from_), std::end(no_end_from_),
              std::numeric_limits<int32_t>::max());
  }

  std::optional<TextSpan> value(int pattern, int32_t from) {
    Occurrence& occurrence = occurrences_[pattern];
    if (!occurrence.searched || (occurrence.at >= 0 && occurrence.at < from)) {
      occurrence.searched = true;
      occurrence.evaluated = false;
      occurrence.at = findBefore(text_, kPatterns[pattern], from, window_.end);
    }
    if (occurrence.at < 0) return std::nullopt;
    if (!occurrence.evaluated) {
      occurrence.value = valueAt(static_cast<int64_t>(occurrence.at) +
                                 kPatterns[pattern].size());
      occurrence.evaluated = true;
    }
    return occurrence.value;
  }

 private:
  struct Occurrence {
    bool searched = false;
    int32_t at = -1;
    bool evaluated = false;
    std::optional<TextSpan> value;
  };

  char byteAt(int64_t at) const {
    return at >= 0 && static_cast<uint64_t>(at) < text_.size() ? text_[at]
                                                               : '\0';
  }

  // The value that starts right after a pattern ending at `v`, read by
  // tagParse3's rules.
  std::optional<TextSpan> valueAt(int64_t v) {
    char first = byteAt(v);
    char second = byteAt(v + 1);
    ValueEnd kind = kUnquoted;
    int64_t start = v;
    if (first == '\\' && (second == '"' || second == '\'')) {
      kind = second == '"' ? kEscapedDouble : kEscapedSingle;
      start = v + 2;
    } else if (first == '"' || first == '\'') {
      kind = first == '"' ? kDouble : kSingle;
      start = v + 1;
    }
    if (start >= window_.end) return std::nullopt;
    int32_t end = endFrom(kind, static_cast<int32_t>(start));
    if (end < 0) return std::nullopt;
    return TextSpan{static_cast<int32_t>(start), end};
  }

  // Where a value of `kind` starting at `from` ends, or -1.
  int32_t endFrom(ValueEnd kind, int32_t from) {
    int32_t& missing_from = no_end_from_[kind];
    if (from >= missing_from) return -1;
    // Nothing is found at or after `missing_from`, so the search stops there.
    int32_t limit = std::min(window_.end, missing_from);
    int32_t found = -1;
    if (kind == kUnquoted) {
      int64_t stop = std::min<int64_t>(limit, text_.size());
      for (int64_t i = from; i < stop; ++i) {
        char c = text_[i];
        if (c == '\0') break;
        if (c == ' ' || c == '"' || c == '\'' || c == '>' || c == ')') {
          found = static_cast<int32_t>(i);
          break;
        }
      }
    } else {
      found = findBefore(text_, kClosings[kind], from, limit);
    }
    if (found < 0) missing_from = from;
    return found;
  }

  std::string_view text_;
  TextSpan window_;
  Occurrence occurrences_[kPatternCount];
  int32_t no_end_from_[5];
};

// One window: collects the edits of its references, in increasing order.
void rewriteWindow(const PageText& page, const ProxyContext& context,
                   TextSpan window, PageEdits& edits) {
  const std::string& body = page.body();
  const std::string& lowered = page.lowered();
  const bool through_proxy = context.zigzag == "on";
  ReferenceFinder finder(lowered, window);
  int32_t from = window.start;
  for (;;) {
    std::optional<TextSpan> value;
    for (int pattern = 0; pattern < kPatternCount && !value; ++pattern) {
      value = finder.value(pattern, from);
    }
    if (!value) return;
    std::string_view old_value =
        std::string_view(body).substr(value->start, value->end - value->start);
    std::string new_value = absolutePath(old_value, context.pageBase);
    if (through_proxy && new_value.find(".css") != std::string::npos) {
      escapeLink(new_value);
      new_value.insert(0, context.cssLinkPrefix);
    }
    if (new_value != old_value) {
      protectValue(new_value, quoteBefore(lowered, value->start));
      debugPrint("url: %d|%s\n", context.requestId, new_value.c_str());
      edits.replace(value->start, value->end - value->start,
                    std::move(new_value));
    }
    // The next step starts right after the value as it now stands.
    from = value->end + 1;
  }
}

}  // namespace

void rewriteStyleReferences(PageText& page, ProxyContext& context) {
  try {
    PageEdits edits;
    int offset = 0;
    while (std::optional<TextSpan> content =
               tagParse2(page.lowered(), "style", offset)) {
      rewriteWindow(page, context, *content, edits);
      offset = content->end;
    }
    if (!edits.empty()) edits.applyTo(page);
  } catch (const std::bad_alloc&) {
    logError("rewriteStyleReferences: not allocated\n");
  }
}

void rewriteStylesheetReferences(PageText& page, ProxyContext& context) {
  try {
    PageEdits edits;
    rewriteWindow(page, context, TextSpan{0, page.size()}, edits);
    if (!edits.empty()) edits.applyTo(page);
  } catch (const std::bad_alloc&) {
    logError("rewriteStylesheetReferences: not allocated\n");
  }
}

}  // namespace dodura
