// Reads arbitrary texts as answers of an OpenSearch engine
// (readOpenSearchAnswer). The first input bytes pick the page, perpage, the
// row limit, the words, word breaks, highlighting and where the answer came
// from; the rest is the answer. Checks that rows stay within the limit and,
// without word breaks and highlights, stand as element text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "feeds/opensearch_search.h"
#include "search/search_results.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

const char* const kWords[] = {"", "a b", "日本", "title"};
const char* const kAnswerUrls[] = {"http://h/s?q=a", "", "https://h:8/x/", "h"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  dodura::OpenSearchAnswerOptions options;
  options.page = input.ConsumeIntegralInRange<int>(-1, 1000000001);
  options.perpage = input.ConsumeIntegralInRange<int>(1, 12);
  options.rowLimit = input.ConsumeIntegralInRange<size_t>(0, 30);
  options.words = kWords[input.ConsumeIntegralInRange<size_t>(0, 3)];
  options.wordBreaks = input.ConsumeBool();
  options.highlight = input.ConsumeBool();
  options.answerUrl = kAnswerUrls[input.ConsumeIntegralInRange<size_t>(0, 3)];
  const size_t rows = input.ConsumeIntegralInRange<size_t>(0, 12);
  const std::string answer = input.ConsumeRemainingBytesAsString();

  dodura::SearchResults results;
  results.rows.resize(rows);
  if (!dodura::readOpenSearchAnswer(answer, options, results)) {
    check(results.rows.size() == rows && results.totalCount == 0);
    return 0;
  }
  size_t used = 0;
  for (const dodura::ResultRow& row : results.rows) {
    if (!row.used) continue;
    ++used;
    if (!options.wordBreaks && !options.highlight) {
      check(row.title.find_first_of("<>") == std::string::npos);
      check(row.summary.find_first_of("<>") == std::string::npos);
    }
  }
  check(used <= options.rowLimit);
  check(results.totalCount >= 0);
  return 0;
}
