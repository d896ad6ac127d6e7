#include "search/google_api.h"

namespace dodura {

bool parseGoogleApi(SearchResults& results, std::string_view key, int page,
                    std::string_view web, std::string_view user_agent,
                    std::string_view highlight) {
  return false;
}

}  // namespace dodura
