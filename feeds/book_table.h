// The user's books and folders and the sample books of the current locale,
// loaded from "xml\dodura.xml" and "xml\sample.xml" into one process-wide
// table.
//
// Thread safety: a reload builds a new table and swaps it in; readers get
// copies (or a snapshot) and never see a half-built table. Reloads may run on
// any thread.
#ifndef DODURA_FEEDS_BOOK_TABLE_H_
#define DODURA_FEEDS_BOOK_TABLE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dodura {

inline constexpr int kMaxFolders = 10;
inline constexpr int kMaxUserBooks = 80;
inline constexpr int kMaxSampleBooks = 20;

struct BookEntry {
  int32_t change =
      0;  // scratch marker of the setup page: 0 none, 1 update, 2 remove
  int32_t seq = 0;     // the book's number (user books only)
  int32_t folder = 0;  // index of the folder it was read from (user books only)
  std::string
      link;  // book file name (user books) or escaped feed URL (samples)
  std::string intval;
  std::string title;
  std::string description;
};

// One state of the whole table.
struct BookTableData {
  std::array<std::string, kMaxFolders> folderTitles;
  int folderCount = 0;
  std::vector<BookEntry> userBooks;    // table 1, at most kMaxUserBooks
  std::vector<BookEntry> sampleBooks;  // table 2, at most kMaxSampleBooks
};

// Reads the bookmark text into the folders and table 1 of `table`, after
// what they already hold: the content of each "folder" element (at most
// kMaxFolders, "setBookTable1: foldertable overflow\n" logged where it stops)
// with its first "title", and the "book" elements inside it (at most
// kMaxUserBooks in all, "...: booktable1 overflow\n") with their seq, link,
// intval, title and description as written. Names are case-sensitive. A
// folder without any title keeps the title its slot had.
// "<folder><title>F</title><book><seq>3</seq><link>dodura003.rdf</link>
// </book></folder>" -> folder "F", one book (seq 3, folder 0).
void loadUserBooks(std::string_view text, BookTableData& table);

// Reads into table 2 of `table` the books of every "locale" element whose
// name= is `locale` (at most kMaxSampleBooks,
// "setBookTable2: booktable2 overflow\n"), each link after escapeLink.
void loadSampleBooks(std::string_view text, const std::string& locale,
                     BookTableData& table);

// Reloads the folders and table 1 from the bookmark file; table 2 stays.
// Loads at most kMaxFolders folders and kMaxUserBooks books, logging
// "setBookTable1: foldertable overflow\n" or "...: booktable1 overflow\n"
// where it stops. A folder without any title keeps the title its slot had.
// Returns false (the folders and table 1 then empty,
// "setBookTable1: fopen error at xml\dodura.xml\n" logged) when the file
// cannot be read.
bool setBookTable1();

// Reloads table 2 from the sample file for the current `locale` setting, each
// link stored after escapeLink; table 1 stays. At most kMaxSampleBooks books
// ("setBookTable2: booktable2 overflow\n"). Returns false (table 2 then empty,
// "setBookTable1: fopen error at xml\sample.xml\n" logged) when the file
// cannot be read.
bool setBookTable2();

// The current table (never null).
std::shared_ptr<const BookTableData> bookTable();

// Accessors over the current table: table 1 selects the user's books, any
// other number the sample books.
int folderCount();
std::array<std::string, kMaxFolders> folderTitles();
int bookCount(int table);
std::vector<BookEntry> bookEntries(int table);

}  // namespace dodura

#endif  // DODURA_FEEDS_BOOK_TABLE_H_
