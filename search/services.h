// Searches on the three services that answer in XML: the Yahoo web search
// API, the Technorati API (keyword search, tag search and "cosmos", the blogs
// linking to a URL) and IceRocket's blog search feed. The engine table's rows
// name the service their parser searches.
//
// Settings read: perpage (below 1 counts as 6), yahoo (application id),
// technorati (API key), language, locale. Service hosts come from
// fetch/service_hosts.h.
//
// Thread safety: every function may run on any connection thread at once;
// each call works on its caller's SearchResults only.
#ifndef DODURA_SEARCH_SERVICES_H_
#define DODURA_SEARCH_SERVICES_H_

#include <string>
#include <string_view>

#include "search/search_results.h"

namespace dodura {

// The services this file reads.
enum class Service { kYahoo, kTechnorati, kIceRocket };

// Runs one search on `service` and fills `results`.
//   engine:     the engine's name, as the failure page and the logs give it;
//   key:        the search words as received in the query, undecoded ("a+b");
//   page:       1-based page number;
//   web:        restriction "all", "lang" or "locale";
//   search:     "web" (Yahoo) or "key", "tag", "link" (Technorati, IceRocket);
//   user_agent: the browser's agent text, used for the fetch; unless it holds
//               "Firefox", "<wbr>" word breaks go into titles and summaries;
//   highlight:  "on" marks the search words in titles and summaries.
// Precondition: results.rows sized by the caller (to effectivePerpage());
// rows past its end are never touched, and items beyond
// min(perpage, rows.size()) are dropped with "max resultvec exceeded".
// true: rows (`used` set for each result, every other row cleared),
// totalCount and pageNumbers are filled, and for Technorati resultInfo (the
// query time, "0.123456" -> "0.12"). Titles, summaries and resultInfo are the
// service's text with "&", "<" and ">" escaped, so they stand as element text
// of a page; URLs are stored as the service wrote them (entities decoded,
// fragments cut where the service's links are read so).
// false: results.failurePage holds what to show: the fetcher's error page with
// "<br>" + engine + " not available" before its first "</h2>", or the
// service's error text (escaped like a title).
bool parseDocument(SearchResults& results, Service service,
                   std::string_view engine, std::string_view key, int page,
                   std::string_view web, std::string_view search,
                   std::string_view user_agent, std::string_view highlight);

// What parseDocument does with the answer it fetched from `url` (named in
// log lines only): reads `answer` as `service`'s answer to `search` and
// fills `results` as parseDocument describes, with the same preconditions,
// results and failures (the service's error text; an answer whose lowered
// copy cannot be made is false with failurePage unchanged).
bool readServiceAnswer(SearchResults& results, Service service,
                       std::string_view key, int page, std::string_view search,
                       std::string_view user_agent, std::string_view highlight,
                       std::string_view answer, std::string_view url);

// The request URL that parseDocument fetches, from the current settings and
// service hosts. With perpage 6, appid "id", language "en":
//   (kYahoo, "a+b", 3, "lang", "web") ->
//   "http://api.search.yahoo.com/WebSearchService/V1/webSearch?adult_ok=1"
//   "&results=6&appid=id&language=en&query=a+b&start=13"
std::string serviceRequestUrl(Service service, std::string_view key, int page,
                              std::string_view web, std::string_view search);

}  // namespace dodura

#endif  // DODURA_SEARCH_SERVICES_H_
