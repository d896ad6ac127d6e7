// End-to-end test support: runs the real program in a temporary program
// folder on a free port, and talks raw HTTP to it.
#ifndef DODURA_TESTS_E2E_HARNESS_H_
#define DODURA_TESTS_E2E_HARNESS_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dodura::e2e {

// A TCP port that was free a moment ago (bound to port 0 and released).
uint16_t freePort();

struct ProgramOptions {
  // Extra "key=value" lines for dodura.properties, after "port=" and
  // "browser=/bin/true".
  std::vector<std::pair<std::string, std::string>> settings;
  // Contents of qorb.properties; no file when empty. "debug.writer=on\n"
  // turns the logs on.
  std::string switches;
  // Extra environment variables for the program ("DODURA_YAHOO_URL" ->
  // "http://127.0.0.1:1234"); they replace inherited ones of the same name,
  // and the instance's own XDG_RUNTIME_DIR and XDG_CONFIG_HOME when named.
  // DBUS_SESSION_BUS_ADDRESS is never inherited, only given here.
  std::vector<std::pair<std::string, std::string>> environment;
  // No dodura.properties at all, as on a first start (`settings` is then
  // unused and the program picks its own port).
  bool without_settings_file = false;
  // Run the program as this user (with its group and no other groups) when
  // the tests run as root: the base folder is handed over to the user first.
  // Empty, or not root: as the tests run.
  std::string user{};
  // Command-line arguments after the program file ("-install").
  std::vector<std::string> arguments{};
  // The program's file name in the program folder, "dodura" when empty. A
  // name of its own keeps a test that ends copies of the program by name
  // away from every other test's instances.
  std::string program_name{};
  // Extra files for the program folder, relative name -> contents, written
  // before the start ("zudovoza.so" may be copied from a path instead: see
  // `copies`).
  std::vector<std::pair<std::string, std::string>> files{};
  // Files copied into the program folder: relative name -> source path.
  std::vector<std::pair<std::string, std::string>> copies{};
};

// One running instance of the program.
//
// Layout: <base>/program is the program folder (a copy of the staged program
// folder: the binary and install/ contents, without user files) and the
// process's current directory; <base>/run is its XDG_RUNTIME_DIR; the
// process's standard output and error go to <base>/stdout.txt and
// <base>/stderr.txt. Tests may put files in <base> (outside the program
// folder). Everything is removed on destruction.
class Program {
 public:
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  // Prepares the folder, starts the copied binary and waits (up to ~10 s)
  // until its port accepts connections. Returns false with error() set when
  // the program did not come up. Call once.
  bool start(const ProgramOptions& options = {});

  // Prepares the folder and starts the binary as start() does, but neither
  // waits for it to listen nor retries on another port: for a program that
  // is meant to fail, or to listen somewhere else. Call once, not with start().
  bool launchOnly(const ProgramOptions& options = {});

  // SIGTERM, then SIGKILL when the process has not ended within 5 s. Returns
  // the waitpid status, or -1 when nothing was running.
  int stop();

  // Sends `signal_number` to the process; false when nothing runs.
  bool sendSignal(int signal_number) const;
  // Waits up to `timeout_ms` for the process to end by itself and reaps it.
  // Returns the waitpid status, or -1 when it still runs (it is left running)
  // or nothing was running.
  int waitForExit(int timeout_ms);

  bool running() const { return pid_ > 0; }
  // Whether the started process has ended by itself. It is not reaped, so
  // stop() still reports its status.
  bool hasEnded() const;
  uint16_t port() const { return port_; }
  const std::string& base() const { return base_; }
  const std::string& folder() const { return folder_; }
  // The program file that was started.
  const std::string& binary() const { return binary_; }
  std::string error() const { return error_; }

  // The contents of a file under the program folder ("errorLog"); empty when
  // it is missing.
  std::string programFile(std::string_view name) const;
  std::string standardOutput() const;
  std::string standardError() const;

 private:
  bool makeBase();
  bool prepare(const ProgramOptions& options);
  bool launch(const ProgramOptions& options);
  bool waitUntilListening();

  std::string base_;
  std::string folder_;
  std::string binary_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

// A raw TCP client: the exact bytes on the wire, both ways.
class RawClient {
 public:
  RawClient() = default;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  ~RawClient();

  // Connects to 127.0.0.1:port, first binding `source_address` (e.g.
  // "127.0.0.2") when it is not empty.
  bool connect(uint16_t port, const std::string& source_address = "");
  // Sends every byte; false once the connection refuses them.
  bool send(std::string_view bytes);
  // Reads until the server closes the connection (or resets it) or no byte
  // arrives for `timeout_ms`. closedByServer() tells which.
  std::string readUntilClose(int timeout_ms = 5000);
  // Reads one response: the header block and as many body bytes as its
  // Content-Length gives. Stops early on close or silence.
  std::string readResponse(int timeout_ms = 5000);
  bool closedByServer() const { return closed_; }
  void close();

 private:
  // Appends what arrives within `timeout_ms` to pending_; false on close or
  // silence.
  bool fill(int timeout_ms);

  int fd_ = -1;
  bool closed_ = false;
  std::string pending_;
};

// One request on a fresh connection; every byte until the server closes.
std::string exchange(uint16_t port, std::string_view request,
                     int timeout_ms = 5000);

// The response with its Date header value replaced by "<date>", when the value
// has the HTTP date form ("Tue, 08 Dec 2026 13:05:00 GMT"); otherwise
// unchanged.
std::string normaliseDate(std::string response);

// The body after the first blank line; empty when there is none.
std::string bodyOf(std::string_view response);

// Debian's chromium, which the set-up script installs; tests that need it
// skip themselves when it is missing.
inline constexpr char kChromium[] = "/usr/bin/chromium";

// The DOM of `url` after its scripts ran, as headless chromium --dump-dom
// prints it; empty when chromium gave nothing within two minutes. Each run
// gets a fresh profile folder, and names other than the loopback ones never
// resolve, so a page cannot reach beyond this machine. With
// `virtual_time_ms` above 0 the DOM is printed only once that much virtual
// time has passed with the network idle, so that timers such as a meta
// refresh of a frame run first (virtual time runs faster than the clock).
std::string dumpDom(const std::string& url, int virtual_time_ms = 0);

// The DOM without the text of its script elements (which repeats markup the
// scripts write).
std::string withoutScriptText(std::string dom);

// A whole file; empty when it cannot be read.
std::string readFileBytes(const std::string& path);

// The query a browser submits for the first form of `html`: its <input>
// fields in document order as "name=value" pairs joined by "&", values
// HTML-unescaped and then form-encoded (blank -> "+", bytes other than
// letters, digits and "*-._" -> %XX). Text and hidden fields are sent, boxes
// and radio buttons only when checked (value "on" when they have none),
// buttons and nameless fields never. `overrides` replaces the value of the
// fields it names (as typed into a text box).
std::string formQuery(
    std::string_view html,
    const std::vector<std::pair<std::string, std::string>>& overrides = {});

}  // namespace dodura::e2e

#endif  // DODURA_TESTS_E2E_HARNESS_H_
