/*
 * Runs the real program in a throwaway folder and talks to it over loopback, for end-to-end tests.
 * Program::start makes a temporary base folder, picks a port, stages a copy of the built program
 * folder with its settings files, spawns the binary with its output going to files in the base
 * folder, and polls until the port accepts; stop and the destructor end the process, and the
 * destructor removes the folder. RawClient and exchange send raw HTTP and read replies, which
 * bodyOf, normaliseDate and formQuery take apart. dumpDom renders a page in headless chromium, and
 * withoutScriptText removes script elements from the result.
 */
#include "tests/e2e/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

// The parent's environment, copied into the program's environment in launch.
extern char** environ;

namespace dodura::e2e {

namespace fs = std::filesystem;

namespace {

// Start-up is retried only when the program reported that it could not listen on its port.
constexpr int kStartAttempts = 3;

// Files the user owns in a program folder: never taken from the staged
// folder, which may have been used by hand.
bool isUserFile(const fs::path& relative) {
  // Matches the whole relative path with '/' separators: "xml/dodura007.rdf", "errorLog.1" and
  // "a.tmp2" are user files, while "xml/other.xml" is copied.
  static const std::regex kUserFiles(
      "(dodura|qorb)\\.properties|(error|access|event|script)Log(\\.1)?|"
      "xml/dodura\\.xml|xml/dodura[0-9]{3}\\.rdf|.*\\.tmp.*");
  return std::regex_match(relative.generic_string(), kUserFiles);
}

// Truncates or creates the file; false if it could not be opened or written.
bool writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// Switching users needs root, so without an effective uid of 0 the user option is not applied.
bool runsAsOtherUser(const ProgramOptions& options) {
  return !options.user.empty() && ::geteuid() == 0;
}

// One connection attempt to the loopback port, closed at once; success means something is
// listening.
bool connectOnce(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket is
// then closed, so the port can be taken again before the program binds it; start retries for that
// case. Returns 0 on failure.
uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// A missing or unreadable file gives the same empty string as an empty file.
std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Stops the program, then removes the base folder unless DODURA_E2E_KEEP is set to any value.
Program::~Program() {
  stop();
  if (!base_.empty() && std::getenv("DODURA_E2E_KEEP") == nullptr) {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
}

// mkdtemp replaces the XXXXXX in place and creates the folder with owner-only access. The program
// folder sits beside the run folder and the two output files under it.
bool Program::makeBase() {
  char pattern[] = "/tmp/dodura_e2e_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    error_ = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  base_ = pattern;
  folder_ = base_ + "/program";
  return true;
}

// Stages and spawns once, with no wait for the port and no retry; the port is not checked for 0.
bool Program::launchOnly(const ProgramOptions& options) {
  if (!makeBase()) return false;
  port_ = freePort();
  return prepare(options) && launch(options);
}

// Every attempt takes a new port and stages the same folder again, overwriting its files. The loop
// ends on a listening program, on a failure to stage or spawn, or on a failure other than "cannot
// listen"; three failed attempts return false.
bool Program::start(const ProgramOptions& options) {
  if (!makeBase()) return false;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    port_ = freePort();
    if (port_ == 0) {
      error_ = "no free port";
      return false;
    }
    if (!prepare(options) || !launch(options)) return false;
    if (waitUntilListening()) return true;
    // Reaps the failed instance before the next attempt.
    stop();
    // Another process may have taken the port between freePort and bind.
    if (standardError().find("cannot listen") == std::string::npos) break;
  }
  return false;
}

// Copies DODURA_PROGRAM_DIR into the program folder, skipping user files, then adds the install
// tree's starting files, writes dodura.properties and qorb.properties, renames the binary, writes
// the test's files and copies, and creates the run folder. When running as another user,
// everything under base is handed to that user. Copy errors stop at once; later write errors only
// make the result false.
bool Program::prepare(const ProgramOptions& options) {
  std::error_code failure;
  fs::path source(DODURA_PROGRAM_DIR);
  fs::create_directories(folder_, failure);
  // The error_code forms of the iterator calls report failure through failure instead of throwing,
  // and the loop stops on the first one.
  for (auto it = fs::recursive_directory_iterator(source, failure);
       !failure && it != fs::recursive_directory_iterator();
       it.increment(failure)) {
    fs::path relative = fs::relative(it->path(), source);
    fs::path target = fs::path(folder_) / relative;
    if (it->is_directory()) {
      fs::create_directories(target, failure);
    } else if (!isUserFile(relative)) {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing,
                    failure);
    }
    if (failure) break;
  }
  if (failure) {
    error_ = "copying the program folder: " + failure.message();
    return false;
  }
  // The user files an installation starts with come from the source tree.
  for (const char* name : {"xml/dodura.xml"}) {
    fs::path pristine = fs::path(DODURA_SOURCE_DIR) / "install" / name;
    if (fs::exists(pristine)) {
      fs::create_directories((fs::path(folder_) / name).parent_path());
      fs::copy_file(pristine, fs::path(folder_) / name,
                    fs::copy_options::overwrite_existing, failure);
    }
  }
  // Port and browser come first, then the settings in order: {{"perpage","6"}} gives
  // "port=P\nbrowser=/bin/true\nperpage=6\n".
  std::string properties =
      "port=" + std::to_string(port_) + "\n" + "browser=/bin/true\n";
  for (const auto& [key, value] : options.settings) {
    properties += key + "=" + value + "\n";
  }
  // With without_settings_file no dodura.properties is written at all.
  bool ok = options.without_settings_file ||
            writeText(fs::path(folder_) / "dodura.properties", properties);
  // Removed first, so a retry or an empty switches string never leaves switches from an earlier
  // staging.
  fs::remove(fs::path(folder_) / "qorb.properties", failure);
  if (!options.switches.empty()) {
    ok = ok &&
         writeText(fs::path(folder_) / "qorb.properties", options.switches);
  }
  // launch builds the binary path from the same name, so the two must agree.
  if (!options.program_name.empty() && options.program_name != "dodura") {
    fs::rename(fs::path(folder_) / "dodura",
               fs::path(folder_) / options.program_name, failure);
    ok = ok && !failure;
  }
  for (const auto& [name, text] : options.files) {
    fs::create_directories((fs::path(folder_) / name).parent_path(), failure);
    ok = ok && writeText(fs::path(folder_) / name, text);
  }
  for (const auto& [name, source] : options.copies) {
    fs::create_directories((fs::path(folder_) / name).parent_path(), failure);
    fs::copy_file(source, fs::path(folder_) / name,
                  fs::copy_options::overwrite_existing, failure);
    ok = ok && !failure;
  }
  // The run folder becomes the program's XDG_RUNTIME_DIR and is kept owner-only.
  fs::create_directories(base_ + "/run", failure);
  ::chmod((base_ + "/run").c_str(), 0700);
  if (!ok) error_ = "cannot write the settings";
  // lchown changes the links themselves rather than their targets, and errors are ignored.
  if (ok && runsAsOtherUser(options)) {
    const passwd* user = ::getpwnam(options.user.c_str());
    if (user == nullptr) {
      error_ = "no user " + options.user;
      return false;
    }
    std::error_code walk;
    for (auto it = fs::recursive_directory_iterator(base_, walk);
         !walk && it != fs::recursive_directory_iterator();
         it.increment(walk)) {
      ::lchown(it->path().c_str(), user->pw_uid, user->pw_gid);
    }
    ::lchown(base_.c_str(), user->pw_uid, user->pw_gid);
  }
  return ok;
}

// Builds the environment and arguments and spawns the binary with stdin from /dev/null and stdout
// and stderr in files under base. The access check turns a missing or non-executable binary into a
// readable error.
bool Program::launch(const ProgramOptions& options) {
  std::string binary =
      folder_ + "/" +
      (options.program_name.empty() ? "dodura" : options.program_name);
  binary_ = binary;
  if (::access(binary.c_str(), X_OK) != 0) {
    error_ = "no program at " + binary + " (is the program folder staged?)";
    return false;
  }
  // The parent's variables are kept except the three desktop ones and any name the options set;
  // own folders and the options' values are appended after.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // The desktop's session bus is left out too: an instance shows a tray
    // icon only on a bus that its test gives it.
    if (text.starts_with("XDG_RUNTIME_DIR=") ||
        text.starts_with("XDG_CONFIG_HOME=") ||
        text.starts_with("DBUS_SESSION_BUS_ADDRESS=")) {
      continue;
    }
    bool replaced = false;
    for (const auto& [name, value] : options.environment) {
      // Comparing with the "=" included, so setting "PATH" does not drop "PATHX".
      if (text.starts_with(name + "=")) replaced = true;
    }
    if (replaced) continue;
    environment.emplace_back(text);
  }
  // Runtime and config folders inside base, unless the test supplies its own.
  const std::pair<std::string, std::string> own_folders[] = {
      {"XDG_RUNTIME_DIR", base_ + "/run"},
      {"XDG_CONFIG_HOME", base_ + "/config"}};
  for (const auto& folder : own_folders) {
    const std::string& name = folder.first;
    bool given =
        std::any_of(options.environment.begin(), options.environment.end(),
                    [&name](const auto& entry) { return entry.first == name; });
    if (!given) environment.push_back(name + "=" + folder.second);
  }
  for (const auto& [name, value] : options.environment) {
    environment.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  // envp points into the strings of environment, which stay alive until the spawn has returned.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{binary};
  // setpriv runs the binary as that user's uid and gid with no supplementary groups; the test's
  // arguments follow the binary.
  if (runsAsOtherUser(options)) {
    // prepare() has checked that the user exists.
    const passwd* user = ::getpwnam(options.user.c_str());
    words = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user->pw_uid),
             "--regid=" + std::to_string(user->pw_gid), "--clear-groups",
             binary};
  }
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());

  // The output files are truncated on each launch, so standardError shows only this run; a "cannot
  // listen" from an earlier attempt would otherwise stop a later one at once.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (base_ + "/stdout.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (base_ + "/stderr.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The program runs inside its folder, so relative paths resolve there; this action is a glibc
  // extension.
  posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // The child gets an empty signal mask and default handling for these four signals, whatever the
  // test process blocks or ignores, so SIGTERM from stop and SIGPIPE act as they normally would.
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) {
    sigaddset(&defaults, signal_number);
  }
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // posix_spawn with a full path does no PATH search and returns an error number rather than
  // setting errno.
  int result = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(),
                           envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    pid_ = -1;
    error_ = std::string("posix_spawn: ") + std::strerror(result);
    return false;
  }
  return true;
}

