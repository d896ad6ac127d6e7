#include "fetch/own_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fetch/http_exchange.h"
#include "text/strings.h"

namespace dodura {

namespace {

std::atomic<uint16_t> own_server_port{0};

// 127.0.0.0/8 is this machine's loopback net; a connection to 0.0.0.0 lands
// on this machine as well.
bool isThisMachineIpv4(const in_addr& address) {
  const uint32_t host_order = ntohl(address.s_addr);
  return (host_order >> 24) == 127 || host_order == 0;
}

bool isThisMachineIpv6(const in6_addr& address) {
  if (IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address)) {
    return true;
  }
  if (!IN6_IS_ADDR_V4MAPPED(&address)) return false;
  in_addr mapped;
  std::memcpy(&mapped.s_addr, &address.s6_addr[12], sizeof mapped.s_addr);
  return isThisMachineIpv4(mapped);
}

bool isThisMachineHost(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    host = host.substr(0, host.find('%'));
    in6_addr address;
    return inet_pton(AF_INET6, host.c_str(), &address) == 1 &&
           isThisMachineIpv6(address);
  }
  // inet_aton takes every numeric form the resolver takes (127.1,
  // 2130706433, 0x7f.1), should libcurl hand one on as it was written.
  in_addr address;
  if (inet_aton(host.c_str(), &address) != 0) {
    return isThisMachineIpv4(address);
  }
  host = lowerCopy(host);
  if (host.ends_with('.')) host.pop_back();
  // libcurl answers every name under "localhost" itself, with the loopback
  // addresses.
  return host == "localhost" || host.ends_with(".localhost");
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

CurlText urlPart(CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return nullptr;
  return CurlText(text);
}

}  // namespace

void setOwnServerPort(uint16_t port) { own_server_port.store(port); }
uint16_t ownServerPort() { return own_server_port.load(); }

bool isOwnServerUrl(std::string_view url, uint16_t port) {
  if (port == 0 || url.find('\0') != std::string_view::npos) return false;
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return false;
  // The text and the flags with which libcurl reads the URL of a transfer.
  const std::string wire = wireUrl(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, wire.c_str(),
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return false;
  }
  CurlText scheme = urlPart(parsed.get(), CURLUPART_SCHEME, 0);
  CurlText host = urlPart(parsed.get(), CURLUPART_HOST, 0);
  CurlText port_text =
      urlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port_text) return false;
  const std::string lowered_scheme = lowerCopy(scheme.get());
  if (lowered_scheme != "http" && lowered_scheme != "https") return false;
  return std::strtoul(port_text.get(), nullptr, 10) == port &&
         isThisMachineHost(host.get());
}

bool isOwnServerAddress(const sockaddr* address, socklen_t length,
                        uint16_t port) {
  if (port == 0 || address == nullptr) return false;
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in ipv4;
    std::memcpy(&ipv4, address, sizeof ipv4);
    return ntohs(ipv4.sin_port) == port && isThisMachineIpv4(ipv4.sin_addr);
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 ipv6;
    std::memcpy(&ipv6, address, sizeof ipv6);
    return ntohs(ipv6.sin6_port) == port && isThisMachineIpv6(ipv6.sin6_addr);
  }
  return false;
}

}  // namespace dodura
