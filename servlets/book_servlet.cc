#include "servlets/book_servlet.h"

#include <climits>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "feeds/book_entry_page.h"
#include "feeds/book_files.h"
#include "feeds/book_table.h"
#include "feeds/feed_reader.h"
#include "feeds/tree_script.h"
#include "fetch/page_fetcher.h"
#include "server/http_types.h"
#include "text/dates.h"
#include "text/highlight.h"
#include "text/html_escape.h"
#include "text/local_time.h"
#include "text/scanners.h"
#include "text/strings.h"
#include "text/text_file.h"
#include "text/url.h"
#include "text/url_rules.h"

namespace dodura {
namespace {

constexpr int kPreviewRows = 10;
constexpr std::string_view kRootEnd = "</vemto>";

std::string failurePage() { return makeErrorPage("500", ""); }

std::string urlParameter(const std::string& path, std::string_view name) {
  std::string value = getParameter(path, name, 1);
  unescapeLink(value);
  urlDecode(value);
  return value;
}

std::string textParameter(const std::string& path, std::string_view name) {
  std::string value = getParameter(path, name, 1);
  replaceAll(value, "+", " ");
  convertKeyStr(value);
  return value;
}

// Whether a request value, as decoded, holds a zero byte ("%00" in a text
// parameter). Such a request is refused before anything is read or written:
// the files are read back block by block up to a zero byte, so a stored one
// would cut off the rest of the file, and pages would carry it too.
bool holdsZeroByte(std::initializer_list<std::string_view> values) {
  for (std::string_view value : values) {
    if (value.find('\0') != std::string_view::npos) {
      logError("BookServlet: zero byte in a request value\n");
      return true;
    }
  }
  return false;
}

// A text written between the tags of a bookmark or book file. Its "<" and
// ">" go in as entities, so that no text (a page title "</vemto>", say) can
// end an element early or add one; the feed readers decode them again.
std::string storedText(std::string_view text) {
  std::string out(text);
  htmlEscapeTags(out);
  return out;
}

std::string itemElement(std::string_view page_url, std::string_view feed_url,
                        std::string_view page_title) {
  return "<item><link>" + storedText(page_url) + "</link><rssurl>" +
         storedText(feed_url) + "</rssurl><title>" + storedText(page_title) +
         "</title></item>";
}

// The number of the next book: one more than the largest `seq` in the book
// table and in the bookmark file itself (which may hold books past the
// table's limit), so that a new book never takes an existing book's file.
int nextBookNumber(std::string_view bookmarks) {
  long long largest = 0;
  // Held for the whole loop: a reload meanwhile may drop the table's last
  // other owner.
  const std::shared_ptr<const BookTableData> table = bookTable();
  for (const BookEntry& book : table->userBooks) {
    if (book.seq > largest) largest = book.seq;
  }
  int at = 0;
  while (std::optional<TextSpan> seq = tagParse2(bookmarks, "seq", at)) {
    at = seq->end + 1;
    int value =
        leadingDecimal(bookmarks.substr(seq->start, seq->end - seq->start));
    if (value > largest) largest = value;
  }
  return largest >= INT_MAX ? INT_MAX : static_cast<int>(largest + 1);
}

std::string bookFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "dodura%03d.rdf", number);
  return name;
}

// The whole element of the first item whose link is `page_url`, as offsets
// {start of "<item", one past the ">" of its closing tag}. The link is
// compared as written in the file and, failing that, as the feed readers
// read it (entities decoded), so pages kept with "<" or ">" in their URL can
// still be found.
std::optional<TextSpan> findItem(std::string_view text,
                                 std::string_view page_url) {
  int at = 0;
  for (;;) {
    std::optional<TextSpan> tag = tagParse1(text, "item", at);
    std::optional<TextSpan> content = tagParse2(text, "item", at);
    if (!tag || !content) return std::nullopt;
    at = content->end + 1;
    std::string_view inside =
        text.substr(content->start, content->end - content->start);
    debugPrint("%.*s\n", static_cast<int>(inside.size()), inside.data());
    std::optional<TextSpan> link = tagParse2(text, "link", *content);
    if (!link) continue;
    std::string_view verbatim =
        text.substr(link->start, link->end - link->start);
    if (verbatim != page_url && elementText(text, *link) != page_url) continue;
    size_t close = text.find('>', content->end);
    if (close == std::string_view::npos) return std::nullopt;
    return TextSpan{tag->start, static_cast<int32_t>(close + 1)};
  }
}

