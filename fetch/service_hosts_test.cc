#include "fetch/service_hosts.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace dodura {
namespace {

// Sets one variable for the life of the object and restores the old value.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    {
      ScopedVariable unset(c.variable, nullptr);
      EXPECT_EQ(c.fallback, c.host());
    }
    {
      ScopedVariable empty(c.variable, "");
      EXPECT_EQ(c.fallback, c.host());
    }
    {
      ScopedVariable set(c.variable, "http://127.0.0.1:8123");
      EXPECT_EQ("http://127.0.0.1:8123", c.host());
    }
    {
      ScopedVariable slash(c.variable, "http://127.0.0.1:8123//");
      EXPECT_EQ("http://127.0.0.1:8123", c.host());
    }
    {
      ScopedVariable only_slash(c.variable, "/");
      EXPECT_EQ(c.fallback, c.host());
    }
  }
}

TEST(ServiceHostsTest, OverridesAreIndependent) {
  ScopedVariable yahoo("DODURA_YAHOO_URL", "http://127.0.0.1:1");
  ScopedVariable japan("DODURA_YAHOO_JP_URL", nullptr);
  EXPECT_EQ("http://127.0.0.1:1", yahooHost());
  EXPECT_EQ("http://api.search.yahoo.co.jp", yahooJapanHost());
}

}  // namespace
}  // namespace dodura
