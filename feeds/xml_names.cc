/*
 * Reads attribute values and xmlns prefixes by scanning the raw text byte by byte, with no parse
 * tree. tagAttribute skips the element name, then takes each attribute's name and optional value
 * in turn and compares only whole names, so text inside an earlier value is never read as a name.
 * namespacePrefixes finds each xmlns that starts after a blank and keeps the prefix when its
 * quoted URI is one of those wanted. Attribute names compare without regard to case, and URIs
 * ignore a final slash.
 */
#include "feeds/xml_names.h"

#include <algorithm>
#include <cctype>

#include "text/html_escape.h"
#include "text/scanners.h"

namespace dodura {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// std::equal given both ends also needs equal lengths, so type never matches mimetype.
bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view withoutFinalSlash(std::string_view uri) {
  if (!uri.empty() && uri.back() == '/') uri.remove_suffix(1);
  return uri;
}

}  // namespace

std::optional<std::string> tagAttribute(std::string_view tag,
                                        std::string_view name) {
  const size_t n = tag.size();
  // A leading < is optional; the first word is skipped as the element name either way.
  size_t at = tag.empty() || tag[0] != '<' ? 0 : 1;
  // The element's own name.
  while (at < n && !isBlank(tag[at]) && tag[at] != '>' && tag[at] != '/') {
    ++at;
  }
  while (at < n) {
    while (at < n && (isBlank(tag[at]) || tag[at] == '/')) ++at;
    if (at >= n || tag[at] == '>') break;
    const size_t name_start = at;
    while (at < n && !isBlank(tag[at]) && tag[at] != '=' && tag[at] != '>' &&
           tag[at] != '/') {
      ++at;
    }
    const std::string_view found = tag.substr(name_start, at - name_start);
    if (found.empty()) {
      // A stray "=" or quote: step over it rather than stop short.
      ++at;
      continue;
    }
    // Blanks may stand around =, as in rel = "search".
    size_t after_name = at;
    while (after_name < n && isBlank(tag[after_name])) ++after_name;
    TextSpan value{0, 0};
    bool has_value = false;
    if (after_name < n && tag[after_name] == '=') {
      at = after_name + 1;
      while (at < n && isBlank(tag[at])) ++at;
      if (at < n && (tag[at] == '"' || tag[at] == '\'')) {
        const char quote = tag[at];
        size_t close = tag.find(quote, at + 1);
        // An unclosed quote runs the value to the end: href="never closed> gives never closed>.
        if (close == std::string_view::npos) close = n;
        value = {static_cast<int32_t>(at + 1), static_cast<int32_t>(close)};
        at = close == n ? n : close + 1;
      } else {
        const size_t start = at;
        while (at < n && !isBlank(tag[at]) && tag[at] != '>') ++at;
        value = {static_cast<int32_t>(start), static_cast<int32_t>(at)};
      }
      has_value = true;
    }
    // The first attribute with the name wins; a bare one such as checked gives "".
    if (sameName(found, name)) {
      return has_value ? elementText(tag, value) : std::string();
    }
  }
  return std::nullopt;
}

std::vector<std::string> namespacePrefixes(
    std::string_view lowered, std::initializer_list<std::string_view> uris) {
  std::vector<std::string> prefixes;
  const size_t n = lowered.size();
  for (size_t at = lowered.find("xmlns"); at != std::string_view::npos;
       at = lowered.find("xmlns", at + 5)) {
    // Only an attribute name: "xmlns" inside a value or a longer name is not.
    if (at == 0 || !isBlank(lowered[at - 1])) continue;
    size_t cursor = at + 5;
    std::string prefix;
    if (cursor < n && lowered[cursor] == ':') {
      const size_t start = ++cursor;
      while (cursor < n && !isBlank(lowered[cursor]) &&
             lowered[cursor] != '=' && lowered[cursor] != '>') {
        ++cursor;
      }
      // xmlns: with no prefix name after it is not a declaration.
      if (cursor == start) continue;
      prefix = std::string(lowered.substr(start, cursor - start)) + ":";
    }
    while (cursor < n && isBlank(lowered[cursor])) ++cursor;
    if (cursor >= n || lowered[cursor] != '=') continue;
    ++cursor;
    while (cursor < n && isBlank(lowered[cursor])) ++cursor;
    // Unquoted values are not read as declarations.
    if (cursor >= n || (lowered[cursor] != '"' && lowered[cursor] != '\'')) {
      continue;
    }
    const size_t close = lowered.find(lowered[cursor], cursor + 1);
    // With no closing quote nothing later can be read, so the scan ends with what it has found.
    if (close == std::string_view::npos) break;
    const std::string_view uri =
        withoutFinalSlash(lowered.substr(cursor + 1, close - cursor - 1));
    const bool wanted =
        std::any_of(uris.begin(), uris.end(), [uri](std::string_view known) {
          return withoutFinalSlash(known) == uri;
        });
    // A prefix bound twice is listed once, at its first place.
    if (wanted &&
        std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) {
      prefixes.push_back(prefix);
    }
  }
  return prefixes;
}

}  // namespace dodura
