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
// page's media type on entry and the accepted link's type on return.
std::string parseRssURL(std::string_view page, std::string_view lowered,
                        std::string_view page_url, std::string& type);

// Fills `item` from the RSS item whose content is `span`.
void parseRssTag(TextSpan span, std::string_view feed, std::string_view lowered,
                 std::string_view charset, FeedItem& item);

// Fills link, title and date of `item` from the Atom entry whose content is
// `span`.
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
int visitFeedItems(std::string_view lowered, int start,
                   const std::function<bool(TextSpan span, bool is_atom)>& visit);

}  // namespace dodura

#endif  // DODURA_FEEDS_FEED_READER_H_
