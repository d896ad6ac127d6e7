/*
 * Escapes and unescapes HTML entities in the caller's strings, and extracts an element's decoded
 * text from a span of a document. The escapers with fixed tables share escapeBytes, which sizes
 * the result in one pass and builds it in a second. The escapers that keep references or bold tags
 * walk the text themselves and ask isCharacterReference whether each "&" stays. elementText clamps
 * the span, strips the CDATA markers, then runs htmlUnescape.
 */
#include "text/html_escape.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "config/logs.h"
#include "text/strings.h"

namespace dodura {

namespace {

// One pass over the text; `entity` gives the replacement of a byte or null.
template <typename EntityOf>
void escapeBytes(std::string& text, const char* name, EntityOf entity) {
  // First pass: each matched byte is replaced by its entity, so it adds the entity's length minus
  // one; "&amp;" adds 4.
  size_t grown = 0;
  for (char c : text) {
    if (const char* e = entity(c)) {
      grown += std::char_traits<char>::length(e) - 1;
    }
  }
  // With nothing to replace, the text stays as it is and nothing is allocated.
  if (grown == 0) return;
  try {
    std::string result;
    result.reserve(text.size() + grown);
    for (char c : text) {
      if (const char* e = entity(c)) {
        result.append(e);
      } else {
        result.push_back(c);
      }
    }
    // The text is assigned only after the whole result is built.
    text = std::move(result);
  } catch (const std::bad_alloc&) {
    // On allocation failure the error is logged and the caller's text is left unescaped.
    logError(std::string(name) + ": not allocated\n");
  }
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether `text` holds a character reference at `at` ("&amp;", "&#8217;",
// "&#x24;").
bool isCharacterReference(std::string_view text, size_t at) {
  // The ";" must come before at + 32, so it may lie at most 31 bytes after the "&". A longer name
  // leaves the "&" to be escaped.
  constexpr size_t kLongest = 32;
  size_t i = at + 1;
  size_t limit = std::min(text.size(), at + kLongest);
  if (i < limit && text[i] == '#') {
    ++i;
    bool hex = i < limit && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    size_t digits = i;
    while (i < limit && (hex ? isHexDigit(text[i]) : isDigit(text[i]))) ++i;
    // At least one digit is required, so "&#;" and "&#x;" are not references.
    return i > digits && i < limit && text[i] == ';';
  }
  // A named reference must start with a letter, so "&1;" is not one.
  if (i >= limit || !isAsciiLetter(text[i])) return false;
  while (i < limit && (isAsciiLetter(text[i]) || isDigit(text[i]))) ++i;
  return i < limit && text[i] == ';';
}

}  // namespace

void escapeElementText(std::string& text) {
  // Quotes are left alone, unlike in htmlEscape.
  escapeBytes(text, "escapeElementText", [](char c) -> const char* {
    switch (c) {
      case '&':
        return "&amp;";
      case '<':
        return "&lt;";
      case '>':
        return "&gt;";
      default:
        return nullptr;
    }
  });
}

std::string escapedElementText(std::string_view text) {
  std::string out(text);
  escapeElementText(out);
  return out;
}

void escapeElementTextKeepingReferences(std::string& text) {
  std::string escaped;
  // The extra eighth is only a guess at growth; more growth just reallocates.
  escaped.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else if (c == '&' && !isCharacterReference(text, i)) {
      escaped += "&amp;";
    } else {
      escaped += c;
    }
  }
  text = std::move(escaped);
}

void escapeElementTextKeepingBold(std::string& text) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      size_t mark = 0;
      // Only the exact tags "<b>" and "</b>" match, compared after lowercasing, so "<b x>" or
      // "<br>" falls through to "&lt;".
      for (std::string_view bold : {"<b>", "</b>"}) {
        if (text.size() - i >= bold.size() &&
            lowerCopy(std::string_view(text).substr(i, bold.size())) == bold) {
          mark = bold.size();
          break;
        }
      }
      if (mark > 0) {
        escaped.append(text, i, mark);
        // Skips the rest of the copied tag; the loop's ++i then steps past its last byte.
        i += mark - 1;
      } else {
        escaped += "&lt;";
      }
    } else if (c == '>') {
      escaped += "&gt;";
    } else if (c == '&' && !isCharacterReference(text, i)) {
      escaped += "&amp;";
    } else {
      escaped += c;
    }
  }
  text = std::move(escaped);
}

void htmlEscape(std::string& text) {
  // Equal to replacing the five characters one after the other, "&" first:
  // no entity contains any of the later characters.
  escapeBytes(text, "htmlEscape", [](char c) -> const char* {
    switch (c) {
      case '&':
        return "&amp;";
      case '<':
        return "&lt;";
      case '>':
        return "&gt;";
      case '"':
        return "&quot;";
      case '\'':
        return "&apos;";
      default:
        return nullptr;
    }
  });
}

void htmlEscapeTags(std::string& text) {
  escapeBytes(text, "htmlEscapeTags", [](char c) -> const char* {
    switch (c) {
      case '<':
        return "&lt;";
      case '>':
        return "&gt;";
      default:
        return nullptr;
    }
  });
}

void htmlUnescape(std::string& text) {
  // Separate passes on purpose: "&amp;lt;" becomes "&lt;" and then "<".
  replaceAll(text, "&amp;", "&");
  replaceAll(text, "&lt;", "<");
  replaceAll(text, "&gt;", ">");
  replaceAll(text, "&quot;", "\"");
  replaceAll(text, "&apos;", "'");
  replaceAll(text, "&nbsp;", " ");
}

std::string elementText(std::string_view text, TextSpan span) {
  // The clamp works on signed 64-bit values, so a negative bound becomes 0. For example, {-5, 7}
  // gives bytes 0 to 7.
  const int64_t size = static_cast<int64_t>(text.size());
  int64_t start = std::clamp<int64_t>(span.start, 0, size);
  int64_t end = std::clamp<int64_t>(span.end, 0, size);
  // An empty or reversed span, such as {7, 7} or {20, 10}, yields an empty string.
  if (end <= start) return std::string();
  try {
    std::string element(text.substr(start, end - start));
    // Markers are removed only within the cut bytes, so a marker split by the span stays partly.
    // With {10, 28}, "CDATA[" remains.
    replaceAll(element, "<![CDATA[", "");
    replaceAll(element, "]]>", "");
    // Entities inside a CDATA section are decoded too, because unescaping runs after the markers
    // are gone.
    htmlUnescape(element);
    return element;
  } catch (const std::bad_alloc&) {
    // On allocation failure, an empty string is returned after logging.
    logError("elementText: not allocated\n");
    return std::string();
  }
}

}  // namespace dodura
