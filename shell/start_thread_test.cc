/*
 * Checks how the start thread turns the port setting into a listening port, how the browser
 * command is built from the browser, port and primary settings, how the running server winds down
 * once the exit flag is set, and what a failed start writes on standard error. The tests share
 * process-wide state through settings(), the exit flag and the fetches-stopped flag. Each test
 * that changes one of these sets it back before it ends, so the next test starts from the same
 * state.
 */
#include "shell/start_thread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "config/exit_flag.h"
#include "config/settings.h"
#include "fetch/fetch_stop.h"
#include "gtest/gtest.h"
#include "platform/scoped_temp_dir.h"
#include "shell/browser.h"

namespace dodura {
namespace {

// Binds a loopback socket to port 0 so the kernel picks an unused port, then reads that port back
// with getsockname. The socket is closed so the server under test can take the port.
uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// True when a connection to the port on loopback succeeds, that is, when something is listening
// there. The socket is closed either way.
bool accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

TEST(StartThreadTest, ListenPortFromTheSetting) {
  struct Case {
    const char* setting;
    std::optional<uint16_t> port;
  };
  // Only plain decimal digits make a port, leading zeros allowed, and the value must lie in
  // 1..65535. So "0000000000080" is 80, while "0", "65536", a sign, a blank on either side, a hex
  // prefix or any letter gives nullopt.
  const Case cases[] = {
      {"8080", 8080},
      {"80", 80},
      {"1", 1},
      {"65535", 65535},
      {"08080", 8080},
      {"0000000000080", 80},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"65536", std::nullopt},
      {"70000", std::nullopt},
      {"99999999999999999999", std::nullopt},  // would wrap a plain integer
      {"abc", std::nullopt},
      {"12ab", std::nullopt},
      {" 8081", std::nullopt},
      {"8081 ", std::nullopt},
      {"+8081", std::nullopt},
      {"-1", std::nullopt},
      {"0x50", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.port, listenPort(c.setting)) << "'" << c.setting << "'";
  }
}

TEST(StartThreadTest, BrowserCommand) {
  // The three settings are saved here and written back after the loop. The loop uses EXPECT rather
  // than ASSERT, so the restore is reached even when a case fails.
  std::string browser = settings().browser(), port = settings().port(),
              primary = settings().primary();
  struct Case {
    const char* browser;
    const char* port;
    const char* program;
    std::vector<std::string> args;
  };
  // "explorer" maps to xdg-open, and port 80 is left out of the URL while 8080 is kept. Quotes
  // around a path are dropped. A backslash path stays whole as the program, while the first
  // argument is only its last component, "firefox.exe". The URL's path is the primary setting.
  const Case cases[] = {
      {"explorer", "80", "xdg-open", {"xdg-open", "http://localhost/yahoo"}},
      {"explorer",
       "8080",
       "xdg-open",
       {"xdg-open", "http://localhost:8080/yahoo"}},
      {"\"/usr/bin/firefox\"",
       "80",
       "/usr/bin/firefox",
       {"/usr/bin/firefox", "http://localhost/yahoo"}},
      {"C:\\Program Files\\ff\\firefox.exe",
       "80",
       "C:\\Program Files\\ff\\firefox.exe",
       {"firefox.exe", "http://localhost/yahoo"}},
  };
  settings().setPrimary("yahoo");
  for (const Case& c : cases) {
    settings().setBrowser(c.browser);
    settings().setPort(c.port);
    BrowserCommand command = browserCommand();
    EXPECT_EQ(c.program, command.program) << c.browser;
    EXPECT_EQ(c.args, command.args) << c.browser;
  }
  settings().setBrowser(browser);
  settings().setPort(port);
  settings().setPrimary(primary);
}

TEST(StartThreadTest, ExitFlagStopsAndDisposesOfTheServer) {
  ScopedTempDir dir;
  uint16_t port = freePort();
  settings().setPort(std::to_string(port));
  setExitFlag(false);
  StartThread thread(ServletTable(), ShortPathTable(), "-startup");
  thread.start();
  ASSERT_TRUE(thread.waitUntilStarted());
  EXPECT_TRUE(accepts(port));
  // From here the server must stop listening on its own, without thread.stop().
  setExitFlag(true);
  // The poll notices the flag within a second and disposes of the server.
  bool closed = false;
  // Polls every 100 ms, up to 40 times, so the server has four seconds to close the port before
  // the check fails.
  for (int i = 0; i < 40 && !closed; ++i) {
    ::usleep(100000);
    closed = !accepts(port);
  }
  EXPECT_TRUE(closed);
  // Fetches were stopped before the server went, so no connection thread
  // could hold it up.
  EXPECT_TRUE(fetchesStopped());
  // Stopped only after the checks. Both flags are then cleared so later tests find the exit flag
  // and the fetches-stopped flag false.
  thread.stop();
  setExitFlag(false);
  setFetchesStopped(false);
}

// Runs a start thread on `port_setting` that is expected not to listen, and
// returns what it wrote on standard error.
std::string failedStartMessage(const std::string& port_setting) {
  ScopedTempDir dir;
  settings().setPort(port_setting);
  setExitFlag(false);
  // Standard error is captured from before the thread starts until after it is stopped, so every
  // line the failed start writes ends up in the result.
  testing::internal::CaptureStderr();
  StartThread thread(ServletTable(), ShortPathTable(), "-startup");
  thread.start();
  bool listening = thread.waitUntilStarted();
  thread.stop();
  setExitFlag(false);
  // Read back before the expectation, so the capture has ended by the time any check runs.
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(listening) << port_setting;
  return err;
}

TEST(StartThreadTest, PortInUseIsReportedOnStandardError) {
  // The holder binds port 0 on every address and listens, so the port the kernel chose is busy
  // when the start thread tries it. It is closed only after the failed start.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, ::listen(holder, 1));
  socklen_t len = sizeof addr;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string port = std::to_string(ntohs(addr.sin_port));
  std::string err = failedStartMessage(port);
  ::close(holder);
  EXPECT_NE(std::string::npos, err.find("cannot listen on port " + port + " ("))
      << err;
  EXPECT_NE(std::string::npos, err.find("Address already in use")) << err;
  EXPECT_NE(std::string::npos,
            err.find("\"port=<number>\" in dodura.properties"))
      << err;
  // The whole report, made of the port, the system's reason and the settings hint, sits on exactly
  // one line.
  EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
}

TEST(StartThreadTest, UnusablePortSettingIsReportedLikeABusyPort) {
  struct Case {
    const char* setting;
    const char* shown;
  };
  // A setting made only of digits is shown bare even when out of range ("70000", "0"). Anything
  // else, including the empty setting and the blank-led one, is shown in quotes.
  const Case cases[] = {
      {"70000", "port 70000 (not a port number"},
      {"0", "port 0 (not a port number"},
      {"abc", "port \"abc\" (not a port number"},
      {" 8080", "port \" 8080\" (not a port number"},
      {"", "port \"\" (not a port number"},
  };
  for (const Case& c : cases) {
    std::string err = failedStartMessage(c.setting);
    EXPECT_NE(std::string::npos, err.find(c.shown)) << err;
    EXPECT_NE(std::string::npos, err.find("\"port=<number>\"")) << err;
  }
}

}  // namespace
}  // namespace dodura
