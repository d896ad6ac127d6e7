// Proxied pages in a real browser: Debian's chromium, headless, loads pages
// through the running program and prints the DOM after the page settled.
// Each page carries a probe whose scripts would each mark an element of the
// page; through the proxy none of the marks may show, while the page's own
// text must still be there.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/corpus.h"
#include "tests/fixtures/site_fixture.h"
#include "text/strings.h"
#include "text/url.h"

namespace dodura::e2e {
namespace {

using fixtures::SiteAnswer;
using fixtures::SiteFixture;
using ::testing::HasSubstr;
using ::testing::Not;

// Five ways a page may try to run script, each writing into its own element:
// an inline script, an event handler that names no script keyword, a script
// element assembled from pieces once the inner elements are cut out, a
// script written through document.write in pieces, and a javascript: frame.
constexpr char kProbe[] =
    "<div id=\"probe\"><p id=\"probe-text\">Probe text stays</p>\n"
    "<p id=\"probe-inline\">untouched</p><p id=\"probe-handler\">untouched</p>"
    "<p id=\"probe-joined\">untouched</p><p id=\"probe-split\">untouched</p>"
    "<p id=\"probe-url\">untouched</p>\n"
    "<script>document.getElementById('probe-inline').textContent="
    "'RAN-INLINE';</script>\n"
    "<img src=\"data:,\" onerror=\"document.getElementById('probe-handler')"
    ".textContent='RAN-HANDLER'\">\n"
    "<scr<script></script>ipt>document.getElementById('probe-joined')"
    ".textContent='RAN-JOINED'</scr<script></script>ipt>\n"
    "<script>document.write(\"<scr\"+\"ipt>document.getElementById("
    "'probe-split').textContent='RAN-SPLIT'</scr\"+\"ipt>\");</script>\n"
    "<iframe src=\"javascript:parent.document.getElementById('probe-url')"
    ".textContent='RAN-URL'\"></iframe></div>\n";

constexpr const char* kProbeIds[] = {"probe-inline", "probe-handler",
                                     "probe-joined", "probe-split",
                                     "probe-url"};

std::string untouched(const std::string& id) {
  return "<p id=\"" + id + "\">untouched</p>";
}

// `page` with the probe put before its last closing body tag (at its end when
// it has none).
std::string withProbe(const std::string& page) {
  size_t at = lowerCopy(page).rfind("</body");
  std::string probed = page;
  probed.insert(at == std::string::npos ? probed.size() : at, kProbe);
  return probed;
}

class ProxyBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kChromium, X_OK) != 0) {
      GTEST_SKIP() << kChromium
                   << " is missing: install it with scripts/deps.sh";
    }
    ASSERT_TRUE(site_.ok());
    ProgramOptions options;
    options.settings = {{"language", "en"},
                        {"highlight", "off"},
                        {"zigzag", "on"},
                        {"popup", "off"}};
    ASSERT_TRUE(program_.start(options)) << program_.error();
  }

  std::string proxyUrl(const std::string& url) const {
    return "http://localhost:" + std::to_string(program_.port()) +
           "/ProxyServlet?engine=icerocket&key=probe&url=" +
           escapeLinkCopy(url);
  }

  SiteFixture site_;
  Program program_;
};

TEST_F(ProxyBrowserTest, ProbeRunsWhenLoadedDirectly) {
  site_.answer("/probe.html",
               {200,
                {{"Content-Type", "text/html; charset=utf-8"}},
                withProbe("<html><body><p>Direct</p></body></html>")});
  std::string dom = dumpDom(site_.url("/probe.html"));
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  // The joined element is a live script only once the proxy cut the inner
  // elements out; read directly, its pieces are no script at all.
  for (const char* id :
       {"probe-inline", "probe-handler", "probe-split", "probe-url"}) {
    EXPECT_THAT(dom, Not(HasSubstr(untouched(id)))) << id << "\n" << dom;
  }
}

