/*
 * Builds the query URL for one Service, fetches the XML answer and fills SearchResults from it.
 * parseDocument turns a std::bad_alloc into a false return around parseAnswer, which fetches the
 * answer and passes it to readServiceAnswer; readServiceAnswer can also be called directly with an
 * answer in hand. Reading works on two copies: tags are searched in a lowered copy and text is
 * taken from the original at the same offsets, so both must be the same length. shapeOf picks each
 * service's element names, readHead reads the count, error and query time, and the item loop fills
 * one row per item up to perpage.
 */
#include "search/services.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "fetch/page_fetcher.h"
#include "fetch/service_hosts.h"
#include "text/dates.h"
#include "text/highlight.h"
#include "text/html_escape.h"
#include "text/local_time.h"
#include "text/scanners.h"
#include "text/strings.h"

namespace dodura {
namespace {

// True when value equals one of choices; an empty list gives false.
bool isOneOf(std::string_view value,
             std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// Finds the element `name` inside window in the lowered copy and takes its text from the original
// answer at that span; a missing element gives an empty string, the same as an empty one.
std::string contentOf(std::string_view answer, std::string_view lowered,
                      std::string_view name, TextSpan window) {
  std::optional<TextSpan> span = tagParse2(lowered, name, window);
  return span ? elementText(answer, *span) : std::string();
}

// Drops everything from the first '#' on, so "a#b" becomes "a"; a link without '#' stays as it is.
void cutAtFragment(std::string& link) {
  size_t hash = link.find('#');
  if (hash != std::string::npos) link.resize(hash);
}

// The element names of one service's answer, in the lowered copy.
struct AnswerShape {
  std::string_view total;  // count element; Yahoo: the tag with the attribute
  // The element that encloses one result; items are searched for it one after another.
  std::string_view item;
  std::string_view link;
  std::string_view title;
  std::string_view summary;  // read by Yahoo only; named in the debug line
  // kYahoo's date element holds seconds; the other services' date text goes through
  // convertDateTime.
  std::string_view date;
};

// kTechnorati's count element depends on search: "key" gives querycount, "tag" gives postsmatched,
// and any other value gives inboundlinks.
AnswerShape shapeOf(Service service, std::string_view search) {
  switch (service) {
    case Service::kYahoo:
      return {"resultset", "result", "url", "title", "summary", "publishdate"};
    case Service::kTechnorati: {
      std::string_view total = search == "key"   ? "querycount"
                               : search == "tag" ? "postsmatched"
                                                 : "inboundlinks";
      return {total, "item", "url", "title", "excerpt", "created"};
    }
    case Service::kIceRocket:
      // break rather than return: the kIceRocket shape is the one built after the switch.
      break;
  }
  return {"opensearch:totalresults",
          "item",
          "link",
          "title",
          "description",
          "pubdate"};
}

// The answer's head: the error text, the count and, for Technorati, the query
// time. Returns the offset from which items are searched.
int readHead(Service service, const AnswerShape& shape, std::string_view answer,
             std::string_view lowered, SearchResults& results,
             std::string& error_text) {
  // Covers the whole lowered copy, for the kTechnorati error search.
  const TextSpan whole{0, static_cast<int32_t>(lowered.size())};
  // Stays 0 for kYahoo; the others move it to the end of the last head element read, with
  // querytime replacing the count's end when both are present.
  int items_from = 0;
  switch (service) {
    case Service::kYahoo: {
      // Without an error element, or without a message inside it, error_text stays empty.
      if (std::optional<TextSpan> error = tagParse2(lowered, "error", 0)) {
        error_text = contentOf(answer, lowered, "message", *error);
      }
      // The count is an attribute of the resultset tag, so the tag is found first and the
      // attribute value is then searched within it.
      if (std::optional<TextSpan> tag = tagParse1(lowered, "resultset", 0)) {
        if (std::optional<TextSpan> value =
                tagParse3(lowered, "totalresultsavailable=", *tag)) {
          results.totalCount = leadingDecimal(
              answer.substr(value->start, value->end - value->start));
        }
      }
      break;
    }
    case Service::kTechnorati: {
      error_text = contentOf(answer, lowered, "error", whole);
      if (std::optional<TextSpan> count = tagParse2(lowered, shape.total, 0)) {
        results.totalCount = leadingDecimal(elementText(answer, *count));
        items_from = count->end;
      }
      if (std::optional<TextSpan> time = tagParse2(lowered, "querytime", 0)) {
        std::string info = elementText(answer, *time);
        size_t dot = info.rfind('.');
        // Keeps two digits after the last dot: "0.12345" becomes "0.12", while "0.12" stays as it
        // is.
        if (dot != std::string::npos && info.size() > dot + 3) {
          info.resize(dot + 3);
        }
        escapeElementText(info);
        results.resultInfo = std::move(info);
        items_from = time->end;
      }
      break;
    }
    case Service::kIceRocket: {
      if (std::optional<TextSpan> count = tagParse2(lowered, shape.total, 0)) {
        results.totalCount = leadingDecimal(elementText(answer, *count));
        items_from = count->end;
      }
      break;
    }
  }
  return items_from;
}

// engine is used only in the debug line and in the failure text; on a fetch failure the fetcher's
// error page becomes failurePage and false is returned.
bool parseAnswer(SearchResults& results, Service service,
                 std::string_view engine, std::string_view key, int page,
                 std::string_view web, std::string_view search,
                 std::string_view user_agent, std::string_view highlight) {
  debugPrint("parseDocument: %s|%s|%d|%s|%s\n", std::string(engine).c_str(),
             std::string(key).c_str(), page, std::string(web).c_str(),
             std::string(search).c_str());
  // The URL is logged on every call, not only when debugging.
  const std::string url = serviceRequestUrl(service, key, page, web, search);
  logEvent("parseDocument: " + url + "\n");

  PageFetcher fetcher;
  fetcher.setTimeouts(false);
  std::string answer;
  if (!fetcher.fetchPage(url, user_agent, answer, "parseDocument")) {
    std::string failure = fetcher.errorPage();
    // An error page without "</h2>" is stored without the engine line.
    size_t heading_end = failure.find("</h2>");
    if (heading_end != std::string::npos) {
      failure.insert(heading_end,
                     "<br>" + std::string(engine) + " not available");
    }
    results.failurePage = std::move(failure);
    return false;
  }
  // With debug writing on, both the URL and the full answer go to the access log.
  if (isDebugWriting()) {
    logAccess(url);
    logAccess(answer);
  }
  return readServiceAnswer(results, service, key, page, search, user_agent,
                           highlight, answer, url);
}

}  // namespace

// Returns false with failurePage set when the answer reports an error, and false without it when
// the lowered copy could not be made; otherwise it fills rows and page numbers and returns true.
bool readServiceAnswer(SearchResults& results, Service service,
                       std::string_view key, int page, std::string_view search,
                       std::string_view user_agent, std::string_view highlight,
                       std::string_view answer, std::string_view url) {
  // The highlight words: key with each '+' turned into a space ("foo+bar" becomes "foo bar"), then
  // passed through convertKeyStr.
  std::string words(key);
  replaceAll(words, "+", " ");
  convertKeyStr(words);

  std::string lowered;
  stringLower(answer, lowered);
  if (lowered.size() != answer.size()) {
    // Without the lowered copy nothing can be read at matching offsets.
    logError("parseDocument: not allocated\n");
    return false;
  }
  const AnswerShape shape = shapeOf(service, search);
  debugPrint("%s|%s|%s|%s|%s\n", std::string(shape.total).c_str(),
             std::string(shape.item).c_str(), std::string(shape.link).c_str(),
             std::string(shape.title).c_str(),
             std::string(shape.summary).c_str());

  // Reset before readHead, so an answer without a count leaves 0.
  results.totalCount = 0;
  std::string error_text;
  int offset = readHead(service, shape, answer, lowered, results, error_text);
  // The error text becomes the whole page.
  escapeElementText(error_text);
  // Only this exact kYahoo error text gets message(14) appended, after escaping.
  if (service == Service::kYahoo &&
      error_text == "xml transformation error: ") {
    error_text += message(14);
  }
  debugPrint("maxresults: %d\n", results.totalCount);
  debugPrint("resptime: %s\n", results.resultInfo.c_str());
  debugPrint("resperror: %s\n", error_text.c_str());
  // Any error text takes precedence over items: the rows are then neither cleared nor filled, and
  // the page numbers stay as they were.
  if (!error_text.empty()) {
    results.failurePage = std::move(error_text);
    return false;
  }

  // Every row is cleared first, so positions that no item fills keep used false.
  for (ResultRow& row : results.rows) row = ResultRow{};
  // Bounded by both perpage and the size of rows, so a shorter rows vector is never written past
  // its end.
  const size_t limit = std::min<size_t>(
      static_cast<size_t>(settings().effectivePerpage()), results.rows.size());
  // Word breaks go in for every user agent whose string lacks "Firefox".
  const bool word_breaks = user_agent.find("Firefox") == std::string_view::npos;
  size_t i = 0;
  // Each pass searches for the next item from offset onward; the loop ends when none is found.
  while (std::optional<TextSpan> item =
             tagParse2(lowered, shape.item, offset)) {
    const TextSpan window = *item;
    ResultRow row;
    row.title = contentOf(answer, lowered, shape.title, window);
    std::string date_source = contentOf(answer, lowered, shape.date, window);
    switch (service) {
      case Service::kYahoo:
        row.summary = contentOf(answer, lowered, "summary", window);
        row.url = contentOf(answer, lowered, "url", window);
        cutAtFragment(row.url);
        break;
      case Service::kTechnorati: {
        // A kTechnorati item without a title falls back to its name element.
        if (row.title.empty()) {
          row.title = contentOf(answer, lowered, "name", window);
        }
        // An url element, even an empty one, takes precedence; guid is read only when no url
        // element exists.
        if (std::optional<TextSpan> link = tagParse2(lowered, "url", window)) {
          row.url = elementText(answer, *link);
        } else {
          row.url = contentOf(answer, lowered, "guid", window);
        }
        row.permalink = contentOf(answer, lowered, "permalink", window);
        cutAtFragment(row.permalink);
        std::string rss = contentOf(answer, lowered, "rssurl", window);
        std::string atom = contentOf(answer, lowered, "atomurl", window);
        // The atom feed is preferred; the rss feed is used when the atom URL is empty or missing.
        row.feedUrl = !atom.empty() ? std::move(atom) : std::move(rss);
        break;
      }
      case Service::kIceRocket:
        row.url = contentOf(answer, lowered, "link", window);
        cutAtFragment(row.url);
        break;
    }
    // Escaping comes before word breaks and highlighting, so the markup those steps add is not
    // escaped.
    escapeElementText(row.title);
    escapeElementText(row.summary);
    debugPrint("%s\n", date_source.c_str());
    debugPrint("%s|%s|%s|%s|%s|%s\n", row.url.c_str(), row.permalink.c_str(),
               row.title.c_str(), row.summary.c_str(), date_source.c_str(),
               row.feedUrl.c_str());

    // The check comes after the item has been read and logged, so the first extra item is parsed
    // and then dropped, and reading stops there; totalCount keeps the service's figure.
    if (i >= limit) {
      logError("parseDocument: max resultvec exceeded " + std::string(url) +
               "\n");
      break;
    }

    // A kYahoo date is the number at the start of the text; other dates are parsed, and a result
    // of 0 or below leaves date empty.
    int64_t seconds = 0;
    if (service == Service::kYahoo) {
      seconds = leadingDecimal64(date_source);
    } else if (!date_source.empty()) {
      seconds = convertDateTime(row.url, date_source);
    }
    if (seconds > 0) row.date = localTimeText(seconds);

    if (word_breaks) {
      row.title = insertWordBreaks(row.title);
      row.summary = insertWordBreaks(row.summary);
    }
    // Each field gets its own lowered copy, made after word breaks, which insertHighlight uses
    // alongside the field it edits.
    if (highlight == "on") {
      std::string lowered_title = lowerCopy(row.title);
      insertHighlight(words, row.title, lowered_title, "utf-8", row.url);
      std::string lowered_summary = lowerCopy(row.summary);
      insertHighlight(words, row.summary, lowered_summary, "utf-8", row.url);
    }

    row.used = true;
    results.rows[i] = std::move(row);
    ++i;
    debugPrint("%d\n", static_cast<int>(i));
    // The next search starts one past this item's end, so an item starting inside this one is
    // skipped.
    offset = window.end + 1;
  }

  // Runs only on success, using the totalCount that readHead found.
  fillPageNumbers(results, page);
  return true;
}

// Appends, in order, the host and path chosen by service and search, the perpage count, the key, a
// language or country restriction, the words and the start position. Example: kTechnorati, search
// "tag", perpage 10 gives host/tag?format=xml&limit=10&key=K&tag=words&start=S.
std::string serviceRequestUrl(Service service, std::string_view key, int page,
                              std::string_view web, std::string_view search) {
  const Settings& s = settings();
  const int64_t perpage = s.effectivePerpage();
  const std::string language = s.language();

  std::string url;
  std::string key_name;
  std::string key_value;
  std::string_view words_name;
  std::string_view start_name;
  int64_t start = 0;
  bool restrictable = false;
  switch (service) {
    case Service::kYahoo:
      url = (search == "web" && language == "ja") ? yahooJapanHost()
                                                  : yahooHost();
      url += search == "web"
                 ? "/WebSearchService/V1/webSearch?adult_ok=1&results="
                 : "/WebSearchService/V1/webSearch?results=";
      key_name = "appid";
      key_value = s.yahoo();
      words_name = "query";
      start_name = "start";
      // kYahoo's start is 1-based: page 3 with perpage 10 asks for results from 21.
      start = perpage * (static_cast<int64_t>(page) - 1) + 1;
      restrictable = true;
      break;
    case Service::kTechnorati:
      url = technoratiHost();
      if (search == "key") {
        url += "/search?format=xml&limit=";
        words_name = "query";
      } else if (search == "tag") {
        url += "/tag?format=xml&limit=";
        words_name = "tag";
      } else {
        url += "/cosmos?format=xml&limit=";
        words_name = "url";
      }
      key_name = "key";
      key_value = s.technorati();
      start_name = "start";
      // kTechnorati's start is 0-based: page 3 with perpage 10 gives 20.
      start = perpage * (static_cast<int64_t>(page) - 1);
      // On kTechnorati only keyword searches take a language restriction.
      restrictable = search == "key";
      break;
    case Service::kIceRocket:
      url = iceRocketHost() + "/search?rss=1&os=1&n=";
      words_name = "q";
      start_name = "p";
      // kIceRocket takes the page number itself as its start.
      start = page;
      restrictable = search != "tag" && search != "link";
      break;
  }
  url += std::to_string(perpage);

  // Adds '&' before the next parameter unless the URL ends in '?'.
  auto separate = [&url] {
    if (url.empty() || url.back() != '?') url += '&';
  };
  if (!key_name.empty()) {
    separate();
    url += key_name + "=" + key_value;
  }
  // lang applies only when the service allows it for this search and the language is one of the
  // six listed; locale adds country for any service when the locale is listed.
  if (web == "lang") {
    if (restrictable &&
        isOneOf(language, {"en", "ja", "de", "es", "fr", "it"})) {
      url += service == Service::kIceRocket ? "&lang=" : "&language=";
      url += language;
    }
  } else if (web == "locale") {
    const std::string locale = s.locale();
    if (isOneOf(locale, {"us", "jp", "de", "es", "fr", "it"})) {
      url += "&country=" + locale;
    }
  }
  // An empty key leaves out the words parameter entirely.
  if (!key.empty()) {
    separate();
    url += words_name;
    url += '=';
    // "a+b" becomes tag:"a+b", while a single word becomes tag:word.
    if (service == Service::kIceRocket && search == "tag") {
      // Several words are searched as one tag when quoted.
      url += "tag:";
      if (key.find('+') != std::string_view::npos) {
        url += '"';
        url += key;
        url += '"';
      } else {
        url += key;
      }
    } else {
      url += key;
    }
  }
  // The start parameter always comes last.
  separate();
  url += start_name;
  url += '=';
  url += std::to_string(start);
  return url;
}

// Turns a std::bad_alloc thrown anywhere in fetching or reading into a logged false return; the
// results may then be partly filled.
bool parseDocument(SearchResults& results, Service service,
                   std::string_view engine, std::string_view key, int page,
                   std::string_view web, std::string_view search,
                   std::string_view user_agent, std::string_view highlight) {
  try {
    return parseAnswer(results, service, engine, key, page, web, search,
                       user_agent, highlight);
  } catch (const std::bad_alloc&) {
    logError("parseDocument: not allocated\n");
    return false;
  }
}

}  // namespace dodura
