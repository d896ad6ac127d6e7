#include "servlets/engine_table.h"

#include <string>

#include "config/settings.h"
#include "feeds/opensearch_description.h"
#include "feeds/opensearch_search.h"
#include "feeds/rss_search.h"
#include "search/digger.h"
#include "search/google_api.h"
#include "search/google_html.h"
#include "search/result_page.h"
#include "search/search_memory.h"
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

// Google answers the Japanese interface through its result page and every
// other language through its SOAP service.
bool runGoogleSearch(SearchResults& results, SearchCall& call) {
  const ResultPageRequest& request = call.request;
  if (settings().language() == "ja") {
    return parseGoogleHtml(results, request.key, request.page, request.web,
                           call.userAgent, request.highlight);
  }
  return parseGoogleApi(results, request.key, request.page, request.web,
                        call.userAgent, request.highlight);
}

// The user's OpenSearch engine reads the key as the query held it.
bool runOpenSearch(SearchResults& results, SearchCall& call) {
  const ResultPageRequest& request = call.request;
  return parseOpenSearch(results, request.key, request.page, call.userAgent,
                         request.highlight);
}

// The digger digs the decoded key; its first search turns the result cells'
// dig buttons on.
bool runDigger(SearchResults& results, SearchCall& call) {
  if (searchMemory().digLinks() == "off") searchMemory().setDigLinks("on");
  const ResultPageRequest& request = call.request;
  return parseDigger(results, call.decodedKey, request.page, request.mode,
                     call.userAgent);
}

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
     .keySetupMode = "google",
     .parser = runGoogleSearch},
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
    {.name = "opensearch",
     .kind = EngineKind::kService,
     .dynamicName = openSearchLabel,
     .shortPath = "/opensearch",
     .limitedPreview = true,
     .apiKey = &Settings::openSearch,
     .keySetupMode = "opensearch",
     .parser = runOpenSearch},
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
     .limitedPreview = true,
     .parser = runDigger},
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
