#include "text/strings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "config/logs.h"

namespace dodura {

void lowerBytes(char* bytes, size_t count) {
  // Written without a branch, so the compiler turns it into vector code: a
  // page is lowered at memory speed.
  for (size_t i = 0; i < count; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    bytes[i] = static_cast<char>(
        c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
  }
}

namespace {

// Bytes of lowered pages, the most frequent first (measured over real pages
// and their scripts); a byte not listed is rarer than every listed one.
constexpr std::string_view kByFrequency =
    " etaisno\"rlcdp-m\n/uhfbg.><0=:w2yv1;x_,k3)(54869z7%j}{&q'\\#";

struct ByteRarity {
  constexpr ByteRarity() {
    for (int& r : rank) r = 256;
    for (size_t i = 0; i < kByFrequency.size(); ++i) {
      rank[static_cast<unsigned char>(kByFrequency[i])] = static_cast<int>(i);
    }
  }
  // Higher is rarer.
  int rank[256] = {};
};

constexpr ByteRarity kRarity;

}  // namespace

size_t findText(std::string_view text, std::string_view pattern, size_t from) {
  const size_t n = pattern.size();
  if (from > text.size() || text.size() - from < n) {
    return n == 0 && from <= text.size() ? from : std::string_view::npos;
  }
  if (n == 0) return from;
  size_t anchor = 0;
  for (size_t i = 1; i < n; ++i) {
    if (kRarity.rank[static_cast<unsigned char>(pattern[i])] >
        kRarity.rank[static_cast<unsigned char>(pattern[anchor])]) {
      anchor = i;
    }
  }
  const char* data = text.data();
  const char needle = pattern[anchor];
  // Anchor positions of the starts that leave room for the whole pattern.
  const char* at = data + from + anchor;
  const char* const end = data + text.size() - (n - 1 - anchor);
  while (at < end) {
    const char* found =
        static_cast<const char*>(std::memchr(at, needle, end - at));
    if (found == nullptr) break;
    const char* start = found - anchor;
    if (start[0] == pattern[0] && start[n - 1] == pattern[n - 1] &&
        std::memcmp(start, pattern.data(), n) == 0) {
      return static_cast<size_t>(start - data);
    }
    at = found + 1;
  }
  return std::string_view::npos;
}

void stringLower(std::string_view text, std::string& out) {
  try {
    // A fresh buffer, so that `text` may view `out` itself.
    std::string lowered(text);
    lowerBytes(lowered.data(), lowered.size());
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
