/*
 * Builds proxied links and keeps a rewritten value inside its attribute. A URL is resolved against
 * the base, escaped and put after the prefix.
 */
#include "proxy/rewritten_url.h"

#include "text/url.h"

namespace dodura {

std::string proxiedUrl(std::string_view prefix, std::string_view url,
                       std::string_view base) {
  std::string target = absolutePath(url, base);
  escapeLink(target);
  std::string result;
  result.reserve(prefix.size() + target.size());
  result.append(prefix);
  result.append(target);
  return result;
}

// Returns the quote character just before the value, or 0 when there is none or the offset lies
// outside the text.
char quoteBefore(std::string_view text, int32_t value_start) {
  if (value_start <= 0 || static_cast<size_t>(value_start) > text.size()) {
    return 0;
  }
  char before = text[value_start - 1];
  return before == '"' || before == '\'' ? before : 0;
}

// Percent-escapes each byte that would end the value. When quoted, that is only the quote; when
// unquoted, it is space, quotes, ">" and ")". For example, unquoted "a b" becomes "a%20b", since a
// space is 0x20.
void protectValue(std::string& value, char quote) {
  auto ends_value = [quote](char c) {
    if (quote != 0) return c == quote;
    return c == ' ' || c == '"' || c == '\'' || c == '>' || c == ')';
  };
  size_t first = 0;
  while (first < value.size() && !ends_value(value[first])) ++first;
  if (first == value.size()) return;  // the usual case: nothing to escape
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The bytes before the first one to escape are copied unchanged.
  std::string escaped(value, 0, first);
  for (size_t i = first; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (ends_value(value[i])) {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    } else {
      escaped += value[i];
    }
  }
  value = std::move(escaped);
}

}  // namespace dodura
