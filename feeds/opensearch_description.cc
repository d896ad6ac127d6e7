/*
 * Reads the search engine named by the `opensearch` setting and keeps one process-wide copy of it.
 * readOpenSearchDescription takes a result template as it is; otherwise it fetches the address and
 * tries parseOpenSearchDescription on it; if that text is no description, it follows the page's
 * search link and parses what that link returns. Parsing finds tags in a lower-cased copy and
 * reads values from the original text, always inside the root element's span. Every failure goes
 * through refused, which logs it and builds the error page. loadOpenSearchEngine reads on a miss
 * and publishes into the mutex-guarded store, and openSearchEngine hands out the stored engine
 * only while its address still equals the setting.
 */
#include "feeds/opensearch_description.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "config/logs.h"
#include "config/settings.h"
#include "feeds/feed_reader.h"
#include "feeds/xml_names.h"
#include "fetch/page_fetcher.h"
#include "server/http_types.h"
#include "text/charset.h"
#include "text/html_escape.h"
#include "text/scanners.h"
#include "text/strings.h"
#include "text/url.h"
#include "text/url_rules.h"

namespace dodura {
namespace {

// Compared with a Url's type after mediaType has lower-cased it and cut its parameters, so these
// must stay lower case.
constexpr std::string_view kRssType = "application/rss+xml";
constexpr std::string_view kAtomType = "application/atom+xml";
constexpr std::string_view kDescriptionType =
    "application/opensearchdescription+xml";
// A description is a few kilobytes; the page that links to one names it in
// its head.
constexpr int32_t kReadLimit = 1 << 20;
// Offsets far beyond any engine's keep the page arithmetic inside int64.
constexpr int64_t kLargestOffset = 1000000;

// The set used for trimming and for splitting rel words; a vertical tab is not among them.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowered(std::string_view text) { return lowerCopy(text); }

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
void cutUtf8(std::string& text, size_t limit) {
  // From here text.size() > limit, so text[limit] exists and is the first byte that would be
  // dropped.
  if (text.size() <= limit) return;
  size_t end = limit;
  // A continuation byte (10xxxxxx) means its character began earlier, so end steps back to that
  // character's lead byte and the whole character goes. Example: "aé" is 61 C3 A9; cut to 2,
  // text[2] = A9 is a continuation byte, end becomes 1, and the result is "a".
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  text.resize(end);
}

// An element's text as the engine wrote it, in UTF-8, on one line: control
// bytes become blanks, runs of blanks one blank.
std::string cleanText(std::string text, std::string_view charset,
                      size_t limit) {
  // Converted first, so the blank test and the byte cut below see UTF-8.
  convertTextCode(charset, text);
  std::string out;
  out.reserve(text.size());
  bool blank = true;  // drops leading blanks
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above are never blank, so multi-byte characters pass through whole; tab,
    // CR and LF fall under 0x20.
    bool is_blank = u < 0x20 || u == 0x7F || c == ' ';
    if (is_blank) {
      if (!blank) out += ' ';
      blank = true;
    } else {
      out += c;
      blank = false;
    }
  }
  // Runs have already collapsed to one blank, so at most one trailing blank can remain.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  // Cut after collapsing, so `limit` counts the bytes kept.
  cutUtf8(out, limit);
  return out;
}

// The element is looked up in the lower-cased copy so names match in any case; its span then picks
// the bytes from the original text. Gives "" when the element is absent.
std::string elementContent(std::string_view text, std::string_view low,
                           std::string_view name, TextSpan window,
                           std::string_view charset, size_t limit) {
  std::optional<TextSpan> span = tagParse2(low, name, window);
  if (!span) return std::string();
  return cleanText(elementText(text, *span), charset, limit);
}

// An absent attribute, or one in which leadingNumber finds no number, gives 1. Otherwise the value
// is clamped: "5000000" becomes 1000000.
int offsetValue(const std::optional<std::string>& value) {
  if (!value) return 1;
  std::optional<int64_t> number = leadingNumber(*value);
  if (!number) return 1;
  return static_cast<int>(std::clamp(*number, -kLargestOffset, kLargestOffset));
}

// A media type as compared: lower case, parameters and blanks cut.
std::string mediaType(std::string_view type) {
  // Example: " Text/HTML; Charset=utf-8" becomes "text/html".
  size_t semicolon = type.find(';');
  if (semicolon != std::string_view::npos) type = type.substr(0, semicolon);
  return lowered(trimmed(type));
}

// A charset name that may be handed on as it is, else "UTF-8".
std::string encodingName(std::string_view name) {
  // An absent InputEncoding arrives here as "", which falls back to "UTF-8". A name is kept only
  // when it has 1 to 40 letters, digits or "-_.:". "Shift_JIS" is kept, "utf 8" becomes "UTF-8".
  name = trimmed(name);
  const bool plain = !name.empty() && name.size() <= 40 &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) ||
                              c == '-' || c == '_' || c == '.' || c == ':';
                     });
  return plain ? std::string(name) : std::string("UTF-8");
}