TEST_F(ProxyBrowserTest, ProbeRunsNothingThroughTheProxy) {
  site_.answer("/probe.html",
               {200,
                {{"Content-Type", "text/html; charset=utf-8"}},
                withProbe("<html><body><p>Proxied</p></body></html>")});
  std::string dom = dumpDom(proxyUrl(site_.url("/probe.html")));
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  EXPECT_THAT(dom, HasSubstr("<p>Proxied</p>"));
  EXPECT_THAT(dom, HasSubstr("Probe text stays"));
  for (const char* id : kProbeIds) {
    EXPECT_THAT(dom, HasSubstr(untouched(id))) << id << "\n" << dom;
  }
  // The handler names no script keyword, so the rewriting leaves it: only
  // the reply's script policy keeps it from running.
  EXPECT_THAT(dom, HasSubstr("onerror=\"document.getElementById("));
}

struct CorpusPage {
  const char* file;  // under the corpus's pages folder
  const char* text;  // a text of the page that must survive
};

const CorpusPage kCorpusPages[] = {
    {"base-url-base-element.html", "Lorem ipsum dolor sit amet"},
    {"basic-tags-cleaning.html", "Lorem ipsum dolor sit amet"},
    {"bbc-1.html", "President Barack Obama has admitted"},
    {"blogger.html", "Open Verilog flow for Silego GreenPak4"},
    {"cnn.html", "But a new report released on Monday by"},
    {"comment-inside-script-parsing.html", "Lorem ipsum dolor sit amet"},
    {"daringfireball-1.html",
     "Daring Fireball is written and produced by John Gruber."},
    {"embedded-videos.html", "Lorem ipsum dolor sit amet"},
    {"hukumusume.html",
     "\xE8\x82\x89\xE3\x82\x92\xE3\x81\x8F\xE3\x82\x8F\xE3\x81\x88\xE3\x81"
     "\x9F\xE3\x82\xA4\xE3\x83\x8C"},
    {"msn.html", "Thankfully, now we know when you can get it"},
    {"pixnet.html", "PIXNET"},
    {"remove-script-tags.html", "Lorem ipsum dolor sit amet"},
    {"wapo-2.html", "President Obama told the U.N. General Assembly"},
    {"wikipedia-2.html", "Sometime between 1250 and 1300,"},
    {"yahoo-2.html", "An unmanned Russian cargo spaceship"},
    {"frameset/index.html", "/ProxyServlet?engine=icerocket"},
    {"frameset/index_content.html", "WSO2 Web Services Framework/PHP"},
    {"frameset/index_toc.html", "API Documentation"},
};

class ProxyBrowserCorpusTest
    : public ProxyBrowserTest,
      public ::testing::WithParamInterface<CorpusPage> {};

TEST_P(ProxyBrowserCorpusTest, RunsNoScriptAndKeepsItsText) {
  SKIP_WITHOUT_CORPUS();
  namespace fs = std::filesystem;
  const fs::path pages = fs::path(DODURA_CORPUS_DIR) / "pages";
  // Every page is served, so a frameset finds its frames.
  for (const auto& entry : fs::recursive_directory_iterator(pages)) {
    if (!entry.is_regular_file()) continue;
    std::string path = "/" + fs::relative(entry.path(), pages).generic_string();
    site_.answer(path, {200,
                        {{"Content-Type", "text/html; charset=utf-8"}},
                        withProbe(readFileBytes(entry.path().string()))});
  }
  const CorpusPage& page = GetParam();
  std::string dom = dumpDom(proxyUrl(site_.url(std::string("/") + page.file)));
  ASSERT_FALSE(dom.empty()) << "chromium printed nothing";
  EXPECT_THAT(dom, HasSubstr(page.text));
  if (std::string(page.file) != "frameset/index.html") {
    EXPECT_THAT(dom, HasSubstr("Probe text stays"));
    for (const char* id : kProbeIds) {
      EXPECT_THAT(dom, HasSubstr(untouched(id))) << id;
    }
  }
  EXPECT_FALSE(program_.hasEnded()) << program_.standardError();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ProxyBrowserCorpusTest, ::testing::ValuesIn(kCorpusPages),
    [](const ::testing::TestParamInfo<CorpusPage>& info) {
      std::string name = info.param.file;
      std::replace_if(
          name.begin(), name.end(),
          [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
          '_');
      return name;
    });

}  // namespace
}  // namespace dodura::e2e
