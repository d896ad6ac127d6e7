/*
 * Tests dbusmenuLabel's rewriting of "&" mnemonics into the "_" form, with escaped "&&", doubled
 * "_", a trailing "&" and empty text, and the two ways sessionBusNamed finds a session bus: a
 * non-empty address variable, or a socket at $XDG_RUNTIME_DIR/bus.
 */
#include "platform/status_notifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/scoped_temp_dir.h"
#include "tests/fixtures/scoped_state.h"

namespace dodura {
namespace {

TEST(DbusmenuLabelTest, MnemonicMarkBecomesUnderscore) {
  struct Case {
    const char* label;
    const char* expected;
  };
  const Case cases[] = {
      {"Exit (&X)", "Exit (_X)"},
      {"Sortie (&X)", "Sortie (_X)"},
      {"\xE7\xB5\x82\xE4\xBA\x86 (&X)", "\xE7\xB5\x82\xE4\xBA\x86 (_X)"},
      {"Save && Exit", "Save & Exit"},
      {"snake_case", "snake__case"},
      {"&&&X", "&_X"},
      {"end&", "end"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, dbusmenuLabel(c.label))
        << "label \"" << c.label << "\"";
  }
}

TEST(StatusNotifierItemTest, SessionBusIsNamedByTheAddressOrTheRuntimeSocket) {
  ScopedTempDir runtime;
  ASSERT_FALSE(runtime.path().empty());
  // The runtime folder is new and empty, so in the next three blocks no bus socket exists and only
  // the address variable decides.
  ScopedEnvVar runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
  {
    ScopedEnvVar address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EXPECT_FALSE(StatusNotifierItem::sessionBusNamed());
  }
  {
    ScopedEnvVar address("DBUS_SESSION_BUS_ADDRESS", "");
    EXPECT_FALSE(StatusNotifierItem::sessionBusNamed());
  }
  {
    ScopedEnvVar address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere");
    EXPECT_TRUE(StatusNotifierItem::sessionBusNamed());
  }
  // With the address unset from here on, only the socket can name the bus.
  ScopedEnvVar address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  std::string path = runtime.path() + "/bus";
  // Strictly less, because the zero-initialized sockaddr must keep a terminating zero after the
  // copied path.
  ASSERT_LT(path.size(), sizeof where.sun_path);
  path.copy(where.sun_path, path.size());
  // Binding creates the socket file at that path.
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where));
  EXPECT_TRUE(StatusNotifierItem::sessionBusNamed());
  ::close(fd);
}

}  // namespace
}  // namespace dodura
