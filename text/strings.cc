#include "text/strings.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The two rarest bytes of a pattern, by their offsets in it (the same offset
// twice for a one-byte pattern).
struct Anchors {
  size_t rarest = 0;
  size_t second = 0;
};

Anchors anchorsOf(std::string_view pattern) {
  auto rank = [&](size_t i) {
    return kRarity.rank[static_cast<unsigned char>(pattern[i])];
  };
  Anchors a;
  for (size_t i = 1; i < pattern.size(); ++i) {
    if (rank(i) > rank(a.rarest)) a.rarest = i;
  }
  a.second = a.rarest == 0 && pattern.size() > 1 ? 1 : 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (i != a.rarest && rank(i) > rank(a.second)) a.second = i;
  }
  return a;
}

// memcmp(a, b, n) == 0 for the short patterns of the passes, without a call
// at every place where both anchor bytes stand.
inline bool sameBytes(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The search behind findText and findTextBeforeZero: with `stop_at_zero`,
// an occurrence after a zero byte (from `from` on) is not wanted.
template <bool stop_at_zero>
size_t search(std::string_view text, std::string_view pattern, size_t from) {
  const size_t n = pattern.size();
  if (from > text.size() || text.size() - from < n) {
    return n == 0 && from <= text.size() ? from : std::string_view::npos;
  }
  if (n == 0) return from;
  const Anchors anchors = anchorsOf(pattern);
  const char* data = text.data();
  const size_t size = text.size();
  size_t at = from;
#if defined(__SSE2__)
  // Thirty-two starts at a time: a start is looked at only where both anchor
  // bytes stand, which in HTML leaves a few per page for most patterns, and
  // a stretch without one costs one test per 32 bytes and no call.
  const __m128i rarest = _mm_set1_epi8(pattern[anchors.rarest]);
  const __m128i second = _mm_set1_epi8(pattern[anchors.second]);
  // The starts (and zeros) among the 16 offsets from `p`, as bits.
  auto block = [&](const char* p, uint32_t& zeros) {
    const __m128i a =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + anchors.rarest));
    const __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + anchors.second));
    if constexpr (stop_at_zero) {
      const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      zeros = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(head, _mm_setzero_si128())));
    }
    return static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(a, rarest), _mm_cmpeq_epi8(b, second))));
  };
  // Whether the blocks from `p` decide the search, and then its answer.
  auto decide = [&](const char* p, uint32_t starts, uint32_t zeros,
                    size_t& answer) {
    // The pattern holds no zero, so no occurrence starts at a zero.
    if (zeros != 0) starts &= (zeros & (0u - zeros)) - 1;
    for (; starts != 0; starts &= starts - 1) {
      const char* start = p + std::countr_zero(starts);
      if (sameBytes(start, pattern.data(), n)) {
        answer = static_cast<size_t>(start - data);
        return true;
      }
    }
    answer = std::string_view::npos;
    return zeros != 0;
  };
  if (size - at >= n + 15) {
    const char* p = data + at;
    // The last offset whose 16 starts all leave room for the pattern.
    const char* const last = data + (size - n - 15);
    size_t answer;
    for (; last - p >= 16; p += 32) {
      uint32_t zeros_low = 0, zeros_high = 0;
      const uint32_t starts = block(p, zeros_low) | block(p + 16, zeros_high)
                                                        << 16;
      const uint32_t zeros = zeros_low | zeros_high << 16;
      if ((starts | zeros) != 0 && decide(p, starts, zeros, answer)) {
        return answer;
      }
    }
    for (; p <= last; p += 16) {
      uint32_t zeros = 0;
      const uint32_t starts = block(p, zeros);
      if ((starts | zeros) != 0 && decide(p, starts, zeros, answer)) {
        return answer;
      }
    }
    at = static_cast<size_t>(p - data);
  }
#endif
  // The rest (or all, without SSE2): memchr for the rarest byte.
  const size_t anchor = anchors.rarest;
  const char needle = pattern[anchor];
  const char* const first = data + at;
  const char* next = first + anchor;
  const char* const end = data + size - (n - 1 - anchor);
  while (next < end) {
    const char* found =
        static_cast<const char*>(std::memchr(next, needle, end - next));
    if (found == nullptr) break;
    const char* start = found - anchor;
    if (start[0] == pattern[0] && start[n - 1] == pattern[n - 1] &&
        std::memcmp(start, pattern.data(), n) == 0) {
      if (stop_at_zero && std::memchr(first, '\0', start - first) != nullptr) {
        return std::string_view::npos;
      }
      return static_cast<size_t>(start - data);
    }
    next = found + 1;
  }
  return std::string_view::npos;
}

}  // namespace

size_t findText(std::string_view text, std::string_view pattern, size_t from) {
  return search<false>(text, pattern, from);
}

size_t findTextBeforeZero(std::string_view text, std::string_view pattern,
                          size_t from) {
  return search<true>(text, pattern, from);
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
