/*
 * Defines SearchServlet::service, the per-request entry point the header declares.
 */
#include "search/search_servlet.h"

namespace dodura {

void SearchServlet::service(const std::string&, std::string&, const std::string&) {}

}  // namespace dodura
