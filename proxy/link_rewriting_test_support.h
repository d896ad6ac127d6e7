// Test support for the base, refresh, stylesheet reference, frame and link
// passes (tests only): the real pages of the corpus, random small pages made
// of the constructs a pass looks at, and a request context with fixed
// prefixes.
#ifndef DODURA_PROXY_LINK_REWRITING_TEST_SUPPORT_H_
#define DODURA_PROXY_LINK_REWRITING_TEST_SUPPORT_H_

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "proxy/proxy_context.h"

namespace dodura::link_rewriting_test {

inline constexpr char kProxyPrefix[] =
    "http://localhost/ProxyServlet?engine=yahoo&key=k+w&url=";
inline constexpr char kCssPrefix[] =
    "http://localhost/ProxyServlet?engine=yahoo&type=css&url=";

// Pop-ups and two-column mode off.
inline ProxyContext makeContext(
    std::string url = "http://h.example/dir/page.html") {
  ProxyContext context;
  context.requestId = 7;
  context.engine = "yahoo";
  context.diggerPage = false;
  context.url = url;
  context.pageBase = url;
  context.proxyLinkPrefix = kProxyPrefix;
  context.cssLinkPrefix = kCssPrefix;
  context.popup = "off";
  context.zigzag = "off";
  context.width = "800";
  return context;
}

// Every page of the corpus's pages folder and its frameset folder, as
// (file name, content), in name order.
inline std::vector<std::pair<std::string, std::string>> corpusPages() {
  std::vector<std::pair<std::string, std::string>> pages;
  const std::filesystem::path root =
      std::filesystem::path(DODURA_CORPUS_DIR) / "pages";
  for (const auto& folder : {root, root / "frameset"}) {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder, error)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".html") {
        continue;
      }
      std::string content;
      if (readWholeFile(entry.path().string(), &content)) {
        pages.emplace_back(entry.path().filename().string(),
                           std::move(content));
      }
    }
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// A page of up to `max_pieces` pieces drawn from `pieces`.
inline std::string randomPage(std::mt19937& rng,
                              const std::vector<std::string_view>& pieces,
                              int max_pieces) {
  std::uniform_int_distribution<int> length(0, max_pieces);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string page;
  for (int n = length(rng); n > 0; --n) page += pieces[pick(rng)];
  return page;
}

// Shows zero bytes and line breaks in failure messages.
inline std::string printable(std::string_view text) {
  std::string shown;
  for (char c : text) {
    if (c == '\0') {
      shown += "\\0";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace dodura::link_rewriting_test

#endif  // DODURA_PROXY_LINK_REWRITING_TEST_SUPPORT_H_