// Polls every 50 ms for up to 10 s. It stops with an error if the process has ended (it is reaped
// and pid_ cleared, so stop will not signal it) or if its standard error says it cannot listen,
// and succeeds once a connection is accepted.
bool Program::waitUntilListening() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "the program ended at start (status " + std::to_string(status) +
               "): " + standardError();
      return false;
    }
    if (standardError().find("cannot listen") != std::string::npos) {
      error_ = standardError();
      return false;
    }
    if (connectOnce(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "the port did not accept within 10 s: " + standardError();
  return false;
}

// Sends SIGTERM and polls every 20 ms for up to 5 s, then sends SIGKILL and waits without a limit.
// Returns the raw wait status for WIFEXITED and friends, -1 if nothing was running, or 0 when
// waitpid fails with an error other than EINTR.
int Program::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  return status;
}

// False when nothing is running or kill fails.
bool Program::sendSignal(int signal_number) const {
  return pid_ > 0 && ::kill(pid_, signal_number) == 0;
}

// Polls every 10 ms. On exit it reaps the process, clears pid_ and returns the status; on a
// timeout or an error it returns -1 and, on a timeout, leaves the process running with pid_ kept.
int Program::waitForExit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return status;
    }
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// WNOWAIT leaves the exited child unreaped, so stop or waitForExit still collects its status. With
// WNOHANG, si_pid stays 0 while the child runs; a failing waitid also counts as ended.
bool Program::hasEnded() const {
  if (pid_ <= 0) return true;
  siginfo_t info{};
  if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return true;
  }
  return info.si_pid == pid_;
}

