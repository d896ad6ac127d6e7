// Tag, attribute and style scanning by plain text search, without a document
// tree. Readers and rewriters search the document's lowered copy with
// lower-case names and cut values from the document at the offsets found.
//
// Every search treats its text as a zero-terminated string: a zero byte ends
// the search, so nothing at or after the first zero byte from the starting
// offset is ever found. Offsets and windows out of range (negative, past the
// end, a window whose end lies before its start) give "nothing", never a
// crash. The cost of a call is proportional to the bytes it scans; a caller
// that restarts each search where the previous find ended reads the document
// once per name.
//
// Thread safety: every function here is pure and may run on any thread.
#ifndef DODURA_TEXT_SCANNERS_H_
#define DODURA_TEXT_SCANNERS_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace dodura {

// Offsets into a text: `start` is the first byte, `end` one past the last.
// As a search window, a scanner looks from `start` and accepts only what lies
// before `end`.
struct TextSpan {
  int32_t start = 0;
  int32_t end = 0;
};

// Offset of the first occurrence of `pattern` at or after `offset`, or -1.
// An empty pattern is never found.
int findFrom(std::string_view text, std::string_view pattern, int offset);

// As findFrom, but -1 unless the occurrence starts before `limit`.
int findBefore(std::string_view text, std::string_view pattern, int offset,
               int limit);

// Offset of the last occurrence that starts before `limit`, counting
// occurrences from `offset` without overlap, or -1.
// findLastBefore("aaaa", "aa", 0, 4) == 2.
int findLastBefore(std::string_view text, std::string_view pattern, int offset,
                   int limit);

// Span of the first opening tag "<name" at or after `offset` whose name is
// followed by a space, ">", "/", a tab, a carriage return or a line feed
// (so "a" skips "<abbr"), from its "<" to one past the first ">" after it
// (even one inside a quoted value). Nothing when there is no such tag or its
// ">" is missing. `name` is lower case.
std::optional<TextSpan> tagParse1(std::string_view text, std::string_view name,
                                  int offset);

// As tagParse1 from `window.start`; nothing unless the whole tag lies at or
// before `window.end`.
std::optional<TextSpan> tagParse1(std::string_view text, std::string_view name,
                                  TextSpan window);

// Span of the content between the first opening tag found by tagParse1 and
// the first closing tag "</name" after it whose name is followed by ">", a
// space, a tab, a carriage return or a line feed. Nesting is not considered.
// "<p>x</p>" with "p" -> {3, 4}.
std::optional<TextSpan> tagParse2(std::string_view text, std::string_view name,
                                  int offset);

// As tagParse2 from `window.start`; nothing unless the content's start and end
// both lie at or before `window.end` (the closing tag itself may run past it).
std::optional<TextSpan> tagParse2(std::string_view text, std::string_view name,
                                  TextSpan window);

// Span of an attribute's value, quotes left out. `pattern` is lower case and
// ends with its "=" ("href=", "src="); it is a plain substring search, so it
// also matches inside a longer name or another value. The first occurrence in
// the window decides. Values may be written \"...\" or \'...\' (inside a
// script string), "...", '...', or unquoted, ending at the nearest space,
// quote, ">" or ")". Nothing when the pattern does not start in the window, a
// quoted value is not closed before `window.end`, or an unquoted value does
// not end before it. `<a href='x.html'>` with "href=" -> the span of x.html.
std::optional<TextSpan> tagParse3(std::string_view text,
                                  std::string_view pattern, TextSpan window);

// Span of a CSS property's value inside a window (usually a style attribute).
// The property is found by plain substring search ("width" also finds
// "max-width"); "margin" also takes "margin-top", "-bottom", "-left" and
// "-right". Up to two spaces may precede the colon and up to two follow it.
// The value ends before the nearest "!", ";", "}", line feed, quote or ">" in
// the window, or at the window's end when fewer than 20 bytes remain there;
// trailing spaces are dropped. A value over 100 bytes is logged
// ("styleParse: too large ...") and returned all the same.
// "padding: 3px !important" with "padding" -> the span of "3px".
std::optional<TextSpan> styleParse(std::string_view text,
                                   std::string_view property, TextSpan window);

// True for the name of a local book file: exactly 13 bytes, beginning with
// "dodura" (as "dodura001.rdf").
bool isLocalFeedName(std::string_view name);

}  // namespace dodura

#endif  // DODURA_TEXT_SCANNERS_H_
