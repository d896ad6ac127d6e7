// Searching the user's OpenSearch engine: the request URL its result
// template gives for a page, and its RSS or Atom answer read into result
// rows like those of the other services.
//
// Thread safety: every function may run on any connection thread at once;
// each call works on its caller's SearchResults only.
#ifndef DODURA_FEEDS_OPENSEARCH_SEARCH_H_
#define DODURA_FEEDS_OPENSEARCH_SEARCH_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "feeds/opensearch_description.h"
#include "search/search_results.h"

namespace dodura {

// The request URL for page `page` (below 1 counts as 1) of `count` results
// for `words` (UTF-8). Each {name} or {name?} of the template becomes:
//   searchTerms    the words in the engine's InputEncoding, every byte but
//                  letters, digits and "-._~" as %XX (a blank is %20; a
//                  character the encoding cannot hold is "?"; an encoding
//                  iconv does not know counts as UTF-8)
//   count          `count`
//   startIndex     indexOffset + (page - 1) * count
//   startPage      pageOffset + page - 1
//   language       `language`, "*" when empty
//   inputEncoding  the InputEncoding; outputEncoding "UTF-8"
// and any other name, a prefixed one included ({time:start?}), nothing. A
// "{" without its "}" stays as it is.
// ("http://h/?q={searchTerms}&n={count}&s={startIndex}&x={y?}", "a b", 3, 6,
// "en"; indexOffset 1) -> "http://h/?q=a%20b&n=6&s=13&x="
std::string openSearchRequestUrl(const OpenSearchUrl& url,
                                 std::string_view input_encoding,
                                 std::string_view words, int page, int count,
                                 std::string_view language);

// How an answer is read into rows.
struct OpenSearchAnswerOptions {
  int page = 1;     // the page asked for, from 1
  int perpage = 6;  // rows of a page, and the count asked for
  // The most items kept: perpage, or more when the engine sizes its own
  // pages (the rows are grown to hold them).
  size_t rowLimit = 6;
  std::string words;       // the search words, UTF-8, for highlighting
  bool wordBreaks = true;  // "<wbr>" into long titles and summaries
  bool highlight = false;  // mark the words in titles and summaries
  std::string answerUrl;   // where the answer came from: relative links
};

// Reads an OpenSearch answer: RSS 2.0 items (title, link, description as the
// summary, pubDate) and Atom entries (title, the alternate link, summary or
// else content, updated or else published), in the order the feed reader
// visits them, into results.rows from 0 (every other row cleared), at most
// rowLimit of them ("parseOpenSearch: max resultvec exceeded" in the error
// log for the rest). Texts are converted from the charset the XML
// declaration names (the feed reader's rule); a summary is the text of its
// markup on one line, at most 400 bytes. Titles and summaries come back
// escaped for the page (references such as "&#8217;" kept), with word
// breaks and highlights as asked; links made absolute against answerUrl and
// otherwise kept as the engine wrote them (the result page decides how to
// show them); dates as local "%Y-%m-%d %H:%M:%S" when readable.
// totalCount is the OpenSearch totalResults (any prefix bound to the 1.1 or
// the 1.0 RSS namespace, "opensearch:" without one) with pageNumbers as the
// services have them; without one (or one below the items seen) it is the
// number of items read, and the navigation offers the next page only while
// this page came back with at least perpage items.
// False, leaving results alone, when the answer is no RSS, RDF or Atom feed.
bool readOpenSearchAnswer(std::string_view answer,
                          const OpenSearchAnswerOptions& options,
                          SearchResults& results);

// Runs one search on the engine of the `opensearch` setting (read first when
// it has not been): `key` as received in the query ("a+b%E3%81%82"), page
// from 1, `user_agent` for the fetch (unless it holds "Firefox", titles and
// summaries get word breaks), `highlight` "on" to mark the words. Settings
// read: opensearch, perpage, language. True with results filled as
// readOpenSearchAnswer says. False with results.failurePage set: the
// fetcher's error page, or a 502 page when the answer is no feed, each with
// "<br>opensearch not available" before its first "</h2>"; the description
// reading's error page when the engine could not be read; and, when no
// engine is set, a page that sends the browser to the setup form.
// Writes "parseOpenSearch: <url>" to the event log.
bool parseOpenSearch(SearchResults& results, std::string_view key, int page,
                     std::string_view user_agent, std::string_view highlight);

}  // namespace dodura

#endif  // DODURA_FEEDS_OPENSEARCH_SEARCH_H_
