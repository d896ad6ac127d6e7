// The local server as the browser meets it: the real program on a free port,
// raw bytes on the wire.
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"

namespace dodura::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// HTTP/1.0 headers with Accept-Ranges and a caller-chosen type, as expected for static files and
// error statuses; the date is the placeholder left by normaliseDate.
std::string templateA(const std::string& status, size_t length,
                      const std::string& connection, const std::string& type) {
  return "HTTP/1.0 " + status +
         "\r\nDate: <date>\r\nServer: Zedudodir Ividiziz\r\nAccept-Ranges: "
         "bytes\r\nContent-Length: " +
         std::to_string(length) + "\r\nConnection: " + connection +
         "\r\nContent-Type: " + type + "\r\n\r\n";
}

// HTTP/1.1 headers with a fixed UTF-8 HTML type and no Accept-Ranges, as expected for servlet
// pages.
std::string templateC(size_t length, const std::string& connection) {
  return "HTTP/1.1 200 OK\r\nDate: <date>\r\nServer: Zedudodir "
         "Ividiziz\r\nContent-Length: " +
         std::to_string(length) + "\r\nConnection: " + connection +
         "\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n";
}

// The not-found reply orders its headers differently from the templates and has no Connection
// header.
const char kNotFound[] =
    "HTTP/1.0 404 Resource not found\r\nContent-Length: 0\r\nContent-Type: "
    "text/html\r\nDate: <date>\r\nServer: Zedudodir Ividiziz\r\n\r\n";

class ServerE2eTest : public ::testing::Test {
 protected:
  // Debug writing on, so the server's log lines can be checked.
  void SetUp() override {
    ProgramOptions options;
    options.switches = "debug.writer=on\n";
    ASSERT_TRUE(program_.start(options)) << program_.error();
  }

  // The program ends by itself on SIGTERM, with every server thread joined.
  void TearDown() override {
    int status = program_.stop();
    // A clean shutdown must exit with status 0; any other exit or a signal fails the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "wait status " << status;
  }

  std::string get(const std::string& request) {
    // Normalising the date lets whole responses be compared byte for byte.
    return normaliseDate(exchange(program_.port(), request));
  }

  std::string clockGif() {
    // The expected bytes come from the program folder's own copy of the picture.
    return readFileBytes(program_.folder() + "/image/clock.gif");
  }

  Program program_;
};

