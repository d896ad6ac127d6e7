// The book entry page: whether a page is already kept in one of the user's
// books, what its title and feed are, and the forms that keep it in a new or
// an existing book, or delete or move it when it is already kept.
//
// Thread safety: no shared state of its own; reads book files (atomically
// replaced by their writers, so a read never sees half a file) and the log
// switches. May run on any thread.
#ifndef DODURA_FEEDS_BOOK_ENTRY_PAGE_H_
#define DODURA_FEEDS_BOOK_ENTRY_PAGE_H_

#include <optional>
#include <string>
#include <string_view>

#include "feeds/book_table.h"
#include "feeds/feed_reader.h"

namespace dodura {

// What parseRssFile found out about a page.
enum class PageStatus {
  kCheckFailed = 0,  // a book file could not be read, or the page fetch failed
  kFeedRead = 1,     // the feed was read and carries dates
  kPageKept = 2,     // the page is already in a book
  kNoFeed = 3,       // the page names no feed
  kFeedUnreadable = 4,    // the feed could not be fetched
  kFeedWithoutDates = 5,  // the feed was read but its first item has no date
};

struct PageCheck {
  PageStatus status = PageStatus::kCheckFailed;
  std::string contentType;  // the page's media type as fetched
  std::string bookName;     // kPageKept: the book file that holds the page
  // The URL to keep for the page and the feed URL. For kFeedRead and
  // kFeedWithoutDates both are escapeLink'd; otherwise as found.
  std::string pageUrl;
  std::string title;  // UTF-8
  std::string feedUrl;
};

// The item of one book file's text that `page_url` is already kept as: the
// first "item" (read as parseRssTag reads it, no charset conversion) whose
// non-empty link contains the page URL or is contained in it; nothing for an
// empty page URL.
// ("<item><link>http://h/a</link></item>", "http://h/a?x") -> that item.
std::optional<FeedItem> keptItem(std::string_view text,
                                 std::string_view page_url);

// Checks `page_url` (already decoded) against the books of `table` and, when
// it is not kept yet, fetches the page (unless `feed_url` is given) and its
// feed with `user_agent`; the page's feed link is found as
// fetchedPageFeedURL finds it (relative to where a redirect led). Book rows
// whose link is not a book file name are skipped. Never fails otherwise:
// problems show in the status.
//   kept:  an item of a book whose link contains the page URL or is contained
//          in it (items with an empty link match nothing) -> kPageKept, with
//          the item's link, title and feed URL;
//   else:  kNoFeed without a feed, kFeedUnreadable when it cannot be fetched,
//          kFeedRead or kFeedWithoutDates once read (from the feed: the
//          channel's or feed's own link as page URL and its title, when it
//          has them).
PageCheck parseRssFile(const BookTableData& table, std::string_view page_url,
                       std::string_view user_agent, std::string_view feed_url);

// The entry page for a check whose status is not kCheckFailed: the delete
// form (and, with two or more books, the move form) for a kept page,
// otherwise the new-book form (and, with any book, the add form). Texts from
// the page, its feed and the books are shown as text; values in attributes
// cannot end their attribute. The form fields submit the plain URLs, which
// the book modes read back exactly (a browser encodes their "&" and "=").
std::string bookEntryPage(const PageCheck& check, const BookTableData& table);

// `url` for display: "<br>" after its 50th byte when it is longer, each part
// shown as text. 60 x "a" -> 50 x "a" + "<br>" + 10 x "a".
std::string displayedUrl(std::string_view url);

// A text placed in a double- or single-quoted attribute value: "&", "<", ">",
// double quote and "'" become entities; the browser reads back the text.
std::string attributeValue(std::string_view text);

}  // namespace dodura

#endif  // DODURA_FEEDS_BOOK_ENTRY_PAGE_H_
