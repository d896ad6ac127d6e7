#include "search/google_html.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "config/logs.h"
#include "config/settings.h"
#include "fetch/page_fetcher.h"
#include "fetch/service_hosts.h"
#include "text/charset.h"
#include "text/highlight.h"
#include "text/html_escape.h"
#include "text/scanners.h"
#include "text/strings.h"

namespace dodura {
namespace {

constexpr std::string_view kBlockStart = "<div class=g";
constexpr std::string_view kSummaryCell = "<td class=j>";
constexpr std::string_view kSmallFont = "<font size=-1>";
constexpr std::string_view kGreenFont = "<font color=#008000>";

// How many results come before `page`'s first: int64_t, so that no page
// number and perpage setting can overflow it.
int64_t firstResultIndex(int page) {
  return static_cast<int64_t>(settings().effectivePerpage()) *
         (static_cast<int64_t>(page) - 1);
}

// The labels Google puts before a PDF result's summary and its link to the
// HTML version, kept as Shift_JIS bytes and made UTF-8 like the page.
std::string pdfLabel() {
  // "ファイルタイプ" (file type).
  std::string label =
      "<font color=#6f6f6f>\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x5E\x83\x43"
      "\x83\x76:</font> PDF/Adobe Acrobat";
  sjisUtf8(label);
  return label;
}

std::string htmlVersionLabel() {
  // "バージョン" (version).
  std::string label = "HTML\x83\x6F\x81\x5B\x83\x57\x83\x87\x83\x93";
  sjisUtf8(label);
  return label;
}

// The count written in bold in the 40 bytes before `marker_at` (the bold
// number of this page's first result), or 0 when the window holds none.
int readCount(std::string_view page, std::string_view lowered, int marker_at) {
  const int window_start = std::max(0, marker_at - 40);
  std::string_view window = page.substr(window_start, marker_at - window_start);
  std::string_view lowered_window =
      lowered.substr(window_start, marker_at - window_start);
  debugPrint("%d|%s\n", marker_at, std::string(window).c_str());
  // The count is the last bold number before the marker; the search words
  // may be in bold before it.
  for (int next = findFrom(lowered_window, "<b>", 1); next > 0;
       next = findFrom(lowered_window, "<b>", 1)) {
    window.remove_prefix(next);
    lowered_window.remove_prefix(next);
  }
  const int open = findFrom(lowered_window, "<b>", 0);
  const int close = open < 0 ? -1 : findFrom(lowered_window, "</b>", open);
  debugPrint("%d %d %s\n", open, close, std::string(window).c_str());
  if (open < 0 || close < 0) return 0;
  std::string digits(window.substr(open + 3, close - open - 3));
  replaceAll(digits, ",", "");
  const int count = leadingDecimal(digits);
  debugPrint("maxresults: %d\n", count);
  return count;
}

// Where the block starting at `block` ends.
int blockEnd(std::string_view lowered, int block) {
  for (std::string_view marker :
       {"<p class=g>", "<br clear=all>", "<div class=n>"}) {
    const int at = findFrom(lowered, marker, block);
    if (at >= 0) return at;
  }
  return static_cast<int>(lowered.size());
}

// Offset just after the marker the block's summary follows, or nullopt.
std::optional<int> summaryStart(std::string_view lowered, int block, int end) {
  int at = findBefore(lowered, kSummaryCell, block, end);
  if (at >= 0) return at + static_cast<int>(kSummaryCell.size());
  const int first = findBefore(lowered, kSmallFont, block, end);
  if (first < 0) return std::nullopt;
  // With two font cells the first holds the page's kind and size.
  const int second = findBefore(lowered, kSmallFont, first + 1, end);
  at = second >= 0 ? second : first;
  return at + static_cast<int>(kSmallFont.size());
}

std::optional<int> summaryEnd(std::string_view lowered, int start, int end) {
  for (std::string_view marker :
       {std::string_view("<span"), kGreenFont, std::string_view("<nobr>")}) {
    const int at = findBefore(lowered, marker, start, end);
    if (at >= 0) return at;
  }
  return std::nullopt;
}

bool readPage(SearchResults& results, std::string_view key, int page,
              std::string_view web, std::string_view user_agent,
              std::string_view highlight) {
  debugPrint("parseGoogleHtml: %s|%d|%s\n", std::string(key).c_str(), page,
             std::string(web).c_str());
  const std::string url = googleHtmlRequestUrl(key, page, web);
  logEvent("parseGoogleHtml: " + url + "\n");

  PageFetcher fetcher;
  fetcher.setTimeouts(false);
  std::string text;
  if (!fetcher.fetchPage(url, user_agent, text, "parseGoogleHtml")) {
    results.failurePage = fetcher.errorPage();
    return false;
  }
  return readGoogleHtmlPage(results, key, page, highlight, text, url);
}

}  // namespace

bool readGoogleHtmlPage(SearchResults& results, std::string_view key, int page,
                        std::string_view highlight, std::string_view text,
                        std::string_view url) {
  std::string words(key);
  replaceAll(words, "+", " ");
  convertKeyStr(words);

  // The scanners address the page with int offsets.
  const std::string_view body = text.substr(0, static_cast<size_t>(INT32_MAX));
  std::string lowered;
  stringLower(body, lowered);
  if (lowered.size() != body.size()) {
    logError("parseGoogleHtml: not allocated\n");
    return false;
  }

  results.totalCount = 0;
  const int64_t first_result = firstResultIndex(page) + 1;
  char marker[48];
  std::snprintf(marker, sizeof marker, "<b>%" PRId64 "</b> -", first_result);
  debugPrint("%s\n", marker);
  const int marker_at = findFrom(lowered, marker, 0);
  if (marker_at < 0) {
    char line[80];
    std::snprintf(line, sizeof line,
                  "parseGoogleHtml: no maxresults %" PRId64 "\n", first_result);
    logError(line);
  } else {
    results.totalCount = readCount(body, lowered, marker_at);
  }

  const std::string pdf_label = pdfLabel();
  const std::string html_version_label = htmlVersionLabel();
  for (ResultRow& row : results.rows) row = ResultRow{};
  const size_t limit = std::min<size_t>(
      static_cast<size_t>(settings().effectivePerpage()), results.rows.size());
  size_t i = 0;
  int offset = 0;
  for (int block = findFrom(lowered, kBlockStart, offset); block >= 0;
       block = findFrom(lowered, kBlockStart, offset)) {
    ResultRow row;
    if (std::optional<TextSpan> tag = tagParse1(lowered, "a", block)) {
      if (std::optional<TextSpan> href = tagParse3(lowered, "href=", *tag)) {
        // An attribute value is entity-coded ("&amp;" between parameters);
        // the row holds the address itself.
        row.url =
            std::string(body.substr(href->start, href->end - href->start));
        htmlUnescape(row.url);
      }
    }
    if (std::optional<TextSpan> title = tagParse2(lowered, "a", block)) {
      row.title =
          std::string(body.substr(title->start, title->end - title->start));
    }

    const int end = blockEnd(lowered, block);
    if (std::optional<int> start = summaryStart(lowered, block, end)) {
      if (std::optional<int> stop = summaryEnd(lowered, *start, end)) {
        row.summary = std::string(body.substr(*start, *stop - *start));
        for (std::string_view mark : {std::string_view("<br>"), kSmallFont,
                                      kGreenFont, std::string_view(pdf_label),
                                      std::string_view(html_version_label)}) {
          replaceAll(row.summary, mark, "");
        }
      } else {
        logError("parseGoogleHtml: unexpected description2 " + row.url + "\n");
      }
    } else {
      logError("parseGoogleHtml: unexpected description1 " + row.url + "\n");
    }

    if (i >= limit) {
      logError("parseGoogleHtml: max per page exceeded at " + std::string(url) +
               "\n");
      break;
    }

    // Google marks the search words in bold itself; everything else it
    // quotes from the found page stays text.
    escapeElementTextKeepingBold(row.title);
    escapeElementTextKeepingBold(row.summary);
    if (highlight == "on") {
      std::string lowered_title = lowerCopy(row.title);
      insertHighlight(words, row.title, lowered_title, "utf-8", "google");
      std::string lowered_summary = lowerCopy(row.summary);
      insertHighlight(words, row.summary, lowered_summary, "utf-8", "google");
    }

    row.used = true;
    debugPrint("%d|%s|%s|%s\n", static_cast<int>(i + 1), row.url.c_str(),
               row.title.c_str(), row.summary.c_str());
    results.rows[i] = std::move(row);
    ++i;
    offset = block + 1;
  }

  fillPageNumbers(results, page);
  return true;
}

std::string googleHtmlRequestUrl(std::string_view key, int page,
                                 std::string_view web) {
  std::string url = googleHost() + "/search?hl=ja&ie=UTF-8&q=";
  url += key;
  url += "&start=" + std::to_string(firstResultIndex(page));
  url += "&num=" + std::to_string(settings().effectivePerpage());
  if (web == "lang") {
    url += "&lr=lang_ja";
  } else if (web == "locale") {
    url += "&cr=countryJP";
  }
  return url;
}

bool parseGoogleHtml(SearchResults& results, std::string_view key, int page,
                     std::string_view web, std::string_view user_agent,
                     std::string_view highlight) {
  try {
    return readPage(results, key, page, web, user_agent, highlight);
  } catch (const std::bad_alloc&) {
    logError("parseGoogleHtml: not allocated\n");
    return false;
  }
}

}  // namespace dodura
