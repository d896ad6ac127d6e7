/*
 * Runs a TCP server for loopback clients on three kinds of thread. Run starts an accept thread,
 * which binds the listener and creates shutdown_event_; only after it reports success does Run
 * start the helper thread. Each accepted connection gets its own thread, recorded in client_list_.
 * That thread gathers request bytes, asks the derived class through isRequestComplete and
 * ParseRequest, and sends the reply, polling the socket and shutdown_event_ together. An ending
 * connection thread moves its entry to finished_list_, which the helper thread joins about every
 * 100 ms; Shutdown signals the event, joins the accept and helper threads, waits for client_list_
 * to empty and joins the rest.
 */
#include "server/socket_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <exception>
#include <memory>
#include <new>
#include <system_error>

#include "config/logs.h"
#include "platform/socket.h"

namespace dodura {

namespace {

// Logged when Run is refused and when a thread cannot be started; only the start failure is also
// stored in setup_error_.
constexpr std::string_view kLaunchFailure =
    "_beginthreadex(...) failure, for Launch Thread";
constexpr std::string_view kHelperFailure =
    "_beginthreadex(...) failure, for Helper Thread";

}  // namespace

// After an earlier Shutdown this second pass finds no joinable thread and an empty client list, so
// it does not block.
SocketServer::~SocketServer() { Shutdown(); }

bool SocketServer::writeServerLog(std::string_view message,
                                  std::string_view context, int64_t code) {
  // Every thread of the server logs through the one log_lock_, so lines from connection threads
  // are written one at a time.
  return ::dodura::writeServerLog(log_lock_, "errorLog", message, context,
                                  code);
}

bool SocketServer::Run(uint16_t port, int timeout_ms) {
  std::lock_guard<std::mutex> lifecycle(lifecycle_lock_);
  // A server runs once: a second Run, or Run after Shutdown, returns false and resets nothing.
  if (running_ || shut_down_) {
    writeServerLog(kLaunchFailure, "Run", errno);
    return false;
  }
  port_ = port;
  timeout_ms_ = timeout_ms;
  {
    // Counters start from zero on each Run, so getStats reports only the current run.
    std::lock_guard<std::mutex> guard(stats_lock_);
    distinct_peers_.clear();
    total_connections_ = 0;
    kilobytes_sent_ = 0;
    kilobytes_received_ = 0;
  }
  {
    // Cleared before the accept thread starts, so an error or port left by an earlier failed Run
    // is never read as this run's.
    std::lock_guard<std::mutex> guard(setup_lock_);
    setup_error_.clear();
    bound_port_ = 0;
  }

  // The accept thread reports whether its listener and shutdownEvent exist;
  // nothing else starts before that, so no thread waits on a missing event.
  std::promise<bool> ready;
  std::future<bool> ready_result = ready.get_future();
  try {
    // `ready` is captured by reference; this holds only because Run blocks on ready_result.get()
    // below, and AcceptThread drops its pointer right after set_value.
    accept_thread_ = std::thread([this, &ready] { AcceptThread(&ready); });
  } catch (const std::system_error& e) {
    writeServerLog(kLaunchFailure, "Run", e.code().value());
    std::lock_guard<std::mutex> guard(setup_lock_);
    setup_error_ = std::string(kLaunchFailure) + ": " + e.what();
    return false;
  }
  // False means the accept thread has already reported failure and is returning, so the join is
  // short; the close covers a failure that came after the event was created.
  if (!ready_result.get()) {
    accept_thread_.join();
    shutdown_event_.close();
    return false;
  }

  try {
    helper_thread_ = std::thread([this] { HelperThread(); });
  } catch (const std::system_error& e) {
    writeServerLog(kHelperFailure, "Run", e.code().value());
    {
      std::lock_guard<std::mutex> guard(setup_lock_);
      setup_error_ = std::string(kHelperFailure) + ": " + e.what();
      bound_port_ = 0;
    }
    // Connections may already have been accepted: end them all rather than
    // leave threads nobody reaps.
    stopThreads();
    return false;
  }
  // Set only on success, so every failed Run leaves running_ false.
  running_ = true;
  return true;
}

void SocketServer::Shutdown() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_lock_);
  // Set before the threads stop, so a Run that follows is refused even though stopThreads could in
  // principle be followed by another start.
  shut_down_ = true;
  stopThreads();
}

