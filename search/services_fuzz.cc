// Reads arbitrary texts as answers of the XML services: Yahoo's web search,
// Technorati's keyword, tag and link searches and IceRocket's feed
// (readServiceAnswer). The first input bytes pick the service and search,
// the page, perpage, the rows the caller sized, the search words, the
// browser and highlighting; the rest is the answer. Checks that rows stay
// within their limits and that, without word breaks and highlights, titles
// and summaries stand as element text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "search/search_results.h"
#include "search/services.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Shape {
  dodura::Service service;
  const char* search;
};

const Shape kShapes[] = {{dodura::Service::kYahoo, "web"},
                         {dodura::Service::kTechnorati, "key"},
                         {dodura::Service::kTechnorati, "tag"},
                         {dodura::Service::kTechnorati, "link"},
                         {dodura::Service::kIceRocket, "key"},
                         {dodura::Service::kIceRocket, "tag"}};
const char* const kKeys[] = {"", "a+b", "ruby", "%E6%97%A5", "<b>", "title"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const Shape& shape = kShapes[input.ConsumeIntegralInRange<size_t>(0, 5)];
  const int page = input.ConsumeIntegralInRange<int>(-1, 1000000001);
  const int perpage = input.ConsumeIntegralInRange<int>(0, 12);
  const size_t rows = input.ConsumeIntegralInRange<size_t>(0, 12);
  const char* key = kKeys[input.ConsumeIntegralInRange<size_t>(0, 5)];
  const bool firefox = input.ConsumeBool();
  const bool highlight = input.ConsumeBool();
  const std::string answer = input.ConsumeRemainingBytesAsString();
  dodura::settings().setPerpage(perpage);

  dodura::SearchResults results;
  results.rows.resize(rows);
  const bool ok = dodura::readServiceAnswer(
      results, shape.service, key, page, shape.search,
      firefox ? "Mozilla/5.0 Firefox/3.0" : "Opera", highlight ? "on" : "off",
      answer, "http://service.example/");
  check(results.rows.size() == rows);
  if (!ok) return 0;
  const size_t limit = std::min<size_t>(
      static_cast<size_t>(dodura::settings().effectivePerpage()), rows);
  bool gap = false;
  for (size_t i = 0; i < rows; ++i) {
    const dodura::ResultRow& row = results.rows[i];
    if (!row.used) {
      gap = true;
      continue;
    }
    // Used rows fill the page from its top.
    check(!gap && i < limit);
    if (firefox && !highlight) {
      check(row.title.find_first_of("<>") == std::string::npos);
      check(row.summary.find_first_of("<>") == std::string::npos);
    }
  }
  return 0;
}
