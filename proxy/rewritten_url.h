// URLs that the rewriting passes write back into a page: the proxied form of
// a reference, and the escaping that keeps a written value inside the quotes
// (or the unquoted run) it replaces.
//
// Thread safety: pure functions over the caller's texts.
#ifndef DODURA_PROXY_REWRITTEN_URL_H_
#define DODURA_PROXY_REWRITTEN_URL_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dodura {

// `prefix` followed by `url` made absolute against `base` (absolutePath) and
// put through escapeLink, so that its "&" and "url=" survive inside the
// proxy's own query.
//   ("P?url=", "a.cgi?x=1&y=2", "http://h/d/")
//     -> "P?url=http://h/d/a.cgi?x=1%123y=2"
std::string proxiedUrl(std::string_view prefix, std::string_view url,
                       std::string_view base);

// The quote that encloses a value starting at `value_start`: the byte before
// it when that is a double or single quote, otherwise 0 (an unquoted value).
char quoteBefore(std::string_view text, int32_t value_start);

// Escapes, as upper-case %XX, every byte that would end `value` early where it
// is written: inside double quotes the double quote, inside single quotes the
// single quote, unquoted (`quote` 0) a blank, either quote, ">" and ")". A
// value taken from the page never holds such a byte where it stood; only what
// the rewriting adds (the page's base, the proxy prefix) can bring one. A
// proxied address reads the same once the proxy has decoded it.
//   ("http://h/a\"b'c", '"') -> "http://h/a%22b'c"
void protectValue(std::string& value, char quote);

}  // namespace dodura

#endif  // DODURA_PROXY_REWRITTEN_URL_H_
