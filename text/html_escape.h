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

// Outside text (a service's answer, a feed, a request value) made element
// text of a page after its entities were decoded: every "&" becomes "&amp;",
// then "<" and ">" become "&lt;" and "&gt;", so a decoded "&lt;script&gt;"
// stays text and the browser shows the text's own characters. Quotes stay.
// "a<b>&c" -> "a&lt;b&gt;&amp;c"; "&lt;" -> "&amp;lt;".
void escapeElementText(std::string& text);
// escapeElementText of a copy.
std::string escapedElementText(std::string_view text);

// Like escapeElementText, but an "&" that starts a character reference
// ("&amp;", "&#8217;", "&#x24;": a name or number and ";" within 32 bytes)
// stays, so a reference the outside text kept on purpose shows as the
// character it names; a browser never turns one into markup.
// "&#8217;<b> & x" -> "&#8217;&lt;b&gt; &amp; x".
void escapeElementTextKeepingReferences(std::string& text);

// Text that a search service marked up itself (Google's titles and
// summaries) made element text: like escapeElementTextKeepingReferences, but
// the bold marks "<b>" and "</b>" (letters in any case, nothing inside) stay
// as markup; every other tag is escaped.
// "<b>a</b><i>&c" -> "<b>a</b>&lt;i&gt;&amp;c"; "<b x>" -> "&lt;b x&gt;".
void escapeElementTextKeepingBold(std::string& text);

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
