// Test support for the plug-in, noscript, form and layout passes, each
// checked against a plain version of itself: the context they run with, the
// real pages of the corpus, random pages made of the pieces a pass looks at,
// the captured debug console, and the layout property rules written plainly.
// Header-only; used by test files only.
#ifndef DODURA_PROXY_NARROWING_TEST_SUPPORT_H_
#define DODURA_PROXY_NARROWING_TEST_SUPPORT_H_

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "config/logs.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "proxy/page_text.h"
#include "proxy/proxy_context.h"
#include "text/scanners.h"
#include "text/strings.h"

namespace dodura {
namespace narrowing_testing {

using Pass = std::function<void(PageText&, ProxyContext&)>;

inline ProxyContext testContext() {
  ProxyContext context;
  context.requestId = 7;
  context.engine = "yahoo";
  context.diggerPage = false;
  context.url = "http://example.com/dir/page.html";
  context.pageBase = "http://example.com/dir/page.html";
  context.proxyLinkPrefix =
      "http://localhost/ProxyServlet?engine=yahoo&key=k&url=";
  context.cssLinkPrefix =
      "http://localhost/ProxyServlet?engine=yahoo&type=css&url=";
  context.popup = "on";
  context.zigzag = "on";
  context.width = "800";
  return context;
}

// The page with its zero bytes and control characters made visible, for
// failure messages.
inline std::string printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\0') {
      out += "\\0";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string runPass(const Pass& pass, const std::string& body,
                           ProxyContext context = testContext()) {
  PageText page(body);
  pass(page, context);
  EXPECT_EQ(lowerCopy(page.body()), page.lowered())
      << "lowered copy out of step for: " << printable(body);
  return page.body();
}

// What `pass` writes to the debug console over `body` with debug writing on.
inline std::string debugLinesOf(const Pass& pass, const std::string& body,
                                ProxyContext context = testContext()) {
  setDebugSwitchesForTest(true, false);
  PageText page(body);
  testing::internal::CaptureStdout();
  pass(page, context);
  std::string console = testing::internal::GetCapturedStdout();
  setDebugSwitchesForTest(false, false);
  return console;
}

// Both versions give the same body and lowered copy. A failure shows `name`
// or, without one, the page.
inline void expectSame(const Pass& fast, const Pass& plain,
                       const std::string& body,
                       const ProxyContext& context = testContext(),
                       const std::string& name = "") {
  PageText a(body);
  PageText b(body);
  ProxyContext context_a = context;
  ProxyContext context_b = context;
  fast(a, context_a);
  plain(b, context_b);
  const std::string page = name.empty() ? printable(body) : name;
  ASSERT_EQ(a.body(), b.body()) << "page: " << page;
  ASSERT_EQ(a.lowered(), b.lowered()) << "page: " << page;
}

struct CorpusPage {
  std::string name;
  std::string body;
};

// Every page of the corpus (the frameset folder included).
inline std::vector<CorpusPage> corpusPages() {
  std::vector<CorpusPage> pages;
  const std::filesystem::path root =
      std::filesystem::path(DODURA_CORPUS_DIR) / "pages";
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string body;
    if (readWholeFile(entry.path().string(), &body)) {
      pages.push_back({entry.path().filename().string(), std::move(body)});
    }
  }
  EXPECT_GE(pages.size(), 18u);
  return pages;
}

// `rounds` pages of 1 to `most` pieces each, now and then with a zero byte.
inline std::vector<std::string> randomPages(
    const std::vector<std::string>& pieces, int rounds, int most,
    unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> pages;
  for (int round = 0; round < rounds; ++round) {
    std::string body;
    int count = 1 + static_cast<int>(random() % most);
    for (int i = 0; i < count; ++i) body += pieces[random() % pieces.size()];
    if (!body.empty() && random() % 40 == 0) {
      body.insert(random() % body.size(), 1, '\0');
    }
    pages.push_back(std::move(body));
  }
  return pages;
}

// atoi's reading, kept inside the int range.
inline int plainDecimal(const std::string& text) {
  long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// The layout property rules as written down, each change made in place and
// the window's end moved by it. Returns the window's end after the changes.
inline int32_t plainPropertyRules(PageText& page, TextSpan window,
                                  int max_width) {
  for (std::string property : {"width", "text-align"}) {
    int32_t pos = window.start;
    for (;;) {
      std::optional<TextSpan> span =
          styleParse(page.lowered(), property, TextSpan{pos, window.end});
      if (!span) break;
      std::string value =
          page.lowered().substr(span->start, span->end - span->start);
      int32_t end = span->end;
      std::string replacement;
      if (property == "width") {
        size_t expression = value.find("expression(");
        if (expression != std::string::npos) {
          int paren = findBefore(page.lowered(), ")",
                                 span->start + expression + 11, window.end);
          if (paren >= 0) end = paren + 1;
          replacement = "auto";
        } else if ((value.find("px") != std::string::npos ||
                    value.find_first_not_of(" 0123456789") ==
                        std::string::npos) &&
                   plainDecimal(value) > max_width) {
          replacement = "auto";
        }
      } else if (value == "center") {
        replacement = "left";
      }
      if (replacement.empty()) {
        pos = end + 1;
        continue;
      }
      page.replace(span->start, end - span->start, replacement);
      window.end +=
          static_cast<int32_t>(replacement.size()) - (end - span->start);
      pos = span->start + static_cast<int32_t>(replacement.size()) + 1;
    }
  }
  return window.end;
}

}  // namespace narrowing_testing
}  // namespace dodura

#endif  // DODURA_PROXY_NARROWING_TEST_SUPPORT_H_
