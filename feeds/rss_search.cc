/*
 * Builds one page of search results from a feed, from an HTML page that names a feed, or from a
 * local book file. parseRSS wraps parseFeed to catch allocation failures. parseFeed gets the text
 * through feedOf and hands it to readFeedResults. readFeedResults searches a lowercased copy for
 * tags, reads the charset and the feed's own title, then visits every item, counting all of them
 * but filling rows only for the requested page. markBookRead updates the bookmark file under its
 * lock before reading the book.
 */
#include "feeds/rss_search.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "config/logs.h"
#include "config/settings.h"
#include "feeds/book_files.h"
#include "feeds/feed_reader.h"
#include "fetch/page_fetcher.h"
#include "text/charset.h"
#include "text/dates.h"
#include "text/html_escape.h"
#include "text/local_time.h"
#include "text/scanners.h"
#include "text/strings.h"
#include "text/text_file.h"
#include "text/url.h"

namespace dodura {

namespace {

// Spans found in the lowered copy are cut from the original text, which keeps its case; this
// relies on both texts having the same offsets.
std::string cutText(std::string_view text, TextSpan span) {
  return std::string(text.substr(span.start, span.end - span.start));
}

// Fetches `url` for parseRSS; on failure the fetcher's error page becomes
// the failure page.
bool fetchFeed(std::string_view url, std::string_view user_agent,
               PageFetcher& fetcher, std::string& body,
               SearchResults& results) {
  // No time limit, and a body longer than kFeedSizeLimit is cut there rather than refused.
  fetcher.setTimeouts(false);
  fetcher.setSizeLimit(kFeedSizeLimit);
  if (fetcher.fetchPage(url, user_agent, body, "parseRSS")) return true;
  results.failurePage = fetcher.errorPage();
  return false;
}

// The feed text of `key` and the URL it came from: a book, a feed, or the
// feed an HTML page names.
bool feedOf(std::string_view key, std::string_view user_agent,
            std::string& lastview, std::string& feed, std::string& location,
            SearchResults& results) {
  // Book names skip fetching: the book text comes from its file and the name serves as the
  // location.
  if (isLocalFeedName(key)) {
    if (!markBookRead(key, feed, lastview)) return false;
    location = std::string(key);
    return true;
  }

  PageFetcher page_fetcher;
  std::string page;
  if (!fetchFeed(key, user_agent, page_fetcher, page, results)) return false;
  // An empty result means the fetched page names no feed and is read as the feed itself; its
  // location is then the URL after redirects.
  std::string found = fetchedPageFeedURL(page, lowerCopy(page), page_fetcher);
  if (found.empty()) {
    feed = std::move(page);
    location = page_fetcher.finalUrl();
  } else {
    // The named feed gets a fresh fetcher. The location becomes the link found in the page, not
    // the page's own address.
    PageFetcher feed_fetcher;
    if (!fetchFeed(found, user_agent, feed_fetcher, feed, results)) {
      return false;
    }
    location = std::move(found);
  }
  // The script log gets the key as asked for, followed by the whole feed text.
  if (isDebugWriting()) {
    logScript("parseRSS: " + std::string(key) + " =================== ");
    logScript(feed);
  }
  return true;
}

// The content of the feed's own title: the first title element from `at`
// when it opens before the first item and entry. A feed whose channel has no
// title starts with an item's title, which is that item's and not the page's;
// reading on after it would lose the item.
std::optional<TextSpan> feedTitle(std::string_view lowered, int at) {
  // The title counts as the feed's own only when no item or entry tag opens between `at` and the
  // title's start. In "<channel><item><title>A" the title is A's and is rejected.
  std::optional<TextSpan> title = tagParse2(lowered, "title", at);
  if (!title) return std::nullopt;
  const TextSpan head{at, title->start};
  for (std::string_view name : {"item", "entry"}) {
    if (tagParse1(lowered, name, head)) return std::nullopt;
  }
  return title;
}

// Fails only when the text cannot be had; reading the text never fails.
bool parseFeed(SearchResults& results, EngineKind kind, std::string_view key,
               int page, std::string_view user_agent, std::string& lastview,
               std::string& feed_url) {
  std::string feed;
  std::string location;
  if (!feedOf(key, user_agent, lastview, feed, location, results)) {
    return false;
  }
  readFeedResults(results, kind, key, page, feed, location, feed_url);
  return true;
}

}  // namespace

void readFeedResults(SearchResults& results, EngineKind kind,
                     std::string_view key, int page, std::string_view feed,
                     std::string_view location, std::string& feed_url) {
  // All tag searches run on this lowered copy; feedCharset may move `at`, and the search goes on
  // from there.
  const std::string lowered = lowerCopy(feed);
  int at = 0;
  const std::string charset = feedCharset(lowered, &at);
  debugPrint("charset: %s\n", charset.c_str());
  // The title is decoded in the feed's charset, then escaped. `at` moves past it so the item
  // search starts after the title.
  if (std::optional<TextSpan> title = feedTitle(lowered, at)) {
    std::string page_title = elementText(feed, *title);
    convertTextCode(charset, page_title);
    escapeElementTextKeepingReferences(page_title);
    results.pageTitle = std::move(page_title);
    at = title->end;
  }

  // A book name has no host, so the location itself is what item links are matched against.
  std::string host = hostOf(location);
  if (host.empty()) host = std::string(location);

  // Rows are grown to perpage but never shrunk, so a caller's longer rows keep their length.
  const int perpage = settings().effectivePerpage();
  if (results.rows.size() < static_cast<size_t>(perpage)) {
    results.rows.resize(static_cast<size_t>(perpage));
  }

  int count = 0;
  bool links_own_site = false;
  // Returning true from the callback lets the visit go on to the next item.
  visitFeedItems(lowered, at, [&](TextSpan span, bool is_atom) {
    FeedItem item;
    if (is_atom) {
      parseAtomTag(span, feed, lowered, charset, item);
    } else {
      parseRssTag(span, feed, lowered, charset, item);
    }
    // Items on every page count toward this, not only the ones shown.
    if (!host.empty() && item.link.find(host) != std::string::npos) {
      links_own_site = true;
    }
    // Worked: perpage 6, item index 7 gives 7/6+1 = 2, so it fills row 7%6 = 1 on page 2. Page 0
    // or a page past the last never matches, leaving every row unused.
    if (count / perpage + 1 == page) {
      ResultRow& row = results.rows[static_cast<size_t>(count % perpage)];
      row.used = true;
      row.url = item.link;
      row.title = std::move(item.title);
      escapeElementTextKeepingReferences(row.title);
      if (!is_atom) {
        row.feedUrl = std::move(item.rssurl);
        row.frameSwitch = std::move(item.filter);
      }
      // An item without a date text leaves the row's date as it was.
      if (!item.date.empty()) {
        row.date = localTimeText(convertDateTime(key, item.date));
      }
    }
    ++count;
    return true;
  });

  // Links are rewritten only for the feed engine; the book engine keeps fragments.
  if (kind == EngineKind::kFeed) {
    if (links_own_site) {
      feed_url = std::string(location);
    } else {
      // Fragments of links into other sites only repeat the page they
      // belong to.
      for (ResultRow& row : results.rows) {
        if (!row.used) continue;
        size_t hash = row.url.find('#');
        if (hash != std::string::npos) row.url.resize(hash);
      }
    }
  }

  // Worked: 15 items at 6 per page give (15-1)/6+1 = 3 pages, listed as 1 2 3. The listing stops
  // at the array's size.
  results.totalCount = count;
  results.pageNumbers.fill(0);
  if (count > 0) {
    int pages = (count - 1) / perpage + 1;
    for (int i = 0;
         i < pages && i < static_cast<int>(results.pageNumbers.size()); ++i) {
      results.pageNumbers[static_cast<size_t>(i)] = i + 1;
    }
  }
}

bool markBookRead(std::string_view book_name, std::string& book_text,
                  std::string& lastview) {
  // An empty path marks a name that is not a book file name; nothing is read or written then.
  const std::string path = bookFilePath(book_name);
  if (path.empty()) {
    logError("markBookRead: not a book file name at " + std::string(book_name) +
             "\n");
    return false;
  }
  try {
    // A caller that already knows the reading time leaves the bookmark file alone.
    if (lastview.empty()) {
      // The lock is held through read, edit and write, so two readings cannot overwrite each
      // other's update.
      std::unique_lock<std::mutex> lock = lockBookFile(kBookmarkFile);
      std::string bookmarks;
      if (!readTextFile(kBookmarkFile, bookmarks, "parseRSS")) return false;
      const std::string lowered = lowerCopy(bookmarks);
      int at = 0;
      // Each pass moves `at` past the current book element.
      while (std::optional<TextSpan> book = tagParse2(lowered, "book", at)) {
        at = book->end;
        std::optional<TextSpan> link = tagParse2(lowered, "link", *book);
        // The link is cut from the original text and compared to the name exactly, case included.
        if (!link || cutText(bookmarks, *link) != book_name) continue;
        std::optional<TextSpan> seen = tagParse2(lowered, "lastview", *book);
        // A book without a lastview element is skipped, and the search goes on to later books.
        if (!seen) continue;
        lastview = cutText(bookmarks, *seen);
        // The previous content is replaced by the current time in decimal seconds.
        bookmarks.replace(
            static_cast<size_t>(seen->start),
            static_cast<size_t>(seen->end - seen->start),
            std::to_string(static_cast<int64_t>(std::time(nullptr))));
        logEvent("lastview: " + lastview + "\n");
        // Only the first matching book is marked.
        break;
      }
      // The file is rewritten even when no book matched, with its text unchanged then.
      if (!writeTextFile(kBookmarkFile, bookmarks, "parseRSS")) return false;
    }
    book_text.clear();
    // Book files are replaced whole by rename, so a read needs no lock.
    return readTextFile(path, book_text, "parseRSS");
  } catch (const std::bad_alloc&) {
    logError("markBookRead: not allocated\n");
    return false;
  } catch (const std::length_error&) {
    logError("markBookRead: not allocated\n");
    return false;
  }
}

bool parseRSS(SearchResults& results, EngineKind kind, std::string_view key,
              int page, std::string_view user_agent,
              const std::string& /*intval*/, std::string& lastview,
              std::string& feed_url) {
  // Logged before any work, with the lastview as passed in.
  logEvent("parseRSS: " + std::string(key) + "|" + std::to_string(page) + "|" +
           lastview + "\n");
  try {
    return parseFeed(results, kind, key, page, user_agent, lastview, feed_url);
  } catch (const std::bad_alloc&) {
    logError("parseRSS: not allocated\n");
    return false;
  } catch (const std::length_error&) {
    logError("parseRSS: not allocated\n");
    return false;
  }
}

}  // namespace dodura