// Inserts `element` before the file's first "</vemto>"; nothing without one.
void appendBeforeRootEnd(std::string& text, std::string_view element) {
  size_t end = text.find(kRootEnd);
  if (end != std::string::npos) text.insert(end, element);
}

std::string previewPage(const std::vector<PreviewRow>& rows) {
  std::string out = "<html><head><title>" + message(62) +
                    "- Zedudodir Ividiziz</title>"
                    "<meta http-equiv=\"Content-Type\" "
                    "content=\"text/html;charset=UTF-8\"></head><body>";
  if (rows.empty()) {
    out += "<font size=\"+1\"><b>NO Data</b></font>";
  } else {
    out += "<table bgcolor=\"#808080\" cellspacing=\"1\" cellpadding=\"1\">";
    for (const PreviewRow& row : rows) {
      out += "<tr bgcolor=\"#FFFFFF\"><td>";
      // Only a web address becomes a link: a feed's "javascript:" link
      // would run in the local server's pages.
      const bool linked = isWebLink(row.link);
      if (linked) {
        out +=
            "<a href=\"" + attributeSafeUrl(row.link) + "\" target=\"_blank\">";
      }
      out += "<font size=\"-1\">" + escapedElementText(row.title) + "</font>";
      if (linked) out += "</a>";
      out += "</td><td nowrap><font size=\"-1\">" + row.dateText;
      if (row.dateText.empty()) out += "&nbsp;&nbsp;";
      out += "</font></td><td align=\"right\"><font size=\"-1\">" +
             std::to_string(row.days) + "</font></td></tr>";
    }
    out += "</table>";
  }
  out += "</body></html>";
  return out;
}

}  // namespace

void sortNewestFirst(std::vector<PreviewRow>& rows) {
  for (size_t p = 0; p + 1 < rows.size(); ++p) {
    for (size_t q = p + 1; q < rows.size(); ++q) {
      if (rows[p].time < rows[q].time) std::swap(rows[p], rows[q]);
    }
  }
}

void BookServlet::service(const std::string& path, std::string& body,
                          const std::string& user_agent) {
  const std::string mode = getParameter(path, "mode", 1);
  debugPrint("BookServlet: %s\n", mode.c_str());
  try {
    if (mode == "entry") {
      body = entry(path, user_agent);
    } else if (mode == "new") {
      body = newBook(path);
    } else if (mode == "add") {
      body = add(path);
    } else if (mode == "move") {
      body = move(path);
    } else if (mode == "delete") {
      body = remove(path);
    } else if (mode == "history") {
      body = history(path, user_agent);
    } else {
      body.clear();
    }
  } catch (const std::bad_alloc&) {
    logError("BookServlet: not allocated\n");
    body = failurePage();
  }
}

std::string BookServlet::entry(const std::string& path,
                               const std::string& user_agent) {
  std::string url = getParameter(path, "url", 1);
  std::string rss = getParameter(path, "rss", 1);
  debugPrint("entry: %s|%s\n", url.c_str(), rss.c_str());
  unescapeLink(url);
  urlDecode(url);
  if (!rss.empty()) {
    unescapeLink(rss);
    urlDecode(rss);
  }
  if (holdsZeroByte({url, rss})) return failurePage();
  // One snapshot for the check and the page, so both see the same books.
  std::shared_ptr<const BookTableData> table = bookTable();
  PageCheck check = parseRssFile(*table, url, user_agent, rss);
  debugPrint("parseRssFile: %d|%s|%s|%s\n", static_cast<int>(check.status),
             url.c_str(), check.contentType.c_str(), check.feedUrl.c_str());
  if (check.status == PageStatus::kCheckFailed) return failurePage();
  debugPrint("entry: %s|%s|%s\n", check.feedUrl.c_str(), check.pageUrl.c_str(),
             check.title.c_str());
  return bookEntryPage(check, *table);
}

