// Which charset a fetched HTML or XML text is in, and conversion between that
// charset and UTF-8, in place. The Japanese encodings get special care:
// ISO-2022-JP is turned into Shift_JIS once recognised, so the rest of the
// system meets only Shift_JIS and EUC-JP. Japanese handling applies only
// while the `language` setting is "ja".
//
// Shift_JIS here is code page 932 (glibc "CP932"). A byte sequence code page
// 932 rejects becomes U+FFFD in UTF-8 and the rest of the text is still
// converted; a character it cannot hold becomes "?". No locale is changed.
//
// A routine that cannot get its working buffer writes "<name>: not
// allocated\n" to the error log and leaves the text unchanged. Debug and log
// lines are written only while debug writing is on.
//
// Thread safety: every routine may run on any thread at once; the only shared
// state read is the `language` setting.
#ifndef DODURA_TEXT_CHARSET_H_
#define DODURA_TEXT_CHARSET_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace dodura {

// The charset of an HTML document, from the first
// <meta http-equiv="content-type" ...> tag (any case) that names one with
// "charset=", as the lower-cased value; a meta tag without http-equiv is not
// consulted. Without one: under language "ja" detectCharset's answer, or
// "Shift_JIS" when it finds nothing; under any other language "ISO-8859-1".
// An ISO-2022-JP document (named or detected) is converted to Shift_JIS in
// place and answered as "Shift_JIS"; a named one also has the meta value
// rewritten to "shift_jis". `lowered` must be stringLower(document); it is
// rebuilt whenever the document changes. `charset` is expected empty; a
// non-empty one is kept as it is.
void charsetParse1(std::string& document, std::string& lowered,
                   std::string& charset);

// The `encoding=` value, as written in `text`, of the last "<?xml ...>"
// declaration that carries one. `charset` is left as it was when there is
// none. `lowered` is stringLower(text).
// `<?xml version="1.0" encoding="EUC-JP"?>` -> "EUC-JP".
void charsetParse2(std::string_view text, std::string_view lowered,
                   std::string& charset);

// Japanese charset from byte statistics: "ISO-2022-JP" when an ESC starts
// "(B", "(J", "$@" or "$B"; else "Shift_JIS" when a Shift_JIS-only pair is
// seen; else "EUC-JP" when an EUC-JP pair is seen; else `charset` is left
// as it was (so an ASCII-only text changes nothing).
void detectCharset(std::string_view text, std::string& charset);

// Converts `text` to UTF-8 as `charset` names it. `charset` is compared
// exactly, so callers pass it lower-cased. Under language "ja":
// "shift_jis", "shift-jis", "x-sjis" and "none" go through sjisUtf8,
// "euc-jp" and "x-euc-jp" through eucUtf8, "iso-2022-jp" through jisUtf8,
// anything else is left alone. Under any other language "utf-8" and
// "iso-8859-1" are left alone and every other name goes through latinUtf8.
// An empty name or text changes nothing.
void convertTextCode(std::string_view charset, std::string& text);

// Converts UTF-8 `text` back into the Japanese charset `charset` names
// (lower case): the Shift_JIS names through utf8Sjis, the EUC-JP names
// through utf8Euc. Nothing for other names (ISO-2022-JP included), an empty
// name or text, or a language other than "ja".
void revertTextCode(std::string_view charset, std::string& text);

// ISO-8859-1 -> UTF-8: "\xE9" -> "\xC3\xA9".
void latinUtf8(std::string& text);

// Shift_JIS (code page 932) -> UTF-8: "\x82\xA0" -> "\xE3\x81\x82".
void sjisUtf8(std::string& text);

// EUC-JP -> UTF-8: "\xA4\xA2" -> "\xE3\x81\x82". Bytes that are not part of a
// JIS X 0208 pair become spaces: a byte below 0x8E one space, a byte with a
// following 0xA0 to 0xDF (a half-width katakana) two, any other one.
void eucUtf8(std::string& text);

// ISO-2022-JP -> Shift_JIS: "\x1B$B\x24\x22\x1B(B" -> "\x82\xA0". Escape
// sequences are dropped; "$B"/"$@" start two-byte JIS X 0208 pairs, "(B"/"(J"
// end them, others leave the mode as it was. Never lengthens the text.
void jisSjis(std::string& text);

// ISO-2022-JP -> UTF-8 by way of jisSjis: "\x1B$B\x24\x22\x1B(B" ->
// "\xE3\x81\x82".
void jisUtf8(std::string& text);

// UTF-8 -> Shift_JIS (code page 932): "\xE3\x81\x82" -> "\x82\xA0". A
// character code page 932 cannot hold, and each malformed byte, becomes "?".
void utf8Sjis(std::string& text);

// UTF-8 -> EUC-JP: "\xE3\x81\x82" -> "\xA4\xA2", by way of Shift_JIS; a
// half-width katakana becomes 0x8E and its byte. Characters code page 932
// cannot hold become "?".
void utf8Euc(std::string& text);

// Shift_JIS `sjis` -> UTF-8 in `out`, at most `capacity` - 1 bytes (room for
// a final zero byte is kept, as in a C buffer of `capacity` bytes). When the
// next character does not fit, writes "m2w: overflow\n" to the error log and
// keeps what it has. Sequences code page 932 rejects become U+FFFD. Returns
// false, writing "m2w: not allocated\n" and leaving `out` unchanged, when its
// working buffer cannot be had.
bool m2w(std::string_view sjis, std::string& out, size_t capacity);

// UTF-16 `wide` -> code page 932 in `out` (replaced); a character code page
// 932 cannot hold becomes "?". Returns true, or false (with `out`
// unchanged) when the conversion cannot get its memory.
bool w2m(std::u16string_view wide, std::string& out);

// JIS X 0208 row/cell pair -> its Shift_JIS pair, in place:
// (0x24, 0x22) -> (0x82, 0xA0). Any bytes are accepted (byte arithmetic).
void jisPairToSjis(unsigned char& j1, unsigned char& j2);

}  // namespace dodura

#endif  // DODURA_TEXT_CHARSET_H_
