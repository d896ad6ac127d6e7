/*
 * Tests SocketServer through FakeServer, a subclass that answers by the first word of each request
 * and records the addresses added and the byte counts sent. Each test starts the server on a free
 * port in a fresh temporary folder, then drives it over loopback with blocking client sockets. The
 * helpers poll with time-outs, so a server that hangs fails a test rather than stalling it.
 * Results are checked through the client's view (bytes, close), FakeServer's records, getStats and
 * the errorLog file the server writes into the working folder.
 */
#include "server/socket_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/logs.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/socket.h"

namespace dodura {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// A byte that depends on its position, so a resend from a wrong offset shows.
char patternByte(size_t i) {
  // Example: i=0 gives 'a', i=1 gives 'h' (7), i=251 gives (1757+1)%26=16, 'q'; the i/251 term
  // shifts the cycle so equal-looking runs at different offsets differ.
  return static_cast<char>('a' + (i * 7 + i / 251) % 26);
}

// Requests end with a blank line; the first line says what to answer:
//   "echo"   the whole request text back
//   "keep"   "kept" and asks to keep the connection
//   "big N"  N pattern bytes
//   "drop"   no reply, close
//   "slow"   waits 300 ms, then "slept"
class FakeServer : public SocketServer {
 public:
  // The server's threads call the overrides below, which use lock_ and the vectors; shutting down
  // here ends those threads before these members are destroyed.
  ~FakeServer() override { Shutdown(); }

  // Returns a copy taken under the lock, so a test reads a steady snapshot while connection
  // threads may still push.
  std::vector<std::string> added() {
    std::lock_guard<std::mutex> guard(lock_);
    return added_;
  }
  std::vector<int> sent() {
    std::lock_guard<std::mutex> guard(lock_);
    return sent_;
  }
  // parsed_ is atomic, so it is read without lock_; it counts every ParseRequest call, including
  // those answered with 0.
  int parsed() const { return parsed_; }

 protected:
  int onClientAdded(const std::string& address, uint16_t) override {
    std::lock_guard<std::mutex> guard(lock_);
    added_.push_back(address);
    return 0;
  }
  int onDataSent(int bytes) override {
    std::lock_guard<std::mutex> guard(lock_);
    sent_.push_back(bytes);
    return 0;
  }
  // Only the trailing blank line matters, so "echo 4\r\n\r\necho 5\r\n\r\n" in one piece counts as
  // one complete request.
  bool isRequestComplete(std::string request) override {
    return request.size() >= 4 &&
           request.compare(request.size() - 4, 4, "\r\n\r\n") == 0;
  }
  // Prefixes are matched at position 0 only; any other first word, "drop" included, returns 0,
  // which the tests see as a close without reply.
  int ParseRequest(std::string request, std::string& response,
                   bool& keep_alive) override {
    ++parsed_;
    if (request.rfind("echo", 0) == 0) {
      response = request;
    } else if (request.rfind("keep", 0) == 0) {
      keep_alive = true;
      response = "kept";
    } else if (request.rfind("big ", 0) == 0) {
      // stoul reads the leading digits and stops at "\r"; "big 3\r\n\r\n" gives the three bytes
      // "aho".
      size_t size = std::stoul(request.substr(4));
      response.resize(size);
      for (size_t i = 0; i < size; ++i) response[i] = patternByte(i);
    } else if (request.rfind("slow", 0) == 0) {
      // The pause keeps this request inside ParseRequest while a test calls Shutdown.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      response = "slept";
    } else {
      return 0;
    }
    return 1;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> added_;
  std::vector<int> sent_;
  std::atomic<int> parsed_{0};
};

// A blocking client socket to the server, optionally from another source
// address.
ScopedFd connectTo(uint16_t port, const char* source = nullptr,
                   int receive_buffer = 0) {
  // Any failure in bind or connect yields an empty ScopedFd, which tests check with valid().
  ScopedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The receive buffer is set before connect so it applies from the handshake on and keeps the
  // advertised window small.
  if (receive_buffer > 0) {
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer,
                 sizeof receive_buffer);
  }
  if (source != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) !=
        0) {
      return ScopedFd();
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address),
                sizeof address) != 0) {
    return ScopedFd();
  }
  return fd;
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // Partial sends are resumed from where they stopped; MSG_NOSIGNAL turns a write to a closed
    // peer into a failed send instead of SIGPIPE.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

