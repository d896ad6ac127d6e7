// What a search parser fills and the result page reads: the rows of one page
// of results and the facts about the whole result set.
#ifndef DODURA_SEARCH_SEARCH_RESULTS_H_
#define DODURA_SEARCH_SEARCH_RESULTS_H_

#include <array>
#include <string>
#include <vector>

namespace dodura {

// One result.
struct ResultRow {
  bool used = false;      // the row holds a result
  std::string url;        // the result's link
  std::string permalink;  // the entry's permanent link; preferred over url
  std::string title;      // "<" and ">" escaped; may carry <wbr> and highlights
  std::string summary;    // like title
  std::string date;       // local time "%Y-%m-%d %H:%M:%S", or empty
  std::string feedUrl;    // the feed of the result's blog
  std::string frameSwitch;  // "off": an rss result previews its own URL
};

// The state of one search request. The parsers fill it; the page reads it.
struct SearchResults {
  int totalCount = 0;           // results the service reports
  std::vector<ResultRow> rows;  // perpage entries, by position
  std::array<int, 10>
      pageNumbers{};        // pages the navigation offers; <= 0 is empty
  std::string resultInfo;   // a short line about the result set
  std::string failurePage;  // the page to show when a parser fails
  std::string pageTitle;    // set by the feed parser
};

// Page numbers of the navigation, from results.totalCount, `page` and perpage
// (below 1 counts as 6). With L = (totalCount - 1) / perpage + 1 the last
// page: when L <= 10 or page <= 5, 1 .. min(L, 10); otherwise page - 4
// upwards, ending with the first entry that is L or more (at most 10
// entries). Unused entries, and all of them for totalCount <= 0, are 0.
// totalCount 1000, perpage 10: page 8 -> 4..13; page 99 -> 95..100.
void fillPageNumbers(SearchResults& results, int page);

}  // namespace dodura

#endif  // DODURA_SEARCH_SEARCH_RESULTS_H_
