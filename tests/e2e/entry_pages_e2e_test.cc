// The entry pages as the browser meets them: each short path of the real
// program, the start page, and the stop page that ends the server.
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
using ::testing::Not;
using ::testing::StartsWith;

std::string get(uint16_t port, const std::string& path) {
  return e2e::exchange(port,
                       "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

class EntryPagesE2eTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!program_.running()) return;
    int status = program_.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "wait status " << status;
  }

  Program program_;
};

TEST_F(EntryPagesE2eTest, EachShortPathGivesItsEntryPage) {
  ProgramOptions options;
  // A Technorati key but no Google key; IceRocket opens first.
  options.settings = {{"technorati", "tkey"}, {"primary", "icerocket"}};
  ASSERT_TRUE(program_.start(options)) << program_.error();
  const std::string base =
      "http://localhost:" + std::to_string(program_.port());

  struct Case {
    const char* path;
    const char* title;  // empty: no page but a redirect
    const char* key_box_value;
    bool boxes;
    bool radios;
  };
  const Case cases[] = {
      {"/yahoo", "YahooCPM", "", true, true},
      {"/technorati", "TechnoratiCPM", "", true, false},
      {"/icerocket", "IceRocketCPM", "", true, false},
      {"/rss", "RSS", "http://", false, false},
      {"/digger", "", "", false, false},
      // The start page is the primary engine's, whatever engine came last.
      {"/", "IceRocketCPM", "", true, false},
      {"/FileServlet?name=index&engine=yahoo&key=a+%E3%81%82", "YahooCPM",
       "a \xE3\x81\x82", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string response = get(program_.port(), c.path);
    EXPECT_THAT(response, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(response,
                HasSubstr("Content-Type: text/html; charset=UTF-8\r\n\r\n"));
    std::string body = bodyOf(response);
    EXPECT_THAT(body, StartsWith(std::string("<html><head><title>") + c.title +
                                 " - Zedudodir Ividiziz</title>"));
    EXPECT_THAT(body, HasSubstr("<form name=\"F1\" action=\"" + base +
                                "/SearchServlet\" method=\"get\">"));
    EXPECT_THAT(body, HasSubstr("<h1>Search, preview and read</h1>"));
    EXPECT_THAT(body,
                HasSubstr(std::string("name=\"key\" size=\"40\" value=\"") +
                          c.key_box_value + "\""));
    EXPECT_EQ(c.boxes, body.find("name=\"highlight\"") != std::string::npos);
    EXPECT_EQ(c.radios, body.find("type=\"radio\"") != std::string::npos);
    EXPECT_THAT(body, HasSubstr("</td></div></body></html>"));
  }

  // Without a Google key the Google page sends the user to the key settings.
  EXPECT_EQ("<html><head><meta http-equiv=\"refresh\" content=\"0;URL=" + base +
                "/SetupServlet?mode=google\">",
            bodyOf(get(program_.port(), "/google")));

  // The logo the entry page shows is there.
  std::string logo = get(program_.port(), "/image/vemtolandexplorer.gif");
  EXPECT_THAT(logo, HasSubstr("Content-Type: image/gif\r\n"));
  EXPECT_THAT(bodyOf(logo), StartsWith("GIF89a"));
  EXPECT_EQ(readFileBytes(program_.folder() + "/image/vemtolandexplorer.gif"),
            bodyOf(logo));
}

TEST_F(EntryPagesE2eTest, ShownKeyCannotRunScript) {
  ASSERT_TRUE(program_.start()) << program_.error();
  std::string body = bodyOf(
      get(program_.port(),
          "/FileServlet?name=index&engine=yahoo&key=%22%3E%3Cscript%3Ealert(1)"
          "%3C%2Fscript%3E"));
  EXPECT_THAT(body, HasSubstr("value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/"
                              "script&gt;\" onfocus="));
  EXPECT_THAT(body, Not(HasSubstr("<script")));
}

// The locale entry page switches the sample books of the tree menu script
// to those of the new locale, at once and in both directions.
TEST_F(EntryPagesE2eTest, LocaleSwitchChangesTheSampleBooks) {
  ProgramOptions options;
  options.settings = {{"locale", "us"}, {"language", "en"}};
  ASSERT_TRUE(program_.start(options)) << program_.error();
  const uint16_t port = program_.port();
  const std::string us_sample = "NPR News";
  const std::string jp_sample = "NHKニュース";

  std::string script = bodyOf(get(port, "/FileServlet?name=script"));
  EXPECT_THAT(script, HasSubstr(us_sample));
  EXPECT_THAT(script, Not(HasSubstr(jp_sample)));

  EXPECT_THAT(bodyOf(get(port, "/FileServlet?name=locale&locale=jp")),
              HasSubstr("/FileServlet?name=index&engine=yahoo\">"));
  script = bodyOf(get(port, "/FileServlet?name=script"));
  EXPECT_THAT(script, HasSubstr(jp_sample));
  EXPECT_THAT(script, HasSubstr("Yahoo!ニュース"));
  EXPECT_THAT(script, Not(HasSubstr(us_sample)));

  get(port, "/FileServlet?name=locale&locale=us");
  script = bodyOf(get(port, "/FileServlet?name=script"));
  EXPECT_THAT(script, HasSubstr(us_sample));
  EXPECT_THAT(script, Not(HasSubstr(jp_sample)));
}

TEST_F(EntryPagesE2eTest, StopEndsTheServerButNotTheProcess) {
  ProgramOptions options;
  options.switches = "debug.writer=on\n";
  ASSERT_TRUE(program_.start(options)) << program_.error();

  std::string response = get(program_.port(), "/FileServlet?name=stop");
  EXPECT_THAT(
      bodyOf(response),
      HasSubstr("<body><h2>The server has stopped.</h2></body></html>"));

  // The start thread looks at the exit flag once a second.
  auto start = std::chrono::steady_clock::now();
  bool listening = true;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    RawClient probe;
    if (!probe.connect(program_.port())) {
      listening = false;
      break;
    }
    probe.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_FALSE(listening) << "still listening after " << waited.count()
                          << " ms";
  EXPECT_LE(waited.count(), 2500);

  // The process itself waits for the close request.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(program_.hasEnded());
  EXPECT_THAT(program_.programFile("errorLog"), HasSubstr(": normal exit"));
}

}  // namespace
}  // namespace dodura::e2e
