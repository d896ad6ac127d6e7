// Other sites against the real program, in headless chromium: a hostile page
// on another port aims images, auto-submitted GET forms, frames, navigations
// and a script include at every request that changes state or reads the
// books, and changes nothing; the same requests from the program's own pages
// and typed into the address bar still work. The program's own files are
// never served.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/site_fixture.h"
#include "tests/fixtures/text_count.h"

namespace dodura::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kClosing[] =
    "<html><body onload=\"window.close()\"></body></html>";
constexpr char kRefusedLine[] = "Request from another site refused: ";

std::string get(uint16_t port, const std::string& path) {
  return e2e::exchange(port,
                       "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

using fixtures::countOf;

bool waitFor(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string attributeEscaped(std::string text) {
  for (size_t at = text.find('&'); at != std::string::npos;
       at = text.find('&', at + 1)) {
    text.replace(at, 1, "&amp;");
  }
  return text;
}

// Every request that writes a file or a setting, or reads the books, as a
// browser may be made to send it. The stop page is left to the callers: it
// ends the server.
const std::vector<std::string> kKeptPaths = {
    "/BookServlet?mode=new&folder=0&title=Evil&pageurl=http://evil/"
    "&pagetitle=E",
    "/BookServlet?mode=add&book=dodura001.rdf&pageurl=http://evil/"
    "&pagetitle=E",
    "/BookServlet?mode=move&book1=dodura001.rdf&book2=dodura002.rdf"
    "&pageurl=http://h/a",
    "/BookServlet?mode=delete&book=dodura002.rdf&pageurl=http://h/b",
    "/SearchServlet?engine=book&key=dodura001.rdf&page=1",
    "/SearchServlet?engine=yahoo&highlight=on&zigzag=on",
    "/FileServlet?name=locale&locale=jp",
    "/FileServlet?name=digger&digger=on",
    "/SetupServlet?mode=google",
    "/SetupServlet?mode=items&items=10",
    "/xml/dodura.xml",
};
constexpr char kStopPath[] = "/FileServlet?name=stop";

// A page that sends each of `paths` (under `base`) as an image, as a frame
// and as an auto-submitted GET form into a frame of its own, then includes
// the tree script and notes in the body's data-tree whether it defined
// foldersTree.
std::string attackPage(const std::string& base,
                       const std::vector<std::string>& paths) {
  std::string page = "<html><body>\n";
  int form = 0;
  for (const std::string& path : paths) {
    const std::string url = attributeEscaped(base + path);
    page +=
        "<img src=\"" + url + "\">\n<iframe src=\"" + url + "\"></iframe>\n";
    size_t query = path.find('?');
    if (query == std::string::npos) continue;
    const std::string target = "f" + std::to_string(form++);
    page += "<iframe name=\"" + target + "\"></iframe><form method=\"get\"" +
            " target=\"" + target + "\" action=\"" + base +
            path.substr(0, query) + "\">";
    std::string rest = path.substr(query + 1);
    while (!rest.empty()) {
      size_t amp = rest.find('&');
      std::string pair = rest.substr(0, amp);
      size_t equals = pair.find('=');
      page += "<input type=\"hidden\" name=\"" + pair.substr(0, equals) +
              "\" value=\"" + pair.substr(equals + 1) + "\">";
      rest = amp == std::string::npos ? "" : rest.substr(amp + 1);
    }
    page += "</form>\n";
  }
  page += "<script src=\"" + base +
          "/FileServlet?name=script\"></script>\n"
          "<script>document.body.setAttribute('data-tree', typeof "
          "foldersTree);\n"
          "for (const f of document.forms) f.submit();</script>\n"
          "</body></html>\n";
  return page;
}

class CrossSiteE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kChromium, X_OK) != 0) {
      GTEST_SKIP() << kChromium
                   << " is missing: install it with scripts/deps.sh";
    }
    ASSERT_TRUE(hostile_.ok());
    ProgramOptions options;
    options.switches = "debug.writer=on\n";
    options.settings = {{"language", "en"},
                        {"locale", "us"},
                        {"highlight", "off"},
                        {"zigzag", "off"},
                        {"primary", "yahoo"}};
    ASSERT_TRUE(program_.start(options)) << program_.error();
    port_ = program_.port();
    base_ = "http://localhost:" + std::to_string(port_);
    // Two books, made as another program (no browser headers) would.
    for (const char* query :
         {"mode=new&folder=0&title=Mine&pageurl=http://h/a&pagetitle=A",
          "mode=new&folder=0&title=Other&pageurl=http://h/b&pagetitle=B"}) {
      ASSERT_EQ(bodyOf(get(port_, std::string("/BookServlet?") + query)),
                kClosing);
    }
  }
  void TearDown() override {
    if (program_.running()) program_.stop();
    EXPECT_THAT(program_.standardError(), Not(HasSubstr("Sanitizer")));
  }

  // The files a request could change, byte for byte.
  std::vector<std::string> stateFiles() const {
    std::vector<std::string> files;
    for (const char* name :
         {"xml/dodura.xml", "xml/dodura001.rdf", "xml/dodura002.rdf",
          "xml/dodura003.rdf", "dodura.properties"}) {
      files.push_back(program_.programFile(name));
    }
    return files;
  }

  std::string errorLog() const { return program_.programFile("errorLog"); }

  fixtures::SiteFixture hostile_;
  Program program_;
  uint16_t port_ = 0;
  std::string base_;
};