struct Received {
  std::string bytes;
  bool closed = false;  // the server closed (or reset) the connection
};

// Reads until the server closes, `limit` bytes arrived, or `timeout_ms` of
// silence passed.
Received receive(int fd, size_t limit = SIZE_MAX, int timeout_ms = 3000,
                 int pause_ms = 0) {
  Received result;
  char buffer[65536];
  while (result.bytes.size() < limit) {
    pollfd wait{fd, POLLIN, 0};
    // A time-out or poll error ends the read with closed left false; only a recv of 0 or less
    // marks the close.
    if (::poll(&wait, 1, timeout_ms) <= 0) break;
    // Reads are clipped to the limit, so later bytes stay queued; receive(fd, 4) after "keep"
    // returns exactly "kept" and leaves the next reply unread.
    size_t want = std::min(sizeof buffer, limit - result.bytes.size());
    ssize_t n = ::recv(fd, buffer, want, 0);
    if (n <= 0) {
      result.closed = true;
      break;
    }
    result.bytes.append(buffer, static_cast<size_t>(n));
    // A pause between reads makes a slow reader that keeps the server's socket full.
    if (pause_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
  return result;
}

// Checks every 10 ms and once more after the deadline, so a condition met at the very end still
// counts.
bool waitFor(const std::function<bool()>& condition, int timeout_ms = 3000) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Runs each test in its own folder with debug writing on, so "errorLog"
// lines can be checked.
class SocketServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place; the server then writes its errorLog into this
    // folder through the new working directory.
    char pattern[] = "/tmp/dodura_sock_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    old_cwd_ = fs::current_path();
    fs::current_path(folder_);
    setDebugSwitchesForTest(true, false);
  }
  void TearDown() override {
    // The server stops before the working directory and folder go, so no thread writes into a
    // removed folder.
    server_.Shutdown();
    setDebugSwitchesForTest(false, false);
    fs::current_path(old_cwd_);
    fs::remove_all(folder_);
  }
  void start(int timeout_ms = 5000) {
    // Port 0 lets the system pick a free port, which boundPort reports.
    ASSERT_TRUE(server_.Run(0, timeout_ms)) << server_.setupError();
    port_ = server_.boundPort();
    ASSERT_NE(port_, 0);
  }
  std::string errorLog() {
    std::ifstream in(folder_ / "errorLog", std::ios::binary);
    // A missing log file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int currentConnections() {
    ServerStats stats;
    server_.getStats(&stats);
    return stats.current_connections;
  }

  fs::path folder_;
  fs::path old_cwd_;
  FakeServer server_;
  uint16_t port_ = 0;
};