std::string BookServlet::newBook(const std::string& path) {
  const std::string page_url = urlParameter(path, "pageurl");
  const std::string feed_url = urlParameter(path, "rssurl");
  const std::string title = textParameter(path, "title");
  const std::string description = textParameter(path, "description");
  const std::string page_title = textParameter(path, "pagetitle");
  const int folder = leadingDecimal(getParameter(path, "folder", 1));
  debugPrint("new: %d|%s|%s|%s|%s|%s\n", folder, title.c_str(),
             description.c_str(), feed_url.c_str(), page_url.c_str(),
             page_title.c_str());
  if (holdsZeroByte({page_url, feed_url, title, description, page_title})) {
    return failurePage();
  }

  // Held from choosing the number to writing the book file: two requests
  // never take the same number, and the tables and tree follow the file.
  std::unique_lock<std::mutex> bookmark_lock = lockBookFile(kBookmarkFile);
  std::string bookmarks;
  if (!readTextFile(kBookmarkFile, bookmarks, "BookServlet")) {
    return failurePage();
  }
  const int number = nextBookNumber(bookmarks);
  const std::string name = bookFileName(number);
  // Past dodura999.rdf the name is no book file name any more.
  const std::string book_path = bookFilePath(name);
  if (book_path.empty()) {
    logError("BookServlet: no book number left for " + name + "\n");
    return failurePage();
  }

  // The book file before the bookmark file that names it: requests served
  // meanwhile (an entry page reads every listed book) and a program killed
  // between the two writes never find a listed book without its file. A
  // file left unlisted keeps its number free and is replaced by the next
  // new book.
  {
    std::unique_lock<std::mutex> book_lock = lockBookFile(book_path);
    const std::string book =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto "
        "version=\"1.0\"><title>" +
        storedText(title) + "</title><description>" + storedText(description) +
        "</description>\n" + itemElement(page_url, feed_url, page_title) +
        "</vemto>\n";
    if (!writeTextFile(book_path, book, "BookServlet")) return failurePage();
  }

  int count = 0;
  int at = 0;
  while (std::optional<TextSpan> span = tagParse2(bookmarks, "folder", at)) {
    if (count == folder) {
      bookmarks.insert(span->end,
                       "<book><seq>" + std::to_string(number) + "</seq><link>" +
                           name + "</link><title>" + storedText(title) +
                           "</title><description>" + storedText(description) +
                           "</description><intval>1</intval>"
                           "<lastview></lastview></book>");
      if (!writeTextFile(kBookmarkFile, bookmarks, "BookServlet")) {
        return failurePage();
      }
      debugPrint("new2: %s\n", bookmarks.c_str());
      break;
    }
    ++count;
    at = span->end + 1;
  }
  setBookTable1();
  generateTree();
  logEvent("new book: " + std::to_string(number) + "|" + name + "\n");
  return kClosingPage;
}

std::string BookServlet::add(const std::string& path) {
  const std::string book = getParameter(path, "book", 1);
  const std::string page_url = urlParameter(path, "pageurl");
  const std::string page_title = textParameter(path, "pagetitle");
  const std::string feed_url = urlParameter(path, "rssurl");
  debugPrint("add: %s|%s|%s|%s\n", book.c_str(), page_url.c_str(),
             page_title.c_str(), feed_url.c_str());
  if (holdsZeroByte({book, page_url, page_title, feed_url})) {
    return failurePage();
  }
  const std::string book_path = bookFilePath(book);
  if (book_path.empty()) return failurePage();

  std::unique_lock<std::mutex> lock = lockBookFile(book_path);
  std::string text;
  if (!readTextFile(book_path, text, "BookServlet")) return failurePage();
  appendBeforeRootEnd(text, itemElement(page_url, feed_url, page_title));
  if (!writeTextFile(book_path, text, "BookServlet")) return failurePage();
  logEvent("add to book: " + book + "|" + page_url + "\n");
  return kClosingPage;
}

