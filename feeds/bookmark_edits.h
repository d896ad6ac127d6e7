// The setup pages' edits of the bookmark file and the book files, as text
// edits: book titles, descriptions and removals matched by the book's
// number, folder titles and new folders. Reading, locking and writing the
// files is the caller's (feeds/book_files.h).
//
// Thread safety: every function works on its caller's texts only and may run
// on any thread.
#ifndef DODURA_FEEDS_BOOKMARK_EDITS_H_
#define DODURA_FEEDS_BOOKMARK_EDITS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/scanners.h"

namespace dodura {

// A title or description as typed on a page, made the text stored between
// the tags of a bookmark or book file: "<" and ">" become "&lt;" and "&gt;"
// (as the book pages store them), so no text can end an element early.
// `a "b" <c>` -> `a "b" &lt;c&gt;`.
std::string storedBookText(std::string_view typed);

// A stored text as a form offers it for editing: "&lt;" and "&gt;" back to
// "<" and ">", nothing else. For a text without a bare "<" or ">",
// storedBookText(typedBookText(s)) == s, so saving a form unchanged changes
// no file. `a &amp; &lt;c&gt;` -> `a &amp; <c>`.
std::string typedBookText(std::string_view stored);

// One row of the books page as submitted, aimed at the book numbered `seq`.
// Title and description are stored texts (storedBookText); nullopt leaves
// the book's own text as it is.
struct BookRow {
  int seq = 0;
  std::optional<std::string> title;
  std::optional<std::string> description;
  bool remove = false;
};

// What one book's own file needs after its bookmark entry changed: removal,
// or its first title and description set to these stored texts.
struct BookFileChange {
  std::string link;  // as the bookmark file names it; not checked here
  bool remove = false;
  std::string title;
  std::string description;
};

// Applies the rows to the bookmark text. Each row acts on the first `book`
// element (file order) whose `seq` reads as the row's number and that no
// earlier row took; a row without one changes nothing, so a book added or
// removed since the page was made is never mistaken for another. A removed
// book's element is cut whole, "<book" to "</book>"; a book whose title or
// description differs from its element's gets the new contents in place (an
// element without `title` or `description` keeps the missing one missing).
// Returns the changes for the books' own files, in file order. Writes
// "%d|%s|%s\n" (element index, link, title) to the debug console for every
// element a row reaches.
std::vector<BookFileChange> applyBookRows(std::string& bookmarks,
                                          const std::vector<BookRow>& rows);

// Sets the contents of the first `title` and the first `description` of a
// book file (its own heading) to these stored texts; a missing element stays
// missing.
void setBookHeading(std::string& book, std::string_view title,
                    std::string_view description);

// Number of `folder` elements, counted as the book table loads them (each
// search goes on one past the end of the previous folder's content).
int folderElementCount(std::string_view bookmarks);

// Sets the first `title` of the i-th folder element to titles[i] (stored
// texts) where that has a value; folders past the list, folders without a
// title and nullopt entries stay.
void renameFolders(std::string& bookmarks,
                   const std::vector<std::optional<std::string>>& titles);

// Inserts "<folder><title>" + title + "</title>\n</folder>\n" before the
// first "</vemto>". Returns false, leaving the text alone, without one.
bool insertFolder(std::string& bookmarks, std::string_view stored_title);

}  // namespace dodura

#endif  // DODURA_FEEDS_BOOKMARK_EDITS_H_
