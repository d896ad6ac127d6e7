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

}  // namespace

ClosingTexts::ClosingTexts(std::string_view text, std::string_view closing)
    : text_(addressable(text)), closing_(closing) {
  // A closing text with a zero byte is never found by findFrom.
  if (closing_.empty() || closing_.find('\0') != std::string_view::npos) {
    occurrence_ = -1;
  }
}

bool ClosingTexts::zeroBetween(int32_t at, int32_t end) {
  if (at < clean_from_ || at > clean_to_) {
    clean_from_ = at;
    clean_to_ = at;
    if (zero_ >= 0 && zero_ < at) zero_ = -1;
  }
  if (end <= clean_to_) return false;
  if (zero_ < 0) {
    const void* zero =
        std::memchr(text_.data() + clean_to_, '\0', end - clean_to_);
    if (zero == nullptr) {
      clean_to_ = end;
      return false;
    }
    zero_ = static_cast<int32_t>(static_cast<const char*>(zero) - text_.data());
  }
  // Everything up to the zero byte is clean; the byte itself stops searches
  // from anywhere at or before it.
  clean_to_ = zero_;
  return zero_ < end;
}

int32_t ClosingTexts::firstFrom(int32_t at) {
  if (at < 0 || occurrence_ == -1) return -1;
  // Taken occurrences from `at` on always come first among those from `at`:
  // each was the first one free from an earlier offset. So the search goes
  // on from the last taken one, or from `at` when that lies further on.
  if (occurrence_ == -2 || occurrence_ < at) {
    int32_t from = std::max(at, searched_from_);
    size_t found = findText(text_, closing_, static_cast<size_t>(from));
    searched_from_ = from;
    occurrence_ =
        found == std::string_view::npos ? -1 : static_cast<int32_t>(found);
    if (occurrence_ < 0) return -1;
  }
  if (zeroBetween(at, occurrence_)) return -1;
  return occurrence_;
}

void ClosingTexts::take() {
  if (occurrence_ < 0) return;
  // The search for the next one starts past this one: a closing text cannot
  // overlap itself.
  searched_from_ = occurrence_ + static_cast<int32_t>(closing_.size());
  occurrence_ = -2;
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
