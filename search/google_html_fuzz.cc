// Reads arbitrary texts as Google's result page (readGoogleHtmlPage). The
// first input bytes pick the page, perpage, the rows the caller sized, the
// search words and highlighting; the rest is the page. Checks that rows stay
// within their limits and that, without highlights, titles and summaries are
// element text in which only Google's bold marks are markup.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "search/google_html.h"
#include "search/search_results.h"
#include "text/strings.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// True when `text` has no "<" or ">" but those of "<b>" and "</b>".
bool onlyBoldMarkup(std::string text) {
  dodura::replaceAll(text, "<b>", "");
  dodura::replaceAll(text, "</b>", "");
  return text.find_first_of("<>") == std::string::npos;
}

const char* const kKeys[] = {"", "a+b", "google", "%E6%97%A5", "<b>", "div"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int page = input.ConsumeIntegralInRange<int>(-1, 3);
  const int perpage = input.ConsumeIntegralInRange<int>(0, 12);
  const size_t rows = input.ConsumeIntegralInRange<size_t>(0, 12);
  const char* key = kKeys[input.ConsumeIntegralInRange<size_t>(0, 5)];
  const bool highlight = input.ConsumeBool();
  const std::string text = input.ConsumeRemainingBytesAsString();
  dodura::settings().setPerpage(perpage);

  dodura::SearchResults results;
  results.rows.resize(rows);
  const bool ok = dodura::readGoogleHtmlPage(
      results, key, page, highlight ? "on" : "off", text, "http://google/");
  check(ok);
  check(results.rows.size() == rows && results.totalCount >= 0);
  const size_t limit = std::min<size_t>(
      static_cast<size_t>(dodura::settings().effectivePerpage()), rows);
  for (size_t i = 0; i < rows; ++i) {
    const dodura::ResultRow& row = results.rows[i];
    if (!row.used) continue;
    check(i < limit);
    if (!highlight)
      check(onlyBoldMarkup(row.title) && onlyBoldMarkup(row.summary));
  }
  return 0;
}
