// The start thread: builds the web server, starts it, opens the browser and
// polls the exit flag once a second; on the flag it stops the server and
// disposes of it.
#ifndef DODURA_SHELL_START_THREAD_H_
#define DODURA_SHELL_START_THREAD_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "server/http_types.h"
#include "server/web_server.h"

namespace dodura {

// The listening port for a `port` setting: its decimal value (blanks around
// it allowed), or 80 when it is empty, not a number or out of range.
uint16_t listenPort(const std::string& port_setting);

class StartThread {
 public:
  // The server routes to `servlets` and maps `short_paths` first.
  // `argument` is the command argument; "-startup" keeps the browser closed.
  StartThread(ServletTable servlets, ShortPathTable short_paths,
              std::string argument);
  ~StartThread();  // stops and joins
  StartThread(const StartThread&) = delete;
  StartThread& operator=(const StartThread&) = delete;

  void start();

  // Sets the exit flag, wakes the poll and joins the thread: the server is
  // stopped and disposed of when this returns.
  void stop();

  // Blocks until the server has been started or has failed to start.
  // Returns whether it listens.
  bool waitUntilStarted();

 private:
  void run();

  ServletTable servlets_;
  ShortPathTable short_paths_;
  const std::string argument_;
  std::thread thread_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false;    // guarded by mu_
  bool listening_ = false;  // guarded by mu_
  bool wake_ = false;       // guarded by mu_
};

}  // namespace dodura

#endif  // DODURA_SHELL_START_THREAD_H_
