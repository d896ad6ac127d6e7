// Reads arbitrary texts as feeds and books: the search page of the feed and
// book engines (readFeedResults), and the readers it is made of (the feed
// charset, the item and entry readers over every item the visit finds) plus
// the feed link of a page. The first input bytes pick the engine kind, the
// page asked for, perpage, the language and where the text came from; the
// rest is the text. Checks that the rows stand as element text (no "<" or
// ">"), that rows and counts agree, and that every item lies in the text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "feeds/feed_reader.h"
#include "feeds/rss_search.h"
#include "search/engine.h"
#include "search/search_results.h"
#include "text/scanners.h"
#include "text/strings.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool isElementText(const std::string& text) {
  return text.find_first_of("<>") == std::string::npos;
}

const char* const kLocations[] = {"http://www.example.com/feed.xml",
                                  "dodura001.rdf", "", "https://h:8080/a?b#c"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const auto kind = input.ConsumeBool() ? dodura::EngineKind::kFeed
                                        : dodura::EngineKind::kBook;
  const int page = input.ConsumeIntegralInRange<int>(-1, 4);
  const int perpage = input.ConsumeIntegralInRange<int>(0, 12);
  const bool japanese = input.ConsumeBool();
  const char* location = kLocations[input.ConsumeIntegralInRange<size_t>(0, 3)];
  const std::string feed = input.ConsumeRemainingBytesAsString();
  dodura::settings().setPerpage(perpage);
  dodura::settings().setLanguage(japanese ? "ja" : "en");

  dodura::SearchResults results;
  std::string feed_url;
  dodura::readFeedResults(results, kind, location, page, feed, location,
                          feed_url);
  const int effective = dodura::settings().effectivePerpage();
  check(results.rows.size() >= static_cast<size_t>(effective));
  check(results.totalCount >= 0);
  check(isElementText(results.pageTitle));
  int used = 0;
  for (const dodura::ResultRow& row : results.rows) {
    if (!row.used) continue;
    ++used;
    check(isElementText(row.title));
  }
  check(used <= results.totalCount && used <= effective);

  const std::string lowered = dodura::lowerCopy(feed);
  int at = 0;
  const std::string charset = dodura::feedCharset(lowered, &at);
  check(at >= 0 && static_cast<size_t>(at) <= feed.size());
  dodura::visitFeedItems(lowered, at, [&](dodura::TextSpan span, bool atom) {
    check(span.start >= 0 && span.start <= span.end &&
          static_cast<size_t>(span.end) <= feed.size());
    dodura::FeedItem item;
    if (atom) {
      dodura::parseAtomTag(span, feed, lowered, charset, item);
    } else {
      dodura::parseRssTag(span, feed, lowered, charset, item);
    }
    return true;
  });

  std::string type = "text/html";
  dodura::parseRssURL(feed, lowered, location, type);
  return 0;
}
