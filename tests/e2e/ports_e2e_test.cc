// The listening port: a port setting the program cannot listen on ends it
// with one line on standard error and status 1, and a first start without a
// settings file, as an ordinary user, writes the file and listens on 8080.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"

namespace dodura::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string describeStatus(int status) {
  if (status == -1) return "still running";
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// A listener on every address at a free port, as another program would hold
// it.
class PortHolder {
 public:
  PortHolder() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
            0 &&
        ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) ==
            0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~PortHolder() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Starts the program on `port_setting` and checks that it ends with status 1
// and one line on standard error naming `shown` and the settings line.
void expectRefusedPort(const std::string& port_setting,
                       const std::string& shown) {
  SCOPED_TRACE("port=" + port_setting);
  Program program;
  ASSERT_TRUE(program.launchOnly({{{"port", port_setting}}, "", {}}))
      << program.error();
  int status = program.waitForExit(10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
      << describeStatus(status);
  std::string err = program.standardError();
  EXPECT_THAT(err, StartsWith("dodura: cannot listen on port " + shown + " ("));
  EXPECT_THAT(err, HasSubstr("\"port=<number>\" in dodura.properties"));
  EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
  EXPECT_EQ("", program.standardOutput());
}

TEST(PortsE2eTest, PortSettingThatIsNotAPortEndsWithStatusOne) {
  expectRefusedPort("70000", "70000");
  expectRefusedPort("abc", "\"abc\"");
  expectRefusedPort("0", "0");
  expectRefusedPort(" 8080", "\" 8080\"");
}

TEST(PortsE2eTest, OccupiedPortEndsWithStatusOne) {
  PortHolder holder;
  ASSERT_NE(0, holder.port());
  expectRefusedPort(std::to_string(holder.port()),
                    std::to_string(holder.port()));
}

TEST(PortsE2eTest, SecondStartWorksAfterARefusedPort) {
  Program refused;
  ASSERT_TRUE(refused.launchOnly({{{"port", "70000"}}, "", {}}));
  int status = refused.waitForExit(10000);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
      << describeStatus(status);
  // A start that shares the refused one's runtime folder, and so its lock
  // file, comes up as the only instance.
  Program second;
  ASSERT_TRUE(
      second.start({{}, "", {{"XDG_RUNTIME_DIR", refused.base() + "/run"}}}))
      << second.error();
  EXPECT_THAT(exchange(second.port(), "GET /image/clock.gif HTTP/1.1\r\n\r\n"),
              HasSubstr(" 200 OK\r\n"));
}

bool accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// A folder on PATH whose "xdg-open" records the address it was given, so the
// default browser setting opens nothing on this machine.
class XdgOpenRecorder {
 public:
  XdgOpenRecorder() {
    char pattern[] = "/tmp/dodura_xdg_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    // The program may run as another user.
    ::chmod(dir_.c_str(), 0777);
    std::ofstream(dir_ + "/xdg-open")
        << "#!/bin/sh\necho \"$@\" > " << dir_ << "/opened.txt\n";
    ::chmod((dir_ + "/xdg-open").c_str(), 0755);
  }
  ~XdgOpenRecorder() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  std::string path() const {
    const char* inherited = std::getenv("PATH");
    return dir_ + ":" + (inherited ? inherited : "/usr/bin:/bin");
  }
  std::string opened() const { return readFileBytes(dir_ + "/opened.txt"); }

 private:
  std::string dir_;
};

TEST(PortsE2eTest, FirstStartAsAUserWritesTheSettingsAndListensOn8080) {
  XdgOpenRecorder xdg_open;
  Program program;
  ProgramOptions options;
  options.without_settings_file = true;
  options.user = "nobody";
  options.environment = {{"PATH", xdg_open.path()}};
  ASSERT_TRUE(program.launchOnly(options)) << program.error();
  const std::string settings_file = program.folder() + "/dodura.properties";

  // Either it listens on 8080, or something else on this machine holds 8080
  // and the program says so and ends.
  int status = -1;
  for (int waited = 0; waited < 10000; waited += 50) {
    status = program.waitForExit(50);
    if (status != -1) break;
    if (accepts(8080) && std::filesystem::exists(settings_file)) {
      // Another listener on 8080 would answer too: only a program that is
      // still running a moment later is listening there itself.
      status = program.waitForExit(300);
      break;
    }
  }

  std::string settings = readFileBytes(settings_file);
  EXPECT_THAT(settings, StartsWith("width=800\nheight=300\nport=8080\n"));
  EXPECT_THAT(settings, HasSubstr("\nbrowser=explorer\n"));
  EXPECT_THAT(settings, ::testing::EndsWith("\nperpage=6\n"));
  struct stat info {};
  ASSERT_EQ(0, ::stat(settings_file.c_str(), &info));
  if (::geteuid() == 0) {
    EXPECT_EQ(::getpwnam("nobody")->pw_uid, info.st_uid);
  }

  if (status == -1) {
    EXPECT_THAT(exchange(8080, "GET /image/clock.gif HTTP/1.1\r\n\r\n"),
                HasSubstr(" 200 OK\r\n"));
    // The browser was sent where the program listens.
    for (int waited = 0; waited < 5000 && xdg_open.opened().empty();
         waited += 50) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ("http://localhost:8080/yahoo\n", xdg_open.opened());
    status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << describeStatus(status);
    EXPECT_EQ("", program.standardError());
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
        << describeStatus(status);
    EXPECT_THAT(program.standardError(),
                StartsWith("dodura: cannot listen on port 8080 ("));
  }
}

}  // namespace
}  // namespace dodura::e2e
