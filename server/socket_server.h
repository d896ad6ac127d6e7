// The threaded TCP server under the local web server: one thread accepts
// loopback connections, one thread per connection gathers requests and sends
// the replies, and a helper thread joins connection threads that have ended.
// What a request means is left to a derived class (WebServer).
#ifndef DODURA_SERVER_SOCKET_SERVER_H_
#define DODURA_SERVER_SOCKET_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/event.h"

namespace dodura {

struct ServerStats {
  int current_connections = 0;
  int total_connections = 0;
  double kilobytes_sent = 0;
  double kilobytes_received = 0;
  int distinct_peers = 0;
};

// Thread safety: Run, Shutdown, getStats and setupError may be called from
// any thread. The virtual operations are called on the accept thread
// (onClientAdded) and on connection threads (the others), several at once for
// different connections; derived classes must make them safe for that.
// Every failure is a return value plus one line in "errorLog" (written only
// while debug writing is on); nothing is thrown.
class SocketServer {
 public:
  // The value every server thread routine returns.
  static constexpr unsigned kThreadExitCode = 0x1234;
  // One receive reads at most this many bytes.
  static constexpr size_t kReceiveBufferSize = 100000;
  // One send call hands at most this many bytes to the socket.
  static constexpr size_t kSendPieceSize = 200000;
  // A request text that grows past this without being answered closes its
  // connection.
  static constexpr size_t kMaxRequestSize = 1048576;
  // A request must arrive whole within this time of its first byte, however
  // steadily its bytes trickle in; otherwise its connection is closed.
  static constexpr int kRequestDeadlineMs = 30000;
  // The bytes that every connection together may hold of requests still
  // arriving. A connection whose request would take the total past it is
  // closed, so many clients with huge unfinished heads cannot take the
  // memory.
  static constexpr size_t kMaxPendingRequestBytes = 32 * 1048576;

  SocketServer() = default;
  SocketServer(const SocketServer&) = delete;
  // Replace kRequestDeadlineMs and kMaxPendingRequestBytes (tests). Call
  // before Run.
  void setRequestDeadlineMs(int deadline_ms) {
    request_deadline_ms_ = deadline_ms;
  }
  void setMaxPendingRequestBytes(size_t bytes) {
    max_pending_request_bytes_ = bytes;
  }

  SocketServer& operator=(const SocketServer&) = delete;
  // Calls Shutdown(). A derived class whose virtuals the connection threads
  // call must call Shutdown() in its own destructor first.
  virtual ~SocketServer();

  // Listens on every IPv4 address at `port` (0: a free port, see boundPort)
  // and serves connections from 127.0.0.1 only. A connection that shows no
  // activity for `timeout_ms` is closed; 0 waits forever. Returns once the
  // listener is set up: true, or false when the server already ran (logged
  // "_beginthreadex(...) failure, for Launch Thread") or the listener could
  // not be set up (logged; setupError() says why).
  bool Run(uint16_t port, int timeout_ms);

  // Copies the counters of the current run.
  void getStats(ServerStats* stats) const;

  // Registers an accepted connection and starts its thread. `port` is in
  // network byte order. Returns 1; 0 only when the server is not running
  // (the socket is then closed). The socket must be non-blocking; the server
  // owns it from here on. Called by the accept thread; must not race Shutdown.
  int AddClient(int socket, const std::string& address, uint16_t port);

  // Signals shutdownEvent and joins every server thread (accept, helper, all
  // clients; a client busy in ParseRequest is waited for). Idempotent. After
  // it returns no server thread runs, so the object can be destroyed; the
  // server cannot be run again.
  void Shutdown();

  // Why the last Run failed, e.g. "bind(...) failure: Address already in use";
  // empty when it did not fail.
  std::string setupError() const;

  // The port the listener is bound to; 0 before a successful Run.
  uint16_t boundPort() const;

 protected:
  // Slot 2: a connection from `address` was accepted. Result ignored.
  virtual int onClientAdded(const std::string& address,
                            uint16_t port_network_order) = 0;
  // Slot 3: one whole response of `bytes` bytes was sent. Result ignored.
  virtual int onDataSent(int bytes) = 0;
  // Slot 4: whether the buffered request text can be answered now.
  virtual bool isRequestComplete(std::string request) = 0;
  // Slot 5: fills `response` (the bytes to send) and may set or clear
  // `keep_alive`. Returns non-zero to send the response, 0 to close the
  // connection without a reply.
  virtual int ParseRequest(std::string request, std::string& response,
                           bool& keep_alive) = 0;

  // One line on the "errorLog" channel under the server's log lock.
  bool writeServerLog(std::string_view message, std::string_view context,
                      int64_t code);

 private:
  struct ClientEntry {
    std::thread thread;
    std::thread::id id;
    std::future<unsigned> done;  // ready once the thread routine returned
  };
  enum class SendResult { kDone, kWouldBlock, kFailed };

  unsigned AcceptThread(std::promise<bool>* ready);
  unsigned HelperThread();
  unsigned ClientThread(int socket);
  // The request/response rounds of one connection; returns when it is to end.
  void serveConnection(int socket);
  // Leaves the client list for the finished list (the connection's end step).
  void finishClient();
  void reapFinished();
  // Signals shutdownEvent and joins whatever server threads exist.
  void stopThreads();
  SendResult sendFrom(int socket, const std::string& data, size_t* offset,
                      int* error);
  void addReceived(size_t bytes);
  void addSent(size_t bytes);

  // Serialises Run and Shutdown.
  std::mutex lifecycle_lock_;
  bool running_ = false;
  bool shut_down_ = false;
  uint16_t port_ = 0;
  int timeout_ms_ = 0;
  int request_deadline_ms_ = kRequestDeadlineMs;
  size_t max_pending_request_bytes_ = kMaxPendingRequestBytes;
  // Bytes held by requests still arriving, over all connections.
  std::atomic<size_t> pending_request_bytes_{0};
  std::thread accept_thread_;
  std::thread helper_thread_;
  // Made by the accept thread before any other server thread exists; closed
  // only by Shutdown once every server thread has been joined.
  Event shutdown_event_;

  mutable std::mutex setup_lock_;
  std::string setup_error_;
  uint16_t bound_port_ = 0;

  std::mutex log_lock_;

  // Lock order: client_lock_ before finished_lock_, never the other way.
  mutable std::mutex client_lock_;
  std::condition_variable clients_gone_;
  std::list<ClientEntry> client_list_;
  std::mutex finished_lock_;
  std::list<ClientEntry> finished_list_;

  mutable std::mutex stats_lock_;
  std::vector<std::string> distinct_peers_;
  int total_connections_ = 0;
  double kilobytes_sent_ = 0;
  double kilobytes_received_ = 0;
};

}  // namespace dodura

#endif  // DODURA_SERVER_SOCKET_SERVER_H_
