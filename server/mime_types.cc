/*
 * Builds the extension-to-type map from a grouped constant list and finds the type of a request
 * path from the text after its last dot. A caller builds the table once with makeMimeTable and
 * passes it to contentTypeForPath for each path. pathExtension lowers only A-Z, so lookups ignore
 * ASCII case.
 */
#include "server/mime_types.h"

namespace dodura {

namespace {

// One content type with every extension that maps to it.
struct MimeGroup {
  const char* type;
  std::initializer_list<const char*> extensions;
};

}  // namespace

// The group list is built on the first call; every call returns a new table of its own.
MimeTable makeMimeTable() {
  // "arj" and "rtf" differ from common practice on purpose: pages and
  // browsers that use this server expect these types.
  static const MimeGroup kGroups[] = {
      {"application/msword", {"doc"}},
      {"application/octet-stream", {"bin", "dll", "exe"}},
      {"application/pdf", {"pdf"}},
      {"application/pkcs7-mime", {"p7c"}},
      {"application/postscript", {"ai", "eps", "ps"}},
      {"application/vnd.fdf", {"fdf"}},
      {"application/x-compressed", {"arj", "cab"}},
      {"application/x-gzip", {"gz"}},
      {"application/x-java-class", {"class"}},
      {"application/x-javascript", {"js"}},
      {"application/x-lzh", {"lzh"}},
      {"application/x-ms-shortcut", {"lnk"}},
      {"application/x-tar", {"tar"}},
      {"application/x-winhelp", {"hlp"}},
      {"application/x-x509-ca-cert", {"cert"}},
      {"application/zip", {"zip"}},
      {"audio/aiff", {"aif", "aifc", "aiff"}},
      {"audio/basic", {"au", "snd"}},
      {"audio/midi", {"mid", "rmi"}},
      {"audio/mpeg", {"mp3"}},
      {"audio/voxware", {"vox"}},
      {"audio/wav", {"wav"}},
      {"audio/x-pn-realaudio", {"ra", "ram"}},
      {"image/bmp", {"bmp"}},
      {"image/gif", {"gif"}},
      {"image/jpeg", {"jpeg", "jpg"}},
      {"image/tiff", {"tif", "tiff"}},
      {"image/xbm", {"xbm"}},
      {"model/vrml", {"wrl"}},
      {"text/css", {"css"}},
      {"text/html",
       {"htm", "html", "shtml", "asa", "asp", "cfm", "dbm", "isa", "plx", "url",
        "cgi", "php", "wcgi"}},
      {"text/plain", {"c", "cpp", "def", "h", "txt"}},
      {"text/richtext", {"rtx", "rtf"}},
      {"video/mpeg", {"mpeg", "mpg", "mpe"}},
      {"video/msvideo", {"avi"}},
      {"video/quicktime", {"mov", "qt"}},
  };
  MimeTable table;
  for (const MimeGroup& group : kGroups) {
    for (const char* extension : group.extensions) {
      // emplace leaves an existing key unchanged, so a repeated extension would keep its first
      // type; no extension repeats here, which gives the 68 entries the test counts.
      table.emplace(extension, group.type);
    }
  }
  return table;
}

std::string pathExtension(std::string_view path) {
  // The last dot wins: "/x.tar.gz" -> "gz", and a dot in the query counts, "/a.css?v=1" ->
  // "css?v=1".
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  // A trailing dot gives substr at the end and so an empty extension: "/trailing." -> "".
  std::string extension(path.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

std::string contentTypeForPath(const MimeTable& table, std::string_view path) {
  // A path with no dot skips the lookup entirely; an extension that is not a key, such as
  // "b/readme", also falls through.
  if (path.find('.') != std::string_view::npos) {
    auto found = table.find(pathExtension(path));
    if (found != table.end()) return found->second;
  }
  // Default for every path whose extension names no entry.
  return "text/html";
}

}  // namespace dodura
