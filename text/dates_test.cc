/*
 * Checks convertDateTime against the C library's timegm for each of the three date forms, for
 * calendar rollover and for rejected texts. Each form test builds a table of texts and expected
 * seconds and hands it to expectTimes, which names the failing text in the message. The rejection
 * test turns the debug switches on, runs each bad text and searches the file errorLog for the
 * exact line, including the fields as they were parsed. It turns the switches off again at the
 * end.
 */
#include "text/dates.h"

#include <ctime>
#include <string>

#include "config/logs.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"

namespace dodura {
namespace {

// The reference calendar of the C library.
int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  // Zero-initialising leaves tm_isdst and the other fields at zero, and timegm reads the fields as
  // UTC, so no local zone enters the reference value.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm));
}

struct Case {
  const char* text;
  int64_t expected;
};

// Runs a half-open range of cases; the streamed text names the failing date, since the EXPECT
// message alone shows only the numbers.
void expectTimes(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    EXPECT_EQ(c->expected, convertDateTime("ctx", c->text))
        << "date: \"" << c->text << "\"";
  }
}

TEST(ConvertDateTimeTest, W3cForm) {
  const Case cases[] = {
      {"2008-08-29T10:05:00+09:00", utc(2008, 8, 29, 1, 5, 0)},
      {"2008-08-29T10:05:00Z", utc(2008, 8, 29, 10, 5, 0)},
      {"2008-08-29t10:05:00z", utc(2008, 8, 29, 10, 5, 0)},
      {"2008-08-29T10:05:00-05:00", utc(2008, 8, 29, 15, 5, 0)},
      {"2008-08-29T10:05:00+0530", utc(2008, 8, 29, 4, 35, 0)},
      {"2008-08-29 10:05:00 +0900", utc(2008, 8, 29, 1, 5, 0)},
      {"2008-08-29T10:05:00", utc(2008, 8, 29, 10, 5, 0)},
      {"2008-08-29", utc(2008, 8, 29, 0, 0, 0)},
      {"2008-08-29T10:05:00EST", utc(2008, 8, 29, 15, 5, 0)},
      // Fractions leave a zone text no row matches and without a sign.
      {"2008-08-29T10:05:00.123+09:00", utc(2008, 8, 29, 10, 5, 0)},
      // One-digit fields.
      {"2008-8-9T1:5:7+01:00", utc(2008, 8, 9, 0, 5, 7)},
      {"2008-08-29T10:05:7+02:00", utc(2008, 8, 29, 8, 5, 7)},
      // Surrounding white space, as feeds often carry it.
      {"\n\t 2008-08-29T10:05:00Z \r\n", utc(2008, 8, 29, 10, 5, 0)},
  };
  expectTimes(std::begin(cases), std::end(cases));
  // A zero byte ends the text.
  EXPECT_EQ(
      utc(2008, 8, 29, 10, 5, 0),
      convertDateTime("ctx", std::string_view("2008-08-29T10:05:00Z\0x", 22)));
}

TEST(ConvertDateTimeTest, Rfc822Form) {
  // Zone cases are written as offsets from 10:05 UTC: a zone west of UTC such as EST (-5) means
  // the same wall clock is later in UTC, so base + 5 * 3600.
  const int64_t base = utc(2008, 8, 29, 10, 5, 0);
  const Case cases[] = {
      {"Fri, 29 Aug 2008 10:05:00 GMT", base},
      {"29 Aug 2008 10:05:00 +0000", base},
      {"Fri, 29 Aug 2008 10:05:00 EST", base + 5 * 3600},
      {"Fri, 29 Aug 2008 10:05:00 edt", base + 4 * 3600},
      {"Fri, 29 Aug 2008 10:05:00 UT", base},
      {"Fri, 29 Aug 2008 10:05:00 +0530", utc(2008, 8, 29, 4, 35, 0)},
      {"Fri, 29 Aug 2008 10:05:00 -0800", base + 8 * 3600},
      {"Fri, 29 Aug 2008 10:05:00 +09:00", base - 9 * 3600},
      {"Fri, 29 Aug 2008 10:05:00 JST", base},  // unknown name: UTC
      {"Fri, 29 Aug 2008 10:05:00", base},
      // Military letters: A is -1 and N +1 as RFC 822 prints them; no J.
      {"Fri, 29 Aug 2008 10:05:00 A", base + 3600},
      {"Fri, 29 Aug 2008 10:05:00 M", base + 12 * 3600},
      {"Fri, 29 Aug 2008 10:05:00 N", base - 3600},
      {"Fri, 29 Aug 2008 10:05:00 Y", base - 12 * 3600},
      {"Fri, 29 Aug 2008 10:05:00 J", base},
      {"Fri, 9 Aug 2008 1:05:00 PDT", utc(2008, 8, 9, 8, 5, 0)},
      {"29 August 2008 10:05:00 GMT", base},
      {"Fri, 29 Aug 2008 10:05:7 GMT", base + 7},
  };
  expectTimes(std::begin(cases), std::end(cases));
}

