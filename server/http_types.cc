/*
 * Answers the small HTTP questions the server and its servlets share: the reason phrase of a
 * status code, an HTML frame for error and message pages, an English header date, and whether
 * Sec-Fetch-Site says another site sent a request. Each function reads only constant tables from
 * the anonymous namespace and keeps no mutable state. makeErrorPage builds its text with
 * reasonPhrase, so a code missing from kPhrases still yields a page, with an empty phrase.
 */
#include "server/http_types.h"

#include <cstdio>

namespace dodura {

namespace {

// Codes are kept as text and matched as whole strings, so "404 " or "20" matches no entry.
struct StatusPhrase {
  std::string_view code;
  std::string_view phrase;
};

// The status codes of HTTP/1.1 with their RFC 2616 phrases.
constexpr StatusPhrase kPhrases[] = {
    {"100", "Continue"},
    {"101", "Switching Protocols"},
    {"200", "OK"},
    {"201", "Created"},
    {"202", "Accepted"},
    {"203", "Non-Authoritative Information"},
    {"204", "No Content"},
    {"205", "Reset Content"},
    {"206", "Partial Content"},
    {"300", "Multiple Choices"},
    {"301", "Moved Permanently"},
    {"302", "Found"},
    {"303", "See Other"},
    {"304", "Not Modified"},
    {"305", "Use Proxy"},
    {"306", "(Unused)"},
    {"307", "Temporary Redirect"},
    {"400", "Bad Request"},
    {"401", "Unauthorized"},
    {"402", "Payment Required"},
    {"403", "Forbidden"},
    {"404", "Not Found"},
    {"405", "Method Not Allowed"},
    {"406", "Not Acceptable"},
    {"407", "Proxy Authentication Required"},
    {"408", "Request Timeout"},
    {"409", "Conflict"},
    {"410", "Gone"},
    {"411", "Length Required"},
    {"412", "Precondition Failed"},
    {"413", "Request Entity Too Large"},
    {"414", "Request-URI Too Long"},
    {"415", "Unsupported Media Type"},
    {"416", "Requested Range Not Satisfiable"},
    {"417", "Expectation Failed"},
    {"500", "Internal Server Error"},
    {"501", "Not Implemented"},
    {"502", "Bad Gateway"},
    {"503", "Service Unavailable"},
    {"504", "Gateway Timeout"},
    {"505", "HTTP Version Not Supported"},
};

// Shared opening and closing of both page builders; the text between them is inserted as given, so
// markup such as "<b>" stays markup.
constexpr std::string_view kPageHead =
    "<html><head><meta http-equiv=\"Content-Type\" "
    "content=\"text/html;charset=UTF-8\"></head><body><h2>";
constexpr std::string_view kPageTail = "</h2></body></html>";

// Indexed by tm_wday, where 0 is Sunday; kMonthNames is indexed by tm_mon, where 0 is January.
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed",
                                     "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr",
                                       "May", "Jun", "Jul", "Aug",
                                       "Sep", "Oct", "Nov", "Dec"};

}  // namespace

bool isSentByOtherSite(std::string_view fetch_site) {
  constexpr std::string_view kBlanks = " \t";
  size_t begin = fetch_site.find_first_not_of(kBlanks);
  // Empty or all-blank means no usable header and passes, e.g. "  " -> false.
  if (begin == std::string_view::npos) return false;
  // find_last_not_of cannot return npos here, since position begin already holds a non-blank; "
  // same-site\t" gives begin 1, last 9, length 9 -> "same-site".
  std::string value(fetch_site.substr(
      begin, fetch_site.find_last_not_of(kBlanks) - begin + 1));
  for (char& c : value) {
    // Only ASCII A-Z is lowered, independent of locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Only the values that name this origin or the user pass: a value this
  // code does not know may come from a newer browser, and is refused rather
  // than guessed.
  return value != "same-origin" && value != "none";
}

// Linear scan of the 41 entries; the returned view points into static storage, so it stays valid
// after the call.
std::string_view reasonPhrase(std::string_view code) {
  for (const StatusPhrase& entry : kPhrases) {
    if (entry.code == code) return entry.phrase;
  }
  return {};
}

// The marker follows the phrase with no separator: ("999", " -") gives "999" + " " + "" + " -" =
// "999  -".
std::string makeErrorPage(std::string_view code, std::string_view marker) {
  std::string page(kPageHead);
  page.append(code);
  page.push_back(' ');
  page.append(reasonPhrase(code));
  page.append(marker);
  page.append(kPageTail);
  return page;
}

std::string makeMessagePage(std::string_view text) {
  std::string page(kPageHead);
  page.append(text);
  page.append(kPageTail);
  return page;
}

std::string httpDate(std::time_t when) {
  std::tm utc{};
  // gmtime_r returns null when the time cannot be broken down, and the caller then gets an empty
  // string.
  if (gmtime_r(&when, &utc) == nullptr) return {};
  // strftime would follow the process locale; the header must stay English.
  char text[128];
  // The % 7 and % 12 keep both indexes inside their arrays; snprintf truncates rather than
  // overruns if the text outgrew the 128 bytes.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDayNames[utc.tm_wday % 7], utc.tm_mday,
                kMonthNames[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour,
                utc.tm_min, utc.tm_sec);
  return text;
}

}  // namespace dodura
