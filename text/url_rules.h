// Tests on result URLs shared by the result page and the site digger, and the
// escaping that lets an outside URL or text stand inside an attribute or a
// single-quoted script string of a generated page.
//
// Thread safety: every function works on its caller's texts only and may run
// on any thread. Debug lines appear only while debug writing is on.
#ifndef DODURA_TEXT_URL_RULES_H_
#define DODURA_TEXT_URL_RULES_H_

#include <array>
#include <string>
#include <string_view>

namespace dodura {

// File types a preview frame cannot show, by index (blockedExtensionIndex).
inline constexpr std::array<std::string_view, 38> kBlockedExtensions = {
    "pdf", "doc", "xls",  "ppt", "bmp", "js",   "xml", "rdf", "cab",  "swf",
    "csv", "aif", "aiff", "au",  "mid", "midi", "mp3", "ra",  "ram",  "wav",
    "wma", "asx", "avi",  "dcr", "dir", "dxr",  "mov", "mpg", "mpeg", "rm",
    "vdo", "wrl", "wmv",  "zip", "lzh", "gz",   "exe", "bz2"};

// False only when the URL contains "://" and the text before it is neither
// "http" nor "https" (exact, case-sensitive); a URL without "://" is true.
// Prints "port %d|%s|%s\n" (offset of "://", scheme, URL) to the debug
// console. "ftp://h/" -> false; "javascript:x" -> true (see isWebLink).
bool hasWebScheme(std::string_view url);

// The index in kBlockedExtensions of the URL's extension, or -1. The URL needs
// "://" and a "/" after the host; the extension is the text after the last "."
// that follows that "/", up to the last "?" (or the end), lower-cased. Prints
// "mime %d|%s|%s|%s\n" (index, extension, path, URL) to the debug console.
// "http://h/A.PDF?x=1" -> 0; "http://h/page.html" -> -1; "http://h.pdf" -> -1.
int blockedExtensionIndex(std::string_view url);

// The same extension rule; true for "gif", "jpg", "png", "jpeg" and "bmp".
bool isImageUrl(std::string_view url);

// True only for a URL that begins with "http://" or "https://" (letters in
// any case): what a page may link to or load from an outside source. Unlike
// hasWebScheme, "javascript:alert(1)", "data:..." and " http://h" are false.
bool isWebLink(std::string_view url);

// The text made safe inside a single-quoted script string without changing
// the string's value: a backslash before every "'" and every backslash, and
// line feeds and carriage returns written as "\n" and "\r".
// "it's" -> "it\'s"; "a\b" -> "a\\b".
std::string escapeSingleQuotes(std::string_view text);

// A URL made safe inside a double-quoted attribute and a single-quoted script
// string: double quote, "'", "<", ">", backslash and the control bytes
// (below 0x20 and 0x7F) become %22, %27, %3C, %3E, %5C and %XX; every other
// byte stays, so the URL still leads to the same place.
// "http://h/a\"b" -> "http://h/a%22b".
std::string attributeSafeUrl(std::string_view url);

}  // namespace dodura

#endif  // DODURA_TEXT_URL_RULES_H_
