// What an engine is: the row type of the engine table, and the call every
// engine's answer parser takes. The rows themselves are in
// servlets/engine_table.cc, beside the parsers they name; the pages below the
// servlets (the result page) are handed the row of their request.
//
// Thread safety: rows are constant data; read them from any thread.
#ifndef DODURA_SEARCH_ENGINE_H_
#define DODURA_SEARCH_ENGINE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "config/messages.h"
#include "config/settings.h"
#include "search/search_results.h"

namespace dodura {

struct Engine;
struct ResultPageRequest;

// What kind of source an engine searches; the pages and the proxy view treat
// each kind alike.
enum class EngineKind {
  kUnknown,  // a name no row holds
  kService,  // an outside search service
  kFeed,     // a feed, or the feed of a page ("rss")
  kBook,     // one of the user's books ("book")
  kDigger,   // the site digger
};

// What an answer parser gets: the row it runs for, the request values (a
// feed parser fills lastview and feedUrl in them), the decoded key and the
// browser's agent text.
struct SearchCall {
  const Engine& engine;
  ResultPageRequest& request;
  const std::string& decodedKey;
  const std::string& userAgent;
};

// Runs one search and fills `results`; false with results.failurePage set
// when the search failed.
using EngineParser = bool (*)(SearchResults& results, SearchCall& call);

// One row of the engine table.
struct Engine {
  // The name in URLs and settings: "yahoo". Empty for the unknown row.
  std::string_view name = {};
  EngineKind kind = EngineKind::kUnknown;
  // The name on the result page's header, and in the title of the result
  // page of a site, feed or book (digger, feed and book kinds): "Yahoo".
  std::string_view label = {};
  // The name in the title of the entry page, and of a search's result page
  // (service and unknown kinds): "YahooCPM". Empty for the digger.
  std::string_view brand = {};
  // When >= 0, the message that stands for both label and brand (a book's
  // name follows the interface language).
  int nameMessage = -1;
  // When set, gives both label and brand at the moment of asking (an engine
  // the user names), already HTML-escaped; it may run on any thread.
  std::string (*dynamicName)() = nullptr;
  // The path that opens the entry page: "/yahoo" (a prefix: "/yahoo2" too).
  // Empty: no short path.
  std::string_view shortPath = {};
  // The entry and result pages offer the restriction radios all, lang and
  // locale, and the search is a web search (not keywords, tags or links). A
  // service without them searches in the interface language.
  bool restrictionRadios = false;
  // Every result cell of a search offers the history button (the service's
  // results are blog entries with feeds).
  bool historyButtons = false;
  // The proxy view reads the body of a preview only up to its preview limit.
  bool limitedPreview = false;
  // The setting that holds the service's key, when it needs one; without it
  // the entry page sends the user to the setup page `keySetupMode`.
  std::string (Settings::*apiKey)() const = nullptr;
  std::string_view keySetupMode = {};
  // The answer parser; nullptr answers as an unknown engine.
  EngineParser parser = nullptr;
};

// The kinds whose results are feed items: "rss" and "book".
inline bool isFeedKind(const Engine& engine) {
  return engine.kind == EngineKind::kFeed || engine.kind == EngineKind::kBook;
}

// The label as the page shows it: the row's dynamicName, or the message
// `nameMessage` of the current language, when it has one. Empty for the
// unknown row.
inline std::string labelOf(const Engine& engine) {
  if (engine.dynamicName != nullptr) return engine.dynamicName();
  if (engine.nameMessage >= 0) return message(engine.nameMessage);
  return std::string(engine.label);
}

// The brand as the titles show it, like labelOf.
inline std::string brandOf(const Engine& engine) {
  if (engine.dynamicName != nullptr) return engine.dynamicName();
  if (engine.nameMessage >= 0) return message(engine.nameMessage);
  return std::string(engine.brand);
}

}  // namespace dodura

#endif  // DODURA_SEARCH_ENGINE_H_
