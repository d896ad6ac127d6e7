/*
 * Edits the texts of the bookmark file and of book files in place, using spans that the tag
 * scanners find. Each public function scans its text once and collects TextEdit replacements whose
 * offsets refer to the unedited text. It then hands them to applyEdits, which makes them from the
 * back. applyBookRows matches submitted rows to book elements by their seq number, taking the
 * first untaken element in file order, and returns what each book's own file needs. Folder renames
 * depend on folderTitleSpans finding folders in the same order that folderElementCount counts
 * them. insertFolder is the one edit made directly, by a plain search for the root's closing tag.
 */
#include "feeds/bookmark_edits.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "config/logs.h"
#include "text/html_escape.h"
#include "text/strings.h"

namespace dodura {
namespace {

// The root element's closing tag; insertFolder puts each new folder just before its first
// occurrence.
constexpr std::string_view kRootEnd = "</vemto>";

// The scanners work with int offsets; nothing past them is searched.
std::string_view searchable(std::string_view text) {
  // The view is capped at INT_MAX bytes so every offset found fits the scanners' int positions;
  // text beyond the cap is never matched or edited.
  return text.substr(0, INT_MAX);
}

std::string_view contentOf(std::string_view text, TextSpan span) {
  return text.substr(span.start, span.end - span.start);
}

struct BookElement {
  TextSpan element;  // "<book" to one past the ">" of "</book>"
  int seq = 0;
  std::string_view link;
  std::optional<TextSpan> title;
  std::optional<TextSpan> description;
};

// Walks the book elements in file order. A book whose closing tag or final ">" is not found ends
// the walk, so neither it nor anything after it counts as a book.
std::vector<BookElement> bookElements(std::string_view text) {
  std::vector<BookElement> books;
  int at = 0;
  for (;;) {
    std::optional<TextSpan> tag = tagParse1(text, "book", at);
    std::optional<TextSpan> content = tagParse2(text, "book", at);
    if (!tag || !content) break;
    // The next search starts one past this book's content, so text inside it is not read again as
    // another book.
    at = content->end + 1;
    size_t close = text.find('>', content->end);
    if (close == std::string_view::npos) break;
    BookElement book;
    book.element = TextSpan{tag->start, static_cast<int32_t>(close + 1)};
    // Without a seq element the number stays 0, so such a book is reached only by a row for number
    // 0.
    if (std::optional<TextSpan> seq = tagParse2(text, "seq", *content)) {
      book.seq = leadingDecimal(contentOf(text, *seq));
    }
    if (std::optional<TextSpan> link = tagParse2(text, "link", *content)) {
      book.link = contentOf(text, *link);
    }
    book.title = tagParse2(text, "title", *content);
    book.description = tagParse2(text, "description", *content);
    books.push_back(book);
  }
  return books;
}

struct TextEdit {
  TextSpan span;
  std::string text;
};

// Edits of one text, applied from the back so that each one's offsets still
// hold when it is made. Spans overlap only in a malformed file (a title
// inside a description); the edit that starts later wins there and the
// other is dropped, so no edit ever lands inside another's text.
void applyEdits(std::string& text, std::vector<TextEdit>& edits) {
  std::sort(edits.begin(), edits.end(),
            [](const TextEdit& a, const TextEdit& b) {
              return a.span.start > b.span.start;
            });
  // limit is the start of the last edit made, and an edit ending past it would overlap replaced
  // text. Example: a description at 10..40 holding a title at 20..25; the title goes first and
  // sets limit 20, then the description (end 40 > 20) is dropped.
  int32_t limit = INT32_MAX;
  for (const TextEdit& edit : edits) {
    if (edit.span.end > limit) continue;
    text.replace(edit.span.start, edit.span.end - edit.span.start, edit.text);
    limit = edit.span.start;
  }
}

// The content span of the first `title` inside each folder, in the folder
// order the book table loads them.
std::vector<std::optional<TextSpan>> folderTitleSpans(std::string_view text) {
  std::vector<std::optional<TextSpan>> titles;
  int at = 0;
  // Each search resumes one past the previous folder's content, so index i names the same folder
  // for folderElementCount and renameFolders.
  while (std::optional<TextSpan> folder = tagParse2(text, "folder", at)) {
    titles.push_back(tagParse2(text, "title", *folder));
    at = folder->end + 1;
  }
  return titles;
}

}  // namespace

std::string storedBookText(std::string_view typed) {
  std::string text(typed);
  htmlEscapeTags(text);
  return text;
}

std::string typedBookText(std::string_view stored) {
  std::string text(stored);
  replaceAll(text, "&lt;", "<");
  replaceAll(text, "&gt;", ">");
  return text;
}

std::vector<BookFileChange> applyBookRows(std::string& bookmarks,
                                          const std::vector<BookRow>& rows) {
  const std::string_view text = searchable(bookmarks);
  const std::vector<BookElement> books = bookElements(text);
  std::vector<bool> taken(books.size(), false);
  std::vector<std::pair<size_t, BookFileChange>> changes;
  std::vector<TextEdit> edits;

  for (const BookRow& row : rows) {
    size_t k = 0;
    while (k < books.size() && (taken[k] || books[k].seq != row.seq)) ++k;
    // A row whose number has no element left adds neither an edit nor a change entry.
    if (k == books.size()) continue;
    taken[k] = true;
    const BookElement& book = books[k];
    // Title, description and link are copied out now because applyEdits below rewrites bookmarks,
    // after which views into it no longer point at this book.
    const std::string title =
        book.title ? std::string(contentOf(text, *book.title)) : std::string();
    const std::string description =
        book.description ? std::string(contentOf(text, *book.description))
                         : std::string();
    debugPrint("%d|%.*s|%s\n", static_cast<int>(k),
               static_cast<int>(book.link.size()), book.link.data(),
               title.c_str());

    BookFileChange change;
    change.link = std::string(book.link);
    if (row.remove) {
      change.remove = true;
      // One edit cuts the whole element, so no title or description edit is added for a removed
      // book.
      edits.push_back({book.element, std::string()});
      changes.emplace_back(k, std::move(change));
      continue;
    }
    // A nullopt field keeps the element's current text, so it never counts as a difference below.
    change.title = row.title.value_or(title);
    change.description = row.description.value_or(description);
    // Rows that send back the current texts add neither an edit nor a BookFileChange.
    if (change.title == title && change.description == description) continue;
    // An element lacking a title gets no edit here, yet the change still carries the sent title
    // for the book's own file.
    if (book.title && change.title != title) {
      edits.push_back({*book.title, change.title});
    }
    if (book.description && change.description != description) {
      edits.push_back({*book.description, change.description});
    }
    changes.emplace_back(k, std::move(change));
  }

  applyEdits(bookmarks, edits);
  // Rows may come in any order; the files are worked in the bookmark's.
  std::sort(changes.begin(), changes.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<BookFileChange> result;
  result.reserve(changes.size());
  for (auto& [index, change] : changes) result.push_back(std::move(change));
  return result;
}

void setBookHeading(std::string& book, std::string_view title,
                    std::string_view description) {
  const std::string_view text = searchable(book);
  std::vector<TextEdit> edits;
  // The first title and description anywhere in a book file are its heading, found before any
  // item's title.
  if (std::optional<TextSpan> span = tagParse2(text, "title", 0)) {
    edits.push_back({*span, std::string(title)});
  }
  if (std::optional<TextSpan> span = tagParse2(text, "description", 0)) {
    edits.push_back({*span, std::string(description)});
  }
  applyEdits(book, edits);
}

int folderElementCount(std::string_view bookmarks) {
  return static_cast<int>(folderTitleSpans(searchable(bookmarks)).size());
}

void renameFolders(std::string& bookmarks,
                   const std::vector<std::optional<std::string>>& titles) {
  const std::vector<std::optional<TextSpan>> spans =
      folderTitleSpans(searchable(bookmarks));
  std::vector<TextEdit> edits;
  // Stops at the shorter list: folders beyond the titles and titles beyond the folders are left
  // out.
  for (size_t i = 0; i < spans.size() && i < titles.size(); ++i) {
    if (spans[i] && titles[i]) edits.push_back({*spans[i], *titles[i]});
  }
  applyEdits(bookmarks, edits);
}

bool insertFolder(std::string& bookmarks, std::string_view stored_title) {
  // Searches the whole string, not the INT_MAX-capped view the scanners use.
  size_t end = bookmarks.find(kRootEnd);
  if (end == std::string::npos) return false;
  std::string folder = "<folder><title>";
  folder += stored_title;
  folder += "</title>\n</folder>\n";
  bookmarks.insert(end, folder);
  return true;
}

}  // namespace dodura
