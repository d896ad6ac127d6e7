// The bookmark books' own pages: the entry page of a page to keep, the edits
// it submits (a new book, a page added to a book, moved between books or
// deleted from one) and the preview of a feed's newest items.
#ifndef DODURA_SERVLETS_BOOK_SERVLET_H_
#define DODURA_SERVLETS_BOOK_SERVLET_H_

#include <cstdint>
#include <string>
#include <vector>

namespace dodura {

// The page that closes the pop-up window an edit was submitted from.
inline constexpr char kClosingPage[] =
    "<html><body onload=\"window.close()\"></body></html>";

// One row of the feed preview.
struct PreviewRow {
  std::string link;
  std::string title;
  std::string dateText;  // local "%Y-%m-%d %H:%M:%S"; empty for an undated item
  int64_t time = 0;      // seconds since 1970; "now" for an undated item
  int64_t days = 0;      // whole days between the item's time and now
};

// Orders the rows newest first by the preview's exchange sort: for each
// position p and each later position q, rows p and q swap when p is older.
void sortNewestFirst(std::vector<PreviewRow>& rows);

// One object per request: made by the router, called once, destroyed.
//
// `mode` selects the work:
//   entry    (url, rss)                          the entry page
//   new      (folder, title, description, pageurl, pagetitle, rssurl)
//   add      (book, pageurl, pagetitle, rssurl)
//   move     (book1, book2, pageurl)
//   delete   (book, pageurl)                     kClosingPage, or the 500 page
//   history  (url, rss)                          the feed preview
//   other                                        an empty body
// URL parameters are read with unescapeLink and then urlDecode; text
// parameters with "+" as blank and then convertKeyStr. Book names must be
// book file names ("dodura001.rdf"); any other name gets the 500 page and
// touches no file, and so does a value that holds a zero byte once decoded
// ("title=T%00").
//
// Thread safety: any number of requests may run at once. Each read-edit-write
// of the bookmark file or a book file runs under that file's lock
// (lockBookFile) and is written atomically; "new" holds the bookmark file's
// lock from choosing the book's number to writing the bookmark file, so
// concurrent requests each make a book of their own, and writes the book
// file first, so a listed book always has its file.
class BookServlet {
 public:
  BookServlet() = default;
  BookServlet(const BookServlet&) = delete;
  BookServlet& operator=(const BookServlet&) = delete;

  // Fills `body` with the page for `path` (the request path with its
  // query, undecoded). Failures show as page content.
  void service(const std::string& path, std::string& body,
               const std::string& user_agent);

 private:
  std::string entry(const std::string& path, const std::string& user_agent);
  std::string newBook(const std::string& path);
  std::string add(const std::string& path);
  std::string move(const std::string& path);
  std::string remove(const std::string& path);
  std::string history(const std::string& path, const std::string& user_agent);
};

}  // namespace dodura

#endif  // DODURA_SERVLETS_BOOK_SERVLET_H_
