/*
 * Formats seconds since the epoch as local date and time text, taken either from an integer or
 * from text read by leadingNumber. Every failure gives an empty string.
 */
#include "text/local_time.h"

#include <time.h>

#include <cstdint>
#include <optional>

#include "text/strings.h"

namespace dodura {

std::string localTimeText(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm local {};
  // A time that localtime_r cannot convert gives empty text.
  if (localtime_r(&when, &local) == nullptr) return std::string();
  char text[64];
  const size_t length =
      strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  // strftime returns 0 when the text does not fit.
  return std::string(text, length);
}

std::string localTimeText(std::string_view seconds_text) {
  std::optional<int64_t> seconds = leadingNumber(seconds_text);
  // A saturated value stands for a number strtoll would have refused.
  if (!seconds || *seconds == INT64_MAX || *seconds == INT64_MIN) {
    return std::string();
  }
  return localTimeText(*seconds);
}

}  // namespace dodura