TEST_F(SocketServerTest, AnswersAndClosesWithoutKeepAlive) {
  start();
  ScopedFd client = connectTo(port_);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(sendAll(client.get(), "echo 1\r\n\r\n"));
  Received got = receive(client.get());
  EXPECT_EQ(got.bytes, "echo 1\r\n\r\n");
  EXPECT_TRUE(got.closed);
  EXPECT_EQ(server_.added(), std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(waitFor([&] { return currentConnections() == 0; }));
  ServerStats stats;
  server_.getStats(&stats);
  EXPECT_EQ(stats.total_connections, 1);
  EXPECT_EQ(stats.distinct_peers, 1);
  // The request "echo 1\r\n\r\n" is 10 bytes, and the echo sends the same 10 back.
  EXPECT_DOUBLE_EQ(stats.kilobytes_received, 10.0 / 1024);
  EXPECT_DOUBLE_EQ(stats.kilobytes_sent, 10.0 / 1024);
}

TEST_F(SocketServerTest, RequestInPiecesIsAnsweredOnceComplete) {
  start();
  ScopedFd client = connectTo(port_);
  ASSERT_TRUE(client.valid());
  // The pauses make each piece arrive on its own; parsed() of 1 shows nothing was parsed before
  // the blank line came.
  for (const char* piece : {"ec", "ho 2\r\n", "\r\n"}) {
    ASSERT_TRUE(sendAll(client.get(), piece));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Received got = receive(client.get());
  EXPECT_EQ(got.bytes, "echo 2\r\n\r\n");
  EXPECT_EQ(server_.parsed(), 1);
}

TEST_F(SocketServerTest, KeepAliveServesRoundsFromAnEmptyRequest) {
  start();
  ScopedFd client = connectTo(port_);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(sendAll(client.get(), "keep\r\n\r\n"));
  EXPECT_EQ(receive(client.get(), 4).bytes, "kept");
  // Once kept, the connection stays open and the next text starts afresh.
  ASSERT_TRUE(sendAll(client.get(), "echo 3\r\n\r\n"));
  EXPECT_EQ(receive(client.get(), 10).bytes, "echo 3\r\n\r\n");
  // Two requests in one piece: the text is answered once, then emptied.
  ASSERT_TRUE(sendAll(client.get(), "echo 4\r\n\r\necho 5\r\n\r\n"));
  EXPECT_EQ(receive(client.get(), 20).bytes, "echo 4\r\n\r\necho 5\r\n\r\n");
  ASSERT_TRUE(sendAll(client.get(), "drop\r\n\r\n"));
  Received last = receive(client.get());
  EXPECT_EQ(last.bytes, "");
  EXPECT_TRUE(last.closed);
  // Four parses: keep, echo 3, the joined echo 4 and 5, and drop.
  EXPECT_EQ(server_.parsed(), 4);
}

TEST_F(SocketServerTest, DataBeforeThePeersCloseIsAnswered) {
  start();
  ScopedFd client = connectTo(port_);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(sendAll(client.get(), "keep\r\n\r\n"));
  ::shutdown(client.get(), SHUT_WR);
  Received got = receive(client.get());
  EXPECT_EQ(got.bytes, "kept");
  EXPECT_TRUE(got.closed);
}

TEST_F(SocketServerTest, LargeResponseResumesAfterFullSocket) {
  start();
  constexpr size_t kSize = 3 * 1024 * 1024;
  // A small receive window and a slow reader fill the server's socket, so
  // its sends must stop and resume where they left off.
  ScopedFd client = connectTo(port_, nullptr, 4096);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(
      sendAll(client.get(), "big " + std::to_string(kSize) + "\r\n\r\n"));
  // The wait lets the server fill its socket before the client starts reading.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Received got = receive(client.get(), SIZE_MAX, 3000, 1);
  ASSERT_EQ(got.bytes.size(), kSize);
  EXPECT_TRUE(got.closed);
  size_t first_bad = kSize;
  for (size_t i = 0; i < kSize; ++i) {
    if (got.bytes[i] != patternByte(i)) {
      first_bad = i;
      break;
    }
  }
  EXPECT_EQ(first_bad, kSize) << "wrong byte at offset " << first_bad;
  EXPECT_TRUE(waitFor([&] { return server_.sent().size() == 1; }));
  // One entry of the full size shows onDataSent reports the whole response once, not each partial
  // send.
  EXPECT_EQ(server_.sent(), std::vector<int>{static_cast<int>(kSize)});
}

TEST_F(SocketServerTest, PeerOtherThanLoopbackOneIsRefused) {
  start();
  ScopedFd client = connectTo(port_, "127.0.0.2");
  ASSERT_TRUE(client.valid()) << "cannot bind 127.0.0.2";
  sendAll(client.get(), "echo 6\r\n\r\n");
  Received got = receive(client.get());
  EXPECT_EQ(got.bytes, "");
  EXPECT_TRUE(got.closed);
  // A refused peer never reaches onClientAdded and is not counted as a connection.
  EXPECT_TRUE(server_.added().empty());
  EXPECT_THAT(errorLog(),
              HasSubstr("WSAAccept(...) failure.\t[AcceptThread]\t[0]\n"));
  ServerStats stats;
  server_.getStats(&stats);
  EXPECT_EQ(stats.total_connections, 0);
}

TEST_F(SocketServerTest, OversizedRequestIsClosedWithoutReply) {
  start();
  ScopedFd client = connectTo(port_);
  ASSERT_TRUE(client.valid());
  std::string junk(SocketServer::kMaxRequestSize, 'a');
  // Exactly the limit is still gathered; one more byte ends it.
  ASSERT_TRUE(sendAll(client.get(), junk));
  // The pause lets the server gather the first batch; one open connection shows exactly the limit
  // was accepted.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(currentConnections(), 1);
  sendAll(client.get(), "a");
  Received got = receive(client.get());
  EXPECT_EQ(got.bytes, "");
  EXPECT_TRUE(got.closed);
  EXPECT_EQ(server_.parsed(), 0);
  EXPECT_THAT(errorLog(), HasSubstr("Request too large, connection closed.\t"
                                    "[ClientThread]\t[1048577]\n"));
}

TEST_F(SocketServerTest, IdleConnectionIsClosedAfterTheTimeout) {
  start(200);
  ScopedFd client = connectTo(port_);
  ASSERT_TRUE(client.valid());
  auto begin = Clock::now();
  // The 5 s silence wait exceeds the 3 s bound below, so a close within it came from the server's
  // 200 ms time-out.
  Received got = receive(client.get(), SIZE_MAX, 5000);
  EXPECT_TRUE(got.closed);
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(3));
  // An idle kept-alive connection ends the same way.
  ScopedFd kept = connectTo(port_);
  ASSERT_TRUE(sendAll(kept.get(), "keep\r\n\r\n"));
  got = receive(kept.get(), SIZE_MAX, 5000);
  EXPECT_EQ(got.bytes, "kept");
  EXPECT_TRUE(got.closed);
}

TEST_F(SocketServerTest, TricklingRequestIsClosedAtItsDeadline) {
  server_.setRequestDeadlineMs(300);
  start(5000);
  ScopedFd client = connectTo(port_);
  ASSERT_TRUE(client.valid());
  // Each byte comes well within the idle time-out; only the deadline of the
  // whole request can end this.
  bool closed = false;
  // About one byte per 100 ms keeps the connection busy under the 5 s idle time-out; 100 rounds
  // bound the loop to roughly 10 s.
  for (int i = 0; i < 100 && !closed; ++i) {
    if (!sendAll(client.get(), "x")) break;
    pollfd wait{client.get(), POLLIN, 0};
    // Readable means the server sent data or closed; receive tells which.
    if (::poll(&wait, 1, 100) > 0) closed = receive(client.get()).closed;
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(server_.parsed(), 0);
  EXPECT_THAT(errorLog(),
              HasSubstr("Request not complete in time, connection closed."));
  // A request that completes in time on the same server is answered, and the
  // next one on a kept connection gets a deadline of its own.
  ScopedFd kept = connectTo(port_);
  ASSERT_TRUE(sendAll(kept.get(), "keep\r\n\r\n"));
  EXPECT_EQ(receive(kept.get(), 4).bytes, "kept");
  // 500 ms exceeds the 300 ms deadline, so the second request passes only if its deadline starts
  // anew.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(sendAll(kept.get(), "keep\r\n\r\n"));
  EXPECT_EQ(receive(kept.get(), 4).bytes, "kept");
}

TEST_F(SocketServerTest, PendingRequestBytesAreBoundedAcrossConnections) {
  server_.setMaxPendingRequestBytes(1000);
  start();
  ScopedFd first = connectTo(port_);
  ScopedFd second = connectTo(port_);
  ASSERT_TRUE(first.valid() && second.valid());
  ASSERT_TRUE(sendAll(first.get(), std::string(600, 'a')));
  // Both connections must be accepted before any bytes count against the shared budget.
  ASSERT_TRUE(waitFor([&] { return currentConnections() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // 600 pending from the first plus 600 from the second is 1200, over the budget of 1000, so the
  // second is closed.
  ASSERT_TRUE(sendAll(second.get(), std::string(600, 'b')));
  EXPECT_TRUE(receive(second.get()).closed);
  EXPECT_THAT(errorLog(),
              HasSubstr("Too many request bytes pending, connection closed."));
  // The first connection still finishes its request; its bytes are handed
  // back, so a third request of the same size fits again.
  ASSERT_TRUE(sendAll(first.get(), "\r\n\r\n"));
  EXPECT_TRUE(receive(first.get()).closed);
  ScopedFd third = connectTo(port_);
  ASSERT_TRUE(sendAll(third.get(), std::string(600, 'c')));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(sendAll(third.get(), "\r\n\r\n"));
  EXPECT_TRUE(receive(third.get()).closed);
  // The first and third requests are parsed; their text matches no prefix, so both close without
  // reply.
  EXPECT_EQ(server_.parsed(), 2);
}

TEST_F(SocketServerTest, SecondRunFails) {
  start();
  // A second Run on a running server fails and logs, and leaves the first run serving.
  EXPECT_FALSE(server_.Run(0, 0));
  EXPECT_THAT(
      errorLog(),
      HasSubstr("_beginthreadex(...) failure, for Launch Thread.\t[Run]"));
  // The first run still serves.
  ScopedFd client = connectTo(port_);
  ASSERT_TRUE(sendAll(client.get(), "echo 7\r\n\r\n"));
  EXPECT_EQ(receive(client.get()).bytes, "echo 7\r\n\r\n");
}

TEST_F(SocketServerTest, PortInUseFailsWithItsReason) {
  start();
  FakeServer second;
  EXPECT_FALSE(second.Run(port_, 0));
  // setupError carries the system's error text, while the log line carries the errno number.
  EXPECT_EQ(second.setupError(), "bind(...) failure: Address already in use");
  EXPECT_THAT(errorLog(), HasSubstr("bind(...) failure.\t[AcceptThread]\t[" +
                                    std::to_string(EADDRINUSE) + "]\n"));
}

TEST_F(SocketServerTest, ShutdownJoinsEveryThreadWithConnectionsOpen) {
  // Five idle connections plus one busy make the six waited for below.
  start(0);  // no time-out: only the shutdown can end these connections
  std::vector<ScopedFd> idle;
  for (int i = 0; i < 5; ++i) {
    idle.push_back(connectTo(port_));
    ASSERT_TRUE(idle.back().valid());
  }
  ScopedFd busy = connectTo(port_);
  ASSERT_TRUE(sendAll(busy.get(), "slow\r\n\r\n"));
  ASSERT_TRUE(waitFor([&] { return currentConnections() == 6; }));
  // The pause lets the slow request reach ParseRequest before Shutdown.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server_.Shutdown();
  // Shutdown returns only once connections are gone, and the busy one still gets its "slept"
  // reply.
  EXPECT_EQ(currentConnections(), 0);
  for (ScopedFd& fd : idle)
    EXPECT_TRUE(receive(fd.get(), SIZE_MAX, 1000).closed);
  // The request already being handled was finished first.
  EXPECT_EQ(receive(busy.get(), SIZE_MAX, 1000).bytes, "slept");
  server_.Shutdown();  // idempotent
  EXPECT_FALSE(server_.Run(0, 0));
  // After Shutdown the port no longer accepts.
  EXPECT_FALSE(connectTo(port_).valid());
}

TEST_F(SocketServerTest, CountersStayExactUnderConcurrentConnections) {
  start();
  constexpr int kClients = 8;
  constexpr int kRounds = 25;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int r = 0; r < kRounds; ++r) {
        ScopedFd fd = connectTo(port_);
        std::string request =
            "big " + std::to_string(1000 + c * 100 + r) + "\r\n\r\n";
        if (!sendAll(fd.get(), request)) return;
        if (receive(fd.get()).bytes.size() == 1000u + c * 100 + r) ++answered;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(answered, kClients * kRounds);
  ASSERT_TRUE(waitFor([&] { return currentConnections() == 0; }));
  double expected_sent = 0;
  double expected_received = 0;
  for (int c = 0; c < kClients; ++c) {
    for (int r = 0; r < kRounds; ++r) {
      expected_sent += 1000 + c * 100 + r;
      expected_received +=
          ("big " + std::to_string(1000 + c * 100 + r) + "\r\n\r\n").size();
    }
  }
  ServerStats stats;
  server_.getStats(&stats);
  EXPECT_EQ(stats.total_connections, kClients * kRounds);
  EXPECT_EQ(stats.distinct_peers, 1);
  EXPECT_DOUBLE_EQ(stats.kilobytes_sent * 1024, expected_sent);
  EXPECT_DOUBLE_EQ(stats.kilobytes_received * 1024, expected_received);
  EXPECT_THAT(errorLog(), Not(HasSubstr("Thread not found")));
}

}  // namespace
}  // namespace dodura
