// Google search through its SOAP service: one doGoogleSearch call with the
// user's key (the google setting), made with a gSOAP client generated at
// build time from search/google_search.gsoap.h.
//
// Settings read: google, perpage (below 1 counts as 6), language, locale.
// Endpoint: googleSoapHost() + "/search/beta2".
//
// Thread safety: may run on any connection thread at once; each call has its
// own SOAP context and works on its caller's SearchResults only.
#ifndef DODURA_SEARCH_GOOGLE_API_H_
#define DODURA_SEARCH_GOOGLE_API_H_

#include <string_view>

#include "search/search_results.h"

namespace dodura {

// Runs one search and fills `results` (rows sized by the caller).
//   key: the search words as received, undecoded ("a+b"); page: 1-based;
//   web: "all", "lang" or "locale"; highlight: "on" marks the search words.
// true: rows, totalCount and pageNumbers filled (possibly no results).
// false: results.failurePage holds the error page (status 500) naming the
// fault code and text, escaped, and message 24.
bool parseGoogleApi(SearchResults& results, std::string_view key, int page,
                    std::string_view web, std::string_view user_agent,
                    std::string_view highlight);

}  // namespace dodura

#endif  // DODURA_SEARCH_GOOGLE_API_H_
