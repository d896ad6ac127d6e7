/*
 * Computes the page numbers the result navigation offers, from totalCount, the requested page and
 * the effective perpage setting.
 */
#include "search/search_results.h"

#include <algorithm>

#include "config/settings.h"

namespace dodura {

void fillPageNumbers(SearchResults& results, int page) {
  results.pageNumbers.fill(0);
  if (results.totalCount <= 0) return;
  const int perpage = settings().effectivePerpage();
  // Ceiling division: totalCount 25 with perpage 10 gives 24 / 10 + 1 = 3 pages.
  const int last = (results.totalCount - 1) / perpage + 1;
  const int size = static_cast<int>(results.pageNumbers.size());
  if (last <= size || page <= 5) {
    for (int i = 0; i < std::min(last, size); ++i) {
      results.pageNumbers[i] = i + 1;
    }
    return;
  }
  for (int i = 0; i < size; ++i) {
    const int number = page - 4 + i;
    results.pageNumbers[i] = number;
    if (number >= last) break;
  }
}

}  // namespace dodura
