/*
 * Builds one search result page as a single UTF-8 string. buildResultPage reads the settings and
 * shared values once into a PageContext, then appends parts in a fixed order: the head (title, the
 * script functions doClick1, doClick2 and doResize, and a style block), a body script that
 * computes winWidth and cellWidth, the header row with the search form, one cell per result row,
 * and the footer navigation. Everything after the body's opening is emitted as
 * document.write('...') statements, so every inserted text must not end a single-quoted script
 * string; this is why nearly every value passes through escapeSingleQuotes or a helper built on
 * it. The helpers share only the read-only PageContext.
 */
#include "search/result_page.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "config/messages.h"
#include "config/settings.h"
#include "search/search_memory.h"
#include "text/html_escape.h"
#include "text/local_time.h"
#include "text/scanners.h"
#include "text/url.h"
#include "text/url_rules.h"

namespace dodura {

namespace {

// Settings and shared values read once, so that one page is built from one
// consistent picture even while other requests change them.
struct PageContext {
  // Binds references only; the engine, request and results must outlive the context, which holds
  // because the context is a local of buildResultPage. The remaining fields are filled by
  // buildResultPage after construction.
  PageContext(const Engine& engine, const ResultPageRequest& request,
              const SearchResults& results)
      : engine(engine), request(request), results(results) {}

