/*
 * Defines the entry pages' request call, FileServlet::service.
 */
#include "search/file_servlet.h"

namespace dodura {

void FileServlet::service(const std::string&, std::string&, const std::string&) {}

}  // namespace dodura