std::string BookServlet::move(const std::string& path) {
  const std::string book1 = getParameter(path, "book1", 1);
  const std::string book2 = getParameter(path, "book2", 1);
  const std::string page_url = urlParameter(path, "pageurl");
  if (holdsZeroByte({book1, book2, page_url})) return failurePage();
  const std::string path1 = bookFilePath(book1);
  const std::string path2 = bookFilePath(book2);
  if (path1.empty() || path2.empty()) return failurePage();

  // Two books are locked in increasing name order, the same book once.
  std::unique_lock<std::mutex> first_lock =
      lockBookFile(path1 < path2 ? path1 : path2);
  std::unique_lock<std::mutex> second_lock;
  if (path1 != path2) second_lock = lockBookFile(path1 < path2 ? path2 : path1);

  std::string text;
  if (!readTextFile(path1, text, "BookServlet")) return failurePage();
  if (std::optional<TextSpan> item = findItem(text, page_url)) {
    const std::string element =
        text.substr(item->start, item->end - item->start);
    text.erase(item->start, item->end - item->start);
    // The page reaches its new place before it leaves the old one: a failed
    // read or write, or a target without a root element to add to, leaves
    // it where it was instead of losing it.
    if (path1 == path2) {
      if (text.find(kRootEnd) == std::string::npos) return failurePage();
      appendBeforeRootEnd(text, element);
      if (!writeTextFile(path1, text, "BookServlet")) return failurePage();
    } else {
      std::string target;
      if (!readTextFile(path2, target, "BookServlet")) return failurePage();
      if (target.find(kRootEnd) == std::string::npos) return failurePage();
      appendBeforeRootEnd(target, element);
      if (!writeTextFile(path2, target, "BookServlet")) return failurePage();
      if (!writeTextFile(path1, text, "BookServlet")) return failurePage();
    }
  }
  logEvent("move: " + book1 + "|" + book2 + "|" + page_url + "\n");
  return kClosingPage;
}

std::string BookServlet::remove(const std::string& path) {
  const std::string book = getParameter(path, "book", 1);
  const std::string page_url = urlParameter(path, "pageurl");
  if (holdsZeroByte({book, page_url})) return failurePage();
  const std::string book_path = bookFilePath(book);
  if (book_path.empty()) return failurePage();

  std::unique_lock<std::mutex> lock = lockBookFile(book_path);
  std::string text;
  if (!readTextFile(book_path, text, "BookServlet")) return failurePage();
  if (std::optional<TextSpan> item = findItem(text, page_url)) {
    text.erase(item->start, item->end - item->start);
    if (!writeTextFile(book_path, text, "BookServlet")) return failurePage();
  }
  logEvent("delete: " + book + "|" + page_url + "\n");
  return kClosingPage;
}

std::string BookServlet::history(const std::string& path,
                                 const std::string& user_agent) {
  const std::string url = urlParameter(path, "url");
  // The result page passes the feed URL escaped as it passes the page URL;
  // undone the same way, so a feed with "&" in its query is the one fetched.
  std::string rss = urlParameter(path, "rss");
  if (holdsZeroByte({url, rss})) return failurePage();

  if (rss.empty()) {
    PageFetcher fetcher;
    fetcher.setTimeouts(false);
    std::string page;
    if (!fetcher.fetchPage(url, user_agent, page, "BookServlet")) {
      return fetcher.errorPage();
    }
    rss = fetchedPageFeedURL(page, lowerCopy(page), fetcher);
    if (rss.empty()) return "<h3>NO RSS</h3>";
  }

  PageFetcher fetcher;
  fetcher.setTimeouts(false);
  std::string feed;
  if (!fetcher.fetchPage(rss, user_agent, feed, "BookServlet")) {
    return "<h3>NO DATA</h3>";
  }
  const std::string lowered = lowerCopy(feed);
  const std::string charset = feedCharset(lowered, nullptr);
  debugPrint("charset: %s\n", charset.c_str());
  const int64_t now = static_cast<int64_t>(std::time(nullptr));

  std::vector<PreviewRow> rows;
  visitFeedItems(lowered, 0, [&](TextSpan span, bool is_atom) {
    FeedItem item;
    if (is_atom) {
      parseAtomTag(span, feed, lowered, charset, item);
    } else {
      parseRssTag(span, feed, lowered, charset, item);
    }
    PreviewRow row;
    row.link = std::move(item.link);
    row.title = std::move(item.title);
    if (item.date.empty()) {
      row.time = now;
    } else {
      row.time = convertDateTime(url, item.date);
      row.dateText = localTimeText(row.time);
      row.days = (now - row.time) / 86400;
    }
    rows.push_back(std::move(row));
    return static_cast<int>(rows.size()) < kPreviewRows;
  });
  sortNewestFirst(rows);
  return previewPage(rows);
}

}  // namespace dodura
