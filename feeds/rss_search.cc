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
#include "text/scanners.h"
#include "text/strings.h"
#include "text/text_file.h"
#include "text/url.h"

namespace dodura {

namespace {

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether `text` holds a character reference at `at` ("&amp;", "&#8217;",
// "&#x24;"). A browser turns one only into a character, never into markup.
bool isCharacterReference(std::string_view text, size_t at) {
  constexpr size_t kLongest = 32;
  size_t i = at + 1;
  size_t limit = std::min(text.size(), at + kLongest);
  if (i < limit && text[i] == '#') {
    ++i;
    bool hex = i < limit && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    size_t digits = i;
    while (i < limit && (hex ? isHexDigit(text[i]) : isDigit(text[i]))) ++i;
    return i > digits && i < limit && text[i] == ';';
  }
  if (i >= limit || !isAsciiLetter(text[i])) return false;
  while (i < limit && (isAsciiLetter(text[i]) || isDigit(text[i]))) ++i;
  return i < limit && text[i] == ';';
}

// Text of a feed goes into the page as element text. elementText has decoded
// the five XML entities already, so a feed's "&lt;script&gt;" is markup by
// now and its tags must be escaped again, and so must every "&" that does not
// start a character reference. References the feed left ("&#8217;", often
// doubly escaped on purpose) stay, so they show as the character they name.
void escapeElementText(std::string& text) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else if (c == '&' && !isCharacterReference(text, i)) {
      escaped += "&amp;";
    } else {
      escaped += c;
    }
  }
  text = std::move(escaped);
}

// Seconds since 1970 as local "%Y-%m-%d %H:%M:%S"; empty when the platform
// cannot represent the time.
std::string localDate(int64_t seconds) {
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (localtime_r(&time, &parts) == nullptr) return "";
  char text[64];
  size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return std::string(text, length);
}

std::string cutText(std::string_view text, TextSpan span) {
  return std::string(text.substr(span.start, span.end - span.start));
}

// Fetches `url` for parseRSS; on failure the fetcher's error page becomes
// the failure page.
bool fetchFeed(std::string_view url, std::string_view user_agent,
               PageFetcher& fetcher, std::string& body,
               SearchResults& results) {
  fetcher.setTimeouts(false);
  if (fetcher.fetchPage(url, user_agent, body, "parseRSS")) return true;
  results.failurePage = fetcher.errorPage();
  return false;
}

// The feed text of `key` and the URL it came from: a book, a feed, or the
// feed an HTML page names.
bool feedOf(std::string_view key, std::string_view user_agent,
            std::string& lastview, std::string& feed, std::string& location,
            SearchResults& results) {
  if (isLocalFeedName(key)) {
    if (!markBookRead(key, feed, lastview)) return false;
    location = std::string(key);
    return true;
  }

  PageFetcher page_fetcher;
  std::string page;
  if (!fetchFeed(key, user_agent, page_fetcher, page, results)) return false;
  std::string type = page_fetcher.contentType();
  // Relative feed links belong to the page where it ended up, which is not
  // the key's host after a redirect.
  std::string found =
      parseRssURL(page, lowerCopy(page), page_fetcher.finalUrl(), type);
  if (found.empty()) {
    feed = std::move(page);
    location = page_fetcher.finalUrl();
  } else {
    PageFetcher feed_fetcher;
    if (!fetchFeed(found, user_agent, feed_fetcher, feed, results)) {
      return false;
    }
    location = std::move(found);
  }
  if (isDebugWriting()) {
    logScript("parseRSS: " + std::string(key) + " =================== ");
    logScript(feed);
  }
  return true;
}

bool parseFeed(SearchResults& results, std::string_view engine,
               std::string_view key, int page, std::string_view user_agent,
               std::string& lastview, std::string& feed_url) {
  std::string feed;
  std::string location;
  if (!feedOf(key, user_agent, lastview, feed, location, results)) {
    return false;
  }

  const std::string lowered = lowerCopy(feed);
  int at = 0;
  const std::string charset = feedCharset(lowered, &at);
  if (std::optional<TextSpan> title = tagParse2(lowered, "title", at)) {
    std::string page_title = elementText(feed, *title);
    convertTextCode(charset, page_title);
    escapeElementText(page_title);
    results.pageTitle = std::move(page_title);
    at = title->end;
  }

  std::string host = hostOf(location);
  if (host.empty()) host = location;

  const int perpage = settings().effectivePerpage();
  if (results.rows.size() < static_cast<size_t>(perpage)) {
    results.rows.resize(static_cast<size_t>(perpage));
  }

  int count = 0;
  bool links_own_site = false;
  visitFeedItems(lowered, at, [&](TextSpan span, bool is_atom) {
    FeedItem item;
    if (is_atom) {
      parseAtomTag(span, feed, lowered, charset, item);
    } else {
      parseRssTag(span, feed, lowered, charset, item);
    }
    if (!host.empty() && item.link.find(host) != std::string::npos) {
      links_own_site = true;
    }
    if (count / perpage + 1 == page) {
      ResultRow& row = results.rows[static_cast<size_t>(count % perpage)];
      row.used = true;
      row.url = item.link;
      row.title = std::move(item.title);
      escapeElementText(row.title);
      if (!is_atom) {
        row.feedUrl = std::move(item.rssurl);
        row.frameSwitch = std::move(item.filter);
      }
      if (!item.date.empty()) {
        row.date = localDate(convertDateTime(key, item.date));
      }
    }
    ++count;
    return true;
  });

  if (engine == "rss") {
    if (links_own_site) {
      feed_url = location;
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

  results.totalCount = count;
  results.pageNumbers.fill(0);
  if (count > 0) {
    int pages = (count - 1) / perpage + 1;
    for (int i = 0;
         i < pages && i < static_cast<int>(results.pageNumbers.size()); ++i) {
      results.pageNumbers[static_cast<size_t>(i)] = i + 1;
    }
  }
  return true;
}

}  // namespace

bool markBookRead(std::string_view book_name, std::string& book_text,
                  std::string& lastview) {
  const std::string path = bookFilePath(book_name);
  if (path.empty()) {
    logError("markBookRead: not a book file name at " + std::string(book_name) +
             "\n");
    return false;
  }
  try {
    if (lastview.empty()) {
      std::unique_lock<std::mutex> lock = lockBookFile(kBookmarkFile);
      std::string bookmarks;
      if (!readTextFile(kBookmarkFile, bookmarks, "parseRSS")) return false;
      const std::string lowered = lowerCopy(bookmarks);
      int at = 0;
      while (std::optional<TextSpan> book = tagParse2(lowered, "book", at)) {
        at = book->end;
        std::optional<TextSpan> link = tagParse2(lowered, "link", *book);
        if (!link || cutText(bookmarks, *link) != book_name) continue;
        std::optional<TextSpan> seen = tagParse2(lowered, "lastview", *book);
        if (!seen) continue;
        lastview = cutText(bookmarks, *seen);
        bookmarks.replace(
            static_cast<size_t>(seen->start),
            static_cast<size_t>(seen->end - seen->start),
            std::to_string(static_cast<int64_t>(std::time(nullptr))));
        logEvent("lastview: " + lastview + "\n");
        break;
      }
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

bool parseRSS(SearchResults& results, std::string_view engine,
              std::string_view key, int page, std::string_view user_agent,
              const std::string& /*intval*/, std::string& lastview,
              std::string& feed_url) {
  logEvent("parseRSS: " + std::string(key) + "|" + std::to_string(page) + "|" +
           lastview + "\n");
  try {
    return parseFeed(results, engine, key, page, user_agent, lastview,
                     feed_url);
  } catch (const std::bad_alloc&) {
    logError("parseRSS: not allocated\n");
    return false;
  } catch (const std::length_error&) {
    logError("parseRSS: not allocated\n");
    return false;
  }
}

}  // namespace dodura
