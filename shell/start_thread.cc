#include "shell/start_thread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "config/exit_flag.h"
#include "config/logs.h"
#include "config/settings.h"
#include "server/socket_server.h"
#include "server/web_server.h"
#include "shell/browser.h"

namespace dodura {
namespace {

const char kBuildStamp[] = "20080828092654";

}  // namespace

uint16_t listenPort(const std::string& port_setting) {
  size_t begin = port_setting.find_first_not_of(' ');
  size_t end = port_setting.find_last_not_of(' ');
  if (begin == std::string::npos) return 80;
  std::string digits = port_setting.substr(begin, end - begin + 1);
  if (digits.empty() || digits.size() > 5) return 80;
  for (char c : digits) {
    if (c < '0' || c > '9') return 80;
  }
  long value = std::strtol(digits.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return 80;
  return static_cast<uint16_t>(value);
}

StartThread::StartThread(ServletTable servlets, ShortPathTable short_paths,
                         std::string argument)
    : servlets_(std::move(servlets)),
      short_paths_(std::move(short_paths)),
      argument_(std::move(argument)) {}

StartThread::~StartThread() { stop(); }

void StartThread::start() { thread_ = std::thread(&StartThread::run, this); }

void StartThread::stop() {
  setExitFlag(true);
  {
    std::lock_guard<std::mutex> guard(mu_);
    wake_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool StartThread::waitUntilStarted() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return started_; });
  return listening_;
}

void StartThread::run() {
  auto server = std::make_unique<WebServer>(servlets_, short_paths_);
  uint16_t port = listenPort(settings().port());
  bool listening = server->startServer(".", "index.html", port, 10000);
  if (!listening) {
    std::fprintf(stderr,
                 "dodura: cannot listen on port %u (%s). Choose another port "
                 "with a line \"port=<number>\" in dodura.properties.\n",
                 port, server->setupError().c_str());
    server.reset();
  }
  {
    std::lock_guard<std::mutex> guard(mu_);
    started_ = true;
    listening_ = listening;
  }
  cv_.notify_all();
  if (!listening) return;

  debugPrint("Zedudodir Ividiziz 2.7.3 [%s port%s] %s \n",
             settings().locale().c_str(), settings().port().c_str(),
             kBuildStamp);
  if (!isDebugWriting() && argument_ != "-startup") openBrowser();

  int printed = 0;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait_for(lock, std::chrono::milliseconds(1000),
                 [this] { return wake_; });
    if (exitFlag()) break;
    if (isDebugWriting()) {
      ServerStats stats;
      server->getStats(&stats);
      if (stats.current_connections != printed) {
        printed = stats.current_connections;
        debugPrint("%d\n", printed);
      }
    }
  }
  lock.unlock();
  server->Shutdown();
  server.reset();
}

}  // namespace dodura
