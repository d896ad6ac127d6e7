#include "shell/start_thread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/exit_flag.h"
#include "config/settings.h"
#include "gtest/gtest.h"
#include "platform/scoped_temp_dir.h"
#include "shell/browser.h"

namespace dodura {
namespace {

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
    uint16_t port;
  };
  const Case cases[] = {{"8080", 8080}, {"80", 80},       {"", 80},
                        {"abc", 80},    {" 8081 ", 8081}, {"70000", 80},
                        {"0", 80},      {"12ab", 80}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.port, listenPort(c.setting)) << "'" << c.setting << "'";
  }
}

TEST(StartThreadTest, BrowserCommand) {
  std::string browser = settings().browser(), port = settings().port(),
              primary = settings().primary();
  struct Case {
    const char* browser;
    const char* port;
    const char* program;
    std::vector<std::string> args;
  };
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
  setExitFlag(true);
  // The poll notices the flag within a second and disposes of the server.
  bool closed = false;
  for (int i = 0; i < 40 && !closed; ++i) {
    ::usleep(100000);
    closed = !accepts(port);
  }
  EXPECT_TRUE(closed);
  thread.stop();
  setExitFlag(false);
}

TEST(StartThreadTest, PortInUseIsReportedOnStandardError) {
  ScopedTempDir dir;
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, ::listen(holder, 1));
  socklen_t len = sizeof addr;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  uint16_t port = ntohs(addr.sin_port);
  settings().setPort(std::to_string(port));
  setExitFlag(false);
  testing::internal::CaptureStderr();
  StartThread thread(ServletTable(), ShortPathTable(), "-startup");
  thread.start();
  EXPECT_FALSE(thread.waitUntilStarted());
  thread.stop();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("port " + std::to_string(port))) << err;
  EXPECT_NE(std::string::npos, err.find("port=<number>")) << err;
  ::close(holder);
  setExitFlag(false);
}

}  // namespace
}  // namespace dodura
