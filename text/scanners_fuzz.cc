// Drives every scanner with names, offsets and windows taken from the input,
// and checks what callers rely on: spans inside the text and the window, the
// primitives equal to a plain zero-terminated search, and the window forms
// equal to the offset forms followed by the window check.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "text/scanners.h"
#include "text/strings.h"

namespace {

using dodura::TextSpan;

void check(bool condition) {
  if (!condition) std::abort();
}

// The search as a zero-terminated string search would do it.
int referenceFind(std::string_view text, std::string_view pattern, int offset) {
  pattern = pattern.substr(0, pattern.find('\0'));
  if (pattern.empty() || offset < 0 ||
      static_cast<size_t>(offset) >= text.size()) {
    return -1;
  }
  std::string_view rest = text.substr(offset);
  rest = rest.substr(0, rest.find('\0'));
  size_t at = rest.find(pattern);
  return at == std::string_view::npos ? -1 : offset + static_cast<int>(at);
}

int referenceLastBefore(std::string_view text, std::string_view pattern,
                        int offset, int limit) {
  size_t length = pattern.substr(0, pattern.find('\0')).size();
  int last = -1;
  for (;;) {
    int at = referenceFind(text, pattern, offset);
    if (at < 0 || at >= limit) return last;
    last = at;
    offset = at + static_cast<int>(length);
  }
}

void checkSpan(std::string_view text, std::optional<TextSpan> span) {
  if (!span) return;
  check(span->start >= 0 && span->start <= span->end);
  check(static_cast<size_t>(span->end) <= text.size());
}

bool sameSpan(std::optional<TextSpan> a, std::optional<TextSpan> b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->start == b->start && a->end == b->end);
}

void fuzzPrimitives(std::string_view text, std::string_view pattern, int offset,
                    int limit) {
  int from = dodura::findFrom(text, pattern, offset);
  check(from == referenceFind(text, pattern, offset));
  int expected_before = from >= 0 && from < limit ? from : -1;
  check(dodura::findBefore(text, pattern, offset, limit) == expected_before);
  check(dodura::findLastBefore(text, pattern, offset, limit) ==
        referenceLastBefore(text, pattern, offset, limit));
}

void fuzzTags(std::string_view text, std::string_view name, TextSpan window) {
  std::optional<TextSpan> tag = dodura::tagParse1(text, name, window.start);
  checkSpan(text, tag);
  if (tag) check(text[tag->start] == '<' && text[tag->end - 1] == '>');

  std::optional<TextSpan> windowed_tag = dodura::tagParse1(text, name, window);
  checkSpan(text, windowed_tag);
  bool tag_fits = window.end >= window.start && tag && tag->end <= window.end;
  check(sameSpan(windowed_tag, tag_fits ? tag : std::nullopt));

  std::optional<TextSpan> content = dodura::tagParse2(text, name, window.start);
  checkSpan(text, content);
  std::optional<TextSpan> windowed = dodura::tagParse2(text, name, window);
  checkSpan(text, windowed);
  bool content_fits = window.end >= window.start && content &&
                      content->start <= window.end &&
                      content->end <= window.end;
  check(sameSpan(windowed, content_fits ? content : std::nullopt));
}

void fuzzValues(std::string_view text, std::string_view pattern,
                TextSpan window) {
  std::optional<TextSpan> value = dodura::tagParse3(text, pattern, window);
  checkSpan(text, value);
  if (value) check(value->start >= window.start && value->end <= window.end);

  std::optional<TextSpan> style = dodura::styleParse(text, pattern, window);
  checkSpan(text, style);
  if (style) check(style->start >= window.start && style->end <= window.end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // Small names keep the interesting cases (a name that occurs) likely.
  std::string name = input.ConsumeRandomLengthString(8);
  int offset = input.ConsumeIntegralInRange<int>(-4, 300);
  int limit = input.ConsumeIntegralInRange<int>(-4, 300);
  bool lower = input.ConsumeBool();
  int snap = input.ConsumeIntegralInRange<int>(0, 3);
  std::string text = input.ConsumeRemainingBytesAsString();
  if (lower) dodura::stringLower(text, text);
  // Windows whose end falls right on a tag boundary are where the window
  // rules differ; aim there most of the time.
  if (snap > 0 && limit >= 0) {
    char mark = snap == 1 ? '<' : '>';
    size_t at = text.find(mark, std::min<size_t>(limit, text.size()));
    if (at == std::string::npos) at = text.rfind(mark);
    if (at != std::string::npos) limit = static_cast<int>(at) + (snap == 3);
  }

  TextSpan window{offset, limit};
  fuzzPrimitives(text, name, offset, limit);
  fuzzTags(text, name, window);
  fuzzValues(text, name, window);
  fuzzValues(text, name + "=", window);

  // The same calls with the names the system really uses.
  for (std::string_view tag : {"a", "p", "script", "img"}) {
    fuzzTags(text, tag, window);
  }
  for (std::string_view attribute : {"href=", "src="}) {
    fuzzValues(text, attribute, window);
  }
  for (std::string_view property : {"width", "margin"}) {
    fuzzValues(text, property, window);
  }
  dodura::isLocalFeedName(text);
  return 0;
}
