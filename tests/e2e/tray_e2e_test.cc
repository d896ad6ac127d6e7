// The tray icon as a panel sees it: a StatusNotifierItem on a private session
// bus (a dbus-daemon of the test's own) registered with a stand-in watcher,
// its menu read over com.canonical.dbusmenu, its Exit clicked, the watcher
// restarted. And the program without any session bus, as before.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/scoped_state.h"

#if DODURA_WITH_SD_BUS
#include <systemd/sd-bus.h>
#endif

namespace dodura::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Turns a wait status into words for failure messages, with -1 read as a program that has not
// ended.
std::string describeStatus(int status) {
  if (status == -1) return "still running";
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// No session bus and no display: the program starts, serves and stops as it
// always did, and says nothing new.
TEST(TrayE2eTest, WithoutSessionBusOrDisplayNothingNewOnStandardError) {
  // The harness never passes the desktop's bus on; the display goes too.
  ScopedEnvVar display("DISPLAY", nullptr);
  // Both display variables are cleared for the test's scope, so the program sees neither an X11
  // nor a Wayland display.
  ScopedEnvVar wayland("WAYLAND_DISPLAY", nullptr);
  Program program;
  ASSERT_TRUE(program.start()) << program.error();
  EXPECT_THAT(exchange(program.port(),
                       "GET /yahoo HTTP/1.1\r\nHost: localhost\r\n\r\n"),
              ::testing::StartsWith("HTTP/1.1 200 "));
  int status = program.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << describeStatus(status);
  // An empty standard error shows that the missing bus and display produce no warning.
  EXPECT_EQ("", program.standardError());
}

#if DODURA_WITH_SD_BUS

// Run by absolute path. TrayBusE2eTest::SetUp skips every bus test when this file is not
// executable.
constexpr char kDbusDaemon[] = "/usr/bin/dbus-daemon";
// Used both as the well-known name the watcher requests and as the interface name of its vtable.
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";

// A dbus-daemon of its own in `folder`, on a socket only the test knows.
class PrivateBus {
 public:
  // Only a daemon that start spawned is terminated and reaped; pid_ stays -1 when spawning failed.
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Starts the daemon and waits (up to 10 s) for it to print its address.
  bool start(const std::string& folder) {
    // The config makes a session-type bus that listens on a socket inside `folder`. Its default
    // policy lets any connection own any name and send to any destination, so the program and the
    // test's clients need no further rights.
    std::string config = folder + "/bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
           "Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/"
           "busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << folder
        << "/bus</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    // Both pipe ends are close-on-exec. The dup2 copy on the daemon's standard output does not
    // inherit that flag, so it is the only end the daemon keeps.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    // It complains, as root, that it cannot raise its descriptor limit.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string config_option = "--config-file=" + config;
    // --nofork keeps the daemon as the spawned child, so the destructor can kill and reap that
    // pid. --print-address writes its address as one line to standard output, the pipe.
    std::vector<std::string> words{kDbusDaemon, config_option, "--nofork",
                                   "--print-address"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int result = ::posix_spawn(&pid_, kDbusDaemon, &actions, nullptr,
                               argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (result != 0) {
      pid_ = -1;
      ::close(pipe_fds[0]);
      return false;
    }
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads until a line break arrives, polling in 100 ms steps for at most 10 s; a read of 0
    // bytes or an error stops early.
    while (line.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd entry{pipe_fds[0], POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      char buffer[512];
      ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      line.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipe_fds[0]);
    // Without a full line, start fails even though pid_ is set; the destructor still stops the
    // daemon.
    if (line.find('\n') == std::string::npos) return false;
    // Only the text before the first line break is the address.
    address_ = line.substr(0, line.find('\n'));
    return true;
  }

  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Opens a client connection to `address`. The bus-client flag makes sd_bus_start perform the Hello
// exchange, so the connection gets a unique name and can request well-known names. On any failure
// the half-built bus is released and null is returned.
sd_bus* connectTo(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address.c_str()) < 0 ||
      sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

// A stand-in for the panel's StatusNotifierWatcher: owns the watcher's name
// on its own connection and notes every registration. Nothing runs on its
// own: pump() handles what has arrived.
class Watcher {
 public:
  ~Watcher() { close(); }

  bool start(const std::string& address) {
    bus_ = connectTo(address);
    return bus_ != nullptr &&
           sd_bus_add_object_vtable(bus_, nullptr, "/StatusNotifierWatcher",
                                    kWatcherName, kVtable, this) >= 0 &&
           sd_bus_request_name(bus_, kWatcherName, 0) >= 0;
  }

  // The name goes with the connection, as when a panel ends.
  void close() {
    // sd_bus_flush_close_unref returns null, so bus_ is reset and a second close does nothing.
    // Dropping the connection also releases the watcher's name.
    if (bus_ != nullptr) bus_ = sd_bus_flush_close_unref(bus_);
  }

  void pump(int wait_ms) {
    if (bus_ == nullptr) return;
    // Dispatches every queued message first, so a registration that has already arrived is
    // recorded before any waiting. It then waits up to wait_ms for new traffic, which the next
    // pump dispatches.
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    sd_bus_wait(bus_, static_cast<uint64_t>(wait_ms) * 1000);
  }

  // Pumps until `done` holds or `timeout_ms` have passed.
  bool pumpUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
    // With the default 20000 ms, that is up to about 400 pumps of 50 ms each, and `done` is
    // checked before every pump.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pump(50);
    }
    return true;
  }

  const std::vector<std::string>& registered() const { return registered_; }

 private:
  // Stores the string the item sends, which the tests then use as the destination of their
  // property reads and method calls, and replies with no values.
  static int onRegister(sd_bus_message* message, void* userdata,
                        sd_bus_error*) {
    const char* service = nullptr;
    int r = sd_bus_message_read(message, "s", &service);
    if (r < 0) return r;
    static_cast<Watcher*>(userdata)->registered_.emplace_back(service);
    return sd_bus_reply_method_return(message, "");
  }

  // One getter serves all three properties: true for IsStatusNotifierHostRegistered, 0 for
  // ProtocolVersion, and an empty string array for any other name, which here can only be
  // RegisteredStatusNotifierItems.
  static int property(sd_bus*, const char*, const char*, const char* name,
                      sd_bus_message* reply, void* userdata, sd_bus_error*) {
    std::string_view property = name;
    if (property == "IsStatusNotifierHostRegistered") {
      return sd_bus_message_append(reply, "b", 1);
    }
    if (property == "ProtocolVersion") {
      return sd_bus_message_append(reply, "i", 0);
    }
    return sd_bus_message_append(reply, "as", 0);
  }

  static const sd_bus_vtable kVtable[];

  sd_bus* bus_ = nullptr;
  std::vector<std::string> registered_;
};

// Exports one method and three read-only properties and declares no signals, so the program learns
// of the watcher only through its bus name.
const sd_bus_vtable Watcher::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", onRegister, 0),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", property, 0, 0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", property, 0, 0),
    SD_BUS_PROPERTY("ProtocolVersion", "i", property, 0, 0),
    SD_BUS_VTABLE_END};

// One child of the menu's root as read from GetLayout: its id and its "label" property, left empty
// when the item has none.
struct MenuItem {
  int id = 0;
  std::string label;
};

class TrayBusE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kDbusDaemon, X_OK) != 0) {
      GTEST_SKIP() << kDbusDaemon << " is missing (Debian's dbus-daemon)";
    }
    // mkdtemp replaces the X's in place, so each test gets a new folder for the bus config and
    // socket.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dodura-bus-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    folder_ = pattern;
    // Order matters: the daemon first, then the watcher owning its name, so the program finds the
    // watcher when it starts; the client connection comes last.
    ASSERT_TRUE(bus_.start(folder_)) << "dbus-daemon did not start";
    ASSERT_TRUE(watcher_.start(bus_.address()));
    client_ = connectTo(bus_.address());
    ASSERT_NE(nullptr, client_);
  }

  void TearDown() override {
    // Checked for every test, including those that never start program_.
    EXPECT_THAT(program_.standardError(), Not(HasSubstr("Sanitizer")));
    if (client_ != nullptr) sd_bus_flush_close_unref(client_);
    watcher_.close();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // Starts the program on the private bus under `language` and waits for
  // its registration. Returns the service it registered, empty on failure.
  std::string startProgram(Program& program, const std::string& language) {
    ProgramOptions options;
    options.settings = {{"language", language}};
    options.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
    // Counting registrations before the start tells this program's registration apart from earlier
    // ones in the same test; the newest entry is taken as its service.
    size_t before = watcher_.registered().size();
    if (!program.start(options)) {
      ADD_FAILURE() << program.error();
      return "";
    }
    if (!watcher_.pumpUntil(
            [&] { return watcher_.registered().size() > before; })) {
      ADD_FAILURE() << "no registration; stdout: " << program.standardOutput()
                    << " stderr: " << program.standardError();
      return "";
    }
    return watcher_.registered().back();
  }

  // A property of type "s" or, with `type` "o", an object path.
  std::string stringProperty(const std::string& service, const char* name,
                             const char* type = "s") {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* value = nullptr;
    // Reads the property with the given signature; "o" reads into a const char* just as "s" does.
    // A failure becomes "<error NAME>", so the expectation shows the D-Bus error name instead of
    // an empty string.
    int r = sd_bus_get_property(client_, service.c_str(), "/StatusNotifierItem",
                                kItemInterface, name, &error, &reply, type);
    if (r >= 0) r = sd_bus_message_read(reply, type, &value);
    std::string text =
        r >= 0 && value != nullptr
            ? std::string(value)
            : std::string("<error ") + (error.name ? error.name : "?") + ">";
    // The value points into the reply, so it is copied into `text` before the reply is released.
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return text;
  }

  // The tip's title from ToolTip "(sa(iiay)ss)".
  std::string toolTipTitle(const std::string& service) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string title = "<error>";
    const char* icon = nullptr;
    const char* text = nullptr;
    const char* description = nullptr;
    // Enters the struct, reads the icon name, skips the pixmap array, then reads title and
    // description. Only the title is kept, and any failing step leaves "<error>".
    if (sd_bus_get_property(client_, service.c_str(), "/StatusNotifierItem",
                            kItemInterface, "ToolTip", &error, &reply,
                            "(sa(iiay)ss)") >= 0 &&
        sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss") >= 0 &&
        sd_bus_message_read(reply, "s", &icon) >= 0 &&
        sd_bus_message_skip(reply, "a(iiay)") >= 0 &&
        sd_bus_message_read(reply, "ss", &text, &description) >= 0) {
      title = text;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return title;
  }

  // The children of the menu's root, as GetLayout(0, -1, []) gives them.
  std::vector<MenuItem> menuItems(const std::string& service,
                                  const std::string& menu_path) {
    std::vector<MenuItem> items;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // GetLayout with parent 0, depth -1 (all levels) and an empty property list, passed as an
    // array count of 0.
    int r = sd_bus_call_method(client_, service.c_str(), menu_path.c_str(),
                               kMenuInterface, "GetLayout", &error, &reply,
                               "iias", 0, -1, 0);
    uint32_t revision = 0;
    int32_t root = -1;
    // The reply is a revision number followed by the root as a struct of id, property dictionary
    // and children.
    if (r >= 0) r = sd_bus_message_read(reply, "u", &revision);
    if (r >= 0) r = sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_read(reply, "i", &root);
    if (r >= 0) r = sd_bus_message_skip(reply, "a{sv}");
    if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "v");
    // Each child is a variant holding the same struct shape. Entering returns 0 at the end of the
    // array, which ends the loop.
    while (r >= 0 &&
           sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
      MenuItem item;
      r = sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
      if (r >= 0) r = sd_bus_message_read(reply, "i", &item.id);
      if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "{sv}");
      while (r >= 0 && sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read(reply, "s", &key);
        // Only the "label" property is read, as a variant holding a string; any other property's
        // value is skipped.
        if (r >= 0 && std::string_view(key) == "label") {
          const char* label = nullptr;
          r = sd_bus_message_read(reply, "v", "s", &label);
          if (r >= 0) item.label = label;
        } else if (r >= 0) {
          r = sd_bus_message_skip(reply, "v");
        }
        // Leaves the dictionary entry so the next one can be entered.
        if (r >= 0) r = sd_bus_message_exit_container(reply);
      }
      if (r >= 0) r = sd_bus_message_exit_container(reply);  // a{sv}
      // Grandchildren are skipped, so only the root's direct children are returned.
      if (r >= 0) r = sd_bus_message_skip(reply, "av");
      if (r >= 0) r = sd_bus_message_exit_container(reply);  // struct
      if (r >= 0) r = sd_bus_message_exit_container(reply);  // variant
      items.push_back(item);
    }
    // Any failing step above is reported here with the D-Bus error, and the root's id must be 0.
    EXPECT_GE(r, 0) << "GetLayout: " << (error.name ? error.name : "") << " "
                    << (error.message ? error.message : "");
    EXPECT_EQ(0, root);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return items;
  }

  int click(const std::string& service, const std::string& menu_path, int id) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Sends a "clicked" Event with an int variant 0 as its data and a timestamp of 0, without
    // reading a reply. Returns the call's result, which is negative on failure.
    int r = sd_bus_call_method(client_, service.c_str(), menu_path.c_str(),
                               kMenuInterface, "Event", &error, nullptr, "isvu",
                               id, "clicked", "i", 0, 0u);
    sd_bus_error_free(&error);
    return r;
  }

  std::string folder_;
  // Members are destroyed in reverse order: program_ first, then the watcher's connection, and the
  // daemon in bus_ last, after the connections on it.
  PrivateBus bus_;
  Watcher watcher_;
  // The test's own connection for property reads and menu calls; TearDown closes it.
  sd_bus* client_ = nullptr;
  Program program_;
};

