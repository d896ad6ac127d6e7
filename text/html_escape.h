// HTML entity coding of texts placed into pages, and the text of an element
// cut from a document.
//
// Thread safety: every function works on its caller's texts only and may run
// on any thread.
#ifndef DODURA_TEXT_HTML_ESCAPE_H_
#define DODURA_TEXT_HTML_ESCAPE_H_

#include <string>
#include <string_view>

#include "text/scanners.h"

namespace dodura {

// Replaces every "&", "<", ">", double quote and "'" by "&amp;", "&lt;",
// "&gt;", "&quot;" and "&apos;" (the "&" first, so nothing is escaped twice).
// Every byte of the text is covered, zero bytes included.
// `a<b & "c"` -> `a&lt;b &amp; &quot;c&quot;`.
void htmlEscape(std::string& text);

// Replaces every "<" by "&lt;" and every ">" by "&gt;". "<b>" -> "&lt;b&gt;".
void htmlEscapeTags(std::string& text);

// Replaces every "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and "&nbsp;" by
// "&", "<", ">", double quote, "'" and a blank, one entity after the other in
// that order (so "&amp;lt;" -> "<").
void htmlUnescape(std::string& text);

// The bytes of `span` (clamped to the text; empty when it is reversed) with
// every "<![CDATA[" and every "]]>" removed, then htmlUnescape.
// "<![CDATA[a &amp; b]]>" -> "a & b".
std::string elementText(std::string_view text, TextSpan span);

}  // namespace dodura

#endif  // DODURA_TEXT_HTML_ESCAPE_H_
