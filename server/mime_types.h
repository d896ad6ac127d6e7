// Content types of static files, by file extension.
#ifndef DODURA_SERVER_MIME_TYPES_H_
#define DODURA_SERVER_MIME_TYPES_H_

#include <map>
#include <string>
#include <string_view>

namespace dodura {

// Lower-case extension (no dot) -> content type.
using MimeTable = std::map<std::string, std::string, std::less<>>;

// The server's 68 extensions ("gif" -> "image/gif", "arj" ->
// "application/x-compressed", "rtf" -> "text/richtext", ...).
MimeTable makeMimeTable();

// The extension of a request path: everything after its last ".", query part
// included, with A-Z lowered. Empty when the path has no ".".
// "/a.b/readme" -> "b/readme", "/image/Clock.GIF" -> "gif"
std::string pathExtension(std::string_view path);

// The content type of a request path: the table's type for its extension, or
// "text/html" when the path has no "." or the extension is not in the table.
std::string contentTypeForPath(const MimeTable& table, std::string_view path);

}  // namespace dodura

#endif  // DODURA_SERVER_MIME_TYPES_H_