bool usableTemplate(const OpenSearchUrl& url) {
  return isOpenSearchTemplate(url.resultTemplate);
}

// Whether a Url's rel names the results (the default when it has none).
bool namesResults(const std::optional<std::string>& rel) {
  // Otherwise rel is split on blanks and each word compared whole, in any case: "Results
  // suggestions" is true, "resultset" is false.
  if (!rel) return true;
  std::string words = lowered(*rel);
  size_t at = 0;
  while (at < words.size()) {
    while (at < words.size() && isBlank(words[at])) ++at;
    size_t end = at;
    while (end < words.size() && !isBlank(words[end])) ++end;
    if (words.substr(at, end - at) == "results") return true;
    at = end;
  }
  return false;
}

// The status line of a fetch error page: "404 Not Found".
std::string statusOf(const std::string& error_page) {
  // Uses the first "<h2>" and the first "</h2>"; gives "" when either is missing or they are out
  // of order. "<h2>404 Not Found</h2>" gives "404 Not Found", the 4 being the length of "<h2>".
  size_t start = error_page.find("<h2>");
  size_t end = error_page.find("</h2>");
  if (start == std::string::npos || end == std::string::npos || end < start) {
    return std::string();
  }
  return error_page.substr(start + 4, end - start - 4);
}

// The refusal text is kept for the setup page, and the error page gets the "not available" mark.
OpenSearchRead refused(std::string_view address, std::string refusal,
                       std::string error_page) {
  logError("opensearch: " + std::string(address) + ": " + refusal + "\n");
  OpenSearchRead read;
  read.refusal = std::move(refusal);
  read.errorPage = openSearchUnavailablePage(std::move(error_page));
  return read;
}

// Time-outs and the 1 MiB limit are set before the fetch. Callers then read errorPage() or
// finalUrl() from the same fetcher, so each fetch uses a PageFetcher of its own.
bool fetchDescription(std::string_view url, std::string_view user_agent,
                      PageFetcher& fetcher, std::string& body) {
  fetcher.setTimeouts(true);
  fetcher.setSizeLimit(kReadLimit);
  return fetcher.fetchPage(url, user_agent, body, "opensearch");
}

// Readers get a shared_ptr copy under the lock, so an engine they hold stays alive after a later
// replace.
struct EngineStore {
  std::mutex mu;
  std::shared_ptr<const OpenSearchDescription> engine;  // guarded by mu
};

// Made on first use and never destroyed: connection threads may outlive main.
EngineStore& engineStore() {
  static EngineStore* const store = new EngineStore();
  return *store;
}

}  // namespace

// A page without "</h2>" comes back unchanged.
std::string openSearchUnavailablePage(std::string error_page) {
  size_t heading_end = error_page.find("</h2>");
  if (heading_end != std::string::npos) {
    error_page.insert(heading_end, "<br>opensearch not available");
  }
  return error_page;
}