TEST(ConvertDateTimeTest, UnixDateForm) {
  const Case cases[] = {
      {"Fri Aug 29 10:05:00 GMT 2008", utc(2008, 8, 29, 10, 5, 0)},
      {"Fri Aug 29 10:05:00 PST 2008", utc(2008, 8, 29, 18, 5, 0)},
      {"Sat Aug  9 10:05:00 JST 2008", utc(2008, 8, 9, 10, 5, 0)},
      {"Sat Aug 9 10:05:00 CST 2008", utc(2008, 8, 9, 16, 5, 0)},
  };
  expectTimes(std::begin(cases), std::end(cases));
}

TEST(ConvertDateTimeTest, CalendarRollsOver) {
  // Each rolled date is checked against timegm given the date it should become; for example,
  // 2008-09-31 is day 31 of a 30-day month and lands on October 1. The last case needs more than
  // 32 bits, so it is written as a literal.
  const Case cases[] = {
      {"2008-09-31T00:00:00Z", utc(2008, 10, 1, 0, 0, 0)},
      {"2007-02-31T00:00:00Z", utc(2007, 3, 3, 0, 0, 0)},
      {"2008-02-29T23:59:60Z", utc(2008, 3, 1, 0, 0, 0)},
      {"2008-12-31T24:00:00Z", utc(2009, 1, 1, 0, 0, 0)},
      {"2008-12-31T23:60:00Z", utc(2009, 1, 1, 0, 0, 0)},
      {"2009-01-01T05:00:00+09:00", utc(2008, 12, 31, 20, 0, 0)},
      {"Wed, 31 Dec 2008 20:00:00 -0500", utc(2009, 1, 1, 1, 0, 0)},
      {"2000-01-01T00:00:00Z", 946684800},
      // Past the end of 32-bit times.
      {"2100-03-01T00:00:00Z", 4107542400},
  };
  expectTimes(std::begin(cases), std::end(cases));
}

TEST(ConvertDateTimeTest, RejectedTextsLogTheirFields) {
  ScopedTempDir dir;
  setDebugSwitchesForTest(true, false);
  struct Bad {
    const char* text;
    const char* fields;
  };
  // The second column is what the parser read before validation rejected it: "Foo" gives month 0,
  // and empty or unrecognised text leaves every field at 0.
  const Bad cases[] = {
      {"29 Aug 1999 10:05:00 GMT", "1999-8-29 10:5:0"},
      {"", "0-0-0 0:0:0"},
      {"   ", "0-0-0 0:0:0"},
      {"29 Foo 2008 10:05:00 GMT", "2008-0-29 10:5:0"},
      {"2008-13-01", "2008-13-1 0:0:0"},
      {"2008-00-10", "2008-0-10 0:0:0"},
      {"2008-08-32", "2008-8-32 0:0:0"},
      {"2008-08-00", "2008-8-0 0:0:0"},
      {"2008-08-29T25:00:00Z", "2008-8-29 25:0:0"},
      {"2008-08-29T10:61:00Z", "2008-8-29 10:61:0"},
      {"2008-08-29T10:05:61Z", "2008-8-29 10:5:61"},
      {"2008-08-29T10:-5:00Z", "2008-8-29 10:-5:0"},
      {"yesterday", "0-0-0 0:0:0"},
      {"1970-01-01T00:00:00Z", "1970-1-1 0:0:0"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.text);
    // Removing the file first means the search below sees only the line this case writes.
    std::remove("errorLog");
    // Whatever the call prints to standard output is captured and thrown away, so it stays out of
    // the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, convertDateTime("http://example.com/feed", c.text));
    testing::internal::GetCapturedStdout();
    std::string log;
    readWholeFile("errorLog", &log);
    // The leading ": " and the use of find allow for whatever prefix the logger writes before the
    // message.
    std::string expected = std::string(": unexpected timestamp: ") +
                           "http://example.com/feed|" + c.text + "|" +
                           c.fields + "\n";
    EXPECT_NE(std::string::npos, log.find(expected)) << log;
  }
  // Restored so that later tests run with the switches off.
  setDebugSwitchesForTest(false, false);
}

}  // namespace
}  // namespace dodura
