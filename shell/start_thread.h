// The start thread: builds the web server, starts it, opens the browser and
// polls the exit flag once a second; on the flag it stops the server and
// disposes of it.
#ifndef DODURA_SHELL_START_THREAD_H_
#define DODURA_SHELL_START_THREAD_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "server/http_types.h"
#include "server/web_server.h"

namespace dodura {

// The listening port for a `port` setting: a decimal number from 1 to 65535
// made of digits only (leading zeros allowed). Anything else (empty, blanks,
// a sign, 0, above 65535) gives nullopt: the program cannot listen on it.
std::optional<uint16_t> listenPort(const std::string& port_setting);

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
  // stopped and disposed of when this returns. On the way (as on the exit
  // flag alone) every fetch in flight is stopped (fetch/fetch_stop.h), so
  // no connection thread holds the stop up for its time-outs; fetches stay
  // stopped for the rest of the process.
  void stop();

  // Blocks until the server has been started or has failed to start.
  // Returns whether it listens. When it does not, one line on standard error
  // (written whatever the debug switches say) has told the user the port,
  // why, and that the "port=" line of dodura.properties chooses another.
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
