#include "feeds/book_table.h"

#include <climits>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "config/logs.h"
#include "config/settings.h"
#include "feeds/book_files.h"
#include "text/scanners.h"
#include "text/strings.h"
#include "text/text_file.h"
#include "text/url.h"

namespace dodura {
namespace {

struct TableState {
  // Guards `current` only; held just long enough to copy or swap the pointer.
  std::mutex table_mu;
  std::shared_ptr<const BookTableData> current =
      std::make_shared<const BookTableData>();
  // Serialises the loaders: each one copies the table, replaces its own half
  // and swaps, so two reloads running at once must not drop each other's
  // half.
  std::mutex reload_mu;
};

// Made on first use and never destroyed: connection threads may outlive main.
TableState& state() {
  static TableState* const instance = new TableState();
  return *instance;
}

void publish(std::shared_ptr<const BookTableData> table) {
  std::lock_guard<std::mutex> guard(state().table_mu);
  state().current = std::move(table);
}

// The first element `name` whose content lies inside `window`, by the tag
// scanners (case-sensitive here: the files are searched as they are).
std::optional<TextSpan> findElement(std::string_view text,
                                    std::string_view name, TextSpan window) {
  return tagParse2(text, name, window);
}

std::string contentOf(std::string_view text, std::string_view name,
                      TextSpan window) {
  std::optional<TextSpan> span = findElement(text, name, window);
  if (!span) return std::string();
  return std::string(text.substr(span->start, span->end - span->start));
}

// The scanners work with int offsets; nothing past them is searched.
std::string_view searchable(const std::string& text) {
  return std::string_view(text).substr(0, INT_MAX);
}

}  // namespace

void loadUserBooks(std::string_view text, BookTableData& table) {
  int offset = 0;
  for (;;) {
    std::optional<TextSpan> folder = tagParse2(text, "folder", offset);
    if (!folder) break;
    if (table.folderCount == kMaxFolders) {
      logError("setBookTable1: foldertable overflow\n");
      break;
    }
    // The first title inside the folder: a folder without a title of its own
    // takes its first book's title.
    if (std::optional<TextSpan> title = findElement(text, "title", *folder)) {
      table.folderTitles[table.folderCount] =
          std::string(text.substr(title->start, title->end - title->start));
    }
    int at = folder->start;
    for (;;) {
      std::optional<TextSpan> book =
          findElement(text, "book", TextSpan{at, folder->end});
      if (!book) break;
      if (static_cast<int>(table.userBooks.size()) == kMaxUserBooks) {
        logError("setBookTable1: booktable1 overflow\n");
        break;
      }
      BookEntry entry;
      entry.seq = leadingDecimal(contentOf(text, "seq", *book));
      entry.folder = table.folderCount;
      entry.link = contentOf(text, "link", *book);
      entry.intval = contentOf(text, "intval", *book);
      entry.title = contentOf(text, "title", *book);
      entry.description = contentOf(text, "description", *book);
      table.userBooks.push_back(std::move(entry));
      at = book->end + 1;
    }
    ++table.folderCount;
    offset = folder->end + 1;
  }
}

void loadSampleBooks(std::string_view text, const std::string& locale,
                     BookTableData& table) {
  int offset = 0;
  for (;;) {
    std::optional<TextSpan> tag = tagParse1(text, "locale", offset);
    std::optional<TextSpan> element = tagParse2(text, "locale", offset);
    if (!tag || !element) break;
    offset = element->end + 1;
    std::optional<TextSpan> name = tagParse3(text, "name=", *tag);
    if (!name) continue;
    if (text.substr(name->start, name->end - name->start) != locale) continue;
    int at = element->start;
    for (;;) {
      std::optional<TextSpan> book =
          findElement(text, "book", TextSpan{at, element->end});
      if (!book) break;
      if (static_cast<int>(table.sampleBooks.size()) == kMaxSampleBooks) {
        logError("setBookTable2: booktable2 overflow\n");
        break;
      }
      BookEntry entry;
      // Stored ready to be placed inside another URL's query.
      entry.link = escapeLinkCopy(contentOf(text, "link", *book));
      entry.intval = contentOf(text, "intval", *book);
      entry.title = contentOf(text, "title", *book);
      entry.description = contentOf(text, "description", *book);
      table.sampleBooks.push_back(std::move(entry));
      at = book->end + 1;
    }
  }
}

bool setBookTable1() {
  std::lock_guard<std::mutex> reload(state().reload_mu);
  bool loaded = false;
  try {
    // Starts from the current table: table 2 stays, and a folder without any
    // title keeps the title its slot had.
    auto table = std::make_shared<BookTableData>(*bookTable());
    table->folderCount = 0;
    table->userBooks.clear();
    std::string text;
    if (readTextFile(kBookmarkFile, text, "setBookTable1")) {
      loadUserBooks(searchable(text), *table);
      loaded = true;
    }
    publish(std::move(table));
  } catch (const std::bad_alloc&) {
    logError("setBookTable1: not allocated\n");
    return false;
  }
  return loaded;
}

bool setBookTable2() {
  std::lock_guard<std::mutex> reload(state().reload_mu);
  bool loaded = false;
  try {
    auto table = std::make_shared<BookTableData>(*bookTable());
    table->sampleBooks.clear();
    std::string text;
    // The sample loader reports under the bookmark loader's name.
    if (readTextFile(kSampleFile, text, "setBookTable1")) {
      loadSampleBooks(searchable(text), settings().locale(), *table);
      loaded = true;
    }
    publish(std::move(table));
  } catch (const std::bad_alloc&) {
    logError("setBookTable2: not allocated\n");
    return false;
  }
  return loaded;
}

std::shared_ptr<const BookTableData> bookTable() {
  std::lock_guard<std::mutex> guard(state().table_mu);
  return state().current;
}

int folderCount() { return bookTable()->folderCount; }

std::array<std::string, kMaxFolders> folderTitles() {
  return bookTable()->folderTitles;
}

int bookCount(int table) {
  std::shared_ptr<const BookTableData> data = bookTable();
  return static_cast<int>(table == 1 ? data->userBooks.size()
                                     : data->sampleBooks.size());
}

std::vector<BookEntry> bookEntries(int table) {
  std::shared_ptr<const BookTableData> data = bookTable();
  return table == 1 ? data->userBooks : data->sampleBooks;
}

}  // namespace dodura
