// Google search through its Japanese result page: the page is fetched like a
// browser would and the results are read out of its markup (result blocks
// "<div class=g", the bold count before the first result's number, the
// summary cell or font markers of a block).
//
// Settings read: perpage (below 1 counts as 6). Host: googleHost().
//
// Thread safety: may run on any connection thread at once; each call works
// on its caller's SearchResults only.
#ifndef DODURA_SEARCH_GOOGLE_HTML_H_
#define DODURA_SEARCH_GOOGLE_HTML_H_

#include <string>
#include <string_view>

#include "search/search_results.h"

namespace dodura {

// The URL parseGoogleHtml fetches. With perpage 10:
//   ("a+b", 2, "lang") ->
//   googleHost() + "/search?hl=ja&ie=UTF-8&q=a+b&start=10&num=10&lr=lang_ja"
std::string googleHtmlRequestUrl(std::string_view key, int page,
                                 std::string_view web);

// Runs one search and fills `results` (rows sized by the caller).
//   key: the search words as received, undecoded ("a+b"); page: 1-based;
//   web: "all", "lang" or "locale"; highlight: "on" marks the search words.
// true: rows, totalCount and pageNumbers filled (possibly no results).
// false: results.failurePage holds the fetcher's error page.
bool parseGoogleHtml(SearchResults& results, std::string_view key, int page,
                     std::string_view web, std::string_view user_agent,
                     std::string_view highlight);

}  // namespace dodura

#endif  // DODURA_SEARCH_GOOGLE_HTML_H_
