// What the rewriting passes of one proxied page read besides the page itself.
#ifndef DODURA_PROXY_PROXY_CONTEXT_H_
#define DODURA_PROXY_PROXY_CONTEXT_H_

#include <string>

namespace dodura {

struct ProxyContext {
  int requestId = 0;   // ties together the log lines of one request
  std::string engine;  // the `engine` parameter, as proxy links carry it
  std::string url;     // the page URL (decoded, as fetched)
  std::string
      pageBase;  // set by the base pass; relative references resolve against it
  // localBaseUrl() + "/ProxyServlet?engine=" + engine + "&key=" + key + "&url="
  std::string proxyLinkPrefix;
  // localBaseUrl() + "/ProxyServlet?engine=" + engine + "&type=css&url="
  std::string cssLinkPrefix;
  // The page is shown for the site digger: its links are rewritten by
  // modifyLinkTargets2.
  bool diggerPage = false;
  // Settings at the start of the request.
  std::string popup;   // "on": links open in a new window
  std::string zigzag;  // "on": two-column mode, layout narrowed
  std::string width;   // the `width` setting
};

}  // namespace dodura

#endif  // DODURA_PROXY_PROXY_CONTEXT_H_
