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

#include <cstdint>
#include <string>
#include <string_view>

#include "search/search_results.h"

namespace dodura {

// How long one call may wait, in seconds (each above 0). A service that
// never answers ends the call with a fault after at most about
// connect + send + receive time (and never after more than
// connect + transfer), so the connection thread is never held for good.
struct GoogleSoapLimits {
  int connectSeconds = 10;   // for the connection to be made
  int sendSeconds = 30;      // for each write of the request to go out
  int receiveSeconds = 30;   // for each read of the answer to bring a byte
  int transferSeconds = 60;  // for the whole request, then the whole answer
  // A longer answer is a fault (a page of results is a few kilobytes).
  uint64_t maxAnswerBytes = 16u << 20;
};

// The doGoogleSearch parts sent for a search, as built from the settings.
struct GoogleSoapRequest {
  std::string key;       // the google setting
  std::string q;         // the words: "+" -> blank, then convertKeyStr
  int start = 0;         // perpage * (page - 1), within 0 .. INT_MAX
  int maxResults = 0;    // perpage (below 1 counts as 6)
  std::string restrict;  // web "locale": "countryJP" etc. for the locale
  std::string lr;        // web "lang": "lang_en" etc. for the language
};

// The parts above for `key` ("a+b", undecoded), `page` (1-based) and `web`
// ("all", "lang" or "locale"). A locale or language outside us/jp/de/es/fr/it
// (en/ja/de/es/fr/it) restricts nothing. A start beyond INT_MAX (a huge page)
// is sent as INT_MAX, one below 0 (page 0 or less) as 0.
// (perpage 10, "a+b", 3, "lang", language "en") -> q "a b", start 20,
// maxResults 10, lr "lang_en", restrict "".
GoogleSoapRequest googleSoapRequest(std::string_view key, int page,
                                    std::string_view web);

// Runs one search and fills `results` (rows sized by the caller; rows past
// min(perpage, rows.size()) are never filled).
//   key: the search words as received, undecoded ("a+b"); page: 1-based;
//   web: "all", "lang" or "locale"; user_agent: unused; highlight: "on"
//   marks the search words in titles and summaries.
// Text travels as UTF-8 both ways. Titles and summaries (the snippet when the
// summary is empty) are made element text with Google's own <b> and </b>
// kept (escapeElementTextKeepingBold); URLs are stored as the service sent
// them, for the result page to place safely.
// true: rows (every other row cleared), totalCount (the service's estimate)
// and pageNumbers filled; possibly no results.
// false: results.failurePage is makeErrorPage("500", "<br>[" + fault code +
// " | " + fault string + "]<br>" + message 24), code and string escaped. A
// network or HTTP failure, a time-out and an answer that is not the
// service's count as faults; gSOAP's own report of it goes to standard
// error.
bool parseGoogleApi(SearchResults& results, std::string_view key, int page,
                    std::string_view web, std::string_view user_agent,
                    std::string_view highlight,
                    const GoogleSoapLimits& limits = GoogleSoapLimits{});

// Reads a doGoogleSearch reply held in memory as parseGoogleApi reads the one
// it receives: `reply` is what the service sends (an HTTP status line and
// header block, then the SOAP envelope; a bare envelope is read too), for
// the search that `key`, `page` and `web` make (googleSoapRequest). Results
// and failures as parseGoogleApi, a reply longer than
// GoogleSoapLimits::maxAnswerBytes being a fault.
bool readGoogleSoapReply(std::string_view reply, SearchResults& results,
                         std::string_view key, int page, std::string_view web,
                         std::string_view highlight);

}  // namespace dodura

#endif  // DODURA_SEARCH_GOOGLE_API_H_