TEST_F(TrayBusE2eTest, ItemRegistersWithItsTipAndIcon) {
  std::string service = startProgram(program_, "en");
  ASSERT_FALSE(service.empty());
  EXPECT_EQ("dodura", stringProperty(service, "Id"));
  EXPECT_EQ("Zedudodir Ividiziz", stringProperty(service, "Title"));
  EXPECT_EQ("Zedudodir Ividiziz", toolTipTitle(service));
  EXPECT_EQ("Active", stringProperty(service, "Status"));
  std::string icon = stringProperty(service, "IconName");
  // The icon is given as an absolute file path in the program's folder rather than as a theme
  // name, and that file must start with the PNG signature.
  EXPECT_EQ(program_.folder() + "/image/dodura.png", icon);
  EXPECT_THAT(readFileBytes(icon), ::testing::StartsWith("\x89PNG"));
  EXPECT_EQ("/MenuBar", stringProperty(service, "Menu", "o"));
}

TEST_F(TrayBusE2eTest, MenuHoldsOneItemInTheLanguageWithItsMnemonic) {
  // Each language starts a program of its own; every label keeps the "(_X)" mnemonic.
  const std::pair<std::string, std::string> cases[] = {
      {"en", "Exit (_X)"},
      {"fr", "Sortie (_X)"},
      {"ja", "\xE7\xB5\x82\xE4\xBA\x86 (_X)"},
  };
  for (const auto& [language, label] : cases) {
    SCOPED_TRACE("language " + language);
    Program program;
    std::string service = startProgram(program, language);
    ASSERT_FALSE(service.empty());
    std::vector<MenuItem> items =
        menuItems(service, stringProperty(service, "Menu", "o"));
    ASSERT_EQ(1u, items.size());
    // The item's id is the same in every language, and ExitEndsTheProgramAsSigtermDoes clicks it.
    EXPECT_EQ(32783, items[0].id);
    EXPECT_EQ(label, items[0].label);
    EXPECT_THAT(program.standardError(), Not(HasSubstr("Sanitizer")));
    int status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << describeStatus(status);
  }
}

