// Search-word highlighting in HTML text, search-key decoding and word breaks
// for long unbroken strings.
//
// Thread safety: every function works on its caller's texts only and may run
// on any thread; insertHighlight reads the `language` setting (through the
// charset conversion). Log and debug lines appear only while debug writing is
// on.
#ifndef DODURA_TEXT_HIGHLIGHT_H_
#define DODURA_TEXT_HIGHLIGHT_H_

#include <string>
#include <string_view>

namespace dodura {

// Wraps each occurrence of each search word of `key` (UTF-8) in `body` in a
// coloured span, only in text between tags: never inside a tag or a comment.
//   key "foo bar", body "<p>Foo bar</p>" -> "<p>" O1 "Foo</span> " O2
//   "bar</span></p>", where O1 is
//   "<span id=\"zudovoza-highlight\" style=\"background:#F6FF00\">" and O2 the
//   same with "#00FFE4".
// The key's words are split at blanks, U+3000 and the punctuation
// "`~!@#$%^&*()-+={}[]|\:;\"<>,.?/"; the first 10 are used, word n getting
// colour n modulo 6. Each word is converted into the body's `charset`
// (lower-cased, as from the charset detection; "utf-8" for UTF-8 text) and
// matched without regard to ASCII case. All words together get at most 50
// highlights per word; reaching that limit ends the work with
// "insertHighlight: highlight exceeded <url>\n" in the error log. A tag without
// ">" ends the work ("> not found" in the error log); what was inserted so far
// stays. A stray ">" in text is logged ("unexpected > tag") and only the text
// after it is searched; a "<" inside a tag is logged ("unexpected < tag").
// `lowered` must be the lowered copy of `body` (it is rebuilt when its length
// differs); every insertion is made in both, so it stays the lowered copy.
// `url` is used only in log lines. Linear in the body's length per word.
void insertHighlight(std::string_view key, std::string& body,
                     std::string& lowered, std::string_view charset,
                     std::string_view url);

// Decodes the "%" escapes of a search key as it came in a query string, in
// place: "%E3%81%82" -> "\xE3\x81\x82", "a%20b" -> "a b". A run of "%" counts
// as one; a "%" at the end is dropped; a single hex digit before the end or a
// non-hex character decodes alone ("%4" -> "\x04"); a "%" followed by a
// non-hex character is kept as it is ("%zz" stays "%zz"). A text without "%"
// is unchanged. Never makes the text longer.
void convertKeyStr(std::string& text);

// The text with "<wbr>" after every 30 consecutive printable ASCII bytes
// (0x21 to 0x7E); any other byte restarts the count. A break that would fall
// inside a character reference ("&amp;") goes after its ";" instead.
// 65 such bytes -> 30 bytes, "<wbr>", 30 bytes, "<wbr>", 5 bytes.
std::string insertWordBreaks(std::string_view text);

}  // namespace dodura

#endif  // DODURA_TEXT_HIGHLIGHT_H_
