#include "shell/start_thread.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "config/exit_flag.h"
#include "config/logs.h"
#include "config/settings.h"
#include "fetch/fetch_stop.h"
#include "fetch/own_server.h"
#include "server/socket_server.h"
#include "server/web_server.h"
#include "shell/browser.h"

namespace dodura {
namespace {

const char kBuildStamp[] = "20080828092654";

// The port setting as the failure line shows it: quoted when it is not plain
// digits, so that blanks or an empty value can be seen.
std::string quotedUnlessNumber(const std::string& port_setting) {
  bool digits = !port_setting.empty() && port_setting.find_first_not_of(
                                             "0123456789") == std::string::npos;
  return digits ? port_setting : "\"" + port_setting + "\"";
}

}  // namespace

std::optional<uint16_t> listenPort(const std::string& port_setting) {
  if (port_setting.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : port_setting) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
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
  const std::string port_setting = settings().port();
  std::optional<uint16_t> port = listenPort(port_setting);
  // Known before the first request can arrive, so that no page the server
  // shows can make the program fetch from itself.
  if (port) setOwnServerPort(*port);
  bool listening = port && server->startServer(".", "index.html", *port, 10000);
  if (!listening) {
    setOwnServerPort(0);
    // Standard error, not the logs: with debug writing off (the usual case)
    // the logs stay silent, and the user must learn why nothing answers.
    std::string why =
        port ? server->setupError() : "not a port number from 1 to 65535";
    std::fprintf(stderr,
                 "dodura: cannot listen on port %s (%s). Choose another port "
                 "with a line \"port=<number>\" in dodura.properties.\n",
                 quotedUnlessNumber(port_setting).c_str(), why.c_str());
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
  // A connection thread inside a fetch would hold Shutdown up for as long as
  // the remote server keeps its transfer alive.
  setFetchesStopped(true);
  server->Shutdown();
  server.reset();
  // The port may go to another server of this machine now.
  setOwnServerPort(0);
}

}  // namespace dodura