// Reads the file's current content from the program folder, or "" if it is missing.
std::string Program::programFile(std::string_view name) const {
  return readFileBytes(folder_ + "/" + std::string(name));
}

std::string Program::standardOutput() const {
  return readFileBytes(base_ + "/stdout.txt");
}

std::string Program::standardError() const {
  return readFileBytes(base_ + "/stderr.txt");
}

RawClient::~RawClient() { close(); }

// Safe to call twice: fd_ is set to -1 after the first close.
void RawClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawClient::connect(uint16_t port, const std::string& source_address) {
  close();
  closed_ = false;
  pending_.clear();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  if (!source_address.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, source_address.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close();
      return false;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
      0) {
    close();
    return false;
  }
  return true;
}

// Loops over partial sends. MSG_NOSIGNAL makes a peer that has closed give an error instead of
// SIGPIPE.
bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Appends one read of up to 64 KiB to pending_. Returns true if bytes arrived or the wait was
// interrupted, and false on a timeout, an error or a close; after a close, closed_ makes later
// calls fail at once.
bool RawClient::fill(int timeout_ms) {
  if (fd_ < 0 || closed_) return false;
  pollfd wait{fd_, POLLIN, 0};
  int ready = ::poll(&wait, 1, timeout_ms);
  // An interrupted wait counts as progress, so the caller's loop waits again with the full
  // timeout.
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return false;
  char buffer[65536];
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    closed_ = true;  // orderly close or reset: the server let go
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

// The timeout applies to each wait rather than in total: reading goes on while data keeps arriving
// within timeout_ms, then everything buffered is returned and the buffer emptied.
std::string RawClient::readUntilClose(int timeout_ms) {
  while (fill(timeout_ms)) {
  }
  return std::exchange(pending_, {});
}

// Returns one response, sized by its Content-Length, and keeps any bytes after it for the next
// call. With no Content-Length it returns the header alone. If data stops first, everything
// buffered is returned. Example: a 100-byte header block with Content-Length 20 returns 120 bytes.
std::string RawClient::readResponse(int timeout_ms) {
  size_t header_end;
  while ((header_end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill(timeout_ms)) return std::exchange(pending_, {});
  }
  header_end += 4;
  size_t length = 0;
  // The leading CRLF means only a header line matches, never the status line; the match ignores
  // case.
  static const std::regex kLength("\r\ncontent-length: *([0-9]+)",
                                  std::regex::icase);
  std::smatch match;
  std::string header = pending_.substr(0, header_end);
  if (std::regex_search(header, match, kLength)) {
    length = std::stoul(match[1].str());
  }
  while (pending_.size() < header_end + length) {
    if (!fill(timeout_ms)) return std::exchange(pending_, {});
  }
  std::string response = pending_.substr(0, header_end + length);
  pending_.erase(0, header_end + length);
  return response;
}

// One connection per request, read until the server closes it or goes quiet for timeout_ms; empty
// if connecting or sending fails.
std::string exchange(uint16_t port, std::string_view request, int timeout_ms) {
  RawClient client;
  if (!client.connect(port) || !client.send(request)) return {};
  return client.readUntilClose(timeout_ms);
}

// Replaces the first Date header with "<date>" so that responses can be compared.
std::string normaliseDate(std::string response) {
  static const std::regex kDate(
      "\r\nDate: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
      "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT\r\n");
  // Only the header block is looked at: bodies can be large.
  size_t end = response.find("\r\n\r\n");
  if (end == std::string::npos) return response;
  // The header kept here ends with the CRLF of its last line, so a Date header in last place still
  // matches the pattern's trailing CRLF.
  std::string header = response.substr(0, end + 2);
  header = std::regex_replace(header, kDate, "\r\nDate: <date>\r\n",
                              std::regex_constants::format_first_only);
  return header + response.substr(end + 2);
}

// Everything after the first blank line; a response without one gives "", the same as an empty
// body.
std::string bodyOf(std::string_view response) {
  size_t end = response.find("\r\n\r\n");
  if (end == std::string_view::npos) return {};
  return std::string(response.substr(end + 4));
}

namespace {

// The attributes of one tag, from just after its name to its ">".
std::vector<std::pair<std::string, std::string>> tagAttributes(
    std::string_view tag) {
  // '/' counts as blank, so a self-closing slash is skipped. Names are lowercased. A quoted value
  // runs to the matching quote, or to the end if there is none; an unquoted one runs to a blank or
  // '>'; a name without '=' gets "". Example: ` type="Radio" checked name=x>` gives (type, Radio),
  // (checked, ""), (name, x).
  std::vector<std::pair<std::string, std::string>> attributes;
  size_t at = 0;
  auto is_blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/';
  };
  while (at < tag.size()) {
    while (at < tag.size() && is_blank(tag[at])) ++at;
    if (at >= tag.size() || tag[at] == '>') break;
    size_t name_start = at;
    while (at < tag.size() && !is_blank(tag[at]) && tag[at] != '=' &&
           tag[at] != '>') {
      ++at;
    }
    std::string name(tag.substr(name_start, at - name_start));
    for (char& c : name) c = static_cast<char>(std::tolower(c));
    std::string value;
    if (at < tag.size() && tag[at] == '=') {
      ++at;
      if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
        char quote = tag[at++];
        size_t end = tag.find(quote, at);
        if (end == std::string_view::npos) end = tag.size();
        value = tag.substr(at, end - at);
        at = end + 1;
      } else {
        size_t start = at;
        while (at < tag.size() && !is_blank(tag[at]) && tag[at] != '>') ++at;
        value = tag.substr(start, at - start);
      }
    }
    attributes.emplace_back(name, value);
  }
  return attributes;
}

