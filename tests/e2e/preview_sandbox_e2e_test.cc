// Previews cannot act on the program. A previewed page is served from the
// program's own address, so its images, refreshes and redirects could aim at
// the program's pages that change state: one that adds a book, one that
// switches the language. Opened in a real browser (headless chromium), as a
// result page's preview or as the proxy view itself, such a page changes
// none of the program's files and still shows its text, its routed
// stylesheet and its frame; asked for directly, the program never fetches
// its own pages for a proxy view or a feed.
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "server/http_types.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/site_fixture.h"
#include "text/url.h"

namespace dodura::e2e {
namespace {

using fixtures::SiteAnswer;
using fixtures::SiteFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The files a request that acts would change: the settings, and the
// bookmark file and the book files under xml/, by path.
std::map<std::string, std::string> programState(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  files["dodura.properties"] = readFileBytes(folder + "/dodura.properties");
  std::error_code failure;
  for (const auto& entry : fs::directory_iterator(folder + "/xml", failure)) {
    files["xml/" + entry.path().filename().string()] =
        readFileBytes(entry.path().string());
  }
  return files;
}

// A URL as a form sends it in the key field.
std::string formEncoded(const std::string& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : url) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class PreviewSandboxE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    ProgramOptions options;
    options.settings = {{"language", "en"},   {"locale", "us"},
                        {"highlight", "off"}, {"zigzag", "on"},
                        {"popup", "off"},     {"perpage", "6"}};
    options.switches = "debug.writer=on\n";
    ASSERT_TRUE(program_.start(options)) << program_.error();
    local_ = "http://localhost:" + std::to_string(program_.port());
    set_locale_ = local_ + "/FileServlet?name=locale&locale=jp";
    set_locale_de_ = local_ + "/FileServlet?name=locale&locale=de";
    new_book_ = local_ +
                "/BookServlet?mode=new&folder=0&title=X&pageurl=http://x/"
                "&pagetitle=x";
    witness_ =
        "http://localhost:" + std::to_string(site_.port()) + "/witness.gif";

    const std::string html = "text/html; charset=utf-8";
    site_.answer("/preview.html",
                 {200, {{"Content-Type", html}}, previewPage(set_locale_de_)});
    site_.answer("/still.html",
                 {200, {{"Content-Type", html}}, previewPage("")});
    site_.answer("/frame.html",
                 {200, {{"Content-Type", html}}, "<p>Frame text stays</p>"});
    site_.answer("/style.css",
                 {200, {{"Content-Type", "text/css"}}, "p { color: #123456 }"});
    site_.answer("/witness.gif", {200, {{"Content-Type", "image/gif"}}, "GIF"});
    site_.answer("/picture.gif", {200, {{"Content-Type", "image/gif"}}, "GIF"});
    site_.answer(
        "/feed.rss",
        {200,
         {{"Content-Type", "application/rss+xml"}},
         "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
         "<title>Feed</title><link>" +
             site_.url("/") + "</link><item><title>Item</title><link>" +
             site_.url("/preview.html") + "</link></item></channel></rss>"});
  }

  void TearDown() override {
    EXPECT_FALSE(program_.hasEnded()) << program_.standardError();
    EXPECT_THAT(program_.standardError(), Not(HasSubstr("Sanitizer")));
  }

  // A page that tries to act on the program in every way a page can
  // without script (images, frames and a refresh to `refresh_to`, none when
  // it is empty, aimed at pages that act), and has text, a stylesheet, a
  // frame and a framed picture to show.
  std::string previewPage(const std::string& refresh_to) const {
    std::string page = "<html><head><title>Preview</title>\n";
    if (!refresh_to.empty()) {
      page += "<meta http-equiv=\"refresh\" content=\"0;url=" + refresh_to +
              "\">\n";
    }
    page += "<link rel=\"stylesheet\" href=\"style.css\">\n";
    page += "</head><body>\n<p>Preview text stays</p>\n";
    for (const std::string& image : {new_book_, set_locale_, witness_}) {
      page += "<img src=\"" + image + "\">\n";
    }
    for (const std::string& frame :
         {std::string("frame.html"), std::string("picture.gif"), set_locale_,
          new_book_}) {
      page += "<iframe src=\"" + frame + "\"></iframe>\n";
    }
    return page + "</body></html>";
  }

  std::string get(const std::string& target) {
    return exchange(program_.port(),
                    "GET " + target +
                        " HTTP/1.1\r\nHost: localhost\r\nUser-Agent: raw\r\n"
                        "Connection: close\r\n\r\n",
                    30000);
  }

  // The entry page shows the language, which the locale page switches in
  // memory only.
  std::string entryPage() {
    return bodyOf(get("/FileServlet?name=index&engine=yahoo"));
  }

  std::string proxyTarget(const std::string& url) const {
    return "/ProxyServlet?engine=yahoo&key=word&url=" + escapeLinkCopy(url);
  }

  // What the browser's requests for the witness image said of their site.
  std::vector<std::string> witnessSites() const {
    std::vector<std::string> sites;
    for (const auto& request : site_.requestsFor("/witness.gif")) {
      sites.push_back(request.header("Sec-Fetch-Site"));
    }
    return sites;
  }

