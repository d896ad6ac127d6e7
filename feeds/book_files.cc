#include "feeds/book_files.h"

#include <unistd.h>

#include <map>
#include <string>

#include "platform/files.h"
#include "text/scanners.h"

namespace dodura {
namespace {

// One mutex per file, created on first use and kept for the life of the
// process (there are at most a few hundred book files). std::map never moves
// its nodes, so a mutex stays where its holders found it.
std::mutex& lockOf(const std::string& path) {
  static std::mutex registry_mu;
  static std::map<std::string, std::mutex, std::less<>> locks;
  std::lock_guard<std::mutex> guard(registry_mu);
  return locks[path];
}

}  // namespace

std::unique_lock<std::mutex> lockBookFile(std::string_view name) {
  // "xml\a" and "xml/a" are the same file and must share one lock.
  return std::unique_lock<std::mutex>(lockOf(mapPath(name)));
}

std::string bookFilePath(std::string_view book_name) {
  if (!isLocalFeedName(book_name)) return std::string();
  // "dodura/../abc" is 13 bytes too: a separator would leave the folder.
  if (book_name.find_first_of(std::string_view("/\\\0", 3)) !=
      std::string_view::npos) {
    return std::string();
  }
  std::string path = "xml\\";
  path.append(book_name);
  return path;
}

bool removeBookFile(std::string_view path) {
  return ::unlink(mapPath(path).c_str()) == 0;
}

}  // namespace dodura
