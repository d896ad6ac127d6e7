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

// What parseGoogleHtml does with the result page it fetched from `url`
// (named in log lines only): reads `text` into `results` as parseGoogleHtml
// describes, with the same precondition. False (failurePage unchanged) only
// when the page's lowered copy cannot be made.
bool readGoogleHtmlPage(SearchResults& results, std::string_view key, int page,
                        std::string_view highlight, std::string_view text,
                        std::string_view url);

// Runs one search and fills `results` (rows sized by the caller).
//   key: the search words as received, undecoded ("a+b"); page: 1-based;
//   web: "all", "lang" or "locale"; user_agent: sent with the fetch;
//   highlight: "on" marks the search words in titles and summaries.
// Precondition: results.rows sized by the caller; rows past its end are never
// touched, and blocks beyond min(perpage, rows.size()) are dropped with
// "max per page exceeded".
// true: rows (`used` set for each result, every other row cleared; url,
// title and summary only), totalCount (0 when the page shows none; counts past
// the int range are held at its top) and pageNumbers filled, possibly with no
// results. Titles and summaries are element text: Google's bold marks "<b>"
// and "</b>" stay markup, every other tag is escaped, character references
// stay. URLs are the links' addresses with entities decoded, whatever their
// scheme ("javascript:" included): the page that shows them decides.
// A page whose layout does not match gives rows without summaries, or none,
// and error-log lines; the search still succeeds.
// false: results.failurePage holds the fetcher's error page unchanged.
bool parseGoogleHtml(SearchResults& results, std::string_view key, int page,
                     std::string_view web, std::string_view user_agent,
                     std::string_view highlight);

}  // namespace dodura

#endif  // DODURA_SEARCH_GOOGLE_HTML_H_
