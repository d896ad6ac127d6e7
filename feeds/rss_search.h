// Feeds and books as search results: the parser of the search page for the
// feed and book engines, and the reading time a book keeps.
//
// Thread safety: any number of calls may run at once on different threads.
// The bookmark file's read-edit-write runs under its lock (lockBookFile) and
// is written atomically, so concurrent readings never lose an update of
// another request and a crash never leaves a truncated file.
#ifndef DODURA_FEEDS_RSS_SEARCH_H_
#define DODURA_FEEDS_RSS_SEARCH_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "search/engine.h"
#include "search/search_results.h"

namespace dodura {

// A fetched feed (or the page that names it) is read up to this many bytes;
// a longer one is cut there (the fetcher's "too large content" line) and the
// items that arrived whole are read.
inline constexpr int32_t kFeedSizeLimit = 16 << 20;

// Turns a feed, an HTML page that names a feed, or a book into one page of
// search results.
//
// `key` is the decoded key: a book file name ("dodura001.rdf", read from the
// "xml" folder through markBookRead) or a URL, fetched without a time limit
// and cut past kFeedSizeLimit bytes; an HTML page (media type text/html) is
// searched for its best "alternate" feed link and that feed is fetched in its
// place. The items are
// counted in visiting order (Atom entries, then RSS items); those of page
// `page` (from 1) fill results.rows at position count mod perpage, where
// perpage is settings().effectivePerpage() (rows is grown to that size when
// it is smaller). A row gets the item's link as url (as the feed gives it:
// the page decides how to show a link); its title escaped for the page ("<",
// ">" and every "&" that does not start a character reference: the element
// text "<b> & &#36;" -> "&lt;b&gt; &amp; &#36;", shown as "<b> & $"); for RSS
// items the item's rssurl as feedUrl and its filter as frameSwitch; and, when
// the item has a date text,
// that date as local "%Y-%m-%d %H:%M:%S" (an unreadable date shows as the
// local time of 0 seconds). pageTitle is the feed's own title, escaped the
// same way: a title that opens before the first item and entry (a feed
// without one leaves pageTitle as it was, and its first item is still
// read). totalCount is the number of items; pageNumbers lists 1, 2, ...
// up to the number of pages, at most 10. Writes "charset: <charset>" (the
// feed's declared encoding) to the debug console.
//
// For a feed (`kind` kFeed; a book is kBook): when some item links to the
// feed's own host, `feed_url` is set to the feed's URL; otherwise every used
// row's url is cut at its first "#". Any other kind leaves `feed_url` alone
// and the links whole. `intval` is not read.
// `lastview` is in and out as markBookRead describes.
//
// Returns false when a fetch fails (results.failurePage then holds the
// fetcher's error page) or when a book or the bookmark file cannot be read or
// written (failurePage unchanged). Writes "parseRSS: <key>|<page>|<lastview>"
// to the event log and the fetched feed to the script log.
// ("dodura001.rdf", page 2, perpage 6, 15 items) -> rows 0..5 hold items
// 7..12, totalCount 15, pageNumbers 1 2 3.
bool parseRSS(SearchResults& results, EngineKind kind, std::string_view key,
              int page, std::string_view user_agent, const std::string& intval,
              std::string& lastview, std::string& feed_url);

// What parseRSS does once it has the text: fills `results` from `feed`, the
// feed or book text that came from `location` (a book name, or the feed's
// URL after redirects), as parseRSS describes, `feed_url` included. Never
// fails; a text without items gives totalCount 0.
// ("<rss><channel><title>T</title><item><title>A</title></item>", page 1)
// -> pageTitle "T", rows[0].title "A", totalCount 1.
void readFeedResults(SearchResults& results, EngineKind kind,
                     std::string_view key, int page, std::string_view feed,
                     std::string_view location, std::string& feed_url);

// Records a reading of book `book_name` and reads its book file.
//
// When `lastview` is empty, the bookmark file's `book` whose `link` is
// exactly `book_name` and that has a `lastview` element gets the current
// time (decimal seconds since 1970) there, and its previous content (maybe
// empty) is handed back in `lastview` ("lastview: <previous>" in the event
// log); the bookmark file is then rewritten whole. A non-empty `lastview`
// leaves the bookmark file untouched. Then `book_text` is replaced by the
// book file's contents.
//
// Returns false for a name that is not a book file name (bookFilePath gives
// none; nothing is read or written), and when the bookmark file or the book
// file cannot be read or the bookmark file cannot be written ("parseRSS:
// fopen error at ..." in the error log).
bool markBookRead(std::string_view book_name, std::string& book_text,
                  std::string& lastview);

}  // namespace dodura

#endif  // DODURA_FEEDS_RSS_SEARCH_H_
