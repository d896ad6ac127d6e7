// Query parameters, the system's own URL decoding and link escaping, and URL
// combining and splitting. Texts are byte strings: nothing here knows about
// charsets, and bytes above 0x7F pass through unchanged.
//
// Thread safety: every function works on its caller's texts only and may run
// on any thread.
#ifndef DODURA_TEXT_URL_H_
#define DODURA_TEXT_URL_H_

#include <string>
#include <string_view>

namespace dodura {

// The raw (not decoded) value of parameter `name` in a request path or query:
// the first "?name=" anywhere in `query`, or else the first "&name=". Mode 1:
// the value ends before the next "&" or at the end; mode 2: it runs to the
// end, later parameters included (for a URL carried as the last parameter).
// Empty when absent; callers treat an empty value as absent. The search is
// case-sensitive and ignores parameter boundaries, so "&name=" also matches
// inside another value: embedded URLs are passed through escapeLink.
// ("/S?key=abc&engine=yahoo", "engine", 1) -> "yahoo".
std::string getParameter(std::string_view query, std::string_view name,
                         int mode);

// Decodes only the escapes of the printable ASCII characters that are neither
// digits nor letters (%20 to %2F, %3A to %40, %5B to %60, %7B to %7E), in
// increasing order of the character, upper-case hex before lower-case. Other
// escapes and "+" stay. As %25 is decoded early, "%252F" -> "/".
// "%41%e3%81%82+%20" -> "%41%e3%81%82+ ".
void urlDecode(std::string& text);

// Escaping of a URL placed as a value inside another URL's query: every "&"
// becomes "%123", then the first "url=" becomes "%75%72%6C%3D".
// "http://h/?url=1&url=2" -> "http://h/?%75%72%6C%3D1%123url=2".
void escapeLink(std::string& text);
std::string escapeLinkCopy(std::string_view text);

// Undoes escapeLink: the first "%75%72%6C%3D" becomes "url=", then every
// "%123" becomes "&".
void unescapeLink(std::string& text);

// `url` made absolute against `base`. A URL that is empty, contains "://" or
// starts with a scheme of its own ("mailto:", "javascript:") is returned as it
// is, and so is any URL that cannot be combined (a base without a scheme, a
// malformed reference). Existing escapes stay as they are; blanks and bytes
// above 0x7F come back as upper-case escapes ("a b" -> "a%20b"). No length
// limit.
// ("../b.html", "http://h/dir/a.html") -> "http://h/b.html";
// ("img.gif", "http://h") -> "http://h/img.gif".
std::string absolutePath(std::string_view url, std::string_view base);

// The text after the first "://" up to the next "/" or the end; empty without
// "://". "http://h:8080/p" -> "h:8080".
std::string hostOf(std::string_view url);

// The text from the first "/" after the "://" to the end; empty without "://"
// or without such a "/". "http://h:8080/p?q" -> "/p?q".
std::string fileOf(std::string_view url);

// Every blank and every byte above 0x7F as an upper-case percent escape;
// every other byte stays. The one rule for URLs handed to libcurl: curl
// escapes such bytes in a path on its own, but makes a blank in a query a "+"
// and keeps them raw in a base and a fragment. "http://h/a b" ->
// "http://h/a%20b".
std::string escapeBlanksAndHighBytes(std::string_view url);

}  // namespace dodura

#endif  // DODURA_TEXT_URL_H_
