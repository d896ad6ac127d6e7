// Searches that a pass repeats from many offsets of one unchanged text, each
// answered as findFrom (scanners.h) would answer it, zero bytes included, but
// without rescanning the same bytes: a plain findFrom for a closing text that
// is far away or missing, asked once per opening text, makes a pass
// quadratic.
//
// Thread safety: an object belongs to one pass of one request.
#ifndef DODURA_PROXY_PASS_SEARCH_H_
#define DODURA_PROXY_PASS_SEARCH_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace dodura {

// The occurrences of a closing text (such as "</noscript") for a pass that
// comments out the first closing text after each opening text: once it has
// its "//" it is no longer found, which take() stands for.
class ClosingTexts {
 public:
  // `closing` must not be empty or be able to overlap itself ("</x" cannot).
  // Nothing is read yet: the text is searched as far as the questions reach.
  ClosingTexts(std::string_view text, std::string_view closing);

  // findFrom(text, closing, at) over the text with the taken occurrences
  // commented out: the first one not taken at or after `at` with no zero
  // byte before it, or -1. `at` must not decrease from one call to the next.
  // Over all calls each byte is read at most twice (once for the closing
  // text, once for zero bytes, and only up to the last occurrence found).
  int32_t firstFrom(int32_t at);

  // Marks the occurrence that firstFrom has just returned as taken.
  void take();

 private:
  // Whether [at, end) holds a zero byte, `at` never decreasing between calls
  // and `end` never decreasing while `at` stays inside what is known clean.
  bool zeroBetween(int32_t at, int32_t end);

  std::string_view text_;
  std::string_view closing_;
  // The first occurrence not taken at or after `searched_from_`, -1 when
  // none is left, or -2 before the first search.
  int32_t occurrence_ = -2;
  int32_t searched_from_ = 0;
  // [clean_from_, clean_to_) holds no zero byte; zero_ is a zero byte found
  // at or after clean_to_ (-1 when none is known).
  int32_t clean_from_ = 0;
  int32_t clean_to_ = 0;
  int32_t zero_ = -1;
};

// Whether findFrom(text, ">", at) finds anything, in O(log of the number of
// zero bytes).
class GreaterSigns {
 public:
  explicit GreaterSigns(std::string_view text);
  bool anyFrom(int32_t at) const;

 private:
  std::vector<int32_t> zeros_;
  // The last ">" of each zero-free stretch (-1 for none); stretch k ends at
  // zeros_[k] or at the text's end.
  std::vector<int32_t> last_;
};

}  // namespace dodura

#endif  // DODURA_PROXY_PASS_SEARCH_H_
