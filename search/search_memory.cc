/*
 * Defines the mutex-guarded accessors of SearchMemory and its single process-wide instance. Each
 * getter copies its field out under mu_, each setter replaces it under mu_, and reset restores the
 * start values.
 */
#include "search/search_memory.h"

namespace dodura {

// Generates one getter and setter pair per field; the getter returns by value while holding the
// lock, so a caller never sees a half-written string.
#define DODURA_MEMORY_ACCESSORS(Name, setName, field)    \
  std::string SearchMemory::Name() const {               \
    std::lock_guard<std::mutex> guard(mu_);              \
    return field;                                        \
  }                                                      \
  void SearchMemory::setName(const std::string& value) { \
    std::lock_guard<std::mutex> guard(mu_);              \
    field = value;                                       \
  }

DODURA_MEMORY_ACCESSORS(lastPage, setLastPage, last_page_)
DODURA_MEMORY_ACCESSORS(lastWeb, setLastWeb, last_web_)
DODURA_MEMORY_ACCESSORS(lastSearch, setLastSearch, last_search_)
DODURA_MEMORY_ACCESSORS(digLinks, setDigLinks, dig_links_)
#undef DODURA_MEMORY_ACCESSORS

void SearchMemory::reset() {
  std::lock_guard<std::mutex> guard(mu_);
  last_page_.clear();
  last_web_.clear();
  last_search_.clear();
  // dig_links_ returns to "off" rather than empty, matching its initializer in the header.
  dig_links_ = "off";
}

SearchMemory& searchMemory() {
  // Never deleted, so no destructor runs at exit; the local static is initialized once even when
  // the first calls are concurrent.
  static SearchMemory* memory = new SearchMemory();  // outlives every thread
  return *memory;
}

}  // namespace dodura
