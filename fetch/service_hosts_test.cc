/*
 * Checks every host function against its variable unset, empty, set, set with trailing slashes,
 * and set to a lone slash. Then checks that overriding one variable leaves another variable's
 * default in place.
 */
#include "fetch/service_hosts.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "tests/fixtures/scoped_state.h"

namespace dodura {
namespace {

TEST(ServiceHostsTest, DefaultsAndOverrides) {
  struct Case {
    const char* variable;
    std::string (*host)();
    const char* fallback;
  };
  const Case cases[] = {
      {"DODURA_YAHOO_URL", yahooHost, "http://api.search.yahoo.com"},
      {"DODURA_YAHOO_JP_URL", yahooJapanHost, "http://api.search.yahoo.co.jp"},
      {"DODURA_TECHNORATI_URL", technoratiHost, "http://api.technorati.com"},
      {"DODURA_ICEROCKET_URL", iceRocketHost, "http://www.icerocket.com"},
      {"DODURA_GOOGLE_URL", googleHost, "http://www.google.co.jp"},
      {"DODURA_GOOGLE_SOAP_URL", googleSoapHost, "http://api.google.com"},
  };
  // Each check sits in a block of its own, so its ScopedEnvVar is gone before the next check
  // starts.
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the variable name to any failure message, which tells which of the six
    // cases failed.
    SCOPED_TRACE(c.variable);
    {
      ScopedEnvVar unset(c.variable, nullptr);
      EXPECT_EQ(c.fallback, c.host());
    }
    {
      ScopedEnvVar empty(c.variable, "");
      EXPECT_EQ(c.fallback, c.host());
    }
    {
      ScopedEnvVar set(c.variable, "http://127.0.0.1:8123");
      EXPECT_EQ("http://127.0.0.1:8123", c.host());
    }
    {
      ScopedEnvVar slash(c.variable, "http://127.0.0.1:8123//");
      // Both trailing slashes are removed because hostFrom strips slashes in a loop rather than
      // dropping just one.
      EXPECT_EQ("http://127.0.0.1:8123", c.host());
    }
    {
      ScopedEnvVar only_slash(c.variable, "/");
      EXPECT_EQ(c.fallback, c.host());
    }
  }
}

TEST(ServiceHostsTest, OverridesAreIndependent) {
  ScopedEnvVar yahoo("DODURA_YAHOO_URL", "http://127.0.0.1:1");
  // The nullptr value, as in the unset case above, keeps this variable unset, so its default must
  // still come back while the other override is in force.
  ScopedEnvVar japan("DODURA_YAHOO_JP_URL", nullptr);
  EXPECT_EQ("http://127.0.0.1:1", yahooHost());
  EXPECT_EQ("http://api.search.yahoo.co.jp", yahooJapanHost());
}

}  // namespace
}  // namespace dodura
