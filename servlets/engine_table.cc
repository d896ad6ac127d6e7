#include "servlets/engine_table.h"

#include <string>

#include "feeds/rss_search.h"
#include "search/result_page.h"
#include "search/services.h"

namespace dodura {

namespace {

// The parser of one service's rows; the service reads the key as the query
// held it.
template <Service kService>
bool runServiceSearch(SearchResults& results, SearchCall& call) {
  const ResultPageRequest& request = call.request;
  return parseDocument(results, kService, call.engine.name, request.key,
                       request.page, request.web, request.search,
                       call.userAgent, request.highlight);
}

// The feed parser reads a feed or a book, as the row's kind says; it hands
// back the book's previous reading time and, for a feed that links its own
// site, the feed's URL.
bool runFeedSearch(SearchResults& results, SearchCall& call) {
  ResultPageRequest& request = call.request;
  return parseRSS(results, call.engine.kind, call.decodedKey, request.page,
                  call.userAgent, request.intval, request.lastview,
                  request.feedUrl);
}

// google and digger answer as unknown engines until their parsers arrive.
constexpr Engine kEngines[] = {
    {.name = "yahoo",
     .kind = EngineKind::kService,
     .label = "Yahoo",
     .brand = "YahooCPM",
     .shortPath = "/yahoo",
     .restrictionRadios = true,
     .limitedPreview = true,
     .parser = runServiceSearch<Service::kYahoo>},
    {.name = "google",
     .kind = EngineKind::kService,
     .label = "Google",
     .brand = "GoogleCPM",
     .shortPath = "/google",
     .restrictionRadios = true,
     .limitedPreview = true,
     .apiKey = &Settings::google,
     .keySetupMode = "google"},
    {.name = "technorati",
     .kind = EngineKind::kService,
     .label = "Technorati",
     .brand = "TechnoratiCPM",
     .shortPath = "/technorati",
     .historyButtons = true,
     .apiKey = &Settings::technorati,
     .keySetupMode = "technorati",
     .parser = runServiceSearch<Service::kTechnorati>},
    {.name = "icerocket",
     .kind = EngineKind::kService,
     .label = "IceRocket",
     .brand = "IceRocketCPM",
     .shortPath = "/icerocket",
     .historyButtons = true,
     .parser = runServiceSearch<Service::kIceRocket>},
    {.name = "rss",
     .kind = EngineKind::kFeed,
     .label = "RSS",
     .brand = "RSS",
     .shortPath = "/rss",
     .parser = runFeedSearch},
    {.name = "digger",
     .kind = EngineKind::kDigger,
     .label = "DIG",
     .brand = "",
     .shortPath = "/digger",
     .limitedPreview = true},
    {.name = "book",
     .kind = EngineKind::kBook,
     .nameMessage = 62,
     .parser = runFeedSearch},
};

constexpr Engine kUnknownEngine{};

}  // namespace

std::span<const Engine> engineTable() { return kEngines; }

const Engine& findEngine(std::string_view name) {
  if (name.empty()) return kUnknownEngine;
  for (const Engine& engine : kEngines) {
    if (engine.name == name) return engine;
  }
  return kUnknownEngine;
}

ShortPathTable entryShortPaths() {
  ShortPathTable table;
  for (const Engine& engine : kEngines) {
    if (engine.shortPath.empty()) continue;
    table.push_back(
        {std::string(engine.shortPath),
         "/FileServlet?name=index&engine=" + std::string(engine.name)});
  }
  return table;
}

}  // namespace dodura