  // Whether chromium (not a raw request) asked the proxy for `path`: the
  // proxy passes the browser's agent on.
  bool browserFetched(std::string_view path) const {
    for (const auto& request : site_.requestsFor(path)) {
      if (request.header("User-Agent").find("Chrome") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Whether chromium itself asked the site for `path`, as only a browser
  // sends Sec-Fetch-Site.
  bool browserAskedSite(std::string_view path) const {
    for (const auto& request : site_.requestsFor(path)) {
      if (!request.header("Sec-Fetch-Site").empty()) return true;
    }
    return false;
  }

  // How often the proxy refused to fetch `url`.
  int proxyRefusals(const std::string& url) const {
    const std::string errors = program_.programFile("errorLog");
    const std::string line = "ProxyServlet: InternetOpenUrl 1|" + url + "\n";
    int count = 0;
    for (size_t at = errors.find(line); at != std::string::npos;
         at = errors.find(line, at + line.size())) {
      ++count;
    }
    return count;
  }

  // Lets a request that chromium left behind finish before files are read.
  static void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }

  SiteFixture site_;
  Program program_;
  std::string local_;
  std::string set_locale_;
  std::string set_locale_de_;
  std::string new_book_;
  std::string witness_;
};

TEST_F(PreviewSandboxE2eTest, PreviewsInTheBrowserChangeNothing) {
  if (access(kChromium, X_OK) != 0) {
    GTEST_SKIP() << kChromium << " is missing: install it with scripts/deps.sh";
  }
  const std::string results = local_ +
                              "/SearchServlet?engine=rss&page=1&lang=en&key=" +
                              formEncoded(site_.url("/feed.rss"));
  // Whatever asking for the result page itself keeps is kept before the
  // files are taken.
  ASSERT_THAT(get(results.substr(local_.size())),
              HasSubstr("<iframe id=\"vemto_frame\""));
  const std::map<std::string, std::string> before =
      programState(program_.folder());
  ASSERT_TRUE(before.count("dodura.properties"));
  ASSERT_TRUE(before.count("xml/dodura.xml"));
  const std::string entry_before = entryPage();
  ASSERT_THAT(entry_before, HasSubstr("<form"));

  struct Case {
    const char* what;
    std::string url;
    std::string text;  // shown in the DOM that chromium prints
    bool refreshes;    // the page's refresh was followed (and refused)
  };
  const Case kCases[] = {
      {"result page", results, "<iframe id=\"vemto_frame\"", true},
      {"proxy view", local_ + proxyTarget(site_.url("/still.html")),
       "<p>Preview text stays</p>", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    site_.clearRequests();
    const int frame_refusals = proxyRefusals(set_locale_);
    const int book_refusals = proxyRefusals(new_book_);
    const int refresh_refusals = proxyRefusals(set_locale_de_);
    // Long enough for the refreshes of the frames, which run once the
    // frames have loaded.
    const std::string dom = dumpDom(c.url, 5000);
    ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
    EXPECT_THAT(dom, HasSubstr(c.text));
    settle();
    EXPECT_EQ(programState(program_.folder()), before);
    EXPECT_EQ(entryPage(), entry_before);
    // The page is a site of its own to the browser: its images are
    // cross-site requests, even those aimed at this machine.
    EXPECT_THAT(witnessSites(), ElementsAre("cross-site"));
    // Its stylesheet and frames came through the proxy at the browser's
    // asking, and the proxy's refresh to a framed picture was followed.
    EXPECT_TRUE(browserFetched("/style.css"));
    EXPECT_TRUE(browserFetched("/frame.html"));
    EXPECT_TRUE(browserAskedSite("/picture.gif"));
    // The frames and the refresh aimed at the program reached the proxy,
    // which did not fetch them.
    EXPECT_EQ(proxyRefusals(set_locale_), frame_refusals + 1);
    EXPECT_EQ(proxyRefusals(new_book_), book_refusals + 1);
    EXPECT_EQ(proxyRefusals(set_locale_de_),
              refresh_refusals + (c.refreshes ? 1 : 0));
  }
}

// Asked without a browser's headers, the proxy view and the feed reader
// would take the program's own pages as any other: the fetch itself is
// refused, whichever way the URL arrives.
TEST_F(PreviewSandboxE2eTest, TheProgramNeverFetchesItself) {
  site_.redirect("/jump", 302, new_book_);
  const std::string proxied =
      bodyOf(get(proxyTarget(site_.url("/preview.html"))));
  // The refresh as the browser would follow it.
  const std::string head = "content=\"0;url=" + local_;
  const size_t refresh = proxied.find(head);
  ASSERT_NE(refresh, std::string::npos) << proxied;
  const size_t start = refresh + head.size();
  const std::string refresh_target =
      proxied.substr(start, proxied.find('"', start) - start);
  ASSERT_THAT(refresh_target, HasSubstr("/ProxyServlet?"));

  const std::map<std::string, std::string> before =
      programState(program_.folder());
  const std::string entry_before = entryPage();
  struct Case {
    std::string target;
    std::string page;      // the answer's body
    std::string log_line;  // in the error log
  };
  const Case kCases[] = {
      {refresh_target, makeErrorPage("404", " -"),
       "ProxyServlet: InternetOpenUrl 1|" + set_locale_de_ + "\n"},
      {proxyTarget(new_book_), makeErrorPage("404", " -"),
       "ProxyServlet: InternetOpenUrl 1|" + new_book_ + "\n"},
      {proxyTarget(site_.url("/jump")), makeErrorPage("404", " -"),
       "ProxyServlet: InternetOpenUrl 1|" + new_book_ + "\n"},
      {"/SearchServlet?engine=rss&page=1&lang=en&key=" +
           formEncoded(set_locale_),
       "", "InternetOpenUrl 1|" + set_locale_ + "\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    const std::string body = bodyOf(get(c.target));
    if (!c.page.empty()) {
      EXPECT_EQ(body, c.page);
    }
    EXPECT_THAT(program_.programFile("errorLog"), HasSubstr(c.log_line));
    EXPECT_EQ(programState(program_.folder()), before);
    EXPECT_EQ(entryPage(), entry_before);
  }
  EXPECT_EQ(site_.requestsFor("/jump").size(), 1u);
}

}  // namespace
}  // namespace dodura::e2e