  const Engine& engine;
  const ResultPageRequest& request;
  const SearchResults& results;
  std::string baseUrl;     // localBaseUrl()
  std::string linkPrefix;  // localLinkPrefix()
  // True only when the zigzag setting is exactly "on"; it decides whether each table row holds two
  // cells (cellWidth) or one (winWidth).
  bool zigzag = false;
  // The raw zigzag setting after escapeSingleQuotes, written into doResize's comparison with 'on'.
  std::string zigzagText;
  bool popup = false;
  bool japanese = false;
  // The raw height setting; appendCell HTML-escapes it and escapes its quotes before using it as
  // the iframe height.
  std::string height;
  bool digLinks = false;
};

// A message placed inside a single-quoted script string.
std::string scriptMessage(int number) {
  // Every message goes through here because message text lands inside a document.write('...')
  // string, where an unescaped quote would end the string early.
  return escapeSingleQuotes(message(number));
}

// A plain request value placed in a double-quoted attribute inside a script
// string.
std::string attributeText(std::string_view value) {
  // HTML-escaping first keeps a double quote from ending the attribute, then the quote escaping
  // keeps the text inside the script string; the test expects yahoo"'< to come out as
  // yahoo&quot;&apos;&lt;.
  std::string text(value);
  htmlEscape(text);
  return escapeSingleQuotes(text);
}

std::string langCode(const PageContext& page) {
  // Only the language setting "ja" gives "ja"; any other setting gives "en".
  return page.japanese ? "ja" : "en";
}

// "<font size=\"-1\">" around `text` when the interface is Japanese.
std::string smallWhenJapanese(const PageContext& page,
                              const std::string& text) {
  if (!page.japanese) return text;
  return "<font size=\"-1\">" + text + "</font>";
}

// The start of a navigation link to page `number`, up to the closing quote
// of its href (the caller closes it).
std::string navigationLink(const PageContext& page, int number) {
  const ResultPageRequest& request = page.request;
  // Request values are appended as received (the key undecoded), and the whole URL passes
  // attributeSafeUrl once at the end. For the test's yahoo page 2 this gives
  // engine=yahoo&page=2&key=k&lang=en&web=lang&search=web.
  std::string url = page.baseUrl + "/SearchServlet?engine=" + request.engine +
                    "&page=" + std::to_string(number) + "&key=" + request.key +
                    "&lang=" + langCode(page);
  // Feed kinds carry the interval and last reading only when they are non-empty, the digger always
  // carries its mode, and every other engine carries web and search.
  if (isFeedKind(page.engine)) {
    if (!request.intval.empty()) url += "&intval=" + request.intval;
    if (!request.lastview.empty()) url += "&lastview=" + request.lastview;
  } else if (page.engine.kind == EngineKind::kDigger) {
    url += "&mode=" + request.mode;
  } else {
    url += "&web=" + request.web + "&search=" + request.search;
  }
  // The quote after the URL is left open so that previousLink, nextLink and numberedLinks can each
  // append their own closing and link text.
  return "<a href=\"" + attributeSafeUrl(url);
}

std::string previousLink(const PageContext& page) {
  // Page 1, and page 0 as in a request without a page, get no previous link.
  if (page.request.page < 2) return "";
  return navigationLink(page, page.request.page - 1) + "\"><font size=\"3\">" +
         scriptMessage(3) + "</font></a>&nbsp;";
}

std::string nextLink(const PageContext& page) {
  // The next link appears only when page + 1 is among the result's page numbers: page 1 with {1,
  // 2} links page 2, page 1 with no numbers gets nothing.
  int next = page.request.page + 1;
  bool listed = false;
  for (int number : page.results.pageNumbers) listed = listed || number == next;
  if (!listed) return "";
  return navigationLink(page, next) + "\"><font size=\"3\">" +
         scriptMessage(4) + "</font></a>";
}

std::string numberedLinks(const PageContext& page) {
  std::string links;
  for (int number : page.results.pageNumbers) {
    // Entries of 0 or below are skipped, so {1, 2, 0, -1} yields links for 1 and 2 only.
    if (number <= 0) continue;
    // The current page is shown bold and without a link.
    if (number == page.request.page) {
      links += "<b>" + std::to_string(number) + "</b>&nbsp;";
    } else {
      links += navigationLink(page, number) + "\">" + std::to_string(number) +
               "</a>&nbsp;";
    }
  }
  return links;
}

// A search's page is titled by the engine's brand and the words; the pages
// of a source (the digger's site, a feed, a book) by its label.
std::string pageTitle(const PageContext& page) {
  const Engine& engine = page.engine;
  if (isFeedKind(engine) && !page.results.pageTitle.empty()) {
    // A feed's own title: keep it from closing the title element.
    std::string title = page.results.pageTitle;
    // The title element is in the head, outside any script string, so only tags need escaping
    // here; the test turns "News </title><script>" into text.
    htmlEscapeTags(title);
    return title;
  }
  // Feeds without their own title and the digger are titled by their label and a fixed suffix
  // rather than by the search words.
  if (isFeedKind(engine) || engine.kind == EngineKind::kDigger) {
    return labelOf(engine) + " - Zedudodir Ividiziz";
  }
  // shownKey arrives already HTML-escaped; the unknown row has an empty brand, giving " - "
  // followed by the key.
  return brandOf(engine) + " - " + page.request.shownKey;
}

void appendHead(const PageContext& page, std::string& out) {
  // The head is written as plain HTML, not through document.write, so nothing in it needs quote
  // escaping except the script text itself.
  out += "<html><head><title>";
  out += pageTitle(page);
  out +=
      "</title><meta http-equiv=\"Content-Type\" "
      "content=\"text/html;charset=UTF-8\">";
  // browser becomes 1 for MSIE 4 or later, 2 for Netscape 4 or later, else 0, and both width
  // computations depend on it. doResize finds tables, cells and frames by the ids vemto_table and
  // vemto_cell, so those ids in appendCell and buildResultPage must stay matched; doClick2 reads
  // the checkboxes of the form named F1.
  out +=
      "<script><!--\n"
      "var name = navigator.appName;\n"
      "var ver = navigator.appVersion;\n"
      "var browser = 0;\n"
      "var ms = ver.indexOf('MSIE');\n"
      "if(ms != -1 && parseInt(ver.substring(ms+5, ms+6)) >= 4) browser = "
      "1;\n"
      "else if(name == 'Netscape' && parseInt(ver.substring(0, 1)) >= 4) "
      "browser = 2;\n"
      "function doClick1(mode,url,rss) {\n"
      "win=window.open('/BookServlet?mode='+mode+'&url='+url+'&rss='+rss,"
      "'bookreader','width=600,height=300,location=no,menubar=no,"
      "resizable=yes,status=no,scrollbars=yes,toolbar=no');win.focus()\n"
      "}\n"
      "function doClick2(url) {\n"
      "var highlight = 'off';\n"
      "if(F1.highlight) {if(F1.highlight.checked) highlight = 'on';}\n"
      "var zigzag = 'off';\n"
      "if(F1.zigzag) {if(F1.zigzag.checked) zigzag = 'on';}\n"
      "window.open(url+'&highlight='+highlight+'&zigzag='+zigzag,'_self');"
      "\n"
      "}\n"
      "function doResize() {\n"
      "var width;\n"
      "if(browser == 1) width = document.body.clientWidth-5;\n"
      "else width=window.innerWidth-25;\n"
      "var t = document.getElementsByTagName('table');\n"
      "for(var i=0; i<t.length; i++) {if(t[i].id == 'vemto_table') "
      "t[i].width=width;}\n"
      "var w = width;\n"
      "if('";
  // Already escaped by buildResultPage; when it is 'on' the cell width is halved, matching
  // cellWidth in the body script.
  out += page.zigzagText;
  out +=
      "' == 'on') w = w/2;\n"
      "var c = document.getElementsByTagName('td');\n"
      "for(var i=0; i<c.length; i++) {if(c[i].id == 'vemto_cell') "
      "c[i].width=w;}\n"
      "var f = document.getElementsByTagName('iframe');\n"
      "for(i=0; i<f.length; i++) {f[i].width=w;}\n"
      "}\n"
      "window.onresize = doResize;\n"
      "//--></script>\n";
  out +=
      "<style type=\"text/css\"><!--\n"
      "body { margin: 5; }\n"
      "a.ad:link {text-decoration: underline; color: green;}\n"
      "a.ad:active {text-decoration: underline; color: gray;}\n"
      "//--></style>\n";
}

// The onclick attribute of the two boxes: reload this search with their
// states.
std::string reloadUrl(const PageContext& page) {
  const ResultPageRequest& request = page.request;
  // Unlike navigationLink this keeps the current page number and carries web and search but no
  // lang, mode or interval; doClick2 appends the highlight and zigzag states. With an empty
  // request the test expects engine=yahoo&page=0&key=&web=&search=.
  return attributeSafeUrl(
      page.baseUrl + "/SearchServlet?engine=" + request.engine +
      "&page=" + std::to_string(request.page) + "&key=" + request.key +
      "&web=" + request.web + "&search=" + request.search);
}

void appendHeaderRow(const PageContext& page, std::string& out) {
  const ResultPageRequest& request = page.request;
  const Engine& engine = page.engine;
  // This document.write string stays open through the whole header and is closed only at the end
  // of this function, so every piece appended in between must keep its quotes escaped.
  out += "document.write('";
  out += "<tr><td><font size=\"5\">" + escapeSingleQuotes(labelOf(engine)) +
         "</font></td>";
  out += "<td align=\"center\"><table><tr><td><td align=\"center\">";
  // shownKey is HTML-escaped already, so only its quotes and backslashes are escaped for the
  // script string.
  out += "<input type=\"text\" name=\"key\" value=\"" +
         escapeSingleQuotes(request.shownKey) +
         "\" size=\"40\" maxlength=\"200\" onfocus=\"this.select();\">";
  // A search submitted from the form always starts again at page 1.
  out += "<input type=\"hidden\" name=\"page\" value=\"1\">";
  out += "<input type=\"hidden\" name=\"engine\" value=\"" +
         attributeText(request.engine) + "\">";
  out += "<input type=\"hidden\" name=\"search\" value=\"web\">";
  // Services without restriction radios (icerocket and technorati in the test) send a hidden
  // web=lang instead.
  if (engine.kind == EngineKind::kService && !engine.restrictionRadios) {
    // A service without the restriction radios searches in the interface
    // language.
    out += "<input type=\"hidden\" name=\"web\" value=\"lang\">";
  } else if (isFeedKind(engine)) {
    if (!request.lastview.empty()) {
      out += "<input type=\"hidden\" name=\"lastview\" value=\"" +
             attributeText(request.lastview) + "\">";
    }
  } else if (engine.kind == EngineKind::kDigger) {
    out += "<input type=\"hidden\" name=\"mode\" value=\"root\">";
  }
  out +=
      "<input type=\"hidden\" name=\"lang\" value=\"" + langCode(page) + "\">";
  out +=
      "<input type=\"submit\" value=\" " + scriptMessage(23) + "\">&nbsp;<br>";

  // Computed once and shared by both checkboxes, whose clicks reload this same page.
  const std::string reload = reloadUrl(page);
  // The C++ text \\' becomes \' in the page, which the script string turns into a plain quote
  // around doClick2's argument in the written HTML.
  out +=
      "<input type=\"checkbox\" name=\"highlight\" value=\"on\" "
      "id=\"highid\" onclick=\"doClick2(\\'" +
      reload + "\\')\"";
  // Only exactly "on" ticks the box; the zigzag box below follows the setting, not the request.
  if (request.highlight == "on") out += " checked";
  out += ">";
  out += smallWhenJapanese(page, "<label title=\"" + scriptMessage(73) +
                                     "\" for=\"highid\"><b>" +
                                     scriptMessage(19) + "</b></label>");
  out +=
      "<input type=\"checkbox\" name=\"zigzag\" value=\"on\" "
      "id=\"zigzagid\" onclick=\"doClick2(\\'" +
      reload + "\\')\"";
  if (page.zigzag) out += " checked";
  out += ">";
  out += smallWhenJapanese(page, "<label title=\"" + scriptMessage(74) +
                                     "\" for=\"zigzagid\"><b>" +
                                     scriptMessage(20) + "</b></label>");

  // The three restriction radios take messages 0, 1 and 2 as labels; the one equal to request.web
  // is ticked, and none is ticked when web matches no value, as in the empty request of the test.
  if (engine.restrictionRadios) {
    struct Radio {
      const char* value;
      const char* id;
      int label;
    };
    static constexpr Radio kRadios[] = {
        {"all", "allid", 0}, {"lang", "langid", 1}, {"locale", "localeid", 2}};
    for (const Radio& radio : kRadios) {
      out += std::string("<input type=\"radio\" name=\"web\" value=\"") +
             radio.value + "\" id=\"" + radio.id + "\"";
      if (request.web == radio.value) out += " checked";
      out += ">";
      out += smallWhenJapanese(page, std::string("<label for=\"") + radio.id +
                                         "\">" + scriptMessage(radio.label) +
                                         "</label>");
    }
  }

  // A book shows its interval buttons only when an interval was requested.
  if (engine.kind == EngineKind::kBook && !request.intval.empty()) {
    struct Radio {
      const char* value;
      const char* id;
    };
    static constexpr Radio kRadios[] = {
        {"1", "one"}, {"10", "ten"}, {"100", "hundred"}};
    for (const Radio& radio : kRadios) {
      out += std::string("<input type=\"radio\" name=\"intval\" value=\"") +
             radio.value + "\" id=\"" + radio.id + "\"";
      if (request.intval == radio.value) out += " checked";
      out += ">";
      out += std::string("<label for=\"") + radio.id + "\">" + radio.value;
      // Only the last button gets message 18 appended, which the test shows as "100 days".
      if (std::string_view(radio.id) == "hundred") out += scriptMessage(18);
      out += "</label>";
    }
    // lastview is passed to localTimeText; the test's lastview of 0 expects text beginning with
    // 19.
    if (!request.lastview.empty()) {
      out += "&nbsp;&nbsp;&nbsp;<font size=\"-1\">" +
             localTimeText(std::string_view(request.lastview)) + "</font>";
    }
  }

  // The result count, message 5 and the current page in parentheses, followed by the closing of
  // the form's inner table and the opening of the right-hand cell.
  out += "&nbsp;&nbsp;<font size=\"-1\">" +
         std::to_string(page.results.totalCount) + "&nbsp;" + scriptMessage(5) +
         "&nbsp;(" + std::to_string(request.page) +
         ")</font></td></tr></table></td><td></td><td align=\"right\">";
  if (!page.results.resultInfo.empty()) {
    // The service's own words, escaped by the parser already; this keeps
    // them text even if one was not.
    std::string info = page.results.resultInfo;
    htmlEscapeTags(info);
    // The test's info "0.12" appears as "0.12&nbsp;seconds" via message 16.
    out += "<font size=\"-1\">" + escapeSingleQuotes(info) + "&nbsp;" +
           scriptMessage(16) + "&nbsp;</font><br>";
  }
  // The header carries only previous and next links; the footer also lists the numbered pages.
  out += previousLink(page);
  out += nextLink(page);
  // Closes the form and the header table, opens the cell that will hold the results table, and
  // ends the statement begun at the top of this function.
  out += "</td></tr></form></table></td></tr><tr><td>');\n";
}

// Where the preview frame of a used row loads from.
std::string previewSource(const PageContext& page, const ResultRow& row) {
  // The checks run in order: a digger image with a web link loads itself; a blocked extension
  // gives error1; a URL without a web scheme gives error2; an rss row with frameSwitch "off" and a
  // web link loads itself; everything else goes through ProxyServlet.
  const ResultPageRequest& request = page.request;
  const EngineKind kind = page.engine.kind;
  // A URL used as a frame source directly must be a web page: anything else
  // (javascript:, data:) would run with this server's rights.
  if (kind == EngineKind::kDigger && isImageUrl(row.url) &&
      isWebLink(row.url)) {
    return row.url;
  }
  // The extension text in the error URL comes from kBlockedExtensions, not from the row, so the
  // test's Report.PDF gives ext=pdf.
  int blocked = blockedExtensionIndex(row.url);
  if (blocked >= 0) {
    return page.baseUrl + "/FileServlet?name=error1&ext=" +
           std::string(kBlockedExtensions[blocked]);
  }
  if (!hasWebScheme(row.url)) return page.baseUrl + "/FileServlet?name=error2";
  if (kind == EngineKind::kFeed && row.frameSwitch == "off" &&
      isWebLink(row.url)) {
    return row.url;
  }
  // The engine and key are repeated as received, so the proxy sees the same search.
  std::string source = page.baseUrl + "/ProxyServlet?engine=" + request.engine +
                       "&key=" + request.key;
  if (kind == EngineKind::kBook) {
    // The interval and last reading are added unless the key is a local feed name and the row has
    // no feed: dodura001.rdf without a feed gets only the key, while folder1 gets both.
    if (!isLocalFeedName(request.key) || !row.feedUrl.empty()) {
      if (!request.intval.empty()) source += "&intval=" + request.intval;
      if (!request.lastview.empty()) source += "&lastview=" + request.lastview;
    }
    // The row's feed is previewed as a child page of the book.
    if (!row.feedUrl.empty()) {
      source += "&child=rss&url=" + escapeLinkCopy(row.feedUrl);
    }
  } else if (!row.permalink.empty()) {
    // A permalink is preferred over the row URL, as the test's technorati case shows;
    // escapeLinkCopy keeps the row's own & and = from splitting the proxy's parameters.
    source += "&url=" + escapeLinkCopy(row.permalink);
  } else {
    source += "&url=" + escapeLinkCopy(row.url);
  }
  return source;
}

// Engines marked with historyButtons always show the button. For books it depends on the key: a
// local feed name needs the row's feed, any other key needs a requested interval. The feed engine
// shows it only when the feed parser did not set request.feedUrl, and every other engine never
// does.
bool showsHistoryButton(const PageContext& page, const ResultRow& row) {
  const ResultPageRequest& request = page.request;
  const Engine& engine = page.engine;
  if (engine.historyButtons) return true;
  if (engine.kind == EngineKind::kBook) {
    return isLocalFeedName(request.key) ? !row.feedUrl.empty()
                                        : !request.intval.empty();
  }
  return engine.kind == EngineKind::kFeed && request.feedUrl.empty();
}

// Each cell is its own document.write statement. In two-column mode an even index opens the table
// row and an odd index closes it, so six rows give three row starts; in one-column mode every cell
// is a full row. Unused rows get an empty cell of the same shape.
void appendCell(const PageContext& page, size_t index, std::string& out) {
  const ResultRow& row = page.results.rows[index];
  const bool even = index % 2 == 0;
  out += "document.write('";
  if (page.zigzag) {
    if (even) out += "<tr>";
    // The '+cellWidth+' text ends the script string, inserts the JavaScript variable and reopens
    // the string, so the width is computed in the browser.
    out += "<td id=\"vemto_cell\" width=\"'+cellWidth+'\">";
  } else {
    out += "<tr><td id=\"vemto_cell\" width=\"'+winWidth+'\">";
  }
  if (row.used) {
    // Links follow the same permalink-first choice as previewSource.
    const std::string& link = row.permalink.empty() ? row.url : row.permalink;
    // Message 17 ("Untitled" in the test) replaces an empty title; titles arrive HTML-escaped, so
    // only quotes and backslashes are escaped.
    std::string title =
        row.title.empty() ? scriptMessage(17) : escapeSingleQuotes(row.title);
    // Rows whose link is not http or https (javascript:, data: in the test) show the title without
    // an anchor.
    if (isWebLink(link)) {
      out += "<a href=\"" + attributeSafeUrl(link) +
             (page.popup ? "\" target=\"_blank\">" : "\">") + title + "</a>";
    } else {
      out += title;
    }
    if (!row.date.empty()) {
      out +=
          "&nbsp;<font size=\"-1\">" + escapeSingleQuotes(row.date) + "</font>";
    }
    if (page.digLinks) {
      // The mode is leaf when digging from a digger page and root otherwise; the row URL passes
      // escapeLinkCopy as a parameter value and then attributeSafeUrl, after linkPrefix, which in
      // the test opens the anchor with the local address.
      out += "&nbsp;" + page.linkPrefix +
             attributeSafeUrl(
                 "/SearchServlet?engine=digger&page=1&mode=" +
                 std::string(page.engine.kind == EngineKind::kDigger ? "leaf"
                                                                     : "root") +
                 "&key=" + escapeLinkCopy(row.url)) +
             "\" target=\"_blank\"><img src=\"image/digs.gif\" title=\"" +
             scriptMessage(39) + "\" style=\"border-width:0\"></a>";
    }
    if (showsHistoryButton(page, row)) {
      // Both URLs pass escapeLinkCopy and attributeSafeUrl, and are quoted with \' so they reach
      // doClick1 as script strings once the page is written.
      out +=
          "&nbsp;&nbsp;<input type=\"image\" src=\"image/clock.gif\" "
          "title=\"" +
          scriptMessage(60) + "\" onclick=\"doClick1(\\'history\\',\\'" +
          attributeSafeUrl(escapeLinkCopy(row.url)) + "\\',\\'" +
          attributeSafeUrl(escapeLinkCopy(row.feedUrl)) + "\\')\">";
    }
    if (!row.summary.empty()) {
      out += "<br><font size=\"-1\">" + escapeSingleQuotes(row.summary) +
             "</font>";
    }
    // The width is the JavaScript variable as in the cell; doResize later resets every iframe to
    // the current width.
    out += "<br><iframe id=\"vemto_frame\" width=\"'+";
    out += page.zigzag ? "cellWidth" : "winWidth";
    out += "+'\" height=\"" + attributeText(page.height) + "\" src=\"" +
           attributeSafeUrl(previewSource(page, row)) + "\"></iframe>";
    // Only one-column cells put a line break after the frame.
    if (!page.zigzag) out += "<br>";
  }
  if (page.zigzag) {
    // An even index closes only its cell, leaving the row open for the odd cell that follows.
    out += even ? "</td>" : "</td></tr>";
  } else {
    out += "</td></tr>";
  }
  out += "');\n";
}

}  // namespace

std::string buildResultPage(const Engine& engine,
                            const ResultPageRequest& request,
                            const SearchResults& results) {
  // Every setting is read once here, so one page reflects one consistent set of values.
  PageContext page(engine, request, results);
  page.baseUrl = localBaseUrl();
  page.linkPrefix = localLinkPrefix();
  page.zigzagText = settings().zigzag();
  // The comparison uses the raw setting before it is escaped for the script.
  page.zigzag = page.zigzagText == "on";
  page.zigzagText = escapeSingleQuotes(page.zigzagText);
  page.popup = settings().popup() == "on";
  page.japanese = settings().language() == "ja";
  page.height = settings().height();
  page.digLinks = searchMemory().digLinks() == "on";

  // An unfinished document.write that leaves the table tag open; each use appends the border and
  // the statement's end. The first use adds two spaces before border, and PageWithoutKey compares
  // the page byte for byte, so this text must not change.
  static constexpr std::string_view kTableStart =
      "document.write('<table id=\"vemto_table\" width=\"'+winWidth+'\" "
      "cellpadding=\"0\" cellspacing=\"0\"";

  std::string out;
  // An empty cell takes about 80 bytes; used ones grow the text as needed.
  out.reserve(8192 + results.rows.size() * 128);
  appendHead(page, out);
  out += "</head><body onload=\"doResize();\"><a name=\"pagetop\">";
  // winWidth and cellWidth are computed the same way as in doResize, and the cells concatenate
  // them, so this script must come before any cell.
  out +=
      "<script><!--\n"
      "var winWidth;\n"
      "if(browser == 1) winWidth = document.body.clientWidth-5;\n"
      "else winWidth=window.innerWidth-25;\n"
      "var cellWidth = winWidth/2;\n";
  out += kTableStart;
  out += "  border=\"0\">');\n";
  out += "document.write('<tr><td>');\n";
  out += kTableStart;
  out += " border=\"0\">');\n";
  // The form must be named F1 because doClick2 reads F1.highlight and F1.zigzag.
  out += "document.write('<form name=\"F1\" action=\"" + page.baseUrl +
         "/SearchServlet\" method=\"get\">');\n";
  appendHeaderRow(page, out);

  out += kTableStart;
  out += " border=\"0\">');\n";
  // Unused rows are included, so the number of cells always equals results.rows.size().
  for (size_t i = 0; i < results.rows.size(); ++i) appendCell(page, i, out);

  out += "document.write('</table></td></tr><tr><td>');\n";
  // The footer table opens with message 21 ("Top" in the test) linking back to the pagetop anchor
  // at the body's start.
  out +=
      "document.write('<table id=\"vemto_table\" width=\"'+winWidth+'\" "
      "cellpadding=\"0\" cellspacing=\"0\"><tr><td align=\"right\">"
      "<a href=\"#pagetop\"><font size=\"3\">" +
      scriptMessage(21) + "</font></a>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
  // Footer order: previous link, numbered pages, result count, next link.
  out += previousLink(page);
  out += numberedLinks(page);
  out += std::to_string(results.totalCount) + "&nbsp;" + scriptMessage(5) +
         "&nbsp;";
  out += nextLink(page);
  out += "</td></tr></table></td></tr></table>');\n";
  // Closes the script opened after the body tag, then the document.
  out += "//--></script>\n</body></html>";
  return out;
}

}  // namespace dodura
