/*
 * Checks the engine table through its public calls: each row's fields by name, the settings getter
 * and setup mode of the keyed services, the OpenSearch row's label taken from the engine the user
 * set up, the unknown row for any name not matched exactly, and how mapShortPath resolves paths
 * against entryShortPaths(). The cases list each row's expected values, so a changed or added row
 * must be mirrored here.
 */
#include "servlets/engine_table.h"

#include <iterator>
#include <memory>

#include "feeds/opensearch_description.h"
#include "gtest/gtest.h"
#include "server/web_server.h"
#include "tests/fixtures/scoped_state.h"

namespace dodura {
namespace {

TEST(EngineTableTest, RowsByName) {
  struct Case {
    const char* name;
    EngineKind kind;
    const char* label;
    const char* brand;
    const char* short_path;
    bool parser;
    bool radios;
    bool history;
    bool limited_preview;
  };
  const Case kCases[] = {
      {"yahoo", EngineKind::kService, "Yahoo", "YahooCPM", "/yahoo", true, true,
       false, true},
      {"google", EngineKind::kService, "Google", "GoogleCPM", "/google", true,
       true, false, true},
      {"technorati", EngineKind::kService, "Technorati", "TechnoratiCPM",
       "/technorati", true, false, true, false},
      {"icerocket", EngineKind::kService, "IceRocket", "IceRocketCPM",
       "/icerocket", true, false, true, false},
      // Named by the engine the user set up (dynamicName).
      {"opensearch", EngineKind::kService, "", "", "/opensearch", true, false,
       false, true},
      {"rss", EngineKind::kFeed, "RSS", "RSS", "/rss", true, false, false,
       false},
      {"digger", EngineKind::kDigger, "DIG", "", "/digger", true, false, false,
       true},
      // The book's name is a message; it has no entry page of its own.
      {"book", EngineKind::kBook, "", "", "", true, false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Engine& engine = findEngine(c.name);
    EXPECT_EQ(engine.name, c.name);
    EXPECT_EQ(engine.kind, c.kind);
    EXPECT_EQ(engine.label, c.label);
    EXPECT_EQ(engine.brand, c.brand);
    // Only the book row carries a message number (62); every other row, like the unknown row,
    // keeps -1.
    EXPECT_EQ(engine.nameMessage, c.kind == EngineKind::kBook ? 62 : -1);
    EXPECT_EQ(engine.shortPath, c.short_path);
    EXPECT_EQ(engine.parser != nullptr, c.parser);
    EXPECT_EQ(engine.restrictionRadios, c.radios);
    EXPECT_EQ(engine.historyButtons, c.history);
    EXPECT_EQ(engine.limitedPreview, c.limited_preview);
    // Books count as feeds too, so isFeedKind is true for both kFeed and kBook rows.
    EXPECT_EQ(isFeedKind(engine),
              c.kind == EngineKind::kFeed || c.kind == EngineKind::kBook);
  }
  // Comparing the counts makes a new table row without a matching case fail here instead of going
  // untested.
  EXPECT_EQ(engineTable().size(), std::size(kCases));
}

// A row with an apiKey getter names the setup mode the index page redirects to while that setting
// is empty.
TEST(EngineTableTest, KeyedServicesSendTheUserToTheirSetupPage) {
  EXPECT_EQ(findEngine("google").apiKey, &Settings::google);
  EXPECT_EQ(findEngine("google").keySetupMode, "google");
  EXPECT_EQ(findEngine("technorati").apiKey, &Settings::technorati);
  EXPECT_EQ(findEngine("technorati").keySetupMode, "technorati");
  EXPECT_EQ(findEngine("opensearch").apiKey, &Settings::openSearch);
  EXPECT_EQ(findEngine("opensearch").keySetupMode, "opensearch");
  // The others never send the user to the setup page.
  for (const char* name : {"yahoo", "icerocket", "rss", "digger", "book"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(findEngine(name).apiKey, nullptr);
  }
}

// The engine's own name, escaped, once it is read for the setting.
TEST(EngineTableTest, OpenSearchIsNamedByTheEngineSetUp) {
  ScopedSettings clean;
  const Engine& engine = findEngine("opensearch");
  // Until an engine description is read for the current setting, the label falls back to
  // "OpenSearch".
  EXPECT_EQ(labelOf(engine), "OpenSearch");
  auto read = std::make_shared<OpenSearchDescription>();
  read->address = "http://h/?q={searchTerms}";
  read->shortName = "<My> \"Search\"";
  setOpenSearchEngine(read);
  // The description's address differs from the settings value, which is still unset, so it is not
  // used yet.
  EXPECT_EQ(labelOf(engine), "OpenSearch");  // read for another setting
  settings().setOpenSearch(read->address);
  // Once the setting matches the read address, the label is the description's short name,
  // HTML-escaped, and the brand follows it.
  EXPECT_EQ(labelOf(engine), "&lt;My&gt; &quot;Search&quot;");
  EXPECT_EQ(brandOf(engine), labelOf(engine));
  // Clears the shared engine so later tests start without a read description.
  setOpenSearchEngine(nullptr);
}

TEST(EngineTableTest, OtherNamesGiveTheUnknownRow) {
  // Case, a trailing space, an escape, a prefix, a longer name and a path all miss, because
  // findEngine compares whole names exactly.
  for (const char* name :
       {"", "bing", "Yahoo", "yahoo ", "yahoo%22", "rs", "rssfeed", "/rss"}) {
    SCOPED_TRACE(name);
    const Engine& engine = findEngine(name);
    EXPECT_EQ(engine.name, "");
    EXPECT_EQ(engine.kind, EngineKind::kUnknown);
    EXPECT_EQ(engine.label, "");
    EXPECT_EQ(engine.brand, "");
    EXPECT_EQ(engine.nameMessage, -1);
    EXPECT_EQ(engine.parser, nullptr);
    EXPECT_EQ(engine.apiKey, nullptr);
    EXPECT_FALSE(engine.restrictionRadios);
    EXPECT_FALSE(engine.historyButtons);
    EXPECT_FALSE(isFeedKind(engine));
  }
}

TEST(EngineTableTest, ShortPathsOpenTheEntryPages) {
  const ShortPathTable short_paths = entryShortPaths();
  struct Case {
    const char* path;
    const char* mapped;
  };
  // Short paths match as prefixes ("/google2" and "/rssfeed" still map) and case-sensitively
  // ("/Rss" stays as it is); a path that is too short, and "/book", which has no short path, pass
  // through unchanged.
  const Case kCases[] = {
      {"index.html", "/FileServlet?name=index"},
      {"/index.html", "/index.html"},
      {"/yahoo", "/FileServlet?name=index&engine=yahoo"},
      {"/yahoo?x=1", "/FileServlet?name=index&engine=yahoo"},
      {"/yaho", "/yaho"},
      {"/google", "/FileServlet?name=index&engine=google"},
      {"/googl", "/googl"},
      {"/google2", "/FileServlet?name=index&engine=google"},
      {"/technorati", "/FileServlet?name=index&engine=technorati"},
      {"/technorat", "/technorat"},
      {"/icerocket/", "/FileServlet?name=index&engine=icerocket"},
      {"/rss", "/FileServlet?name=index&engine=rss"},
      {"/rssfeed", "/FileServlet?name=index&engine=rss"},
      {"/rs", "/rs"},
      {"/Rss", "/Rss"},
      {"/digger", "/FileServlet?name=index&engine=digger"},
      {"/opensearch", "/FileServlet?name=index&engine=opensearch"},
      {"/book", "/book"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mapShortPath(c.path, short_paths), c.mapped);
  }
}

}  // namespace
}  // namespace dodura