std::string htmlUnescaped(std::string text) {
  // "&amp;" comes last, so "&amp;lt;" ends as "&lt;" instead of "<".
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""}, {"&apos;", "'"},
      {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
  for (const auto& [entity, character] : kEntities) {
    for (size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + 1)) {
      text.replace(at, std::strlen(entity), character);
    }
  }
  return text;
}

// Form encoding: a space becomes '+', '*' and the other listed characters stay, and every other
// byte becomes %XX, so "a é" gives "a+%C3%A9".
std::string formEncoded(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : value) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '*' || c == '-' || c == '.' || c == '_') {
      encoded += c;
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return encoded;
}

}  // namespace

// Builds the query a submit would send from the inputs before the first "</form>", or from all of
// them when there is none. Finding tags on a lowercased copy keeps the same offsets, while values
// are read from the original. Unnamed and button-like inputs are skipped, and checkboxes and
// radios count only when checked, with "on" as the default value. An override whose name matches
// replaces the value, the last one winning. Select and textarea elements are not read.
std::string formQuery(
    std::string_view html,
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::string lowered(html);
  for (char& c : lowered) c = static_cast<char>(std::tolower(c));
  size_t form_end = lowered.find("</form");
  std::string query;
  for (size_t at = lowered.find("<input"); at < form_end;
       at = lowered.find("<input", at + 1)) {
    size_t end = lowered.find('>', at);
    if (end == std::string::npos) break;
    std::string type = "text";
    std::string name;
    std::string value;
    bool has_value = false;
    bool checked = false;
    for (const auto& [attribute, text] :
         tagAttributes(html.substr(at + 6, end + 1 - at - 6))) {
      if (attribute == "type") {
        type = text;
        for (char& c : type) c = static_cast<char>(std::tolower(c));
      } else if (attribute == "name") {
        name = htmlUnescaped(text);
      } else if (attribute == "value") {
        value = htmlUnescaped(text);
        has_value = true;
      } else if (attribute == "checked") {
        checked = true;
      }
    }
    if (name.empty() || type == "submit" || type == "image" ||
        type == "button" || type == "reset") {
      continue;
    }
    if (type == "checkbox" || type == "radio") {
      if (!checked) continue;
      if (!has_value) value = "on";
    }
    for (const auto& [field, replacement] : overrides) {
      if (field == name) value = replacement;
    }
    if (!query.empty()) query += '&';
    query += formEncoded(name) + "=" + formEncoded(value);
  }
  return query;
}

