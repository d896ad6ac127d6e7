// Times shown on the system's pages, in the machine's local time zone.
//
// Thread safety: safe on any thread (localtime_r; no process-wide state is
// changed).
#ifndef DODURA_TEXT_LOCAL_TIME_H_
#define DODURA_TEXT_LOCAL_TIME_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dodura {

// Seconds since 1970-01-01 00:00:00 UTC as local "%Y-%m-%d %H:%M:%S"; empty
// when the time cannot be represented. With TZ=UTC: 1220000000 ->
// "2008-08-29 08:53:20".
std::string localTimeText(int64_t seconds);

// The same for a decimal text of seconds, read as strtoll reads it ("  12x"
// is 12); empty when the text holds no number or one past the int64_t range.
std::string localTimeText(std::string_view seconds_text);

}  // namespace dodura

#endif  // DODURA_TEXT_LOCAL_TIME_H_
