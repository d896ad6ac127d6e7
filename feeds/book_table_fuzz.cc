// Reads arbitrary texts as the bookmark file, the sample file and a book
// file: loadUserBooks, loadSampleBooks and keptItem. The first input byte
// picks the locale and the page URL looked for; the rest is the text.
// Checks the table's limits and that every book names a loaded folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "feeds/book_entry_page.h"
#include "feeds/book_table.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

const char* const kLocales[] = {"us", "jp", "", "name"};
const char* const kPages[] = {"http://h/a", "", "h", "http://www.example.com/"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string locale = kLocales[data[0] & 3];
  const std::string_view page_url = kPages[(data[0] >> 2) & 3];
  const std::string_view text(reinterpret_cast<const char*>(data + 1),
                              size - 1);

  dodura::BookTableData table;
  dodura::loadUserBooks(text, table);
  check(table.folderCount >= 0 && table.folderCount <= dodura::kMaxFolders);
  check(table.userBooks.size() <= dodura::kMaxUserBooks);
  for (const dodura::BookEntry& book : table.userBooks) {
    check(book.folder >= 0 && book.folder < table.folderCount);
  }
  dodura::loadSampleBooks(text, locale, table);
  check(table.sampleBooks.size() <= dodura::kMaxSampleBooks);

  std::optional<dodura::FeedItem> item = dodura::keptItem(text, page_url);
  if (item) {
    check(!item->link.empty() && !page_url.empty());
    check(page_url.find(item->link) != std::string_view::npos ||
          item->link.find(page_url) != std::string::npos);
  }
  return 0;
}