std::string dumpDom(const std::string& url, int virtual_time_ms) {
  if (url.find('\'') != std::string::npos) return "";
  std::string profile =
      (std::filesystem::temp_directory_path() / "dodura-chromium-XXXXXX")
          .string();
  if (mkdtemp(profile.data()) == nullptr) return "";
  std::string command =
      std::string("timeout -k 5 120 ") + kChromium +
      " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update"
      " --disable-sync --disable-dev-shm-usage"
      " '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost,"
      " EXCLUDE 127.0.0.1' --user-data-dir=" +
      profile +
      (virtual_time_ms > 0
           ? " --virtual-time-budget=" + std::to_string(virtual_time_ms)
           : std::string()) +
      " --dump-dom '" + url + "' 2>/dev/null";
  std::string dom;
  if (FILE* out = popen(command.c_str(), "r")) {
    char buffer[8192];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, out)) > 0) {
      dom.append(buffer, count);
    }
    pclose(out);
  }
  std::error_code ignored;
  std::filesystem::remove_all(profile, ignored);
  return dom;
}

// Removes each script element from "<script" through "</script>" (9 characters), searching again
// from the same place. A script without its closing tag ends the loop and is kept.
std::string withoutScriptText(std::string dom) {
  for (size_t at = dom.find("<script"); at != std::string::npos;
       at = dom.find("<script", at)) {
    size_t end = dom.find("</script>", at);
    if (end == std::string::npos) break;
    dom.erase(at, end + 9 - at);
  }
  return dom;
}

}  // namespace dodura::e2e
