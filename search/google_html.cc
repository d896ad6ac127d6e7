#include "search/google_html.h"

namespace dodura {

std::string googleHtmlRequestUrl(std::string_view key, int page,
                                 std::string_view web) {
  return {};
}

bool parseGoogleHtml(SearchResults& results, std::string_view key, int page,
                     std::string_view web, std::string_view user_agent,
                     std::string_view highlight) {
  return false;
}

}  // namespace dodura