void SocketServer::stopThreads() {
  // The accept, helper and connection threads all poll this event's fd, so one signal wakes every
  // one of them.
  shutdown_event_.signal();
  // The accept thread is joined first: once it is gone no AddClient can append entries while the
  // list is being waited on below.
  if (accept_thread_.joinable()) accept_thread_.join();
  if (helper_thread_.joinable()) helper_thread_.join();
  // No new connection can start now; wait until every connection thread has
  // moved itself to the finished list, then join them all.
  {
    std::unique_lock<std::mutex> guard(client_lock_);
    // Each connection thread empties its own entry in finishClient; a thread still inside
    // ParseRequest keeps this wait going until it returns.
    clients_gone_.wait(guard, [this] { return client_list_.empty(); });
  }
  // The helper thread is already joined, so entries it had not reaped yet are joined here, outside
  // finished_lock_.
  std::list<ClientEntry> finished;
  {
    std::lock_guard<std::mutex> guard(finished_lock_);
    finished.swap(finished_list_);
  }
  for (ClientEntry& entry : finished) entry.thread.join();
  // Closed last, when no thread can still be polling it.
  shutdown_event_.close();
}

std::string SocketServer::setupError() const {
  std::lock_guard<std::mutex> guard(setup_lock_);
  return setup_error_;
}

uint16_t SocketServer::boundPort() const {
  std::lock_guard<std::mutex> guard(setup_lock_);
  return bound_port_;
}

void SocketServer::getStats(ServerStats* stats) const {
  {
    std::lock_guard<std::mutex> guard(client_lock_);
    // The two locks are taken one after the other, never together, so current and total counts may
    // come from slightly different moments.
    stats->current_connections = static_cast<int>(client_list_.size());
  }
  std::lock_guard<std::mutex> guard(stats_lock_);
  stats->total_connections = total_connections_;
  stats->kilobytes_sent = kilobytes_sent_;
  stats->kilobytes_received = kilobytes_received_;
  stats->distinct_peers = static_cast<int>(distinct_peers_.size());
}

void SocketServer::addReceived(size_t bytes) {
  std::lock_guard<std::mutex> guard(stats_lock_);
  // Kept as fractional kilobytes: 1536 bytes adds 1.5.
  kilobytes_received_ += static_cast<double>(bytes) / 1024;
}

void SocketServer::addSent(size_t bytes) {
  std::lock_guard<std::mutex> guard(stats_lock_);
  kilobytes_sent_ += static_cast<double>(bytes) / 1024;
}

unsigned SocketServer::AcceptThread(std::promise<bool>* ready) {
  // Reports a set-up failure to Run; `ready` must not be touched afterwards.
  auto fail = [this, ready](std::string_view message) {
    int error = errno;
    writeServerLog(message, "AcceptThread", error);
    {
      std::lock_guard<std::mutex> guard(setup_lock_);
      setup_error_ = std::string(message) + ": " + errorText(error);
    }
    ready->set_value(false);
    return kThreadExitCode;
  };

  // The listener lives only in this thread; an early return through `fail` leaves Run without a
  // listener.
  ScopedFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return fail("WSASocket(...) failure");
  int on = 1;
  // Lets a restarted program take its port back while old connections of
  // the previous run sit in TIME_WAIT.
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // A port_ of 0 lets the kernel choose; getsockname below reads back the port actually bound.
  address.sin_port = htons(port_);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address),
             sizeof address) != 0) {
    return fail("bind(...) failure");
  }
  if (::listen(listener.get(), INT_MAX) != 0)
    return fail("listen(...) failure");
  // The event is created only after bind and listen succeed, so a failure there leaves no event
  // behind.
  if (!shutdown_event_.create()) {
    return fail("WSACreateEvent(...) failure for ShutdownEvent");
  }
  // Non-blocking, so an accept after a POLLIN whose connection has vanished returns EAGAIN instead
  // of blocking past a shutdown.
  if (!setNonBlocking(listener.get())) {
    shutdown_event_.close();
    return fail("WSAEventSelect(...) failure");
  }
  sockaddr_in bound{};
  socklen_t bound_length = sizeof bound;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound),
                &bound_length);
  {
    std::lock_guard<std::mutex> guard(setup_lock_);
    bound_port_ = ntohs(bound.sin_port);
  }
  ready->set_value(true);
  // From here Run may return and destroy the promise, so the pointer is cleared.
  ready = nullptr;

  for (;;) {
    pollfd waits[2] = {{shutdown_event_.fd(), POLLIN, 0},
                       {listener.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      writeServerLog("WaitForMultipleObjects(...) failure", "AcceptThread",
                     errno);
      break;
    }
    // The shutdown slot is checked first: a connection arriving together with shutdown is left
    // unaccepted.
    if (waits[0].revents != 0) break;
    if ((waits[1].revents & (POLLERR | POLLNVAL)) != 0) {
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(listener.get(), SOL_SOCKET, SO_ERROR, &error, &length);
      writeServerLog("WSAEnumNetworkEvents(...) failure", "AcceptThread",
                     error);
      break;
    }
    // Events without POLLIN, such as a lone POLLHUP, just loop back to poll.
    if ((waits[1].revents & POLLIN) == 0) continue;

    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    int client = ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer),
                           &peer_length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
      int error = errno;
      // The peer gave up between poll and accept: nothing to report.
      if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR ||
          error == ECONNABORTED) {
        continue;
      }
      writeServerLog("WSAAccept(...) failure", "AcceptThread", error);
      if (error == EMFILE || error == ENFILE || error == ENOBUFS ||
          error == ENOMEM) {
        // The pending connection stays queued and poll would report it again
        // at once; give descriptors a moment to come back.
        pollfd pause{shutdown_event_.fd(), POLLIN, 0};
        ::poll(&pause, 1, 100);
      }
      continue;
    }
    std::string peer_text =
        peer.sin_family == AF_INET ? ipv4Text(peer.sin_addr) : std::string();
    if (peer_text != "127.0.0.1") {
      writeServerLog("WSAAccept(...) failure", "AcceptThread", 0);
      ::close(client);
      continue;
    }
    // AddClient returns 0 only when shutdown_event_ is not valid.
    if (AddClient(client, peer_text, peer.sin_port) == 0) {
      writeServerLog("AddClient(...) failure", "AcceptThread", 0);
    }
  }
  return kThreadExitCode;
}

