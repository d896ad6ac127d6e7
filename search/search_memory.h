// What the search pages remember between requests, in memory only: the last
// page, restriction and kind of search, and whether result cells show dig
// links. (The current engine sits beside the settings:
// settings().currentEngine().)
//
// Thread safety: every accessor may run on any connection thread at once; a
// request sees what the last request stored.
#ifndef DODURA_SEARCH_SEARCH_MEMORY_H_
#define DODURA_SEARCH_SEARCH_MEMORY_H_

#include <mutex>
#include <string>

namespace dodura {

class SearchMemory {
 public:
  SearchMemory() = default;
  SearchMemory(const SearchMemory&) = delete;
  SearchMemory& operator=(const SearchMemory&) = delete;

  std::string lastPage() const;
  std::string lastWeb() const;
  std::string lastSearch() const;
  std::string digLinks() const;  // "on" or "off" (starts "off")

  void setLastPage(const std::string& value);
  void setLastWeb(const std::string& value);
  void setLastSearch(const std::string& value);
  void setDigLinks(const std::string& value);

  // Back to the start values (tests).
  void reset();

 private:
  mutable std::mutex mu_;
  std::string last_page_;          // guarded by mu_
  std::string last_web_;           // guarded by mu_
  std::string last_search_;        // guarded by mu_
  std::string dig_links_ = "off";  // guarded by mu_
};

// The process-wide memory.
SearchMemory& searchMemory();

}  // namespace dodura

#endif  // DODURA_SEARCH_SEARCH_MEMORY_H_
