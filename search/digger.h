// The site digger: lists the links of one page that stay within the page's
// own site, pictures first (from any site), so that a user walks a site level
// by level. A "root" dig remembers what it listed in the visited table; a
// "leaf" dig of a deeper page hides those links.
//
// Settings read: perpage (below 1 counts as 6).
//
// Thread safety: every function may run on any connection thread at once;
// the visited table is process-wide and guarded by its own lock.
#ifndef DODURA_SEARCH_DIGGER_H_
#define DODURA_SEARCH_DIGGER_H_

#include <string_view>

#include "search/search_results.h"

namespace dodura {

// Digs `url` (the decoded key) and fills `results` (rows sized by the
// caller) with the links of page `page` (1-based). mode: "root" or "leaf".
// true: rows, totalCount (links collected, at most 50) and pageNumbers.
// false: results.failurePage holds the fetcher's error page.
bool parseDigger(SearchResults& results, std::string_view url, int page,
                 std::string_view mode, std::string_view user_agent);

// Whether `url` is a site's start page: its file part is "/" or begins with
// "/index.htm", directly or below a "/~user" folder.
// "http://h/" -> true; "http://h/~u/index.html" -> true; "http://h/a" -> false.
bool isRoot(std::string_view url);

// Whether `url` belongs to the site of `page_url`.
bool isDomain(std::string_view url, std::string_view page_url);

// Empties the visited table.
void initDigger();

}  // namespace dodura

#endif  // DODURA_SEARCH_DIGGER_H_