int SocketServer::AddClient(int socket, const std::string& address,
                            uint16_t port) {
  // The caller hands over the socket, so it is closed here when it cannot be served.
  if (!shutdown_event_.valid()) {
    ::close(socket);
    return 0;
  }
  onClientAdded(address, port);
  {
    std::lock_guard<std::mutex> guard(stats_lock_);
    if (std::find(distinct_peers_.begin(), distinct_peers_.end(), address) ==
        distinct_peers_.end()) {
      distinct_peers_.push_back(address);
    }
    ++total_connections_;
  }

  std::lock_guard<std::mutex> guard(client_lock_);
  // The thread looks for its own entry when it ends; holding the client lock
  // until the entry is complete keeps it from looking too early.
  try {
    // A packaged_task makes entry.done ready when ClientThread returns, so reapFinished can wait
    // with a time limit before calling join.
    std::packaged_task<unsigned()> routine(
        [this, socket] { return ClientThread(socket); });
    client_list_.emplace_back();
    ClientEntry& entry = client_list_.back();
    entry.done = routine.get_future();
    try {
      // If the thread cannot start, the half-made entry is removed and the exception is rethrown
      // to the outer handlers, which close the socket.
      entry.thread = std::thread(std::move(routine));
    } catch (...) {
      client_list_.pop_back();
      throw;
    }
    // Still under client_lock_: the new thread blocks in finishClient until this id is stored, so
    // it cannot miss its own entry.
    entry.id = entry.thread.get_id();
  } catch (const std::system_error& e) {
    writeServerLog("_beginthreadex(...) failure", "AddClient",
                   e.code().value());
    ::close(socket);
  } catch (const std::bad_alloc&) {
    writeServerLog("_beginthreadex(...) failure", "AddClient", ENOMEM);
    ::close(socket);
  }
  return 1;
}

unsigned SocketServer::ClientThread(int socket) {
  try {
    // Exceptions from the derived class's virtuals are logged here and go no further; the socket
    // is closed on every path before the entry leaves the client list.
    serveConnection(socket);
  } catch (const std::bad_alloc&) {
    writeServerLog("ClientThread: not allocated", "ClientThread", 0);
  } catch (const std::exception& e) {
    writeServerLog(std::string("ClientThread: ") + e.what(), "ClientThread", 0);
  }
  ::close(socket);
  finishClient();
  return kThreadExitCode;
}

namespace {

// This connection's share of the server's pending request bytes, handed back
// when the request is answered or the connection ends.
class PendingShare {
 public:
  // The destructor gives back whatever is held, whether serveConnection returns or throws.
  explicit PendingShare(std::atomic<size_t>& total) : total_(total) {}
  PendingShare(const PendingShare&) = delete;
  PendingShare& operator=(const PendingShare&) = delete;
  ~PendingShare() { release(); }

