// The program's own server, as the fetches must see it: never to be fetched.
// Pages the program shows are remote pages; one that names the program's own
// address (a refresh, a redirect) would otherwise make the program send itself
// a request of the page's choosing, such as one that switches the language or
// adds a book, with none of the checks a browser's request meets.
//
// The rule: a URL names the own server when, read as libcurl reads it, its
// scheme is http or https, its port (the one written, else 80 for http and 443
// for https) is the listening port, and its host is
//   - "localhost" or a name ending in ".localhost", in any case, with or
//     without one final dot;
//   - an IPv4 address of 127.0.0.0/8 or 0.0.0.0 (which reaches this machine
//     too) in any form that libcurl or the resolver accept: 127.0.0.1, 127.1,
//     2130706433, 0x7f.0.0.1, 0177.0.0.1, 0;
//   - the IPv6 address ::1 or :: or an IPv4-mapped one of the above
//     ([::ffff:127.0.0.1]), a zone id ignored.
// A connection names it when its address is one of those addresses and its
// port the listening port: this also covers a host name that merely resolves
// to this machine (its own host name, a DNS name pointing at 127.0.0.1).
// Other ports of this machine are other servers and may be fetched.
//
// Thread safety: every call may run on any thread at once.
#ifndef DODURA_FETCH_OWN_SERVER_H_
#define DODURA_FETCH_OWN_SERVER_H_

#include <sys/socket.h>

#include <cstdint>
#include <string_view>

namespace dodura {

// The port the program's server listens on; 0 (the state at start-up) while
// none is known, and then nothing counts as the own server.
void setOwnServerPort(uint16_t port);
uint16_t ownServerPort();

// Whether fetching `url` (an absolute URL) would ask the server listening on
// `port` of this machine, by the rule above. False when `port` is 0 or libcurl
// cannot read the URL.
// ("http://LocalHost:8080/x", 8080) -> true; ("http://127.1/", 80) -> true;
// ("https://[::1]/", 443) -> true; ("http://127.0.0.1:8081/", 8080) -> false;
// ("http://localhost/", 8080) -> false.
bool isOwnServerUrl(std::string_view url, uint16_t port = ownServerPort());

// Whether a connection to `address`, `length` bytes (AF_INET or AF_INET6;
// other families never), would reach the server listening on `port` of this
// machine. False when `port` is 0.
bool isOwnServerAddress(const sockaddr* address, socklen_t length,
                        uint16_t port = ownServerPort());

}  // namespace dodura

#endif  // DODURA_FETCH_OWN_SERVER_H_
