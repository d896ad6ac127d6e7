// Reads arbitrary bytes as the reply of Google's SOAP search service, HTTP
// header and envelope, through the generated gSOAP reader from memory
// (readGoogleSoapReply). The first input bytes pick the page, perpage, the
// rows the caller sized and highlighting; the rest is the reply. Checks that
// rows stay within their limits and that a failure comes with its page.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "search/google_api.h"
#include "search/search_results.h"
#include "text/strings.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool onlyBoldMarkup(std::string text) {
  dodura::replaceAll(text, "<b>", "");
  dodura::replaceAll(text, "</b>", "");
  return text.find_first_of("<>") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int page = input.ConsumeIntegralInRange<int>(-1, 3);
  const int perpage = input.ConsumeIntegralInRange<int>(0, 12);
  const size_t rows = input.ConsumeIntegralInRange<size_t>(0, 12);
  const bool highlight = input.ConsumeBool();
  const std::string reply = input.ConsumeRemainingBytesAsString();
  dodura::settings().setPerpage(perpage);

  dodura::SearchResults results;
  results.rows.resize(rows);
  const bool ok = dodura::readGoogleSoapReply(reply, results, "a+b", page,
                                              "all", highlight ? "on" : "off");
  check(results.rows.size() == rows);
  if (!ok) {
    check(!results.failurePage.empty());
    return 0;
  }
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
