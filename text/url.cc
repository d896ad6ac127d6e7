#include "text/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

#include "config/logs.h"
#include "text/strings.h"

namespace dodura {

namespace {

constexpr size_t kNone = std::string_view::npos;

// A reference that begins with a scheme ("mailto:", "javascript:") is
// absolute already and is not ours to rewrite.
bool startsWithScheme(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return false;
  }
  for (size_t i = 1; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return true;
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return false;
}

struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// Resolves `url` against `base` with libcurl's URL parser. Returns false when
// curl refuses either of them.
bool combine(const std::string& base, const std::string& url,
             std::string& out) {
  // curl reads zero-terminated texts and refuses control characters; a lone
  // fragment does not pass through its parser, so it is checked here.
  auto has_control = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
  };
  if (has_control(base) || has_control(url)) return false;
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  if (!handle) return false;
  // Escapes are kept as given: no encoding flag and no decoding on the way
  // out. Bases of any scheme are accepted.
  const unsigned int flags = CURLU_NON_SUPPORT_SCHEME;
  if (curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), flags) !=
      CURLUE_OK) {
    return false;
  }
  // curl resolves a lone fragment against the base's folder, not the base
  // document itself, and setting the fragment part alone would lower-case its
  // escapes: the reference replaces the base's fragment as it is written.
  const bool lone_fragment = !url.empty() && url[0] == '#';
  CURLUcode set =
      lone_fragment
          ? curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0)
          : curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), flags);
  if (set != CURLUE_OK) return false;
  char* raw = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK ||
      raw == nullptr) {
    return false;
  }
  std::unique_ptr<char, CurlTextDeleter> combined(raw);
  out.assign(combined.get());
  if (lone_fragment) out += url;
  return true;
}

}  // namespace

std::string escapeBlanksAndHighBytes(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(url.size());
  for (char c : url) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte == ' ' || byte >= 0x80) {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string getParameter(std::string_view query, std::string_view name,
                         int mode) {
  std::string question;
  std::string ampersand;
  try {
    question = "?" + std::string(name) + "=";
    ampersand = "&" + std::string(name) + "=";
  } catch (const std::bad_alloc&) {
    logError("getParameter: not allocated\n");
    return std::string();
  }
  size_t at = query.find(question);
  size_t length = question.size();
  if (at == kNone) {
    at = query.find(ampersand);
    length = ampersand.size();
  }
  if (at == kNone) return std::string();
  size_t start = at + length;
  size_t end = query.size();
  if (mode != 2) {
    size_t next = query.find('&', start);
    if (next != kNone) end = next;
  }
  std::string value(query.substr(start, end - start));
  debugPrint("arg: %s|%s\n", std::string(name).c_str(), value.c_str());
  return value;
}

void urlDecode(std::string& text) {
  // The order is part of the result: "%25" comes sixth, so an escaped escape
  // such as %252F is decoded twice in one call.
  static constexpr std::string_view kCharacters =
      " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  for (char c : kCharacters) {
    unsigned char code = static_cast<unsigned char>(c);
    const char high = kUpper[code >> 4];
    const std::string_view one(&c, 1);
    const char upper[3] = {'%', high, kUpper[code & 15]};
    replaceAll(text, std::string_view(upper, 3), one);
    const char lower[3] = {'%', kLower[code >> 4], kLower[code & 15]};
    if (lower[1] != upper[1] || lower[2] != upper[2]) {
      replaceAll(text, std::string_view(lower, 3), one);
    }
  }
}

void escapeLink(std::string& text) {
  replaceAll(text, "&", "%123");
  replaceFirst(text, "url=", "%75%72%6C%3D");
}

std::string escapeLinkCopy(std::string_view text) {
  std::string copy(text);
  escapeLink(copy);
  return copy;
}

void unescapeLink(std::string& text) {
  replaceFirst(text, "%75%72%6C%3D", "url=");
  replaceAll(text, "%123", "&");
}

std::string absolutePath(std::string_view url, std::string_view base) {
  if (url.empty() || url.find("://") != kNone || startsWithScheme(url)) {
    return std::string(url);
  }
  try {
    std::string working(base);
    size_t separator = working.find("://");
    // http://h becomes http://h/, so that a reference lands below the host.
    if (separator != std::string::npos && !working.ends_with('/') &&
        working.find('/', separator + 3) == std::string::npos) {
      working += '/';
    }
    std::string result;
    if (!combine(escapeBlanksAndHighBytes(working),
                 escapeBlanksAndHighBytes(url), result)) {
      return std::string(url);
    }
    debugPrint("absolutePath: %s|%s|%s\n", std::string(url).c_str(),
               std::string(base).c_str(), result.c_str());
    return result;
  } catch (const std::bad_alloc&) {
    logError("absolutePath: not allocated\n");
    try {
      return std::string(url);
    } catch (const std::bad_alloc&) {
      return std::string();
    }
  }
}

std::string hostOf(std::string_view url) {
  std::string host;
  size_t separator = url.find("://");
  if (separator != kNone) {
    size_t start = separator + 3;
    size_t slash = url.find('/', start);
    host = url.substr(start,
                      slash == kNone ? std::string_view::npos : slash - start);
  }
  debugPrint("host: %s\n", host.c_str());
  return host;
}

std::string fileOf(std::string_view url) {
  std::string file;
  size_t separator = url.find("://");
  if (separator != kNone) {
    size_t slash = url.find('/', separator + 3);
    if (slash != kNone) file = url.substr(slash);
  }
  debugPrint("file: %s\n", file.c_str());
  return file;
}

}  // namespace dodura
