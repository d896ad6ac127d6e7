/*
 * Classifies result URLs by scheme and by the extension at the end of their path, and escapes
 * outside text for script strings and attributes. extensionOf is the one path parser:
 * blockedExtensionIndex and isImageUrl both compare its lower-cased extension against a fixed
 * table. Of these functions only hasWebScheme and blockedExtensionIndex write debug lines. The two
 * escapers build a new string byte by byte and leave their input unchanged.
 */
#include "text/url_rules.h"

#include <string>

#include "config/logs.h"
#include "text/strings.h"

namespace dodura {

namespace {

constexpr size_t kNone = std::string_view::npos;

constexpr std::array<std::string_view, 5> kImageExtensions = {
    "gif", "jpg", "png", "jpeg", "bmp"};

// The lower-cased extension of a URL's path and the path itself; `found` is
// false when the URL has no path to take one from.
struct UrlExtension {
  bool found = false;
  std::string extension;
  std::string_view path;
};

UrlExtension extensionOf(std::string_view url) {
  UrlExtension result;
  size_t scheme_end = url.find("://");
  if (scheme_end == kNone) return result;
  // The search starts after "://", so the slashes of the scheme mark are skipped and the first "/"
  // found is the one that opens the path.
  size_t slash = url.find('/', scheme_end + 3);
  if (slash == kNone) return result;
  result.path = url.substr(slash);
  size_t end = url.rfind('?');
  if (end == kNone || end < slash) end = url.size();
  size_t dot = url.substr(0, end).rfind('.');
  if (dot == kNone || dot < slash) return result;
  result.found = true;
  result.extension = lowerCopy(url.substr(dot + 1, end - dot - 1));
  return result;
}

// Only `text` is folded to lower case, so `prefix` must already be lower-case ASCII.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool hasWebScheme(std::string_view url) {
  size_t mark = url.find("://");
  if (mark == kNone) {
    // Without "://" the line shows offset -1 and an empty scheme.
    debugPrint("port %d|%.*s|%.*s\n", -1, 0, "", static_cast<int>(url.size()),
               url.data());
    return true;
  }
  std::string_view scheme = url.substr(0, mark);
  debugPrint("port %d|%.*s|%.*s\n", static_cast<int>(mark),
             static_cast<int>(scheme.size()), scheme.data(),
             static_cast<int>(url.size()), url.data());
  return scheme == "http" || scheme == "https";
}

int blockedExtensionIndex(std::string_view url) {
  UrlExtension found = extensionOf(url);
  int index = -1;
  if (found.found) {
    // The first matching entry gives the index, so its position in kBlockedExtensions is what
    // callers receive.
    for (size_t i = 0; i < kBlockedExtensions.size(); ++i) {
      if (found.extension == kBlockedExtensions[i]) {
        index = static_cast<int>(i);
        break;
      }
    }
  }
  // When no extension was found, both the extension and the path print as empty.
  debugPrint("mime %d|%s|%.*s|%.*s\n", index, found.extension.c_str(),
             static_cast<int>(found.path.size()), found.path.data(),
             static_cast<int>(url.size()), url.data());
  return index;
}

bool isImageUrl(std::string_view url) {
  UrlExtension found = extensionOf(url);
  if (!found.found) return false;
  for (std::string_view image : kImageExtensions) {
    if (found.extension == image) return true;
  }
  return false;
}

bool isWebLink(std::string_view url) {
  return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

std::string escapeSingleQuotes(std::string_view text) {
  std::string escaped;
  // One extra byte in eight is only a first guess at the room the escapes need; a longer result
  // still grows as usual.
  escaped.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '\'':
      case '\\':
        escaped += '\\';
        escaped += c;
        break;
      // A raw line break ends a script string with a syntax error, which
      // would leave the whole page blank.
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string attributeSafeUrl(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string safe;
  safe.reserve(url.size());
  for (char c : url) {
    // Working on unsigned char keeps bytes above 0x7F large: a signed char would make them
    // negative, and "byte < 0x20" would then escape them too.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\'' || byte == '<' || byte == '>' ||
        byte == '\\' || byte < 0x20 || byte == 0x7F) {
      safe += '%';
      // The high and low four bits pick upper-case hex digits: a double quote, 0x22, becomes
      // "%22".
      safe += kHex[byte >> 4];
      safe += kHex[byte & 15];
    } else {
      safe += c;
    }
  }
  return safe;
}

}  // namespace dodura
