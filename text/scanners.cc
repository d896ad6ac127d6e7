#include "text/scanners.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "config/logs.h"
#include "text/strings.h"

namespace dodura {

namespace {

constexpr size_t kNone = std::string_view::npos;

// Offsets are 32-bit; bytes past the last addressable one are never searched.
std::string_view addressable(std::string_view text) {
  constexpr size_t kMax = std::numeric_limits<int32_t>::max();
  return text.size() > kMax ? text.substr(0, kMax) : text;
}

// Patterns are zero-terminated too: a zero byte ends them.
std::string_view untilZero(std::string_view text) {
  size_t zero = text.find('\0');
  return zero == kNone ? text : text.substr(0, zero);
}

// The byte at `at`, or zero past the end, as the terminator would read.
char byteAt(std::string_view text, int64_t at) {
  return at >= 0 && static_cast<uint64_t>(at) < text.size() ? text[at] : '\0';
}

// The text cut at `reach` bytes (clamped to its size).
std::string_view cutAt(std::string_view text, int64_t reach) {
  if (reach < 0) reach = 0;
  return static_cast<uint64_t>(reach) < text.size() ? text.substr(0, reach)
                                                    : text;
}

// First occurrence of a zero-free, non-empty `pattern` in [offset, size) with
// no zero byte between `offset` and the occurrence. Only the bytes up to the
// find are checked for a zero, so a walk over a long text stays linear.
int64_t findIn(std::string_view text, std::string_view pattern,
               int64_t offset) {
  if (pattern.empty() || offset < 0 ||
      static_cast<uint64_t>(offset) >= text.size()) {
    return -1;
  }
  size_t found = findTextBeforeZero(text, pattern, static_cast<size_t>(offset));
  return found == kNone ? -1 : static_cast<int64_t>(found);
}

// findIn for occurrences that start before `limit`. Nothing past
// limit + pattern length - 1 can be part of such an occurrence, so the search
// stops there.
int64_t findInBefore(std::string_view text, std::string_view pattern,
                     int64_t offset, int64_t limit) {
  if (limit <= offset || pattern.empty()) return -1;
  return findIn(cutAt(text, limit + static_cast<int64_t>(pattern.size()) - 1),
                pattern, offset);
}

bool endsOpeningName(char c) {
  return c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\r' ||
         c == '\n';
}

bool endsClosingName(char c) {
  return c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// `open` is "<" + name.
std::optional<TextSpan> findOpeningTag(std::string_view text,
                                       std::string_view open, int64_t offset) {
  for (;;) {
    int64_t at = findIn(text, open, offset);
    if (at < 0) return std::nullopt;
    int64_t after = at + static_cast<int64_t>(open.size());
    if (endsOpeningName(byteAt(text, after))) {
      int64_t close = findIn(text, ">", at);
      if (close < 0) return std::nullopt;
      return TextSpan{static_cast<int32_t>(at),
                      static_cast<int32_t>(close + 1)};
    }
    offset = after;
  }
}

// `close` is "</" + name; the content starts at `from`.
std::optional<TextSpan> findContent(std::string_view text,
                                    std::string_view close, int64_t from) {
  int64_t offset = from;
  for (;;) {
    int64_t at = findIn(text, close, offset);
    if (at < 0) return std::nullopt;
    int64_t after = at + static_cast<int64_t>(close.size());
    if (endsClosingName(byteAt(text, after))) {
      return TextSpan{static_cast<int32_t>(from), static_cast<int32_t>(at)};
    }
    offset = after;
  }
}

std::optional<TextSpan> parseElement(std::string_view text,
                                     std::string_view name, int64_t offset,
                                     int64_t window_end) {
  name = untilZero(name);
  std::string open;
  std::string close;
  try {
    open = "<" + std::string(name);
    close = "</" + std::string(name);
  } catch (const std::bad_alloc&) {
    logError("tagParse2: not allocated\n");
    return std::nullopt;
  }
  if (window_end >= 0) {
    // The closing tag may run past the window's end, but it must start at or
    // before it; the byte after its name is the last one that can matter.
    text = cutAt(text, window_end + static_cast<int64_t>(close.size()) + 1);
  }
  std::optional<TextSpan> tag = findOpeningTag(text, open, offset);
  if (!tag) return std::nullopt;
  std::optional<TextSpan> content = findContent(text, close, tag->end);
  if (!content) return std::nullopt;
  if (window_end >= 0 &&
      (content->start > window_end || content->end > window_end)) {
    return std::nullopt;
  }
  return content;
}

std::optional<TextSpan> parseOpeningTag(std::string_view text,
                                        std::string_view name, int64_t offset) {
  std::string open;
  try {
    open = "<" + std::string(untilZero(name));
  } catch (const std::bad_alloc&) {
    logError("tagParse1: not allocated\n");
    return std::nullopt;
  }
  return findOpeningTag(text, open, offset);
}

bool isValueEnd(char c) {
  return c == ' ' || c == '"' || c == '\'' || c == '>' || c == ')';
}

bool isStyleValueEnd(char c) {
  return c == '!' || c == ';' || c == '}' || c == '\n' || c == '"' ||
         c == '\'' || c == '>';
}

bool validWindow(TextSpan window) {
  return window.start >= 0 && window.end >= window.start;
}

}  // namespace

int findFrom(std::string_view text, std::string_view pattern, int offset) {
  return static_cast<int>(
      findIn(addressable(text), untilZero(pattern), offset));
}

int findBefore(std::string_view text, std::string_view pattern, int offset,
               int limit) {
  return static_cast<int>(
      findInBefore(addressable(text), untilZero(pattern), offset, limit));
}

int findLastBefore(std::string_view text, std::string_view pattern, int offset,
                   int limit) {
  text = addressable(text);
  pattern = untilZero(pattern);
  int64_t last = -1;
  int64_t from = offset;
  for (;;) {
    int64_t at = findInBefore(text, pattern, from, limit);
    if (at < 0) return static_cast<int>(last);
    last = at;
    from = at + static_cast<int64_t>(pattern.size());
  }
}

std::optional<TextSpan> tagParse1(std::string_view text, std::string_view name,
                                  int offset) {
  return parseOpeningTag(addressable(text), name, offset);
}

std::optional<TextSpan> tagParse1(std::string_view text, std::string_view name,
                                  TextSpan window) {
  if (!validWindow(window)) return std::nullopt;
  // A tag that ends at or before the window's end starts before it, so the
  // byte after its name lies within the name's length past the end (a name
  // holding ">" ends its tag before that byte); the first tag found past the
  // cut could not have been accepted anyway.
  const int64_t reach = static_cast<int64_t>(window.end) + 2 +
                        static_cast<int64_t>(untilZero(name).size());
  std::optional<TextSpan> tag =
      parseOpeningTag(cutAt(addressable(text), reach), name, window.start);
  if (tag && tag->end > window.end) return std::nullopt;
  return tag;
}

std::optional<TextSpan> tagParse2(std::string_view text, std::string_view name,
                                  int offset) {
  return parseElement(addressable(text), name, offset, -1);
}

std::optional<TextSpan> tagParse2(std::string_view text, std::string_view name,
                                  TextSpan window) {
  if (!validWindow(window)) return std::nullopt;
  return parseElement(addressable(text), name, window.start, window.end);
}

std::optional<TextSpan> tagParse3(std::string_view text,
                                  std::string_view pattern, TextSpan window) {
  if (!validWindow(window)) return std::nullopt;
  text = addressable(text);
  pattern = untilZero(pattern);
  int64_t at = findInBefore(text, pattern, window.start, window.end);
  if (at < 0) return std::nullopt;
  int64_t value = at + static_cast<int64_t>(pattern.size());
  char first = byteAt(text, value);
  char second = byteAt(text, value + 1);

  std::string_view closing;
  int64_t start = value;
  if (first == '\\' && (second == '"' || second == '\'')) {
    closing = second == '"' ? "\\\"" : "\\'";
    start = value + 2;
  } else if (first == '"' || first == '\'') {
    closing = first == '"' ? "\"" : "'";
    start = value + 1;
  }
  if (!closing.empty()) {
    int64_t end = findInBefore(text, closing, start, window.end);
    if (end < 0) return std::nullopt;
    return TextSpan{static_cast<int32_t>(start), static_cast<int32_t>(end)};
  }

  // Only an end before the window's end is accepted, so the scan stops there.
  int64_t limit = std::min<int64_t>(window.end, text.size());
  for (int64_t i = value; i < limit; ++i) {
    char c = text[i];
    if (c == '\0') return std::nullopt;
    if (isValueEnd(c)) {
      return TextSpan{static_cast<int32_t>(value), static_cast<int32_t>(i)};
    }
  }
  return std::nullopt;
}

std::optional<TextSpan> styleParse(std::string_view text,
                                   std::string_view property, TextSpan window) {
  if (!validWindow(window)) return std::nullopt;
  text = addressable(text);
  property = untilZero(property);
  int64_t at = findInBefore(text, property, window.start, window.end);
  if (at < 0) return std::nullopt;

  int64_t p = at + static_cast<int64_t>(property.size());
  if (byteAt(text, p) == '-') {
    ++p;
    for (std::string_view side : {"top", "bottom", "left", "right"}) {
      if (text.substr(p).starts_with(side)) {
        p += static_cast<int64_t>(side.size());
        break;
      }
    }
  }

  int64_t colon = -1;
  for (int64_t i = p; i < p + 3; ++i) {
    char c = byteAt(text, i);
    if (c == ':') {
      colon = i;
      break;
    }
    if (c != ' ') return std::nullopt;
  }
  if (colon < 0) return std::nullopt;

  int64_t start = -1;
  for (int64_t i = colon + 1; i <= colon + 3; ++i) {
    if (byteAt(text, i) != ' ') {
      start = i;
      break;
    }
  }
  if (start < 0) return std::nullopt;

  int64_t window_end = std::min<int64_t>(window.end, text.size());
  // A colon past the window leaves no value inside it.
  if (start > window_end) return std::nullopt;

  int64_t end = -1;
  int64_t stop = start;
  for (; stop < window_end; ++stop) {
    char c = text[stop];
    if (c == '\0') break;
    if (isStyleValueEnd(c)) {
      end = stop;
      break;
    }
  }
  if (end < 0) {
    if (window_end - start >= 20) return std::nullopt;
    // Unterminated: the value runs to the window's end, but never over the
    // text's terminating zero byte.
    end = stop;
  }
  while (end > start && text[end - 1] == ' ') --end;

  int64_t length = end - start;
  if (length > 100) {
    try {
      std::string_view snippet = untilZero(text.substr(at, 30));
      logError("styleParse: too large " + std::to_string(length) + "|" +
               std::string(snippet) + "\n");
    } catch (const std::bad_alloc&) {
      logError("styleParse: not allocated\n");
    }
  }
  return TextSpan{static_cast<int32_t>(start), static_cast<int32_t>(end)};
}

bool isLocalFeedName(std::string_view name) {
  return name.size() == 13 && name.starts_with("dodura") &&
         name.find('\0') == kNone;
}

}  // namespace dodura
