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
  ClosingTexts(std::string_view text, std::string_view closing);

  // findFrom(text, closing, at) over the text with the taken occurrences
  // commented out: the first one not taken at or after `at` with no zero
  // byte before it, or -1. `at` must not decrease from one call to the next.
  int32_t firstFrom(int32_t at);

  // Marks the occurrence that firstFrom has just returned as taken.
  void take();

 private:
  std::vector<int32_t> occurrences_;
  std::vector<int32_t> zeros_;
  size_t next_ = 0;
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