  // Takes `bytes` more; false (nothing taken) when the total would pass
  // `limit`.
  bool take(size_t bytes, size_t limit) {
    // compare_exchange_weak reloads `now` when it fails, so the limit test is rerun against the
    // latest total. Example: total 30 MiB, limit 32 MiB, take 3 MiB gives 33 > 32, so false and
    // nothing taken.
    size_t now = total_.load(std::memory_order_relaxed);
    do {
      if (now + bytes > limit) return false;
    } while (!total_.compare_exchange_weak(now, now + bytes,
                                           std::memory_order_relaxed));
    // held_ grows over every chunk of one unfinished request until release.
    held_ += bytes;
    return true;
  }
  void release() {
    // Relaxed order is enough: the counter only guards the limit and publishes no other data.
    total_.fetch_sub(held_, std::memory_order_relaxed);
    held_ = 0;
  }

 private:
  std::atomic<size_t>& total_;
  size_t held_ = 0;
};

}  // namespace

void SocketServer::serveConnection(int socket) {
  using Clock = std::chrono::steady_clock;
  auto buffer = std::make_unique<char[]>(kReceiveBufferSize);
  std::string request;
  std::string response;
  bool keep_alive = false;
  bool pending_send = false;
  size_t offset = 0;
  PendingShare pending(pending_request_bytes_);
  // Set at a request's first byte: the idle time-out alone would let a client
  // that sends a byte now and then hold its thread for ever.
  Clock::time_point request_deadline{};

  for (;;) {
    // A timeout of 0 becomes -1, an unbounded poll.
    int wait_ms = timeout_ms_ > 0 ? timeout_ms_ : -1;
    // The request deadline applies only while part of a request is buffered and no reply is
    // pending.
    const bool arriving = !pending_send && !request.empty();
    if (arriving && request_deadline_ms_ > 0) {
      // Rounding up keeps a fraction from reaching 0 early: 2.3 ms left waits 3 ms, and left <= 0
      // only once the deadline has passed.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(
                      request_deadline - Clock::now())
                      .count();
      if (left <= 0) {
        writeServerLog("Request not complete in time, connection closed",
                       "ClientThread", static_cast<int64_t>(request.size()));
        return;
      }
      // Example: idle timeout 60000, 1200 ms left; the wait becomes 1200 so the deadline is
      // noticed soon after it passes.
      if (wait_ms < 0 || left < wait_ms) wait_ms = static_cast<int>(left);
    }
    // While a reply is still going out, further requests wait in the socket:
    // answering one now would restart the reply under the client's feet.
    pollfd waits[2] = {
        {socket, static_cast<short>(pending_send ? POLLOUT : POLLIN), 0},
        {shutdown_event_.fd(), POLLIN, 0}};
    int ready = ::poll(waits, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      writeServerLog("WSAWaitForMultipleEvents(...) failure", "ClientThread",
                     errno);
      return;
    }
    if (waits[1].revents != 0) return;  // shutdown
    if (ready == 0) {
      // The poll was cut short to the deadline; looping back reaches the left <= 0 branch, which
      // logs and closes.
      if (arriving && Clock::now() >= request_deadline) continue;
      return;  // idle too long
    }
    short events = waits[0].revents;
    if ((events & POLLNVAL) != 0) {
      writeServerLog("WSAEnumNetworkEvents(...) failure", "ClientThread",
                     EBADF);
      return;
    }
    if (events == 0) continue;

    SendResult sent;
    int send_error = 0;
    if (!pending_send) {
      // POLLHUP or POLLERR also land here; recv then returns 0 or an error.
      ssize_t got = ::recv(socket, buffer.get(), kReceiveBufferSize, 0);
      if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        // A receive error on a stream socket is final (reset, timed out):
        // waiting again would only report it again.
        writeServerLog("WSARecv(...) failure", "ClientThread", errno);
        return;
      }
      if (got == 0)
        return;  // the peer closed; what it sent before was answered
      addReceived(static_cast<size_t>(got));
      if (request.empty()) {
        // The deadline starts at each request's first byte; request.clear after a reply restarts
        // it for the next one.
        request_deadline =
            Clock::now() + std::chrono::milliseconds(request_deadline_ms_);
      }
      request.append(buffer.get(), static_cast<size_t>(got));
      // Checked before isRequestComplete, so even a complete request over kMaxRequestSize closes
      // the connection.
      if (request.size() > kMaxRequestSize) {
        writeServerLog("Request too large, connection closed", "ClientThread",
                       static_cast<int64_t>(request.size()));
        return;
      }
      if (!isRequestComplete(request)) {
        // Only this chunk's bytes are added; the share already held counts the earlier chunks of
        // the same request.
        if (!pending.take(static_cast<size_t>(got), max_pending_request_bytes_)) {
          writeServerLog("Too many request bytes pending, connection closed",
                         "ClientThread", static_cast<int64_t>(request.size()));
          return;
        }
        continue;
      }
      // Given back before parsing, so a request being answered holds no share.
      pending.release();
      if (ParseRequest(request, response, keep_alive) == 0) return;
      offset = 0;
      // The first send is tried at once; POLLOUT is waited for only when it would block.
      sent = sendFrom(socket, response, &offset, &send_error);
    } else {
      sent = sendFrom(socket, response, &offset, &send_error);
    }

    switch (sent) {
      case SendResult::kWouldBlock:
        // offset keeps its place, so the next POLLOUT round resumes where the socket stopped.
        pending_send = true;
        continue;
      case SendResult::kFailed:
        writeServerLog("WSASend(...) failure", "ClientThread, Primary Send",
                       send_error);
        keep_alive = false;
        return;
      case SendResult::kDone:
        // Counted once per whole response, not per piece sent.
        addSent(response.size());
        onDataSent(
            static_cast<int>(std::min<size_t>(response.size(), INT_MAX)));
        if (!keep_alive) return;
        pending_send = false;
        request.clear();
        response.clear();
        offset = 0;
        continue;
    }
  }
}

