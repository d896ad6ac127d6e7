/*
 * Runs one search against the user's OpenSearch engine and turns its RSS or Atom answer into
 * result rows. parseOpenSearch wraps search so that an allocation failure becomes a false return.
 * search loads the engine, builds the request with openSearchRequestUrl, fetches it, and hands the
 * answer to readOpenSearchAnswer. Helpers in the anonymous namespace do the detailed work: they
 * convert and percent-encode the words, pull each item's fields (Atom directly, RSS through the
 * feed reader), flatten summaries to one line, and find totalResults. Spans are always searched in
 * a lowered copy of the answer and then applied to the original.
 */
#include "feeds/opensearch_search.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "config/logs.h"
#include "config/settings.h"
#include "feeds/feed_reader.h"
#include "feeds/xml_names.h"
#include "fetch/page_fetcher.h"
#include "platform/iconv.h"
#include "server/http_types.h"
#include "text/charset.h"
#include "text/dates.h"
#include "text/highlight.h"
#include "text/html_escape.h"
#include "text/local_time.h"
#include "text/scanners.h"
#include "text/strings.h"
#include "text/url.h"

namespace dodura {
namespace {

// An engine that sizes its own pages is shown whole, up to this many items.
constexpr size_t kLargestEnginePage = 50;
// Bytes of summary kept before "..." is added. The cut backs off to a UTF-8 character boundary, so
// the result can reach 403 bytes.
constexpr size_t kSummaryLimit = 400;

// Control bytes, space and DEL count as blanks. Bytes from 0x80 up never do, so UTF-8 text is not
// split.
bool isBlankByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F;
}

std::string trimmedCopy(std::string_view text) {
  while (!text.empty() && isBlankByte(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlankByte(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The glibc name of an InputEncoding; "" for UTF-8 itself.
std::string iconvName(std::string_view encoding) {
  // Lowered only for the comparisons. Any other encoding is returned as it was spelled, so "SJIS"
  // gives "CP932" but "ISO-8859-1" is passed on unchanged.
  const std::string name = lowerCopy(encoding);
  if (name.empty() || name == "utf-8" || name == "utf8") return std::string();
  // The Japanese Windows code page is what "Shift_JIS" means on the web.
  for (std::string_view sjis : {"shift_jis", "shift-jis", "sjis", "x-sjis",
                                "windows-31j", "ms_kanji", "cp932"}) {
    if (name == sjis) return "CP932";
  }
  return std::string(encoding);
}

// The length of the UTF-8 character that starts at `offset`.
size_t utf8Length(std::string_view text, size_t offset) {
  // The length comes from the lead byte alone: ASCII and stray continuation bytes count 1, and
  // 0xE6 counts 3. It is clamped so that a sequence cut off at the end cannot reach past the text.
  // It is handed to the converter together with the "?" replacement.
  unsigned char lead = static_cast<unsigned char>(text[offset]);
  size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size() - offset);
}

// The words in the engine's encoding; UTF-8 when it cannot be had.
std::string encodedWords(std::string_view words,
                         std::string_view input_encoding) {
  const std::string name = iconvName(input_encoding);
  // An empty name means UTF-8, so the words go out unchanged.
  if (name.empty()) return std::string(words);
  IconvHandle handle("UTF-8", name.c_str());
  std::string out;
  // If the encoding cannot be opened or the conversion fails, the failure is logged and the UTF-8
  // bytes are sent instead, so a search is still made.
  if (!handle.ok() || !handle.convert(words, "?", utf8Length, out)) {
    logError("parseOpenSearch: unknown input encoding " +
             std::string(input_encoding) + "\n");
    return std::string(words);
  }
  return out;
}

// Only the unreserved characters are kept. Every other byte becomes uppercase %XX, one byte at a
// time, so a blank becomes %20 and a three-byte UTF-8 character becomes nine characters. That
// worst case is the size reserved.
std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// Element text read from an answer, in UTF-8.
std::string answerText(std::string_view answer, TextSpan span,
                       std::string_view charset) {
  std::string text = elementText(answer, span);
  convertTextCode(charset, text);
  return text;
}

// Returns nullopt when the element is absent, not an empty string. This lets readItem fall back
// from summary to content and from updated to published only when the first element is missing.
std::optional<std::string> firstText(std::string_view answer,
                                     std::string_view low,
                                     std::string_view name, TextSpan window,
                                     std::string_view charset) {
  std::optional<TextSpan> span = tagParse2(low, name, window);
  if (!span) return std::nullopt;
  return answerText(answer, *span, charset);
}

// A summary as one line of plain text: the markup an engine sends in it
// (RSS descriptions and Atom summaries are HTML) is dropped and its
// entities decoded; runs of blanks become one blank.
std::string summaryText(const std::string& html) {
  // Each tag is replaced by a blank so that words on either side of "<br>" do not run together.
  // Unescaping comes after the strip, so an escaped "&lt;b&gt;" survives as the text "<b>" instead
  // of being removed as markup.
  std::string plain;
  plain.reserve(html.size());
  bool in_tag = false;
  for (char c : html) {
    if (in_tag) {
      if (c == '>') {
        in_tag = false;
        plain += ' ';
      }
    } else if (c == '<') {
      in_tag = true;
    } else {
      plain += c;
    }
  }
  htmlUnescape(plain);
  std::string line;
  line.reserve(plain.size());
  for (char c : plain) {
    if (isBlankByte(c)) {
      // A blank is added only after a non-blank, so leading blanks and runs of blanks collapse; a
      // trailing blank is removed after the loop.
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  if (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.size() > kSummaryLimit) {
    size_t end = kSummaryLimit;
    // line[end] is the first byte past the cut. While it is a continuation byte (10xxxxxx), the
    // cut moves back, so a character that starts at byte 399 is dropped whole.
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) {
      --end;
    }
    line.resize(end);
    line += "...";
  }
  return line;
}

// The href of an Atom entry's alternate link: the first link whose rel is
// "alternate" or absent.
std::string atomLink(std::string_view answer, std::string_view low,
                     TextSpan span) {
  TextSpan window = span;
  while (std::optional<TextSpan> tag = tagParse1(low, "link", window)) {
    // The window moves past each link tag, so the loop ends. A link whose rel is anything but
    // "alternate" (for example "self"), or which has no href, is passed over.
    window.start = tag->end;
    const std::string_view tag_text =
        answer.substr(tag->start, tag->end - tag->start);
    std::optional<std::string> rel = tagAttribute(tag_text, "rel");
    if (rel && lowerCopy(trimmedCopy(*rel)) != "alternate") continue;
    if (std::optional<std::string> href = tagAttribute(tag_text, "href")) {
      return *href;
    }
  }
  return std::string();
}

// One item's fields as read, before they are escaped and made absolute for a row.
struct AnswerItem {
  std::string link;
  std::string title;  // UTF-8, not escaped
  std::string summary;
  std::string date;  // raw
};

AnswerItem readItem(std::string_view answer, std::string_view low,
                    TextSpan span, bool is_atom, std::string_view charset) {
  AnswerItem item;
  if (is_atom) {
    item.link = atomLink(answer, low, span);
    // Missing elements become empty strings. A summary and a date each try a second element only
    // when the first is absent.
    item.title = firstText(answer, low, "title", span, charset).value_or("");
    std::optional<std::string> summary =
        firstText(answer, low, "summary", span, charset);
    if (!summary) summary = firstText(answer, low, "content", span, charset);
    item.summary = summary.value_or("");
    std::optional<std::string> date =
        firstText(answer, low, "updated", span, charset);
    if (!date) date = firstText(answer, low, "published", span, charset);
    item.date = date.value_or("");
  } else {
    FeedItem feed_item;
    // RSS items go through the feed reader for link, title and date. Only the description is taken
    // here, as the summary.
    parseRssTag(span, answer, low, charset, feed_item);
    item.link = std::move(feed_item.link);
    item.title = std::move(feed_item.title);
    item.date = std::move(feed_item.date);
    item.summary =
        firstText(answer, low, "description", span, charset).value_or("");
  }
  // Summaries are flattened in both branches, and links and dates are trimmed, so neither format
  // brings surrounding blanks into the row.
  item.summary = summaryText(item.summary);
  item.link = trimmedCopy(item.link);
  item.date = trimmedCopy(item.date);
  return item;
}

bool isFeed(std::string_view low) {
  for (std::string_view root : {"rss", "feed", "rdf:rdf"}) {
    // A root's tag found anywhere in the lowered text, searched from its start, is enough to count
    // the text as a feed.
    if (tagParse1(low, root, 0)) return true;
  }
  return false;
}

// The answer's totalResults, in the OpenSearch namespace.
std::optional<int64_t> totalResults(std::string_view answer,
                                    std::string_view low) {
  std::vector<std::string> prefixes = namespacePrefixes(
      low, {kOpenSearchNamespace11, kOpenSearchRssNamespace10});
  // When neither namespace is bound to a prefix, "opensearch:" is assumed. The first prefix whose
  // element begins with a number wins, and a negative number counts as 0.
  if (prefixes.empty()) prefixes.push_back("opensearch:");
  for (const std::string& prefix : prefixes) {
    std::optional<TextSpan> span = tagParse2(low, prefix + "totalresults", 0);
    if (!span) continue;
    std::optional<int64_t> total = leadingNumber(elementText(answer, *span));
    if (total) return std::max<int64_t>(*total, 0);
  }
  return std::nullopt;
}

std::string setupRedirect() {
  return "<html><head><meta http-equiv=\"refresh\" content=\"0;URL=" +
         localBaseUrl() + "/SetupServlet?mode=opensearch\">";
}

bool search(SearchResults& results, std::string_view key, int page,
            std::string_view user_agent, std::string_view highlight) {
  debugPrint("parseOpenSearch: %s|%d\n", std::string(key).c_str(), page);
  OpenSearchRead outcome;
  std::shared_ptr<const OpenSearchDescription> engine =
      loadOpenSearchEngine(user_agent, &outcome);
  if (!engine) {
    // An empty error page means no engine is set, as opposed to one that failed to read, so the
    // browser is sent to the setup form.
    results.failurePage =
        outcome.errorPage.empty() ? setupRedirect() : outcome.errorPage;
    return false;
  }

  std::string words(key);
  // "+" from the query becomes a blank before the key is converted.
  replaceAll(words, "+", " ");
  convertKeyStr(words);
  const int perpage = settings().effectivePerpage();
  // Pages below 1 are searched as page 1.
  page = std::max(page, 1);
  const std::string url =
      openSearchRequestUrl(engine->results, engine->inputEncoding, words, page,
                           perpage, settings().language());
  logEvent("parseOpenSearch: " + url + "\n");

  PageFetcher fetcher;
  fetcher.setTimeouts(false);
  std::string answer;
  if (!fetcher.fetchPage(url, user_agent, answer, "parseOpenSearch")) {
    results.failurePage = openSearchUnavailablePage(fetcher.errorPage());
    return false;
  }
  if (isDebugWriting()) {
    logAccess(url);
    logAccess(answer);
  }

  const std::string& result_template = engine->results.resultTemplate;
  // The check looks for the prefix "{count" or "{startIndex", so optional forms such as "{count?}"
  // also count. When neither is present the engine decides its own page size. rowLimit is then
  // max(50, perpage): perpage 10 keeps up to 50 rows, and perpage 100 keeps up to 100.
  const bool engine_sizes_pages =
      result_template.find("{count") == std::string::npos &&
      result_template.find("{startIndex") == std::string::npos;
  OpenSearchAnswerOptions options;
  options.page = page;
  options.perpage = perpage;
  options.rowLimit = engine_sizes_pages
                         ? std::max<size_t>(kLargestEnginePage, perpage)
                         : static_cast<size_t>(perpage);
  options.words = words;
  options.wordBreaks = user_agent.find("Firefox") == std::string_view::npos;
  options.highlight = highlight == "on";
  // The URL after any redirects, so relative links resolve where the answer really came from.
  options.answerUrl = fetcher.finalUrl();
  if (!readOpenSearchAnswer(answer, options, results)) {
    logError("parseOpenSearch: not a feed at " + url + "\n");
    results.failurePage = openSearchUnavailablePage(makeErrorPage("502", " ="));
    return false;
  }
  return true;
}

}  // namespace

// Scans for each "{...}" in turn, copying the text between parameters. A trailing "?" is stripped
// from the name first, so optional and required forms are filled alike. page_number is 64-bit, so
// (page_number - 1) * count is computed in 64 bits.
std::string openSearchRequestUrl(const OpenSearchUrl& url,
                                 std::string_view input_encoding,
                                 std::string_view words, int page, int count,
                                 std::string_view language) {
  const int64_t page_number = std::max(page, 1);
  const std::string encoding = input_encoding.empty()
                                   ? std::string("UTF-8")
                                   : std::string(input_encoding);
  const std::string_view source = url.resultTemplate;
  std::string out;
  size_t at = 0;
  while (at < source.size()) {
    size_t open = source.find('{', at);
    size_t close =
        open == std::string_view::npos ? open : source.find('}', open);
    // There is no further "{", or one has no "}" after it, so the rest of the template is copied
    // as it is.
    if (close == std::string_view::npos) {
      out.append(source.substr(at));
      break;
    }
    out.append(source.substr(at, open - at));
    std::string_view name = source.substr(open + 1, close - open - 1);
    if (!name.empty() && name.back() == '?') name.remove_suffix(1);
    if (name == "searchTerms") {
      out += percentEncoded(encodedWords(words, encoding));
    } else if (name == "count") {
      out += std::to_string(count);
    } else if (name == "startIndex") {
      // Page 1 gives indexOffset itself; each later page adds count.
      out += std::to_string(url.indexOffset + (page_number - 1) * count);
    } else if (name == "startPage") {
      out += std::to_string(url.pageOffset + page_number - 1);
    } else if (name == "language") {
      out += language.empty() ? std::string("*") : percentEncoded(language);
    } else if (name == "inputEncoding") {
      out += percentEncoded(encoding);
    } else if (name == "outputEncoding") {
      out += "UTF-8";
    }
    at = close + 1;
  }
  return out;
}

bool readOpenSearchAnswer(std::string_view answer,
                          const OpenSearchAnswerOptions& options,
                          SearchResults& results) {
  // All tag searches run on this lowered copy, and their spans are applied to answer, so the two
  // must line up byte for byte.
  const std::string low = lowerCopy(answer);
  if (!isFeed(low)) return false;
  int at = 0;
  // at is left where feedCharset puts it, and the item visit starts from there.
  const std::string charset = feedCharset(low, &at);
  debugPrint("charset: %s\n", charset.c_str());
  const std::optional<int64_t> total = totalResults(answer, low);

  std::vector<ResultRow> rows;
  bool overflow = false;
  visitFeedItems(low, at, [&](TextSpan span, bool is_atom) {
    // Returning false stops the visit. overflow is set only when another item arrives after the
    // limit is reached, so exactly rowLimit items log nothing.
    if (rows.size() >= options.rowLimit) {
      overflow = true;
      return false;
    }
    AnswerItem item = readItem(answer, low, span, is_atom, charset);
    ResultRow row;
    row.used = true;
    // An item without a link keeps an empty URL instead of resolving to answerUrl.
    row.url = item.link.empty() ? std::string()
                                : absolutePath(item.link, options.answerUrl);
    row.title = std::move(item.title);
    escapeElementTextKeepingReferences(row.title);
    row.summary = std::move(item.summary);
    escapeElementTextKeepingReferences(row.summary);
    if (!item.date.empty()) {
      int64_t seconds = convertDateTime(row.url, item.date);
      // A date that cannot be read gives 0 or less and leaves the row's date empty.
      if (seconds > 0) row.date = localTimeText(seconds);
    }
    if (options.wordBreaks) {
      row.title = insertWordBreaks(row.title);
      row.summary = insertWordBreaks(row.summary);
    }
    if (options.highlight) {
      std::string lowered_title = lowerCopy(row.title);
      insertHighlight(options.words, row.title, lowered_title, "utf-8",
                      row.url);
      std::string lowered_summary = lowerCopy(row.summary);
      insertHighlight(options.words, row.summary, lowered_summary, "utf-8",
                      row.url);
    }
    debugPrint("parseOpenSearch: %s|%s|%s\n", row.url.c_str(),
               row.title.c_str(), row.date.c_str());
    rows.push_back(std::move(row));
    return true;
  });
  if (overflow) {
    logError("parseOpenSearch: max resultvec exceeded " + options.answerUrl +
             "\n");
  }

  // Every existing row is reset. The vector grows only when more rows came back, and it never
  // shrinks, so slots past the new rows stay cleared.
  for (ResultRow& row : results.rows) row = ResultRow{};
  if (results.rows.size() < rows.size()) results.rows.resize(rows.size());
  std::move(rows.begin(), rows.end(), results.rows.begin());

  const int page = std::max(options.page, 1);
  const int64_t seen = static_cast<int64_t>(rows.size());
  constexpr int64_t kLargest = std::numeric_limits<int>::max();
  // A total smaller than the rows actually seen is not trusted; a usable one is clamped to int
  // range.
  if (total && *total >= seen) {
    results.totalCount = static_cast<int>(std::min(*total, kLargest));
    fillPageNumbers(results, page);
    return true;
  }
  // Without a total the navigation reaches one page past a full one.
  const int64_t perpage = std::max(options.perpage, 1);
  // For example, page 2 with perpage 6: if 6 rows came back, this is 6 + 6 + 1 = 13, and a third
  // page is offered; if 4 came back, it is 10, and none is. The page numbers are filled from this
  // figure, then totalCount is set back to the rows seen.
  const int64_t reachable = (page - 1) * perpage + std::min(seen, perpage) +
                            (seen >= perpage ? 1 : 0);
  results.totalCount = static_cast<int>(std::min(reachable, kLargest));
  fillPageNumbers(results, page);
  results.totalCount = static_cast<int>(seen);
  return true;
}

// A bad_alloc or length_error anywhere in the search gives false. On that path this function sets
// no failurePage, and results may be partly written.
bool parseOpenSearch(SearchResults& results, std::string_view key, int page,
                     std::string_view user_agent, std::string_view highlight) {
  try {
    return search(results, key, page, user_agent, highlight);
  } catch (const std::bad_alloc&) {
    logError("parseOpenSearch: not allocated\n");
    return false;
  } catch (const std::length_error&) {
    logError("parseOpenSearch: not allocated\n");
    return false;
  }
}

}  // namespace dodura
