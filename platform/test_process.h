// Test support: a throwaway process under a name of its own. The process is
// a copy of /bin/sleep in a fresh folder, so /proc names it by that copy and
// a test that ends processes by name can never reach a process it did not
// start (other test runs on the machine use other names).
#ifndef DODURA_PLATFORM_TEST_PROCESS_H_
#define DODURA_PLATFORM_TEST_PROCESS_H_

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace dodura {

class TestProcess {
 public:
  // `prefix`, this process's pid and a counter: a name no other process on
  // the machine has.
  static std::string uniqueName(std::string_view prefix) {
    static std::atomic<int> counter{0};
    return std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
  }

  // Copies /bin/sleep into a fresh folder as `name`. The folder and the copy
  // are open to every user, so the copy can run as another one.
  explicit TestProcess(const std::string& name) : name_(name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dodura-proc-XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    ::chmod(folder_.c_str(), 0755);
    path_ = folder_ + "/" + name;
    std::error_code error;
    std::filesystem::copy_file("/bin/sleep", path_, error);
    ::chmod(path_.c_str(), 0755);
  }

  ~TestProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  // Runs "<name> <seconds>" and returns once /proc shows the copy as the
  // process's program. With `ignore_term` the process ignores SIGTERM;
  // with `uid` set it runs as that user and group, without other groups.
  bool start(const char* seconds = "60", bool ignore_term = false,
             uid_t uid = static_cast<uid_t>(-1), gid_t gid = 0) {
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // An ignored signal stays ignored across exec.
      ::signal(SIGTERM, ignore_term ? SIG_IGN : SIG_DFL);
      if (uid != static_cast<uid_t>(-1)) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0) {
          _exit(126);
        }
      }
      const char* argv[] = {path_.c_str(), seconds, nullptr};
      ::execv(path_.c_str(), const_cast<char**>(argv));
      _exit(127);
    }
    std::string link = "/proc/" + std::to_string(pid_) + "/exe";
    for (int waited = 0; waited < 5000; waited += 5) {
      std::error_code error;
      if (std::filesystem::read_symlink(link, error).string() == path_) {
        return true;
      }
      // "sleep 0" may be done before it is seen.
      if (isZombie()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Waits up to `timeout_ms` for the process to end and reaps it. Returns
  // whether it ended; its wait status goes to `*status`.
  bool waitForExit(int timeout_ms, int* status = nullptr) {
    if (pid_ <= 0) return false;
    for (int waited = 0;; waited += 5) {
      int got = 0;
      if (::waitpid(pid_, &got, WNOHANG) == pid_) {
        pid_ = -1;
        if (status != nullptr) *status = got;
        return true;
      }
      if (waited >= timeout_ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Whether the process has ended and waits, unreaped, as a zombie.
  bool isZombie() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    return ::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
  }

  bool waitUntilZombie(int timeout_ms) const {
    for (int waited = 0; waited <= timeout_ms; waited += 5) {
      if (isZombie()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Whether the process runs: started, not ended.
  bool running() const { return pid_ > 0 && !isZombie(); }

  pid_t pid() const { return pid_; }
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }

 private:
  std::string name_;
  std::string folder_;
  std::string path_;
  pid_t pid_ = -1;
};

}  // namespace dodura

#endif  // DODURA_PLATFORM_TEST_PROCESS_H_
