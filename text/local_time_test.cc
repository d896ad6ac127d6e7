#include "text/local_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/fixtures/scoped_state.h"

namespace dodura {
namespace {

TEST(LocalTimeTextTest, Table) {
  // Nine hours east of UTC, so the text shows it is local time.
  ScopedTimeZone zone("JST-9");
  struct Case {
    std::string seconds_text;
    std::string shown;
  };
  const Case cases[] = {
      {"0", "1970-01-01 09:00:00"},
      {"1220000000", "2008-08-29 17:53:20"},
      // After January 2038 on a 64-bit time.
      {"4102444800", "2100-01-01 09:00:00"},
      {"-1", "1970-01-01 08:59:59"},
      // Read as strtoll reads it.
      {"  1220000000x", "2008-08-29 17:53:20"},
      {"", ""},
      {"never", ""},
      // Past the int64_t range, or beyond what a calendar year can hold.
      {"99999999999999999999", ""},
      {"9223372036854775806", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seconds: \"" + c.seconds_text + "\"");
    EXPECT_EQ(localTimeText(std::string_view(c.seconds_text)), c.shown);
  }
  EXPECT_EQ(localTimeText(int64_t{1220000000}), "2008-08-29 17:53:20");
}

}  // namespace
}  // namespace dodura
