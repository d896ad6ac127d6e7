/*
 * Each public function returns one service's base URL from its own environment variable, or a
 * fixed default. All of them go through hostFrom, so an unset, empty or slash-only value behaves
 * the same way for every service.
 */
#include "fetch/service_hosts.h"

#include <cstdlib>

namespace dodura {
namespace {

std::string hostFrom(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return fallback;
  std::string host = value;
  // The callers' paths begin with "/"; a trailing one here would double it.
  while (!host.empty() && host.back() == '/') host.pop_back();
  // A value made only of slashes, such as "/", is emptied by the loop above and therefore gives
  // the default rather than an empty host.
  if (host.empty()) return fallback;
  return host;
}

}  // namespace

std::string yahooHost() {
  return hostFrom("DODURA_YAHOO_URL", "http://api.search.yahoo.com");
}

std::string yahooJapanHost() {
  return hostFrom("DODURA_YAHOO_JP_URL", "http://api.search.yahoo.co.jp");
}

std::string technoratiHost() {
  return hostFrom("DODURA_TECHNORATI_URL", "http://api.technorati.com");
}

std::string iceRocketHost() {
  return hostFrom("DODURA_ICEROCKET_URL", "http://www.icerocket.com");
}

std::string googleHost() {
  return hostFrom("DODURA_GOOGLE_URL", "http://www.google.co.jp");
}

std::string googleSoapHost() {
  return hostFrom("DODURA_GOOGLE_SOAP_URL", "http://api.google.com");
}

}  // namespace dodura
