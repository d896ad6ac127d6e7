#include "text/strings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "config/logs.h"

namespace dodura {

void stringLower(std::string_view text, std::string& out) {
  try {
    // A fresh buffer, so that `text` may view `out` itself.
    std::string lowered(text);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    out = std::move(lowered);
  } catch (const std::bad_alloc&) {
    logError("stringLower: not allocated\n");
    try {
      if (out.data() != text.data()) out.assign(text);
    } catch (const std::bad_alloc&) {
      // Nothing more can be done; `out` keeps what it had.
    }
  }
}

std::string lowerCopy(std::string_view text) {
  std::string out;
  stringLower(text, out);
  return out;
}

bool replaceFirst(std::string& text, std::string_view pattern,
                  std::string_view replacement) {
  if (pattern.empty()) return false;
  size_t at = text.find(pattern);
  if (at == std::string::npos) return false;
  try {
    text.replace(at, pattern.size(), replacement);
  } catch (const std::bad_alloc&) {
    logError("replaceFirst: not allocated\n");
    return false;
  }
  return true;
}

void replaceAll(std::string& text, std::string_view pattern,
                std::string_view replacement) {
  if (pattern.empty()) return;
  size_t at = text.find(pattern);
  if (at == std::string::npos) return;
  try {
    // One new text instead of edits in place, which would move the tail once
    // per occurrence.
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    while (at != std::string::npos) {
      result.append(text, from, at - from);
      result.append(replacement);
      from = at + pattern.size();
      at = text.find(pattern, from);
    }
    result.append(text, from, std::string::npos);
    text = std::move(result);
  } catch (const std::bad_alloc&) {
    logError("replaceAll: not allocated\n");
  }
}

std::string substringRange(std::string_view text, int begin, int end) {
  const long long n = static_cast<long long>(text.size());
  long long b = begin;
  long long e = end;
  if (b >= n) b = n - 1;
  if (e > n) e = n;
  if (b < 0) b = 0;
  if (e < 0) e = 0;
  if (e < b) return std::string();
  return std::string(text.substr(b, e - b));
}

std::string substringFrom(std::string_view text, int begin) {
  const long long n = static_cast<long long>(text.size());
  long long b = begin;
  if (b >= n) b = n - 1;
  if (b < 0) b = 0;
  return std::string(text.substr(b));
}

std::string intToText(int value) { return std::to_string(value); }

bool isDigitsOrBlanks(std::string_view text, int count) {
  if (count <= 0) return true;
  if (static_cast<size_t>(count) > text.size()) return false;
  for (int i = 0; i < count; ++i) {
    char c = text[i];
    if (!(c == ' ' || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::optional<int64_t> leadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  // Accumulated as a negative number, whose range is the wider one.
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (value < (INT64_MIN + digit) / 10) {
      value = INT64_MIN;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      break;
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  return value == INT64_MIN ? INT64_MAX : -value;
}

int64_t leadingDecimal64(std::string_view text, int64_t limit) {
  return std::clamp<int64_t>(leadingNumber(text).value_or(0), -limit, limit);
}

int leadingDecimal(std::string_view text) {
  return static_cast<int>(
      std::clamp<int64_t>(leadingNumber(text).value_or(0), INT_MIN, INT_MAX));
}

}  // namespace dodura