TEST_F(CrossSiteE2eTest, AnotherSiteChangesAndReadsNothing) {
  const std::vector<std::string> before = stateFiles();
  ASSERT_THAT(before[1], HasSubstr("http://h/a"));
  const std::string entry_before = bodyOf(get(port_, "/yahoo"));

  std::vector<std::string> paths = kKeptPaths;
  paths.push_back(kStopPath);
  hostile_.answer(
      "/attack",
      {200, {{"Content-Type", "text/html"}}, attackPage(base_, paths)});
  // Virtual time waits for every frame and form to be sent before the dump.
  const std::string dom = dumpDom(hostile_.url("/attack"), 5000);
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  EXPECT_THAT(dom, HasSubstr("data-tree=\"undefined\""));

  // Each request reached the server and was turned away: as an image and a
  // frame (the static file as both), as a form, and the script include.
  const int expected = 2 * static_cast<int>(paths.size()) +
                       static_cast<int>(paths.size()) - 1 + 1;
  EXPECT_TRUE(waitFor([&] {
    return countOf(errorLog(), kRefusedLine) >= expected;
  })) << errorLog();
  for (const std::string& path : paths) {
    EXPECT_GE(countOf(errorLog(), kRefusedLine + path + ".\t"), 2) << path;
  }
  EXPECT_THAT(errorLog(), HasSubstr(std::string(kRefusedLine) +
                                    "/FileServlet?name=script.\t"));

  // A navigation of the whole window, from another site and from another
  // port of this machine (the same site), shows the refusal.
  for (const std::string& origin :
       {hostile_.url(""),
        "http://localhost:" + std::to_string(hostile_.port())}) {
    for (const std::string& path : {kKeptPaths[0], std::string(kStopPath)}) {
      SCOPED_TRACE(origin + path);
      const std::string script =
          "<script>location.replace(\"" + base_ + path + "\");</script>";
      hostile_.answer("/go", {200, {{"Content-Type", "text/html"}}, script});
      EXPECT_THAT(dumpDom(origin + "/go"), HasSubstr("<h2>403 Forbidden</h2>"));
    }
  }

  EXPECT_EQ(stateFiles(), before);
  EXPECT_THAT(errorLog(), Not(HasSubstr("normal exit")));
  // Still answering, still in English, with its tree for its own pages.
  const std::string entry = get(port_, "/yahoo");
  EXPECT_THAT(entry, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(bodyOf(entry), entry_before);
  EXPECT_THAT(bodyOf(get(port_, "/FileServlet?name=script")),
              HasSubstr("Mine"));
}

TEST_F(CrossSiteE2eTest, OwnPagesAndTypedAddressesStillWork) {
  // The same page, served by the program itself.
  {
    std::ofstream(program_.folder() + "/own.html")
        << attackPage(base_, kKeptPaths);
  }
  const std::string dom = dumpDom(base_ + "/own.html", 5000);
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  EXPECT_THAT(dom, HasSubstr("data-tree=\"object\""));
  // Every edit reached its servlet (the frames may still be loading when
  // chromium prints the page).
  const std::vector<std::string> kEvents = {
      ": add to book: dodura001.rdf|http://evil/",
      ": move: dodura001.rdf|dodura002.rdf|http://h/a",
      ": delete: dodura002.rdf|http://h/b", ": lastview: "};
  EXPECT_TRUE(waitFor([&] {
    const std::string events = program_.programFile("eventLog");
    for (const std::string& line : kEvents) {
      if (events.find(line) == std::string::npos) return false;
    }
    return program_.programFile("xml/dodura.xml").find("<title>Evil</title>") !=
               std::string::npos &&
           program_.programFile("dodura.properties").find("highlight=on") !=
               std::string::npos &&
           program_.programFile("dodura.properties").find("perpage=10") !=
               std::string::npos &&
           bodyOf(get(port_, "/yahoo")).find("name=\"lang\" value=\"ja\"") !=
               std::string::npos;
  })) << program_.programFile("eventLog");
  EXPECT_THAT(errorLog(), Not(HasSubstr(kRefusedLine)));

  // Typed into the address bar: the search page stores the boxes, the tree
  // script shows, and the stop page stops the server.
  EXPECT_THAT(dumpDom(base_ + "/SearchServlet?engine=yahoo&highlight=off"
                              "&zigzag=off"),
              HasSubstr("name=\"F1\""));
  EXPECT_THAT(program_.programFile("dodura.properties"),
              HasSubstr("highlight=off"));
  EXPECT_THAT(dumpDom(base_ + "/FileServlet?name=script"),
              HasSubstr("foldersTree"));
  EXPECT_THAT(dumpDom(base_ + kStopPath), Not(HasSubstr("403")));
  EXPECT_TRUE(waitFor([&] {
    RawClient probe;
    return !probe.connect(port_);
  }));
  EXPECT_THAT(errorLog(), HasSubstr("normal exit"));
  EXPECT_THAT(errorLog(), Not(HasSubstr(kRefusedLine)));
}

// With debug writing on, the logs, the settings and switches files, the
// binary and the lock are all in the program folder; none is served, in any
// spelling of its path.
TEST_F(CrossSiteE2eTest, TheProgramsOwnFilesAreNotServed) {
  get(port_, "/yahoo");
  e2e::exchange(port_, "GET /no-second-blank\r\n\r\n");  // an error line
  std::ofstream(program_.folder() + "/dodura.lock") << "";
  std::ofstream(program_.folder() + "/errorLog.1") << "old errors";
  ASSERT_FALSE(program_.programFile("eventLog").empty());
  ASSERT_FALSE(program_.programFile("errorLog").empty());
  const std::string not_found = "HTTP/1.0 404 Resource not found\r\n";
  for (const char* path :
       {"/eventLog", "/errorLog", "/accessLog", "/errorLog.1",
        "/dodura.properties", "/qorb.properties", "/dodura", "/dodura.lock",
        "//errorLog", "/./dodura.properties", "/.\\qorb.properties",
        "/errorLog?x=1", "/eventLog/.", "/xml/../dodura"}) {
    SCOPED_TRACE(path);
    EXPECT_THAT(get(port_, path), StartsWith(not_found));
  }
  // What the pages load is still there.
  EXPECT_THAT(get(port_, "/dodura.js"), StartsWith("HTTP/1.0 200 OK\r\n"));
  EXPECT_THAT(get(port_, "/image/clock.gif"),
              StartsWith("HTTP/1.0 200 OK\r\n"));
  EXPECT_THAT(get(port_, "/xml/dodura.xml"), HasSubstr("<title>Mine</title>"));
}

}  // namespace
}  // namespace dodura::e2e
