/*
 * Comments out noscript tags by putting "//" after the "<" of each "<noscript" and of the closing
 * tag paired with it. The inserts are found against the unchanged lowered copy and applied
 * together through PageEdits. ClosingTexts hands out the first closing tag from a position, and
 * take() uses it up, so a closing tag pairs with one opening tag at most. Nothing is copied when
 * the page has no opening tag.
 */
#include "proxy/noscript_pass.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "config/logs.h"
#include "proxy/pass_search.h"
#include "text/scanners.h"

namespace dodura {
namespace {

constexpr std::string_view kOpening = "<noscript";
constexpr std::string_view kClosing = "</noscript";

}  // namespace

void showNoscriptContent(PageText& page, ProxyContext& context) {
  std::string_view body = page.body();
  std::string_view lowered = page.lowered();
  ClosingTexts closings(lowered, kClosing);
  // Both lists come in increasing order; a closing tag's "//" can lie ahead
  // of later opening tags, so they are merged at the end.
  std::vector<int32_t> opening_inserts;
  std::vector<int32_t> closing_inserts;
  const int32_t opening_length = static_cast<int32_t>(kOpening.size());
  for (int at = findFrom(lowered, kOpening, 0); at >= 0;
       at = findFrom(lowered, kOpening, at + opening_length)) {
    // Each insert is measured in the original text; PageEdits moves it by the inserts before it.
    opening_inserts.push_back(at + 1);
    if (isDebugWriting()) {
      debugPrint("%s1: %d|%s|%s\n", std::string(kOpening).c_str(),
                 context.requestId, context.url.c_str(),
                 std::string(body.substr(at, 50)).c_str());
    }
    // The closing tag may come after later opening tags, as in nested elements.
    int32_t close = closings.firstFrom(at);
    if (close < 0) continue;
    closings.take();
    closing_inserts.push_back(close + 1);
    if (isDebugWriting()) {
      debugPrint("%s2: %d|%s|%s\n", std::string(kClosing).c_str(),
                 context.requestId, context.url.c_str(),
                 std::string(body.substr(close, 10)).c_str());
    }
  }
  // Without an opening tag, no closing tag was taken either, so the page stays as it is.
  if (opening_inserts.empty()) return;
  std::vector<int32_t> inserts(opening_inserts.size() + closing_inserts.size());
  // Both lists are increasing, and merging keeps the inserts in the increasing order that
  // PageEdits needs.
  std::merge(opening_inserts.begin(), opening_inserts.end(),
             closing_inserts.begin(), closing_inserts.end(), inserts.begin());
  PageEdits edits;
  for (int32_t at : inserts) edits.insert(at, "//");
  edits.applyTo(page);
}

}  // namespace dodura
