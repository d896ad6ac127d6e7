#include "servlets/search_servlet.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/logs.h"
#include "config/settings.h"
#include "search/engine.h"
#include "search/result_page.h"
#include "search/search_memory.h"
#include "search/search_results.h"
#include "servlets/engine_table.h"
#include "text/highlight.h"
#include "text/html_escape.h"
#include "text/strings.h"
#include "text/url.h"

namespace dodura {

namespace {

// A page number, kept well inside int so that the page arithmetic (page - 1,
// page + 1) cannot overflow.
int pageNumberOf(const std::string& text) {
  return static_cast<int>(leadingDecimal64(text, 1000000000));
}

// A remembered value: the parameter when the query names it (stored for the
// next request), otherwise what the last request stored.
std::string remembered(const std::string& path, const char* name,
                       std::string (SearchMemory::*get)() const,
                       void (SearchMemory::*set)(const std::string&)) {
  std::string marker = std::string(name) + "=";
  if (path.find(marker) == std::string::npos) {
    return (searchMemory().*get)();
  }
  std::string value = getParameter(path, name, 1);
  (searchMemory().*set)(value);
  return value;
}

// The key as the page shows it, HTML-escaped.
std::string shownKeyOf(const Engine& engine, const std::string& key,
                       const std::string& decoded_key) {
  std::string shown;
  if (engine.kind == EngineKind::kService) {
    shown = key;
    for (char& c : shown) {
      if (c == '+') c = ' ';
    }
    convertKeyStr(shown);
  } else {
    shown = decoded_key;
  }
  // "%00" decodes to a zero byte, which has no place in a page.
  std::erase(shown, '\0');
  htmlEscape(shown);
  return shown;
}

// Whether `count` rows and their page can be held at all. A perpage setting
// far beyond the memory of the machine is refused before anything is
// allocated: a failed allocation of that size is not always reported as
// bad_alloc (overcommitting systems grant it and kill the process later).
bool rowsFitInMemory(int count) {
  if (count < 0) return false;
  // The row itself and the bytes its empty cell takes on the page.
  constexpr uint64_t kBytesPerRow = sizeof(ResultRow) + 128;
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return true;  // unknown: let new decide
  uint64_t memory =
      static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
  return static_cast<uint64_t>(count) <= memory / kBytesPerRow;
}

void notAllocated(std::string& body) {
  logError("SearchServlet: not allocated\n");
  body.clear();
}

}  // namespace

void SearchServlet::service(const std::string& path, std::string& body,
                            const std::string& user_agent) {
  debugPrint("SearchServlet: %s|%s\n", path.c_str(), user_agent.c_str());

  ResultPageRequest request;
  request.engine = getParameter(path, "engine", 1);
  request.key = getParameter(path, "key", 1);
  std::string page_text = remembered(path, "page", &SearchMemory::lastPage,
                                     &SearchMemory::setLastPage);
  request.web = remembered(path, "web", &SearchMemory::lastWeb,
                           &SearchMemory::setLastWeb);
  request.search = remembered(path, "search", &SearchMemory::lastSearch,
                              &SearchMemory::setLastSearch);
  std::string from = getParameter(path, "from", 1);

  // An unticked box of an entry page form sends nothing, so its absence
  // there means "off"; a link from elsewhere keeps the setting.
  std::string highlight = getParameter(path, "highlight", 1);
  if (path.find("highlight=") == std::string::npos) {
    highlight = from == "fileservlet" ? "off" : settings().highlight();
  }
  bool changed = highlight != settings().highlight();
  settings().setHighlight(highlight);
  std::string zigzag = getParameter(path, "zigzag", 1);
  if (path.find("zigzag=") == std::string::npos) {
    zigzag = from == "fileservlet" ? "off" : settings().zigzag();
  }
  changed = zigzag != settings().zigzag() || changed;
  settings().setZigzag(zigzag);
  if (changed) saveSettings();
  request.highlight = highlight;

  request.mode = getParameter(path, "mode", 1);
  request.intval = getParameter(path, "intval", 1);
  // A book's previous reading time travels with its page links, so that
  // turning a page neither marks the book read again nor loses that time.
  request.lastview = getParameter(path, "lastview", 1);
  if (request.lastview.find_first_not_of("0123456789") != std::string::npos) {
    request.lastview.clear();
  }
  std::string lang = getParameter(path, "lang", 1);
  if (lang == "en" || lang == "ja") settings().setLanguage(lang);

  std::string decoded_key = request.key;
  unescapeLink(decoded_key);
  urlDecode(decoded_key);
  const Engine& engine = findEngine(request.engine);
  request.shownKey = shownKeyOf(engine, request.key, decoded_key);
  request.page = pageNumberOf(page_text);

  logEvent("SearchServlet: " + request.engine + "|" + request.key + "|" +
           page_text + "|" + request.web + "|" + request.search + "|" +
           highlight + "|" + zigzag + "|" + request.intval + "|0|0|0|0|0\n");

  SearchResults results;
  int perpage = settings().effectivePerpage();
  if (!rowsFitInMemory(perpage)) {
    notAllocated(body);
    return;
  }
  try {
    results.rows.resize(static_cast<size_t>(perpage));

    if (request.key.empty()) {
      body = buildResultPage(engine, request, results);
      debugPrint("SearchServlet: end\n");
      return;
    }

    results.resultInfo.clear();
    results.failurePage.clear();
    if (engine.parser == nullptr) {
      logError("SearchServlet: unavailable engine at " + request.engine + "\n");
      body = results.failurePage;
      debugPrint("SearchServlet: end\n");
      return;
    }
    SearchCall call{engine, request, decoded_key, user_agent};
    if (engine.parser(results, call)) {
      settings().setCurrentEngine(request.engine);
      body = buildResultPage(engine, request, results);
    } else {
      body = results.failurePage;
      logError("SearchServlet: access error " + request.engine + "\n");
    }
  } catch (const std::bad_alloc&) {
    notAllocated(body);
    return;
  } catch (const std::length_error&) {
    notAllocated(body);
    return;
  }
  debugPrint("SearchServlet: end\n");
}

}  // namespace dodura