SocketServer::SendResult SocketServer::sendFrom(int socket,
                                                const std::string& data,
                                                size_t* offset, int* error) {
  while (*offset < data.size()) {
    size_t piece = std::min(kSendPieceSize, data.size() - *offset);
    // MSG_NOSIGNAL makes a closed peer return EPIPE instead of raising SIGPIPE in the process.
    ssize_t n = ::send(socket, data.data() + *offset, piece, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return SendResult::kWouldBlock;
      *error = errno;
      return SendResult::kFailed;
    }
    *offset += static_cast<size_t>(n);
  }
  return SendResult::kDone;
}

void SocketServer::finishClient() {
  std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(client_lock_);
  auto entry = std::find_if(
      client_list_.begin(), client_list_.end(),
      [self](const ClientEntry& candidate) { return candidate.id == self; });
  if (entry == client_list_.end()) {
    writeServerLog("Thread not found in the list", "ClientThread", 0);
    return;
  }
  {
    std::lock_guard<std::mutex> finished(finished_lock_);
    // client_lock_ is already held, which keeps the declared order of client_lock_ before
    // finished_lock_.
    finished_list_.splice(finished_list_.end(), client_list_, entry);
  }
  // Wakes stopThreads, which waits for the client list to empty.
  if (client_list_.empty()) clients_gone_.notify_all();
}

unsigned SocketServer::HelperThread() {
  for (;;) {
    pollfd wait{shutdown_event_.fd(), POLLIN, 0};
    int ready = ::poll(&wait, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    // A positive result means the event was signalled; an error other than EINTR ends the helper
    // as well.
    if (ready != 0) break;  // shutdown, or the wait failed
    reapFinished();
  }
  return kThreadExitCode;
}

void SocketServer::reapFinished() {
  // Waiting happens outside the lock so that ending connections are never
  // held up behind a slow join.
  std::list<ClientEntry> batch;
  {
    std::lock_guard<std::mutex> guard(finished_lock_);
    batch.swap(finished_list_);
  }
  for (auto entry = batch.begin(); entry != batch.end();) {
    // The entry is spliced in finishClient before ClientThread returns, so this wait covers only
    // that short gap, bounded at 1000 ms per entry.
    if (entry->done.wait_for(std::chrono::milliseconds(1000)) ==
        std::future_status::ready) {
      entry->thread.join();
      entry = batch.erase(entry);
    } else {
      // A thread cannot be killed safely; keep it for a later pass.
      writeServerLog("WaitForSingleObject(...) timed out", "HelperThread", 0);
      ++entry;
    }
  }
  if (!batch.empty()) {
    std::lock_guard<std::mutex> guard(finished_lock_);
    // Entries still running go back to the front, to be tried first on the next pass or joined by
    // stopThreads.
    finished_list_.splice(finished_list_.begin(), batch);
  }
}

}  // namespace dodura
