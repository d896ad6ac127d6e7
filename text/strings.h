// Plain byte-string helpers: replacing, lower-casing, clamped substrings and
// small conversions. Texts are byte strings; zero bytes and bytes above 0x7F
// are ordinary bytes here and pass through unchanged.
//
// Thread safety: every function works on its caller's texts only and may run
// on any thread.
#ifndef DODURA_TEXT_STRINGS_H_
#define DODURA_TEXT_STRINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dodura {

// Stores in `out` a copy of `text` with A to Z mapped to a to z; every other
// byte stays, so offsets in the copy address the same bytes in the text.
// `out` may be the string that `text` views. Without memory, logs
// "stringLower: not allocated\n" and stores an unchanged copy when it can.
// "Index.HTML" -> "index.html".
void stringLower(std::string_view text, std::string& out);

// stringLower's result as a new string.
std::string lowerCopy(std::string_view text);

// Maps A to Z to a to z in the `count` bytes at `bytes`, in place; every
// other byte stays. "Index.HTML" -> "index.html".
void lowerBytes(char* bytes, size_t count);

// text.find(pattern, from), the same answer, but quicker over pages: the
// pattern's two rarest bytes (by how often bytes occur in lowered HTML and
// script) are looked for together, 16 offsets at a time, and the rest
// compared only where both stand, so a pattern that starts with a common
// byte ("scr", "<a") costs no comparison call at every occurrence of that
// byte. Thread-safe.
//   findText("<abbr><a>", "<a", 1) == 6
size_t findText(std::string_view text, std::string_view pattern, size_t from);

// findText for a pattern without zero bytes, except that an occurrence with a
// zero byte between `from` and its start is not found (npos), as a search
// over zero-terminated text would stop there. One pass over the bytes.
//   findTextBeforeZero("ab\0<a", "<a", 0) == npos
size_t findTextBeforeZero(std::string_view text, std::string_view pattern,
                          size_t from);

// Replaces the first occurrence of a non-empty `pattern`. Returns whether one
// was found; otherwise (or for an empty pattern) the text is unchanged.
// ("a-b-c", "-", "+") -> "a+b-c".
bool replaceFirst(std::string& text, std::string_view pattern,
                  std::string_view replacement);

// Replaces every occurrence of a non-empty `pattern`, left to right; the
// search goes on after each replacement, so a replacement that contains the
// pattern is not replaced again. An empty pattern leaves the text unchanged.
// ("a&b&c", "&", "&amp;") -> "a&amp;b&amp;c". Linear in the text's length.
void replaceAll(std::string& text, std::string_view pattern,
                std::string_view replacement);

// The bytes [begin, end) with clamping: a begin at or past the length n
// becomes n - 1, an end past n becomes n, a negative one becomes 0; empty
// when end < begin. ("abc", 5, 9) -> "c".
std::string substringRange(std::string_view text, int begin, int end);

// substringRange(text, begin, text length).
std::string substringFrom(std::string_view text, int begin);

// Decimal text, as "%d" prints it. -12 -> "-12".
std::string intToText(int value);

// The number at the start of a text as strtoll reads it: leading white
// space, an optional sign, then the leading digits, saturated at the int64_t
// range. nullopt when no digit follows the white space and sign.
// " -42px" -> -42; "12345678901234567890" -> INT64_MAX; "auto" -> nullopt.
std::optional<int64_t> leadingNumber(std::string_view text);

// leadingNumber held within [-limit, limit] (limit >= 0), 0 without digits.
// ("2500", 1000) -> 1000; ("x", 1000) -> 0.
int64_t leadingDecimal64(std::string_view text, int64_t limit = INT64_MAX);

// A text read as atoi reads it: leadingNumber saturated at the int range, 0
// when there is none.
// "600" -> 600, "100%" -> 100, " 37px" -> 37, "auto" -> 0.
int leadingDecimal(std::string_view text);

// True when each of the first `count` bytes is a digit or a blank (a count
// past the text's end is false; a count of zero or less is true).
bool isDigitsOrBlanks(std::string_view text, int count);

}  // namespace dodura

#endif  // DODURA_TEXT_STRINGS_H_