// Looks for "{searchTerms" without the closing brace, so "{searchTerms?}" counts too.
bool isOpenSearchTemplate(std::string_view address) {
  return isWebLink(address) &&
         address.find("{searchTerms") != std::string_view::npos;
}

bool parseOpenSearchDescription(std::string_view text,
                                OpenSearchDescription& out,
                                std::string& refusal, bool* is_description) {
  // Cleared first, so every early false return reports "not a description".
  if (is_description != nullptr) *is_description = false;
  const std::string low = lowered(text);
  int after_declaration = 0;
  const std::string charset = feedCharset(low, &after_declaration);

  std::string prefix;
  std::optional<TextSpan> root;
  // Tries each prefix bound to the 1.1 or 1.0 namespace; the first one whose root element parses
  // wins and is used for every child name.
  for (const std::string& candidate : namespacePrefixes(
           low, {kOpenSearchNamespace11, kOpenSearchDescriptionNamespace10})) {
    root = tagParse2(low, candidate + "opensearchdescription", 0);
    if (root) {
      prefix = candidate;
      break;
    }
  }
  if (!root) {
    refusal = "This is not an OpenSearch description.";
    return false;
  }
  if (is_description != nullptr) *is_description = true;

  OpenSearchDescription read;
  // Every later lookup stays inside the root element's span.
  const TextSpan window = *root;
  read.shortName =
      elementContent(text, low, prefix + "shortname", window, charset, 100);
  read.description =
      elementContent(text, low, prefix + "description", window, charset, 1024);
  read.image =
      elementContent(text, low, prefix + "image", window, charset, 4096);
  read.inputEncoding = encodingName(elementContent(
      text, low, prefix + "inputencoding", window, charset, 100));
  // A 1.0 Url holds its template as text; the Format says what it answers.
  const std::string format =
      elementContent(text, low, prefix + "format", window, charset, 200);
  // A Format holding "atom" anywhere, in any case, types untyped Urls as Atom; otherwise, and when
  // there is no Format, they are typed as RSS.
  const std::string format_type =
      lowered(format).find("atom") != std::string::npos ? std::string(kAtomType)
                                                        : std::string(kRssType);

  const std::string url_name = prefix + "url";
  TextSpan rest = window;
  std::optional<size_t> first_rss;
  std::optional<size_t> first_atom;
  // Each turn finds the next opening Url tag from rest.start and moves past it, so the loop ends.
  while (std::optional<TextSpan> tag = tagParse1(low, url_name, rest)) {
    rest.start = tag->end;
    const std::string_view tag_text =
        text.substr(tag->start, tag->end - tag->start);
    OpenSearchUrl url;
    std::optional<std::string> type = tagAttribute(tag_text, "type");
    std::optional<std::string> result_template =
        tagAttribute(tag_text, "template");
    // A template attribute wins. Otherwise a tag not ending in "/>" may hold its template as its
    // text, in the 1.0 manner.
    if (result_template) {
      url.resultTemplate = std::string(trimmed(*result_template));
    } else if (tag_text.size() < 2 || tag_text[tag_text.size() - 2] != '/') {
      if (std::optional<TextSpan> content =
              tagParse2(low, url_name, TextSpan{tag->start, window.end})) {
        url.resultTemplate = std::string(trimmed(elementText(text, *content)));
        rest.start = std::max(rest.start, content->end);
      }
    }
    url.type = type ? mediaType(*type) : format_type;
    url.indexOffset = offsetValue(tagAttribute(tag_text, "indexoffset"));
    url.pageOffset = offsetValue(tagAttribute(tag_text, "pageoffset"));
    // A Url is usable only when its rel names results (or it has no rel) and its template is an
    // http(s) address holding {searchTerms}; unusable Urls are still listed in urls.
    const bool usable =
        namesResults(tagAttribute(tag_text, "rel")) && usableTemplate(url);
    // read.urls.size() before the push_back is this Url's index.
    if (usable && url.type == kRssType && !first_rss) {
      first_rss = read.urls.size();
    }
    if (usable && url.type == kAtomType && !first_atom) {
      first_atom = read.urls.size();
    }
    read.urls.push_back(std::move(url));
  }
  // RSS is preferred over Atom whatever the document order: with Atom at index 0 and RSS at 2,
  // index 2 is chosen.
  const std::optional<size_t> chosen = first_rss ? first_rss : first_atom;
  if (!chosen) {
    refusal =
        "The description offers no RSS or Atom results: none of its Url "
        "elements of type application/rss+xml or application/atom+xml has "
        "an http or https template holding {searchTerms}.";
    return false;
  }
  read.results = read.urls[*chosen];
  if (read.shortName.empty())
    read.shortName = hostOf(read.results.resultTemplate);
  // Carries over address and descriptionUrl already in `out`. Since `out` is assigned only here,
  // it is untouched on every false return.
  read.address = std::move(out.address);
  read.descriptionUrl = std::move(out.descriptionUrl);
  out = std::move(read);
  return true;
}

