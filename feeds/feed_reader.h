// Reading feeds without a document tree: finding a page's feed link, reading
// one RSS item or Atom entry, the feed charset and the visiting order.
//
// Texts are searched in their lowered copy; values are cut from the text at
// the same offsets. Thread-safe: no state.
#ifndef DODURA_FEEDS_FEED_READER_H_
#define DODURA_FEEDS_FEED_READER_H_

#include <functional>
#include <string>
#include <string_view>

#include "fetch/page_fetcher.h"
#include "text/scanners.h"

namespace dodura {

struct FeedItem {
  std::string link;
  std::string title;   // UTF-8; message 17 when empty
  std::string date;    // raw date text, for convertDateTime
  std::string rssurl;  // RSS only
  std::string filter;  // RSS only
};

// The feed URL of an HTML page (best "alternate" link), or "". `type` is the
// page's media type on entry and the accepted link's type on return; a type
// without "text/html" gives "" at once. Of the <link rel="alternate"> tags
// with a type and an href, the last application/rss+xml wins; else the first
// application/rdf+xml; else the first of text/xml or application/atom+xml,
// whichever comes first. The href is made absolute against `page_url`.
// Writes "parseRssURL: <url>" to the event log.
// ("<link rel=alternate type=application/rss+xml href=/r.xml>", text/html,
// "http://h/p/a.html") -> "http://h/r.xml", type "application/rss+xml".
std::string parseRssURL(std::string_view page, std::string_view lowered,
                        std::string_view page_url, std::string& type);

// parseRssURL for the page that `fetcher` has just fetched into `page`
// (lowered copy `lowered`): the fetcher's media type decides whether the page
// is searched, and a relative feed link is made absolute against
// fetcher.finalUrl(), where the page was found after any redirects, not
// against the address asked for. Every reader of a fetched page finds its
// feed through this, so they all agree on it.
// (fetch of "http://h/a" redirected to "http://h/dir/page.html", whose link
// href is "feed.xml") -> "http://h/dir/feed.xml".
std::string fetchedPageFeedURL(std::string_view page, std::string_view lowered,
                               const PageFetcher& fetcher);

// Fills `item` (every field assigned) from the RSS item whose content is
// `span`: only elements whose content lies inside the span are read. link:
// <link>, else a <guid> unless its isPermaLink is other than "true"; title:
// converted from `charset` (lower case, as feedCharset gives it) to UTF-8,
// message 17 when empty; date: <pubDate>, else <dc:date>, raw; rssurl: the
// url= of a <source> tag without ")", or <rssurl> when there is no <source>;
// filter: <filter>. Texts are elementText (CDATA markers go, entities are
// decoded), so they are not fit for a page as they stand.
void parseRssTag(TextSpan span, std::string_view feed, std::string_view lowered,
                 std::string_view charset, FeedItem& item);

// Fills link, title and date of `item` from the Atom entry whose content is
// `span`. link: the href of the last <link> that has rel="alternate" with
// type="text/html", or neither rel nor type; title as parseRssTag; date:
// <created>, else <issued>, else <modified> (Atom 1.0's updated and
// published are not read). rssurl and filter are left as they are.
void parseAtomTag(TextSpan span, std::string_view feed,
                  std::string_view lowered, std::string_view charset,
                  FeedItem& item);

// The lower-cased encoding= of the first "<?xml" tag ("" without one), and in
// `after` the offset one past that tag (0 without one).
std::string feedCharset(std::string_view lowered, int* after);

// Calls visit(span, is_atom) for every entry, then (after skipping the first
// `items` element past the last place reached) every item, from `start`, in
// document order, until visit returns false. Returns the offset one past the
// last element read (or where the search ended).
int visitFeedItems(
    std::string_view lowered, int start,
    const std::function<bool(TextSpan span, bool is_atom)>& visit);

}  // namespace dodura

#endif  // DODURA_FEEDS_FEED_READER_H_
