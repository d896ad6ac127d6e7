// The search result page: a header with the search form and the result count,
// a table of result cells (one or two per row) each with its link, date,
// summary, optional dig and history buttons and a preview frame, and the
// navigation links. Everything below the body's opening is written by script
// (document.write) so that the tables take the window's width.
#ifndef DODURA_SEARCH_RESULT_PAGE_H_
#define DODURA_SEARCH_RESULT_PAGE_H_

#include <string>

#include "search/engine.h"
#include "search/search_results.h"

namespace dodura {

// The request values the page repeats, as the search servlet read them.
struct ResultPageRequest {
  std::string engine;     // the engine parameter: "yahoo", or anything the
                          // link held; repeated in the page's links
  std::string key;        // the key parameter as received (undecoded)
  std::string shownKey;   // the key as shown, already HTML-escaped
  int page = 0;           // the page number
  std::string web;        // restriction
  std::string search;     // kind of search
  std::string mode;       // digger mode
  std::string intval;     // feed reading interval of a book
  std::string highlight;  // "on" ticks the highlight box
  std::string
      lastview;  // previous reading of a book (seconds), from the feed parser
  std::string feedUrl;  // set by the feed parser when a feed links its own site
};

// The whole page, UTF-8, of a search with `engine`, the row of
// request.engine, which decides what the page offers (the unknown row, for a
// name no row holds, gives no label and the title " - " + the shown key).
// One cell per entry of `results.rows` (the servlet sizes them to the perpage
// setting); unused rows give empty cells. Reads the settings zigzag, popup,
// height and language, the message table and searchMemory().digLinks(), so
// it may run on any thread.
//
// Outside texts are placed so they cannot leave their place: URLs in
// attributes and script strings pass through attributeSafeUrl, a result whose
// link is not http or https shows its title without a link (and never becomes
// a frame source of its own), request values in attributes are HTML-escaped,
// and everything inside the page's single-quoted script strings passes through
// escapeSingleQuotes. Titles and summaries must come already HTML-escaped
// from the parser (they may carry word breaks and highlight markup).
//
// Throws std::bad_alloc only when the page does not fit in memory.
std::string buildResultPage(const Engine& engine,
                            const ResultPageRequest& request,
                            const SearchResults& results);

}  // namespace dodura

#endif  // DODURA_SEARCH_RESULT_PAGE_H_
