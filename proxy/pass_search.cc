#include "proxy/pass_search.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "text/strings.h"

namespace dodura {
namespace {

std::string_view addressable(std::string_view text) {
  constexpr size_t kMax = std::numeric_limits<int32_t>::max();
  return text.size() > kMax ? text.substr(0, kMax) : text;
}

std::vector<int32_t> zerosOf(std::string_view text) {
  std::vector<int32_t> zeros;
  for (size_t at = text.find('\0'); at != std::string_view::npos;
       at = text.find('\0', at + 1)) {
    zeros.push_back(static_cast<int32_t>(at));
  }
  return zeros;
}

// The end of the zero-free stretch that `at` lies in.
int32_t stretchEnd(const std::vector<int32_t>& zeros, int32_t at, size_t size) {
  auto zero = std::lower_bound(zeros.begin(), zeros.end(), at);
  return zero == zeros.end() ? static_cast<int32_t>(size) : *zero;
}

}  // namespace

ClosingTexts::ClosingTexts(std::string_view text, std::string_view closing) {
  text = addressable(text);
  zeros_ = zerosOf(text);
  // Zero bytes only cut searches short; the occurrences themselves never
  // hold one, so they are listed over the whole text and cut at asking time.
  if (!closing.empty() && closing.find('\0') == std::string_view::npos) {
    for (size_t at = findText(text, closing, 0); at != std::string_view::npos;
         at = findText(text, closing, at + closing.size())) {
      occurrences_.push_back(static_cast<int32_t>(at));
    }
  }
  // firstFrom needs the size for stretches without a zero at their end.
  zeros_.push_back(static_cast<int32_t>(text.size()));
}

int32_t ClosingTexts::firstFrom(int32_t at) {
  if (at < 0) return -1;
  // Taken occurrences from `at` on always come first among those from `at`:
  // each was the first one free from an earlier offset. So one cursor serves.
  while (next_ < occurrences_.size() && occurrences_[next_] < at) ++next_;
  if (next_ == occurrences_.size()) return -1;
  int32_t found = occurrences_[next_];
  if (found >= stretchEnd(zeros_, at, 0)) return -1;
  return found;
}

void ClosingTexts::take() {
  if (next_ < occurrences_.size()) ++next_;
}

GreaterSigns::GreaterSigns(std::string_view text) {
  text = addressable(text);
  zeros_ = zerosOf(text);
  last_.assign(zeros_.size() + 1, -1);
  size_t start = 0;
  for (size_t stretch = 0; stretch <= zeros_.size(); ++stretch) {
    size_t end = stretch < zeros_.size() ? static_cast<size_t>(zeros_[stretch])
                                         : text.size();
    if (const void* last = memrchr(text.data() + start, '>', end - start)) {
      last_[stretch] =
          static_cast<int32_t>(static_cast<const char*>(last) - text.data());
    }
    start = end + 1;
  }
}

bool GreaterSigns::anyFrom(int32_t at) const {
  if (at < 0) return false;
  size_t stretch =
      std::lower_bound(zeros_.begin(), zeros_.end(), at) - zeros_.begin();
  return last_[stretch] >= at;
}

}  // namespace dodura
