/*
 * Pins each helper down with tables of inputs and expected outputs, each case under SCOPED_TRACE
 * so a failure names the input that broke. The cases cover the Sec-Fetch-Site decision with
 * blanks, case and joined values; every HTTP/1.1 phrase together with the error page built from
 * it; near-miss codes that must find no phrase; the exact bytes of both page frames; and dates
 * that include the epoch and a leap day.
 */
#include "server/http_types.h"

#include <ctime>
#include <string>

#include "gtest/gtest.h"

namespace dodura {
namespace {

// Joined header values and unknown values must come out true, since they equal neither
// "same-origin" nor "none" after trimming and lowering.
TEST(SentByOtherSiteTest, Table) {
  struct Case {
    const char* fetch_site;
    bool other_site;
  };
  const Case kCases[] = {
      {"cross-site", true},
      {"same-site", true},  // another port of this machine
      {"CROSS-SITE", true},
      {" same-site\t", true},
      // Several header lines, or a value no browser sends: refused.
      {"same-origin, cross-site", true},
      {"same-origin-ish", true},
      {"same-origin", false},
      {"Same-Origin", false},
      {"none", false},  // typed into the address bar, a bookmark
      {" none ", false},
      {"", false},  // no header: an older browser or another program
      {"  ", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fetch_site);
    EXPECT_EQ(isSentByOtherSite(c.fetch_site), c.other_site);
  }
}

// Each code is checked twice: its phrase alone, and the full error page with an empty marker,
// which must be the code, one blank and the phrase.
TEST(ReasonPhraseTest, AllCodesOfHttp11) {
  struct Case {
    const char* code;
    const char* phrase;
  };
  const Case kCases[] = {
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
  // Guards the count of this list, so a dropped case cannot leave a code untested.
  EXPECT_EQ(std::size(kCases), 41u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(reasonPhrase(c.code), c.phrase);
    EXPECT_EQ(makeErrorPage(c.code, ""),
              std::string("<html><head><meta http-equiv=\"Content-Type\" "
                          "content=\"text/html;charset=UTF-8\"></head><body>"
                          "<h2>") +
                  c.code + " " + c.phrase + "</h2></body></html>");
  }
}

TEST(ReasonPhraseTest, UnknownCodesHaveNoPhrase) {
  // "404 " and " 404" show the code is not trimmed, "20" and "2000" that no prefix matches, and
  // "OK" that phrases are not keys.
  for (const char* code : {"", "999", "20", "2000", "404 ", " 404", "OK"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(reasonPhrase(code), "");
  }
}

// The second case shows an unknown code still leaves the blank before the empty phrase, giving two
// blanks before the marker.
TEST(PageHelpersTest, ErrorPageCarriesCodeAndMarker) {
  EXPECT_EQ(makeErrorPage("404", " ="),
            "<html><head><meta http-equiv=\"Content-Type\" "
            "content=\"text/html;charset=UTF-8\"></head><body><h2>404 Not "
            "Found =</h2></body></html>");
  // An unknown code still shows the code, a blank and the marker.
  EXPECT_EQ(makeErrorPage("999", " -"),
            "<html><head><meta http-equiv=\"Content-Type\" "
            "content=\"text/html;charset=UTF-8\"></head><body><h2>999  "
            "-</h2></body></html>");
}

// Markup in the text passes through unchanged.
TEST(PageHelpersTest, MessagePage) {
  EXPECT_EQ(makeMessagePage("Saved <b>ok</b>"),
            "<html><head><meta http-equiv=\"Content-Type\" "
            "content=\"text/html;charset=UTF-8\"></head><body><h2>Saved "
            "<b>ok</b></h2></body></html>");
}

// Covers the epoch, a leap day and single-digit fields that must be zero-padded.
TEST(HttpDateTest, FormatsUtcWithEnglishNames) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* text;
  };
  const Case kCases[] = {
      {2026, 12, 8, 13, 5, 0, "Tue, 08 Dec 2026 13:05:00 GMT"},
      {1970, 1, 1, 0, 0, 0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {2024, 2, 29, 23, 59, 59, "Thu, 29 Feb 2024 23:59:59 GMT"},
      {2025, 6, 15, 7, 8, 9, "Sun, 15 Jun 2025 07:08:09 GMT"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Zero-initialised so the fields not set here, tm_isdst among them, are zero.
    std::tm parts{};
    // tm_year counts from 1900 and tm_mon from 0: 29 Feb 2024 becomes tm_year 124, tm_mon 1.
    parts.tm_year = c.year - 1900;
    parts.tm_mon = c.month - 1;
    parts.tm_mday = c.day;
    parts.tm_hour = c.hour;
    parts.tm_min = c.minute;
    parts.tm_sec = c.second;
    // timegm reads the fields as UTC, so the expected text holds whatever the test machine's time
    // zone is.
    EXPECT_EQ(httpDate(timegm(&parts)), c.text);
  }
}

}  // namespace
}  // namespace dodura
