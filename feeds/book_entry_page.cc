/*
 * Builds the page for adding a web page to one of the user's books. parseRssFile first searches
 * each local book file for a kept item whose link matches the page; a match yields kPageKept.
 * Otherwise it takes the given feed URL, or fetches the page to find a feed URL and a title. It
 * then fetches the feed and reads the page URL, the title and whether there are dates from the
 * feed's head, and sets the status. bookEntryPage turns the resulting PageCheck into either a
 * kept-page form (delete, plus a move to another book) or a new-page form (create a book, plus an
 * add to an existing book). The two URLs escaped after reading a feed are unescaped again before
 * they go into form fields.
 */
#include "feeds/book_entry_page.h"

#include <optional>
#include <string>
#include <utility>

#include "config/logs.h"
#include "config/messages.h"
#include "feeds/book_files.h"
#include "feeds/feed_reader.h"
#include "fetch/page_fetcher.h"
#include "text/charset.h"
#include "text/html_escape.h"
#include "text/scanners.h"
#include "text/strings.h"
#include "text/text_file.h"
#include "text/url.h"

namespace dodura {
namespace {

// Bytes of the page URL shown on the first line of its cell.
constexpr size_t kUrlLineBytes = 50;

// This is a plain substring test; an empty part is found in any text.
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The text of the first `name` element whose content lies in `window`, or
// nothing.
std::optional<std::string> elementIn(std::string_view text,
                                     std::string_view lowered,
                                     std::string_view name, TextSpan window) {
  // The element is located in the lower-cased copy, and its text is taken from the original at the
  // same span, so the result keeps its case.
  std::optional<TextSpan> span = tagParse2(lowered, name, window);
  if (!span) return std::nullopt;
  return elementText(text, *span);
}

// An attribute that is missing and one with an empty value both give "".
std::string valueOf(std::string_view text, std::optional<TextSpan> span) {
  if (!span) return std::string();
  return std::string(text.substr(span->start, span->end - span->start));
}

// Reads the page URL, the title and whether there are dates from a fetched
// feed (check.pageUrl and check.title are replaced only by what is found).
bool readFeedHead(std::string_view feed, PageCheck& check) {
  const std::string lowered = lowerCopy(feed);
  const std::string charset = feedCharset(lowered, nullptr);
  debugPrint("charset: %s\n", charset.c_str());

  // A feed with an "entry" is read as Atom: its head is everything before the first entry.
  if (std::optional<TextSpan> entry = tagParse2(lowered, "entry", 0)) {
    const TextSpan head{0, entry->start};
    TextSpan window = head;
    // window.start moves past each link tag found, so every link in the head is tried. A later
    // qualifying link overwrites an earlier one's href.
    while (std::optional<TextSpan> tag = tagParse1(lowered, "link", window)) {
      window.start = tag->end;
      const std::string rel =
          valueOf(lowered, tagParse3(lowered, "rel=", *tag));
      const std::string type =
          valueOf(lowered, tagParse3(lowered, "type=", *tag));
      // rel and type are compared in lower case, so rel="Alternate" qualifies too. A link with
      // only one of the two attributes set does not qualify.
      const bool qualifies = (rel == "alternate" && type == "text/html") ||
                             (rel.empty() && type.empty());
      if (!qualifies) continue;
      if (std::optional<TextSpan> href = tagParse3(lowered, "href=", *tag)) {
        check.pageUrl = elementText(feed, *href);
      }
    }
    if (std::optional<std::string> title =
            elementIn(feed, lowered, "title", head)) {
      check.title = std::move(*title);
      convertTextCode(charset, check.title);
    }
    // The feed counts as dated when the first entry's text contains "modified" or "issued"
    // anywhere, even outside a tag name.
    const std::string_view first = std::string_view(lowered).substr(
        entry->start, entry->end - entry->start);
    return contains(first, "modified") || contains(first, "issued");
  }

  std::optional<TextSpan> item = tagParse2(lowered, "item", 0);
  // A feed with neither an entry nor an item counts as dated and leaves check unchanged.
  if (!item) return true;
  const TextSpan head{0, item->start};
  if (std::optional<std::string> link =
          elementIn(feed, lowered, "link", head)) {
    check.pageUrl = std::move(*link);
  }
  if (std::optional<std::string> title =
          elementIn(feed, lowered, "title", head)) {
    check.title = std::move(*title);
    convertTextCode(charset, check.title);
  }
  const std::string_view first =
      std::string_view(lowered).substr(item->start, item->end - item->start);
  // For RSS, a "pubdate" or "dc:date" anywhere in the first item makes the feed dated.
  return contains(first, "pubdate") || contains(first, "dc:date");
}

// One row of the add form (radio "book") or the move form (radio "book2").
struct BookRowForm {
  bool move = false;
  std::string_view holder;  // move form: the book that already holds the page
  // This is the row whose radio starts out checked; 0 is the first book.
  int checkedRow = 0;
  std::string pageUrl;  // plain, as submitted
  std::string feedUrl;
  std::string title;
  std::string bookName;
};

// Writes one table row per user book. In the move form, the row of the book that already holds the
// page gets an empty cell instead of a radio. The first row also opens a cell with the submit
// button and the hidden fields, spanning count + 2 rows (5 for 3 books).
void appendBookRows(const BookRowForm& form, const BookTableData& table,
                    std::string& out) {
  const int count = static_cast<int>(table.userBooks.size());
  for (int r = 0; r < count; ++r) {
    const BookEntry& book = table.userBooks[r];
    // The escaped link serves as the radio's value and id, and both labels point at it, so
    // clicking the folder or the title selects the book.
    const std::string link = attributeValue(book.link);
    // A folder index outside 0 to kMaxFolders - 1 gives an empty folder cell instead of reading
    // past folderTitles.
    const std::string folder =
        book.folder >= 0 && book.folder < kMaxFolders
            ? escapedElementText(table.folderTitles[book.folder])
            : std::string();
    out += "<tr bgcolor=\"#FFFFFF\">";
    out += "<td><label for=\"" + link + "\">" + folder + "</label></td>";
    out += "<td><label for=\"" + link + "\">" + escapedElementText(book.title) +
           "</label></td>";
    if (form.move && book.link == form.holder) {
      out += "<td></td>";
    } else {
      out += "<td><input type=\"radio\" name=\"";
      out += form.move ? "book2" : "book";
      out += "\" value=\"" + link + "\" id=\"" + link + "\"";
      if (r == form.checkedRow) out += " checked";
      out += "></td>";
    }
    if (r == 0) {
      out += "<td rowspan=\"" + std::to_string(count + 2) + "\">";
      out += "<input type=\"submit\" value=\"" + message(33) + "\">";
      if (form.move) {
        out += "<input type=\"hidden\" name=\"mode\" value=\"move\">";
        out += "<input type=\"hidden\" name=\"book1\" value=\"";
        out += attributeValue(form.bookName);
        out += "\">";
        out += "<input type=\"hidden\" name=\"pageurl\" value=\"";
        out += attributeValue(form.pageUrl);
        out += "\">";
      } else {
        out += "<input type=\"hidden\" name=\"mode\" value=\"add\">";
        out += "<input type=\"hidden\" name=\"rssurl\" value=\"";
        out += attributeValue(form.feedUrl);
        out += "\">";
        out += "<input type=\"hidden\" name=\"pageurl\" value=\"";
        out += attributeValue(form.pageUrl);
        out += "\">";
        out += "<input type=\"hidden\" name=\"pagetitle\" value=\"";
        out += attributeValue(form.title);
        out += "\">";
      }
      out += "</td>";
    }
    out += "</tr>";
  }
}

// The head of the add and move forms, up to their book rows.
void appendBookFormHead(int heading, std::string& out) {
  out += "<form name=\"F2\" action=\"/BookServlet\" method=\"get\">";
  out += "<table><tr><td>";
  out += "<font size=\"-1\"><b>" + message(heading) +
         "</b></font></td></tr><tr><td>";
  out += "<table bgcolor=\"#808080\" cellspacing=\"1\">";
  out += "<tr><td bgcolor=\"#B0B0B0\">" + message(61) +
         "</td><td bgcolor=\"#B0B0B0\">" + message(45) +
         "</td><td bgcolor=\"#B0B0B0\"></td><td bgcolor=\"#B0B0B0\"></td></tr>";
}

// Shows the kept page in a delete form, then a move form when the user has more than one book,
// because with only one there is nowhere to move the page.
void appendKeptPage(const PageCheck& check, const BookTableData& table,
                    std::string& out) {
  out += "<form name=\"F1\" action=\"/BookServlet\" method=\"get\">";
  out += "<table><tr><td>";
  out +=
      "<font size=\"-1\"><b>" + message(56) + "</b></font></td></tr><tr><td>";
  out += "<table bgcolor=\"#808080\" cellspacing=\"1\">";
  out += "<tr><td bgcolor=\"#B0B0B0\">" + message(45) +
         "</td><td bgcolor=\"#FFFFFF\">" + escapedElementText(check.title) +
         "</td>";
  out +=
      "<td rowspan=\"3\" bgcolor=\"#FFFFFF\"><input type=\"submit\" value=\"" +
      message(33) + "\">";
  out += "<input type=\"hidden\" name=\"mode\" value=\"delete\">";
  out += "<input type=\"hidden\" name=\"book\" value=\"" +
         attributeValue(check.bookName) + "\">";
  out += "<input type=\"hidden\" name=\"pageurl\" value=\"" +
         attributeValue(check.pageUrl) + "\">";
  out += "</td></tr>";
  out += "<tr><td bgcolor=\"#B0B0B0\"><font size=\"-1\">URL</font></td>";
  out += "<td bgcolor=\"#FFFFFF\"><font size=\"-1\">" +
         displayedUrl(check.pageUrl) + "</font></td></tr>";
  out += "<tr><td bgcolor=\"#B0B0B0\"><font size=\"-1\">RSS</font></td>";
  out += "<td bgcolor=\"#FFFFFF\"><font size=\"-1\">" +
         escapedElementText(check.feedUrl) + "</font></td></tr>";
  out += "</table></td></tr></table></form>";
  out += "</td><td valign=\"top\">";

  if (table.userBooks.size() > 1) {
    appendBookFormHead(67, out);
    BookRowForm form;
    form.move = true;
    form.holder = check.bookName;
    // The holder's row has no radio, so when the holder is the first book the second row is
    // checked. In any other case the first row is.
    form.checkedRow = table.userBooks[0].link == check.bookName ? 1 : 0;
    form.pageUrl = check.pageUrl;
    form.bookName = check.bookName;
    appendBookRows(form, table, out);
    out += "</table></td><tr></table></form>";
  }
}

void appendNewPage(const PageCheck& check, const BookTableData& table,
                   std::string& out) {
  // The check hands back escaped URLs for a feed it read; the form submits
  // the URLs themselves, since the browser encodes their "&" and "=" on its
  // own (an escaped "%123" would come back as "%25123" and stay escaped).
  const bool escaped = check.status == PageStatus::kFeedRead ||
                       check.status == PageStatus::kFeedWithoutDates;
  std::string page_url = check.pageUrl;
  std::string feed_url = check.feedUrl;
  if (escaped) {
    unescapeLink(page_url);
    unescapeLink(feed_url);
  }

  out += "<form name=\"F1\" action=\"/BookServlet\" method=\"get\">";
  out += "<table bgcolor=\"#808080\" cellspacing=\"1\">";
  out += "<tr><td bgcolor=\"#B0B0B0\"><font size=\"-1\">" + message(45) +
         "</font></td>";
  out += "<td bgcolor=\"#FFFFFF\"><font size=\"-1\">" +
         escapedElementText(check.title) + "</font></td></tr>";
  out += "<tr><td bgcolor=\"#B0B0B0\"><font size=\"-1\">URL</font></td>";
  out += "<td bgcolor=\"#FFFFFF\"><font size=\"-1\">" +
         displayedUrl(check.pageUrl) + "</font></td></tr>";
  out += "<tr><td bgcolor=\"#B0B0B0\"><font size=\"-1\">RSS</font></td>";
  out += "<td bgcolor=\"#FFFFFF\"><font size=\"-1\">";
  switch (check.status) {
    case PageStatus::kFeedRead:
    case PageStatus::kFeedWithoutDates:
      out += escapedElementText(check.feedUrl);
      if (check.status == PageStatus::kFeedWithoutDates) {
        out += "<br><font color=\"red\"><b>No TIME in RSS</b></font>";
      }
      if (isDebugWriting())
        out += "<br>" + escapedElementText(check.contentType);
      break;
    case PageStatus::kNoFeed:
      out += "<font color=\"red\"><b>No RSS</b></font>";
      break;
    case PageStatus::kFeedUnreadable:
      out += "<font color=\"red\"><b>No DATA in RSS</b></font>";
      break;
    // Any other status leaves the RSS cell empty.
    default:
      break;
  }
  out += "</font></td></tr></table><br>";

  out += "<table><tr>";
  out += "<td><font size=\"-1\"><b>" + message(44) +
         "</b></font></td></tr><tr><td>";
  out += "<table bgcolor=\"#808080\" cellspacing=\"1\">";
  out += "<tr><td bgcolor=\"#B0B0B0\">" + message(61);
  out += "<td bgcolor=\"#FFFFFF\"><select name=\"folder\">";
  // The option count is bounded by both folderCount and kMaxFolders, so a larger folderCount
  // cannot read past folderTitles.
  for (int i = 0; i < table.folderCount && i < kMaxFolders; ++i) {
    out += "<option value=\"" + std::to_string(i) + "\">" +
           escapedElementText(table.folderTitles[i]) + "</option>";
  }
  out += "</select></td>";
  out += "<td rowspan=\"3\" bgcolor=\"#FFFFFF\">";
  out += "<input type=\"submit\" value=\"" + message(33) + "\">";
  out += "<input type=\"hidden\" name=\"mode\" value=\"new\">";
  out += "<input type=\"hidden\" name=\"pageurl\" value=\"" +
         attributeValue(page_url) + "\">";
  out += "<input type=\"hidden\" name=\"pagetitle\" value=\"" +
         attributeValue(check.title) + "\">";
  out += "<input type=\"hidden\" name=\"rssurl\" value=\"" +
         attributeValue(feed_url) + "\">";
  out += "</td></tr>";
  out += "<tr><td bgcolor=\"#B0B0B0\">" + message(45) + "</td>";
  // The suggested title is message 17, a non-breaking space and the current number of books, for
  // example "…&nbsp;2" for two books.
  out +=
      "<td bgcolor=\"#FFFFFF\"><input type=\"text\" name=\"title\" value=\"" +
      message(17) + "&nbsp;" + std::to_string(table.userBooks.size()) +
      "\" maxlength=\"100\" onfocus=\"this.select();\"></td></tr>";
  out += "<tr><td bgcolor=\"#B0B0B0\">" + message(46) + "</td>";
  out +=
      "<td bgcolor=\"#FFFFFF\"><input type=\"text\" name=\"description\" "
      "maxlength=\"100\"></td>";
  out += "</tr></table></td></tr></table></form>";
  out += "</td><td valign=\"top\">";

  // The add-to-book form appears only when the user has at least one book to add to.
  if (!table.userBooks.empty()) {
    appendBookFormHead(41, out);
    BookRowForm form;
    form.pageUrl = page_url;
    form.feedUrl = feed_url;
    form.title = check.title;
    appendBookRows(form, table, out);
    out += "</table></td><tr></table></form>";
  }
}

}  // namespace

std::optional<FeedItem> keptItem(std::string_view text,
                                 std::string_view page_url) {
  const std::string lowered = lowerCopy(text);
  int at = 0;
  // Items are scanned in order, each search starting just past the previous item, and the first
  // match is returned.
  while (std::optional<TextSpan> span = tagParse2(lowered, "item", at)) {
    at = span->end + 1;
    FeedItem item;
    parseRssTag(*span, text, lowered, "", item);
    debugPrint("dupicated: %.*s|%s|%s\n", static_cast<int>(page_url.size()),
               page_url.data(), item.link.c_str(), item.rssurl.c_str());
    // An empty text is part of every text: an item kept without a link (or a
    // page asked for without one) would otherwise match every page.
    if (item.link.empty() || page_url.empty()) continue;
    if (contains(page_url, item.link) || contains(item.link, page_url)) {
      return item;
    }
  }
  return std::nullopt;
}

std::string attributeValue(std::string_view text) {
  std::string out(text);
  htmlEscape(out);
  return out;
}

// The URL is split at 50 bytes before escaping, so an entity is never cut in two. A 70-byte URL
// shows its first 50 bytes, then "<br>", then the last 20.
std::string displayedUrl(std::string_view url) {
  if (url.size() <= kUrlLineBytes) return escapedElementText(url);
  return escapedElementText(url.substr(0, kUrlLineBytes)) + "<br>" +
         escapedElementText(url.substr(kUrlLineBytes));
}

PageCheck parseRssFile(const BookTableData& table, std::string_view page_url,
                       std::string_view user_agent, std::string_view feed_url) {
  PageCheck check;
  for (const BookEntry& book : table.userBooks) {
    // Only books stored as local feed files are searched for the page.
    if (!isLocalFeedName(book.link)) continue;
    debugPrint("duplicated: %s\n", book.link.c_str());
    // A link that would lead out of the book folder names no book of ours.
    const std::string path = bookFilePath(book.link);
    if (path.empty()) continue;
    std::string text;
    // A book file that cannot be read ends the check at once and returns the check as it stands.
    if (!readTextFile(path, text, "BookServlet")) return check;
    if (std::optional<FeedItem> item = keptItem(text, page_url)) {
      check.status = PageStatus::kPageKept;
      check.bookName = book.link;
      check.pageUrl = std::move(item->link);
      check.title = std::move(item->title);
      check.feedUrl = std::move(item->rssurl);
      return check;
    }
  }

  // When the caller passes a feed URL, the page itself is not fetched, so pageUrl and title come
  // only from the feed head.
  check.feedUrl = std::string(feed_url);
  if (check.feedUrl.empty()) {
    PageFetcher fetcher;
    fetcher.setTimeouts(false);
    std::string body;
    if (!fetcher.fetchPage(page_url, user_agent, body, "BookServlet")) {
      return check;
    }
    check.contentType = fetcher.contentType();
    const std::string lowered = lowerCopy(body);
    check.feedUrl = fetchedPageFeedURL(body, lowered, fetcher);
    if (std::optional<TextSpan> title = tagParse2(lowered, "title", 0)) {
      check.title = elementText(body, *title);
      std::string charset = fetcher.charset();
      charsetParse2(body, lowered, charset);
      // The conversion knows its charsets by their lower-case names.
      convertTextCode(lowerCopy(charset), check.title);
    }
    check.pageUrl = std::string(page_url);
    debugPrint("rssurl: %s\n", check.feedUrl.c_str());
    if (check.feedUrl.empty()) {
      check.status = PageStatus::kNoFeed;
      return check;
    }
  }

  PageFetcher fetcher;
  fetcher.setTimeouts(false);
  std::string feed;
  if (!fetcher.fetchPage(check.feedUrl, user_agent, feed, "BookServlet")) {
    // The feed URL is cleared, so the new-page form carries no feed URL for a feed that could not
    // be fetched.
    check.feedUrl.clear();
    check.status = PageStatus::kFeedUnreadable;
    return check;
  }
  // readFeedHead may replace the page URL and the title. Both URLs are escaped afterwards, and
  // appendNewPage undoes that for the form fields.
  const bool dated = readFeedHead(feed, check);
  escapeLink(check.pageUrl);
  escapeLink(check.feedUrl);
  if (dated) {
    debugPrint("parseRssFile: %s|%s\n", check.pageUrl.c_str(),
               check.title.c_str());
    check.status = PageStatus::kFeedRead;
  } else {
    check.status = PageStatus::kFeedWithoutDates;
  }
  return check;
}

// Each branch ends by opening a second top-aligned cell and may fill it with a book form. The
// closing tags after it end that cell and the outer table.
std::string bookEntryPage(const PageCheck& check, const BookTableData& table) {
  std::string out;
  out += "<html><head><title>" + message(62) + "- Zedudodir Ividiziz</title>";
  out +=
      "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">";
  out += "</head><body>";
  out += "<table><tr><td valign=\"top\">";
  if (check.status == PageStatus::kPageKept) {
    appendKeptPage(check, table, out);
  } else {
    appendNewPage(check, table, out);
  }
  out += "</td></tr></table></body></html>";
  return out;
}

}  // namespace dodura
