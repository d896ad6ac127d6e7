// Attribute values and namespace prefixes of XML and HTML read without a
// document tree, for readers that must not take one attribute's text for
// another's ("type=" inside a template="...?type=rss" value).
//
// Thread safety: pure functions; safe on any thread.
#ifndef DODURA_FEEDS_XML_NAMES_H_
#define DODURA_FEEDS_XML_NAMES_H_

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dodura {

// The OpenSearch namespaces as engines declare them: 1.1 for descriptions
// and answers alike, and the two 1.0 ones older engines still use.
inline constexpr std::string_view kOpenSearchNamespace11 =
    "http://a9.com/-/spec/opensearch/1.1/";
inline constexpr std::string_view kOpenSearchDescriptionNamespace10 =
    "http://a9.com/-/spec/opensearchdescription/1.0/";
inline constexpr std::string_view kOpenSearchRssNamespace10 =
    "http://a9.com/-/spec/opensearchrss/1.0/";

// The value of attribute `name` (lower case) of the opening tag `tag` (its
// text from "<" to ">", as tagParse1 spans it), walking the attributes one
// by one: names compare without regard to case, values may be written
// "...", '...' or unquoted, and only a whole attribute name matches. The
// value comes back with its entities decoded (elementText); nullopt when the
// tag has no such attribute; an attribute without a value gives "".
// (`<Url type="a" template="h?type=b&amp;x=1">`, "template") -> "h?type=b&x=1"
std::optional<std::string> tagAttribute(std::string_view tag,
                                        std::string_view name);

// The element-name prefixes that a document binds to any of `uris` (lower
// case), read from its lowered copy `lowered`, so they come back in lower
// case as the element searches in that copy want them: "" for a default
// namespace (xmlns="..."), "os:" for xmlns:os="...". A final "/" of a URI
// does not count. In document order, each once; empty when no declaration
// names one of them.
// (`<feed xmlns:os="http://a9.com/-/spec/opensearch/1.1/">`, {that uri})
// -> {"os:"}
std::vector<std::string> namespacePrefixes(
    std::string_view lowered, std::initializer_list<std::string_view> uris);

}  // namespace dodura

#endif  // DODURA_FEEDS_XML_NAMES_H_
