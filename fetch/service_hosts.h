// Where the outside services live: scheme, host and optional port of each,
// without a path ("http://api.search.yahoo.com"). Callers append the fixed
// paths and queries of their requests.
//
// Each host can be replaced through an environment variable holding the same
// form ("http://127.0.0.1:8080"), so that tests can point the program at
// loopback stand-ins:
//   yahooHost()       DODURA_YAHOO_URL        http://api.search.yahoo.com
//   yahooJapanHost()  DODURA_YAHOO_JP_URL     http://api.search.yahoo.co.jp
//   technoratiHost()  DODURA_TECHNORATI_URL   http://api.technorati.com
//   iceRocketHost()   DODURA_ICEROCKET_URL    http://www.icerocket.com
//   googleHost()      DODURA_GOOGLE_URL       http://www.google.co.jp
//   googleSoapHost()  DODURA_GOOGLE_SOAP_URL  http://api.google.com
// An unset or empty variable gives the default. Trailing "/" characters of a
// variable's value are dropped, so "http://127.0.0.1:8080/" also works.
//
// Thread safety: the variables are read at every call; safe on any thread as
// long as nothing in the process changes its environment meanwhile (tests
// may, between calls).
#ifndef DODURA_FETCH_SERVICE_HOSTS_H_
#define DODURA_FETCH_SERVICE_HOSTS_H_

#include <string>

namespace dodura {

std::string yahooHost();
std::string yahooJapanHost();
std::string technoratiHost();
std::string iceRocketHost();
std::string googleHost();
std::string googleSoapHost();

}  // namespace dodura

#endif  // DODURA_FETCH_SERVICE_HOSTS_H_
