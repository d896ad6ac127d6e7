/*
 * Builds the HTML bodies FileServlet serves, choosing a builder by the request's "name" parameter.
 * The index page asks the engine table what form to show for the chosen engine and redirects to
 * the setup page while a needed service key is empty. The locale and digger requests only store a
 * setting and then redirect to an index page through a zero-delay meta refresh. Pages read and
 * change the shared settings() and searchMemory() state, and the stop request sets the exit flag.
 * Every builder returns a complete body string.
 */
#include "servlets/file_servlet.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "config/exit_flag.h"
#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "feeds/tree_script.h"
#include "search/engine.h"
#include "search/search_memory.h"
#include "servlets/engine_table.h"
#include "servlets/locale_tables.h"
#include "servlets/service_links.h"
#include "text/highlight.h"
#include "text/html_escape.h"
#include "text/strings.h"
#include "text/url.h"
#include "text/url_rules.h"

namespace dodura {
namespace {

const char kMetaUtf8[] =
    "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">";
// Callers append the target URL and close the tag with "\">", which makes a redirect page.
const char kRefreshHead[] =
    "<html><head><meta http-equiv=\"refresh\" content=\"0;URL=";

// The tree-menu script of the books, as last built.
std::string treeMenuScript() { return treeScript(); }

// A request value placed inside a quoted attribute as text (a form value).
std::string attributeText(std::string_view value) {
  std::string out(value);
  htmlEscape(out);
  return out;
}

bool isJapanese() { return settings().language() == "ja"; }

std::string smallFontWhenJapanese(const std::string& text) {
  if (!isJapanese()) return text;
  return "<font size=\"-1\">" + text + "</font>";
}

std::string checkedWhenOn(const std::string& setting) {
  return setting == "on" ? " checked" : "";
}

// An "engine" parameter is stored as the current engine; without one the primary engine is shown
// and nothing is stored. Names not in the table get the unknown row: the key is shown, with no
// checkboxes, radios or setup redirect.
std::string indexPage(const std::string& path) {
  std::string engine = getParameter(path, "engine", 1);
  if (!engine.empty()) {
    settings().setCurrentEngine(engine);
  } else {
    engine = settings().primary();
  }
  std::string current_engine = settings().currentEngine();
  const Engine& row = findEngine(engine);

  std::string shown_key;
  if (isFeedKind(row)) {
    shown_key = "http://";
  } else {
    shown_key = getParameter(path, "key", 1);
    // "+" becomes a space before convertKeyStr runs, so a "%2B" decoded after this step stays a
    // literal plus; "a+b%2B" shows as "a b+".
    replaceAll(shown_key, "+", " ");
    convertKeyStr(shown_key);
    // "%00" decodes to a zero byte, which has no place in a page.
    std::erase(shown_key, '\0');
  }
  debugPrint("engine: %s|%s\n", engine.c_str(), current_engine.c_str());

  // Calls the row's settings getter through the member pointer; Google with an empty key gives a
  // refresh to localBaseUrl() + "/SetupServlet?mode=google" and no form.
  if (row.apiKey != nullptr && (settings().*row.apiKey)().empty()) {
    return std::string(kRefreshHead) + localBaseUrl() +
           "/SetupServlet?mode=" + std::string(row.keySetupMode) + "\">";
  }

  std::string page;
  page += "<html><head><title>";
  page += brandOf(row);
  page += " - Zedudodir Ividiziz";
  page += "</title>";
  page += kMetaUtf8;
  page += "<meta http-equiv=\"The JavaScript Source\" content=\"no-cache\">";
  page += "<meta name=\"description\" content=\"zedudodir ividiziz\">";
  page += "</head>";

  page += "<body onload=\"window.focus();F1.key.focus();\">";
  page += "<div align=\"center\">";
  page += "<form name=\"F1\" action=\"" + localBaseUrl() +
          "/SearchServlet\" method=\"get\">";
  page += "<table width=\"100%\" border=\"0\">";
  page += "<tr><td align=\"right\" style=\"line-height:0.9\">" +
          serviceLinks(localLinkPrefix()) + "</td></tr>";
  page += "<tr><td><img src=\"image/vemtolandexplorer.gif\"></td>";
  page += "</tr>";
  page += "<tr><td align=\"center\"><h1>" + message(6) + "</h1></td></tr>";
  page += "<tr><td align=\"center\">";
  page += "<table><tr><td align=\"center\">";

  // The shown key comes from the request, so it is escaped before it goes into the value
  // attribute.
  page += "<input  maxlength=\"200\" name=\"key\" size=\"40\" value=\"" +
          attributeText(shown_key) + "\" onfocus=\"this.select();\">";
  page += "<input type=\"hidden\" name=\"page\" value=\"1\">";
  page += "<input type=\"hidden\" name=\"engine\" value=\"" +
          attributeText(engine) + "\">";
  page += "<input type=\"hidden\" name=\"from\" value=\"fileservlet\">";
  page += "<input type=\"hidden\" name=\"search\" value=\"web\">";
  // Every language other than Japanese is sent as "en".
  page += "<input type=\"hidden\" name=\"lang\" value=\"";
  page += isJapanese() ? "ja" : "en";
  page += "\">";

  page += "<input type=\"submit\" value=\" " + message(23) + " \">&nbsp;";
  page += "<br>";

  // Only kService rows offer the highlight and zigzag options, each one pre-checked when its
  // setting is "on".
  if (row.kind == EngineKind::kService) {
    page +=
        "<input type=\"checkbox\" name=\"highlight\" value=\"on\" "
        "id=\"highid\"" +
        checkedWhenOn(settings().highlight()) + ">";
    page += smallFontWhenJapanese("<label title=\"" + message(73) +
                                  "\" for=\"highid\"><b>" + message(19) +
                                  "</b></label>");
    page +=
        "<input type=\"checkbox\" name=\"zigzag\" value=\"on\" "
        "id=\"zigzagid\"" +
        checkedWhenOn(settings().zigzag()) + ">";
    page += smallFontWhenJapanese("<label title=\"" + message(74) +
                                  "\" for=\"zigzagid\"><b>" + message(20) +
                                  "</b></label>");
  }

  // The "lang" restriction starts selected, matching the web=lang that test1Page sends.
  if (row.restrictionRadios) {
    page += "<input type=\"radio\" name=\"web\" value=\"all\" id=\"allid\">";
    page += smallFontWhenJapanese("<label for=\"allid\">" + message(0) +
                                  "</label>");
    page +=
        "<input type=\"radio\" name=\"web\" value=\"lang\" id=\"langid\" "
        "checked>";
    page += smallFontWhenJapanese("<label for=\"langid\">" + message(1) +
                                  "</label>");
    page +=
        "<input type=\"radio\" name=\"web\" value=\"locale\" id=\"localeid\">";
    page += smallFontWhenJapanese("<label for=\"localeid\">" + message(2) +
                                  "</label>");
  }

  page += "</td>";
  page += "</div></body></html>";
  return page;
}

// The "ext" value is escaped as element text, and the parentheses are added only when it is
// present.
std::string error1Page(const std::string& path) {
  std::string ext = getParameter(path, "ext", 2);
  std::string page =
      std::string("<html><head>") + kMetaUtf8 + "</head><body><h2>Not HTML";
  if (!ext.empty()) page += " (" + escapedElementText(ext) + ")";
  page += "</h2></body></html>";
  return page;
}

std::string error2Page() {
  return std::string("<html><head>") + kMetaUtf8 +
         "</head><body><h2>Not HTTP</h2></body></html>";
}

std::string stopPage() {
  std::string page = std::string("<html><head>") + kMetaUtf8 +
                     "</head><body><h2>" + message(54) + "</h2></body></html>";
  // Written to the error log so the normal exit is recorded.
  logError("normal exit");
  // The start thread sees the flag within a second and stops the server.
  setExitFlag(true);
  return page;
}

// A 20-pixel top frame holds the dig link and the rest shows the page through the proxy. The URL
// is escaped separately for the title text and for the two src attributes.
std::string framesetPage(const std::string& path) {
  std::string url = getParameter(path, "url", 2);
  std::string safe_url = attributeSafeUrl(url);
  std::string page =
      "<html><head><title>DIG - " + escapedElementText(url) + "</title></head>";
  page +=
      "<frameset rows=\"20,*\" border=\"0\" frameborder=\"0\" "
      "framespacing=\"0\">";
  page += "<frame src=\"" + localBaseUrl() +
          "/FileServlet?name=frame&url=" + safe_url +
          "\" scrolling=\"no\" frameborder=\"0\" marginheight=\"0\" noresize>";
  page += "<frame src=\"" + localBaseUrl() +
          "/ProxyServlet?engine=digger&url=" + safe_url + "\">";
  page += "</frameset></htmml>";
  return page;
}

// The link searches with the digger from the given URL as root (mode=root) and opens the results
// in a new window.
std::string framePage(const std::string& path) {
  std::string url = getParameter(path, "url", 2);
  return std::string("<html><head>") + kMetaUtf8 + "</head><body>" +
         localLinkPrefix() +
         "/SearchServlet?engine=digger&page=1&mode=root&key=" +
         attributeSafeUrl(url) +
         "\" target=\"_blank\"><img src=\"image/digs.gif\" title=\"" +
         message(39) + "\" style=\"border-width:0\"></a>";
}

// Only the six listed locale codes change the settings, and "jp" maps to language "ja". An unknown
// code leaves locale and language as they were, but the tables are reloaded in either case.
std::string localePage(const std::string& path) {
  struct LocaleLanguage {
    const char* locale;
    const char* language;
  };
  static constexpr LocaleLanguage kLocales[] = {
      {"us", "en"}, {"de", "de"}, {"es", "es"},
      {"fr", "fr"}, {"it", "it"}, {"jp", "ja"},
  };
  std::string locale = getParameter(path, "locale", 1);
  for (const LocaleLanguage& entry : kLocales) {
    if (locale == entry.locale) {
      settings().setLocale(entry.locale);
      settings().setLanguage(entry.language);
      break;
    }
  }
  // Reloaded after the settings change so the tables match the newly selected language.
  loadLocaleTables();

  std::string key = getParameter(path, "key", 1);
  std::string page = std::string(kRefreshHead) + localBaseUrl();
  // With a key, the page returns to the current engine's index with that key filled in. Without
  // one, it goes to the Yahoo index.
  if (!key.empty()) {
    page += "/FileServlet?name=index&engine=" +
            attributeSafeUrl(settings().currentEngine()) +
            "&key=" + attributeSafeUrl(key) + "\">";
  } else {
    page += "/FileServlet?name=index&engine=yahoo\">";
  }
  return page;
}

std::string diggerPage(const std::string& path) {
  // Stores the raw "digger" value as the dig-link setting; runDigger turns it back to "on" when it
  // finds "off" on its first search.
  searchMemory().setDigLinks(getParameter(path, "digger", 1));
  return std::string(kRefreshHead) + localBaseUrl() +
         "/FileServlet?name=index&engine=yahoo\">";
}

// Returns an empty body unless both engine and key are given. The script then searches page after
// page in mainFrame.
std::string test1Page(const std::string& path) {
  std::string engine = getParameter(path, "engine", 1);
  std::string key = getParameter(path, "key", 1);
  if (engine.empty() || key.empty()) return std::string();

  // Widened so that a huge perpage cannot overflow the product.
  int64_t perpage = settings().effectivePerpage();
  std::string page;
  page += "<html><head>";
  page += "<title>Zedudodir Ividiziz</title>";
  page += kMetaUtf8;
  page += "<script language=\"JavaScript\">";
  page += "var page=1;";
  page += "var key=\"" + attributeSafeUrl(key) + "\";";
  page += "var engine=\"" + attributeSafeUrl(engine) + "\";";
  page += "function start() {";
  // Engines with restriction radios search the web with the lang restriction and highlighting; the
  // others use search=key.
  if (findEngine(engine).restrictionRadios) {
    page +=
        "  window.open(\"/SearchServlet?engine=\"+engine+\"&key=\"+key+\""
        "&page=\"+page+\"&search=web&web=lang&highlight=on\",\"mainFrame\");";
  } else {
    page +=
        "  window.open(\"/SearchServlet?engine=\"+engine+\"&key=\"+key+\""
        "&page=\"+page+\"&search=key&web=lang\",\"mainFrame\");";
  }
  page += "  page = page + 1;";
  // Wraps back to page 1 after 1000/perpage pages, so a perpage of 10 cycles through 100 pages.
  page += "  if(page > " + std::to_string(1000 / perpage) + ") page = 1;";
  // The delay in milliseconds grows with page size: a perpage of 10 waits 30000 ms between pages.
  page += "  setTimeout(\"start()\"," + std::to_string(perpage * 3000) + ");";
  page += "}";
  page += "</script>";
  page += "</head>";
  page += "<frameset cols=\"*\" onLoad=\"setTimeout('start()',1000);\">";
  page += "<frame src=\"\" name=\"mainFrame\"> ";
  page += "</frameset>";
  page += "</html>";
  return page;
}

}  // namespace

void FileServlet::service(const std::string& path, std::string& body,
                          const std::string& user_agent) {
  // Cleared first, so an unrecognised name, or test1 without debug testing, returns an empty body.
  body.clear();
  std::string name = getParameter(path, "name", 1);
  debugPrint("FileServlet: %s\n", name.c_str());

  if (name == "index") {
    body = indexPage(path);
  } else if (name == "script") {
    body = treeMenuScript();
  } else if (name == "error1") {
    body = error1Page(path);
  } else if (name == "error2") {
    body = error2Page();
  } else if (name == "stop") {
    body = stopPage();
  } else if (name == "frameset") {
    body = framesetPage(path);
  } else if (name == "frame") {
    body = framePage(path);
  } else if (name == "locale") {
    body = localePage(path);
  } else if (name == "digger") {
    body = diggerPage(path);
  } else if (name == "test1") {
    // The test page is served only while debug testing is on.
    if (isDebugTesting()) body = test1Page(path);
  }
}

}  // namespace dodura
