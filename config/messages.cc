#include "config/messages.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "config/logs.h"
#include "config/settings.h"

namespace dodura {
namespace {

const char kMessageFile[] = "message.properties";

struct Entry {
  std::string text1;
  std::string text2;
};

using Table = std::array<Entry, kMessageCount>;

// The published table never changes once it is shared: a reload builds a
// fresh one and swaps the pointer, so readers holding the old one keep it
// alive until they are done.
std::mutex table_mu;
std::shared_ptr<const Table> current_table;  // guarded by table_mu

std::shared_ptr<const Table> currentTable() {
  std::lock_guard<std::mutex> guard(table_mu);
  return current_table;
}

// The non-empty pieces of `line` between "|" separators.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start <= line.size()) {
    size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) bar = line.size();
    if (bar > start) fields.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
  return fields;
}

// Leading-decimal conversion (blanks, sign, digits; 0 when none), saturating
// instead of overflowing.
long entryNumber(std::string_view field) {
  std::string text(field);
  return std::strtol(text.c_str(), nullptr, 10);
}

// Reads the file into `table`. Returns normally in every case; what was read
// before a failure stays in `table`.
void readTable(Table& table) {
  std::ifstream in(kMessageFile, std::ios::binary);
  if (!in) return;
  std::string line;
  while (std::getline(in, line)) {
    // Lines are at most 999 characters; the rest of a longer line is dropped
    // rather than read as a line of its own (which would clobber entry 0).
    if (line.size() > 999) line.resize(999);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string_view> fields = splitFields(line);
    if (fields.empty()) continue;
    long number = entryNumber(fields[0]);
    if (number >= kMessageCount) {
      logError("setMessageTable: overflow\n");
      return;
    }
    if (number < 0) continue;
    Entry& entry = table[number];
    if (fields.size() > 1) entry.text1.assign(fields[1]);
    if (fields.size() > 2) entry.text2.assign(fields[2]);
  }
}

}  // namespace

void setMessageTable() {
  std::shared_ptr<Table> table;
  try {
    table = std::make_shared<Table>();
  } catch (const std::bad_alloc&) {
    logError("setMessageTable: not allocated\n");
    return;
  }
  try {
    readTable(*table);
  } catch (const std::bad_alloc&) {
    // Keep what was read so far, as the load stops at this line.
    logError("setMessageTable: not allocated\n");
  }
  std::shared_ptr<const Table> published = std::move(table);
  std::lock_guard<std::mutex> guard(table_mu);
  current_table.swap(published);
  // The old table (now in `published`) is released after the lock, by the
  // last reader still holding it.
}

std::string message(int number) {
  if (number < 0 || number >= kMessageCount) return std::string();
  std::shared_ptr<const Table> table = currentTable();
  if (table == nullptr) return std::string();
  const Entry& entry = (*table)[number];
  return settings().language() == "ja" ? entry.text2 : entry.text1;
}

}  // namespace dodura
