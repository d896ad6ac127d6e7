/*
 * BookServlet::service has an empty body and leaves `body` untouched.
 */
#include "feeds/book_servlet.h"

namespace dodura {

void BookServlet::service(const std::string&, std::string&, const std::string&) {}

}  // namespace dodura
