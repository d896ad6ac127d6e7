// The child feed page: what the proxy view shows for an entry of a book read
// with a look-back window. The feed is read and either its newest item's page
// is shown (when something is new) or a compact list of its recent items.
#ifndef DODURA_FEEDS_CHILD_FEED_H_
#define DODURA_FEEDS_CHILD_FEED_H_

#include <string>

namespace dodura {

// At most this many items of a feed are read.
inline constexpr int kChildFeedRows = 10;

// Decides what the proxy view shows for `url` (as the proxy received it;
// unescapeLink and urlDecode are applied here). Unless `child` is exactly
// "rss", `url` is a page whose feed link (parseRssURL) is followed first.
// `intval` is the window in days (leading decimal; empty means 1), `lastview`
// the time of the last reading in seconds since 1970 (empty means now). An
// item is new when it is newer than the earlier of (now - window) and the
// last view. Up to kChildFeedRows items are read (Atom entries, then RSS
// items) and ordered newest first; an item without a usable date counts as
// written now.
//
// Returns false when `body` holds the whole reply (text/html): the fetcher's
// error page when a fetch failed, or the list page of the items when nothing
// is new (titles shown as text, only http and https links linked, ages in
// whole windows). Returns true to let the proxy go on, with `page_url` the
// page to show instead of the requested one ("" keeps it):
//   page without a feed    ""                note "<h3>NO RSS</h3>"
//   feed without items     the site link     note "NO Data" (*)
//   newest without a link  the site link     note "NO Link" (*)
//   newest without a date  its link         note "NO Time" (*)
//   newest is new          its link          note ""
// (*) only while debug writing is on. The site link is the channel's <link>
// of an RSS feed and the feed-level alternate HTML link of an Atom feed.
// `page_url`, `body` and `note` are assigned only where the table says.
// Writes its decisions to the event log. Thread-safe: no shared state; blocks
// on the fetches (no time-outs beyond the fetcher's own limits).
bool parseChildRss(std::string url, std::string intval, std::string lastview,
                   std::string child, std::string user_agent,
                   std::string& page_url, std::string& body, std::string& note);

}  // namespace dodura

#endif  // DODURA_FEEDS_CHILD_FEED_H_
