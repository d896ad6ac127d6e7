// Item dates of feeds and search services as absolute times.
#ifndef DODURA_TEXT_DATES_H_
#define DODURA_TEXT_DATES_H_

#include <cstdint>
#include <string_view>

namespace dodura {

// Seconds since 1970-01-01 00:00:00 UTC for a date text in one of three
// forms, or 0 when the text is not a usable date (every caller treats 0 as
// "no date"). Case does not matter; surrounding white space is ignored.
//   W3C / Atom:   "2008-08-29T10:05:00+09:00" -> 2008-08-29 01:05:00 UTC
//                 ("Z", "+0900", a date alone, one-digit fields also work)
//   RFC 822:      "Fri, 29 Aug 2008 10:05:00 +0900" (weekday optional, zone a
//                 name such as GMT, EST or a military letter, or +hhmm)
//   Unix date:    "Fri Aug 29 10:05:00 GMT 2008"
// A zone the table does not know (such as JST) and a missing zone count as
// UTC. Fields roll over as on a calendar (day 31 of a 30-day month, hour 24).
// A date before 2000, a month outside 1..12, a day outside 1..31, an hour
// outside 0..24 or a minute or second outside 0..60 gives 0 and writes
// "unexpected timestamp: <context>|<date>|y-m-d h:m:s\n" to the error log.
// `context` (the feed or item URL) is used only in that log line.
// The result is 64-bit, so dates after January 2038 stay correct.
// Thread safety: a pure function; safe on any thread.
int64_t convertDateTime(std::string_view context, std::string_view date);

}  // namespace dodura

#endif  // DODURA_TEXT_DATES_H_
