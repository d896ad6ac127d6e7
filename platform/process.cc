#include "platform/process.h"

#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace dodura {
namespace {

bool spawn(const std::string& program, const std::vector<std::string>& args,
           pid_t* pid) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  // The program ignores SIGPIPE and blocks its close signals on the threads
  // that start processes; a started process gets the defaults instead, or a
  // browser would ignore SIGPIPE and an installer SIGTERM.
  sigset_t none;
  sigemptyset(&none);
  sigset_t every;
  sigfillset(&every);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &every);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  int rc =
      posix_spawnp(pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0;
}

}  // namespace

bool spawnDetached(const std::string& program,
                   const std::vector<std::string>& args) {
  pid_t pid;
  if (!spawn(program, args, &pid)) return false;
  // Nobody waits for a detached process; a small thread reaps it so it never
  // lingers as a zombie.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

int spawnAndWait(const std::string& program,
                 const std::vector<std::string>& args) {
  pid_t pid;
  if (!spawn(program, args, &pid)) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string programFile() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  return std::string(path, static_cast<size_t>(n));
}

}  // namespace dodura
