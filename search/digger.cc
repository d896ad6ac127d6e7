#include "search/digger.h"

namespace dodura {

bool parseDigger(SearchResults& results, std::string_view url, int page,
                 std::string_view mode, std::string_view user_agent) {
  return false;
}

bool isRoot(std::string_view url) { return false; }

bool isDomain(std::string_view url, std::string_view page_url) {
  return false;
}

void initDigger() {}

}  // namespace dodura