TEST_F(ServerE2eTest, RootIsTheFileServletIndexUnderTheServletHeader) {
  std::string root = get("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  std::string index =
      get("GET /FileServlet?name=index HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::string body = bodyOf(root);
  EXPECT_EQ(root, templateC(body.size(), "close") + body);
  EXPECT_EQ(root, index);
}

TEST_F(ServerE2eTest, StaticPictureComesBackWholeWithItsType) {
  std::string picture = clockGif();
  ASSERT_THAT(picture, StartsWith("GIF89a"));
  EXPECT_EQ(
      get("GET /image/clock.gif HTTP/1.1\r\nHost: localhost\r\n\r\n"),
      templateA("200 OK", picture.size(), "close", "image/gif") + picture);
}

// Even with keep-alive requested, a missing file gets the 404 and the server closes the
// connection.
TEST_F(ServerE2eTest, MissingFileIsNotFoundAndEndsAKeptConnection) {
  RawClient client;
  ASSERT_TRUE(client.connect(program_.port()));
  ASSERT_TRUE(client.send(
      "GET /image/logo.gif HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n"));
  EXPECT_EQ(normaliseDate(client.readUntilClose()), kNotFound);
  EXPECT_TRUE(client.closedByServer());
}

TEST_F(ServerE2eTest, PostIsNotImplemented) {
  EXPECT_EQ(get("POST /SearchServlet HTTP/1.1\r\nHost: localhost\r\n"
                "Content-Length: 0\r\n\r\n"),
            templateA("501 Not Implemented", 0, "close", "text/html"));
}

TEST_F(ServerE2eTest, RequestInThreePiecesIsAnsweredOnceComplete) {
  RawClient client;
  ASSERT_TRUE(client.connect(program_.port()));
  for (const char* piece :
       {"GET /image/cl", "ock.gif HTTP/1.1\r\nHost: loc", "alhost\r\n\r\n"}) {
    ASSERT_TRUE(client.send(piece));
    // The pauses make each piece likely to arrive on its own, so the server has to wait for the
    // blank line before answering.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  std::string picture = clockGif();
  EXPECT_EQ(
      normaliseDate(client.readUntilClose()),
      templateA("200 OK", picture.size(), "close", "image/gif") + picture);
}

TEST_F(ServerE2eTest, KeptAliveConnectionAnswersTwoRequests) {
  // As older browsers spell the header, and as Chromium and Firefox do.
  for (const char* connection :
       {"Connection: Keep-Alive", "connection: keep-alive"}) {
    SCOPED_TRACE(connection);
    RawClient client;
    ASSERT_TRUE(client.connect(program_.port()));
    const std::string request =
        "GET /image/clock.gif HTTP/1.1\r\nHost: localhost\r\n" +
        std::string(connection) + "\r\n\r\n";
    std::string picture = clockGif();
    std::string expected =
        templateA("200 OK", picture.size(), "Keep-Alive", "image/gif") +
        picture;
    ASSERT_TRUE(client.send(request));
    EXPECT_EQ(normaliseDate(client.readResponse()), expected);
    // The second request goes over the same connection, which must still be open afterwards.
    ASSERT_TRUE(client.send(request));
    EXPECT_EQ(normaliseDate(client.readResponse()), expected);
    EXPECT_FALSE(client.closedByServer());
  }
}

TEST_F(ServerE2eTest, ClientFromAnotherLoopbackAddressIsRefused) {
  RawClient client;
  ASSERT_TRUE(client.connect(program_.port(), "127.0.0.2"));
  client.send("GET /image/clock.gif HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.readUntilClose(), "");
  EXPECT_TRUE(client.closedByServer());
  EXPECT_THAT(program_.programFile("errorLog"),
              HasSubstr("WSAAccept(...) failure.\t[AcceptThread]"));
}

TEST_F(ServerE2eTest, ForeignHostIsClosedWithoutReply) {
  RawClient client;
  ASSERT_TRUE(client.connect(program_.port()));
  // An unknown Host header gets no reply at all, only the connection closed and a log line.
  ASSERT_TRUE(client.send(
      "GET /FileServlet?name=index HTTP/1.1\r\nHost: evil.example\r\n\r\n"));
  EXPECT_EQ(client.readUntilClose(), "");
  EXPECT_TRUE(client.closedByServer());
  EXPECT_THAT(program_.programFile("errorLog"),
              HasSubstr("Host not allowed: evil.example.\t[ParseRequest]"));
}

TEST_F(ServerE2eTest, PathClimbingOutOfTheProgramFolderIsNotFound) {
  // A file beside the program folder, reachable only by climbing out of it.
  {
    // The file is written under program_.base(), which lies outside the folder the server serves
    // from.
    std::string outside = program_.base() + "/outside.txt";
    FILE* file = std::fopen(outside.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("private", file);
    std::fclose(file);
  }
  // Climbing out through ".." with either separator, and through a subfolder, must all give the
  // plain 404.
  for (const char* path :
       {"/../outside.txt", "/image/../../outside.txt", "/..\\outside.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(std::string("GET ") + path + " HTTP/1.1\r\n\r\n"), kNotFound);
  }
}

TEST_F(ServerE2eTest, EndlessRequestIsClosedWithoutReply) {
  RawClient client;
  ASSERT_TRUE(client.connect(program_.port()));
  // The server may close before everything is sent; that is the point.
  client.send("GET /" + std::string(2 * 1024 * 1024, 'a'));
  EXPECT_EQ(client.readUntilClose(), "");
  EXPECT_TRUE(client.closedByServer());
  EXPECT_THAT(
      program_.programFile("errorLog"),
      HasSubstr("Request too large, connection closed.\t[ClientThread]"));
}

}  // namespace
}  // namespace dodura::e2e
