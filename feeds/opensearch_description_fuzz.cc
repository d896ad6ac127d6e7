// Reads arbitrary texts as OpenSearch descriptions and as pages that link to
// one, then builds a request from every Url read. The first input byte picks
// the page's URL and the words; the rest is the text. Checks what the
// search relies on: an accepted description has a name and a result
// template that is an http(s) address holding {searchTerms}, and a refusal
// says why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "feeds/opensearch_description.h"
#include "feeds/opensearch_search.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

const char* const kPageUrls[] = {"http://h/dir/p.html", "", "https://h:1/",
                                 "h"};
const char* const kWords[] = {"a b", "", "日本語", "%{searchTerms}"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view page_url = kPageUrls[data[0] & 3];
  const std::string_view words = kWords[(data[0] >> 2) & 3];
  const int page = (data[0] >> 4) - 2;
  const std::string_view text(reinterpret_cast<const char*>(data + 1),
                              size - 1);

  dodura::OpenSearchDescription description;
  std::string refusal;
  bool is_description = false;
  const bool ok = dodura::parseOpenSearchDescription(text, description, refusal,
                                                     &is_description);
  if (ok) {
    check(is_description);
    check(!description.shortName.empty());
    check(dodura::isOpenSearchTemplate(description.results.resultTemplate));
    for (const dodura::OpenSearchUrl& url : description.urls) {
      dodura::openSearchRequestUrl(url, description.inputEncoding, words, page,
                                   6, "en");
    }
  } else {
    check(!refusal.empty());
  }
  dodura::openSearchDescriptionLink(text, page_url);
  return 0;
}
