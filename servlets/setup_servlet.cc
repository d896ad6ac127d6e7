#include "servlets/setup_servlet.h"

namespace dodura {

void SetupServlet::service(const std::string&, std::string&) {}

}  // namespace dodura