TEST_F(TrayBusE2eTest, ExitEndsTheProgramAsSigtermDoes) {
  std::string service = startProgram(program_, "fr");
  ASSERT_FALSE(service.empty());
  std::string menu = stringProperty(service, "Menu", "o");
  // Clicks on the icon itself and on the menu's root do nothing.
  for (const char* method : {"Activate", "SecondaryActivate"}) {
    // Both methods take x and y; the calls must succeed without ending the program.
    EXPECT_GE(sd_bus_call_method(client_, service.c_str(),
                                 "/StatusNotifierItem", kItemInterface, method,
                                 nullptr, nullptr, "ii", 10, 10),
              0)
        << method;
  }
  EXPECT_GE(click(service, menu, 0), 0);
  // The 300 ms pause gives a wrongly triggered exit time to happen before hasEnded is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(program_.hasEnded());

  ASSERT_GE(click(service, menu, 32783), 0);
  // The click on the item's id must end the program with exit 0 within 15 s.
  int status = program_.waitForExit(15000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << describeStatus(status);
  EXPECT_THAT(program_.standardError(), Not(HasSubstr("Sanitizer")));
  // The server has stopped and the lock is free for the next start.
  RawClient late;
  // A refused connection shows the server has stopped. LOCK_EX with LOCK_NB returning 0 shows no
  // process still holds the lock file.
  EXPECT_FALSE(late.connect(program_.port()));
  int lock = ::open((program_.base() + "/run/dodura.lock").c_str(), O_RDWR);
  ASSERT_GE(lock, 0);
  EXPECT_EQ(0, ::flock(lock, LOCK_EX | LOCK_NB));
  ::close(lock);
}

// A panel restart: the watcher leaves the bus and a new one comes; the item
// registers with it without a restart of the program.
TEST_F(TrayBusE2eTest, RestartedWatcherGetsTheItemAgain) {
  std::string service = startProgram(program_, "en");
  ASSERT_FALSE(service.empty());
  watcher_.close();
  // Closing the connection drops the watcher's name; the 200 ms pause lets the program see it go.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  Watcher restarted;
  // The new watcher takes the same name on the same bus, and pumpUntil gives the program up to 20
  // s to register again.
  ASSERT_TRUE(restarted.start(bus_.address()));
  ASSERT_TRUE(restarted.pumpUntil([&] {
    return !restarted.registered().empty();
  })) << program_.standardError();
  // The program registers under the same service as before, and it still answers property reads.
  EXPECT_EQ(service, restarted.registered().front());
  EXPECT_FALSE(program_.hasEnded());
  EXPECT_EQ("Zedudodir Ividiziz", stringProperty(service, "Title"));
}

#endif  // DODURA_WITH_SD_BUS

}  // namespace
}  // namespace dodura::e2e