std::string openSearchDescriptionLink(std::string_view page,
                                      std::string_view page_url) {
  const std::string low = lowered(page);
  int at = 0;
  // Scans every link tag in the page; the first one that qualifies wins.
  while (std::optional<TextSpan> tag = tagParse1(low, "link", at)) {
    at = tag->end;
    const std::string_view tag_text =
        page.substr(tag->start, tag->end - tag->start);
    std::optional<std::string> type = tagAttribute(tag_text, "type");
    if (!type || mediaType(*type) != kDescriptionType) continue;
    std::optional<std::string> rel = tagAttribute(tag_text, "rel");
    if (!rel) continue;
    // Padding and turning blanks into spaces let " search " match only a whole word: "Search
    // alternate" matches, "searchbox" does not.
    std::string rel_words = " " + lowered(*rel) + " ";
    for (char& c : rel_words) {
      if (isBlank(c)) c = ' ';
    }
    if (rel_words.find(" search ") == std::string::npos) continue;
    std::optional<std::string> href = tagAttribute(tag_text, "href");
    // A link with an empty href is skipped, and later links are still tried.
    if (!href || trimmed(*href).empty()) continue;
    return absolutePath(trimmed(*href), page_url);
  }
  return std::string();
}

OpenSearchRead readOpenSearchDescription(std::string_view address,
                                         std::string_view user_agent,
                                         OpenSearchDescription& out) {
  logEvent("opensearch: " + std::string(address) + "\n");
  // One 502 page serves every refusal where an answer came back but held no usable description.
  const std::string bad_answer = makeErrorPage("502", " =");
  // A template skips the fetch: descriptionUrl stays empty and the result type stays empty.
  if (isOpenSearchTemplate(address)) {
    OpenSearchDescription engine;
    engine.address = std::string(address);
    engine.shortName = hostOf(address);
    engine.inputEncoding = "UTF-8";
    engine.results.resultTemplate = std::string(address);
    engine.urls.push_back(engine.results);
    out = std::move(engine);
    OpenSearchRead read;
    read.ok = true;
    return read;
  }
  // Anything that is not an http(s) address is refused before any network use.
  if (!isWebLink(address)) {
    return refused(address,
                   "Give the http or https address of an OpenSearch "
                   "description, of a page that links to one, or of a result "
                   "template holding {searchTerms}.",
                   bad_answer);
  }

  PageFetcher fetcher;
  std::string body;
  if (!fetchDescription(address, user_agent, fetcher, body)) {
    return refused(address,
                   "The address could not be read (" +
                       statusOf(fetcher.errorPage()) + ").",
                   fetcher.errorPage());
  }
  OpenSearchDescription engine;
  std::string refusal;
  bool is_description = false;
  if (parseOpenSearchDescription(body, engine, refusal, &is_description)) {
    engine.address = std::string(address);
    engine.descriptionUrl = fetcher.finalUrl();
    out = std::move(engine);
    OpenSearchRead read;
    read.ok = true;
    return read;
  }
  // A description without a usable Url is refused as it is; no link is searched for.
  if (is_description) return refused(address, refusal, bad_answer);

  // Resolved against the address reached after redirects.
  const std::string link = openSearchDescriptionLink(body, fetcher.finalUrl());
  if (link.empty()) {
    return refused(address,
                   "No OpenSearch description was found there: the address "
                   "is neither a description nor a page that links to one "
                   "(<link rel=\"search\" "
                   "type=\"application/opensearchdescription+xml\">).",
                   bad_answer);
  }
  // The resolved link is checked again, since an href may name a scheme other than http(s).
  if (!isWebLink(link)) {
    return refused(address,
                   "The page links to a description that is not an http or "
                   "https address: " +
                       link,
                   bad_answer);
  }
  PageFetcher linked_fetcher;
  std::string linked;
  if (!fetchDescription(link, user_agent, linked_fetcher, linked)) {
    return refused(address,
                   "The page links to its description at " + link +
                       ", which could not be read (" +
                       statusOf(linked_fetcher.errorPage()) + ").",
                   linked_fetcher.errorPage());
  }
  // Parsing failed earlier without touching engine, so it is still empty here; refusal is
  // overwritten.
  if (!parseOpenSearchDescription(linked, engine, refusal)) {
    return refused(address, "The page links to " + link + ": " + refusal,
                   bad_answer);
  }
  engine.address = std::string(address);
  engine.descriptionUrl = linked_fetcher.finalUrl();
  out = std::move(engine);
  OpenSearchRead read;
  read.ok = true;
  return read;
}

