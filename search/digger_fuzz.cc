// Collects the links of arbitrary pages as the site digger does
// (collectDugLinks, after the charset step of a dig), and tidies tags with
// removeBlanksAroundEquals. The first input bytes pick the page's URL, its
// charset as fetched, the language and whether a hidden link is given; the
// rest is the page. Checks what the result rows rely on: at most
// kDigLinkLimit links, each an http(s) address, none repeated, and the
// tidied tag still in step with its lowered copy.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "search/digger.h"
#include "text/charset.h"
#include "text/scanners.h"
#include "text/strings.h"
#include "text/url_rules.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

const char* const kPageUrls[] = {
    "http://www.example.com/", "http://www.example.com/dir/page.html",
    "https://aa.bb.co.jp:8080/~u/index.html", "http://h"};
const char* const kCharsets[] = {"", "utf-8", "shift_jis", "euc-jp"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string page_url =
      kPageUrls[input.ConsumeIntegralInRange<size_t>(0, 3)];
  std::string charset = kCharsets[input.ConsumeIntegralInRange<size_t>(0, 3)];
  const bool japanese = input.ConsumeBool();
  const bool hide = input.ConsumeBool();
  std::string page = input.ConsumeRemainingBytesAsString();
  dodura::settings().setLanguage(japanese ? "ja" : "en");

  std::string lowered;
  dodura::stringLower(page, lowered);
  dodura::charsetParse1(page, lowered, charset);
  dodura::stringLower(charset, charset);

  // A tag somewhere in the page, tidied as the dig tidies every tag.
  if (std::optional<dodura::TextSpan> tag =
          dodura::tagParse1(lowered, "a", 0)) {
    std::string text = page;
    std::string text_lowered = lowered;
    dodura::TextSpan span = *tag;
    dodura::removeBlanksAroundEquals(text, text_lowered, span);
    check(text_lowered == dodura::lowerCopy(text));
    check(span.start <= span.end &&
          static_cast<size_t>(span.end) <= text.size());
  }

  std::vector<std::string> hidden;
  if (hide) hidden.push_back("http://www.example.com/a.html");
  std::vector<dodura::DugLink> links =
      dodura::collectDugLinks(page, lowered, page_url, charset, hidden);
  check(links.size() <= static_cast<size_t>(dodura::kDigLinkLimit));
  std::set<std::string> seen;
  for (const dodura::DugLink& link : links) {
    check(dodura::isWebLink(link.url));
    check(seen.insert(link.url).second);
    dodura::isDomain(link.url, page_url);
  }
  dodura::isRoot(page_url);
  return 0;
}
