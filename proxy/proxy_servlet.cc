/*
 * Defines ProxyServlet::service, the request entry of the proxy view.
 */
#include "proxy/proxy_servlet.h"

namespace dodura {

void ProxyServlet::service(const std::string&, std::string&, const std::string&, std::string&, std::string&) {}

}  // namespace dodura