// The setting is read on each call, so after it changes this gives nullptr until the new engine is
// loaded.
std::shared_ptr<const OpenSearchDescription> openSearchEngine() {
  const std::string address = settings().openSearch();
  if (address.empty()) return nullptr;
  EngineStore& store = engineStore();
  std::lock_guard<std::mutex> guard(store.mu);
  if (store.engine && store.engine->address == address) return store.engine;
  return nullptr;
}

void setOpenSearchEngine(std::shared_ptr<const OpenSearchDescription> engine) {
  EngineStore& store = engineStore();
  std::lock_guard<std::mutex> guard(store.mu);
  store.engine = std::move(engine);
}

// The lock is not held across the fetch: two threads that both miss each read the description, and
// the later setOpenSearchEngine replaces the earlier one.
std::shared_ptr<const OpenSearchDescription> loadOpenSearchEngine(
    std::string_view user_agent, OpenSearchRead* outcome) {
  // On a hit `*outcome` is left as it was.
  if (std::shared_ptr<const OpenSearchDescription> engine =
          openSearchEngine()) {
    return engine;
  }
  const std::string address = settings().openSearch();
  if (address.empty()) {
    if (outcome != nullptr) *outcome = OpenSearchRead();
    return nullptr;
  }
  auto engine = std::make_shared<OpenSearchDescription>();
  OpenSearchRead read = readOpenSearchDescription(address, user_agent, *engine);
  if (!read.ok) {
    if (outcome != nullptr) *outcome = std::move(read);
    return nullptr;
  }
  // Only a success is published, so a refused address is read again by the next call.
  setOpenSearchEngine(engine);
  if (outcome != nullptr) *outcome = std::move(read);
  return engine;
}

std::string openSearchLabel() {
  std::shared_ptr<const OpenSearchDescription> engine = openSearchEngine();
  if (!engine) return "OpenSearch";
  std::string label = engine->shortName;
  htmlEscape(label);
  return label;
}

// No thread is started when the setting is empty; the destructor's joinable check covers that
// case. The outcome is dropped because refused has already logged the refusal.
OpenSearchBackgroundLoad::OpenSearchBackgroundLoad() {
  if (settings().openSearch().empty()) return;
  thread_ = std::thread([] {
    try {
      OpenSearchRead outcome;
      loadOpenSearchEngine(kOpenSearchAgent, &outcome);
    } catch (const std::bad_alloc&) {
      logError("opensearch: not allocated\n");
    }
  });
}

OpenSearchBackgroundLoad::~OpenSearchBackgroundLoad() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace dodura
