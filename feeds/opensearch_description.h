// The OpenSearch engine the user names in the `opensearch` setting: reading
// its description (OpenSearch 1.1, or the 1.0 namespace), finding it through
// a page that links to it, or taking a result template as it is; and the
// process-wide copy that the entry, setup and search pages use.
//
// Texts read from a description are outside text: they are kept as the
// engine wrote them (UTF-8) and must be escaped where a page places them.
//
// Thread safety: every function may run on any thread at once. The copy of
// the engine is published whole under one lock, so a reader sees either the
// old engine or the new one.
#ifndef DODURA_FEEDS_OPENSEARCH_DESCRIPTION_H_
#define DODURA_FEEDS_OPENSEARCH_DESCRIPTION_H_

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dodura {

// The agent that reads a description when no browser asked (start-up, the
// setup page).
inline constexpr char kOpenSearchAgent[] =
    "Mozilla/5.0 (compatible; Zedudodir Ividiziz)";

// One <Url> of a description.
struct OpenSearchUrl {
  // Lower case, without parameters: "application/rss+xml". A Url without
  // one takes its description's Format (RSS when it has none); empty for a
  // template the user gave (its answers are read as RSS or Atom alike).
  std::string type;
  // Entities decoded: "http://h/s?q={searchTerms}&p={startPage?}".
  std::string resultTemplate;
  int indexOffset = 1;  // the first {startIndex}
  int pageOffset = 1;   // the first {startPage}
};

struct OpenSearchDescription {
  // The setting it was read for.
  std::string address;
  // Where the description was read (after redirects and a page's link);
  // empty for a template.
  std::string descriptionUrl;
  // Never empty once read: a description without one, and a template, get
  // the host of the result template ("searx.example:8888").
  std::string shortName;
  std::string description;
  std::string image;                // the first Image's address, or ""
  std::string inputEncoding;        // "UTF-8" when the description names none
  std::vector<OpenSearchUrl> urls;  // every Url, in document order
  // The one searched: the first Url of type application/rss+xml, else of
  // application/atom+xml, whose template is an http(s) address holding
  // {searchTerms}.
  OpenSearchUrl results;
};

// How a reading went.
struct OpenSearchRead {
  bool ok = false;
  // When refused: what the setup page tells the user, plain text.
  std::string refusal;
  // When refused: the page a search shows, the fetcher's error page (or a
  // 502 page when what came back is no usable description), with "<br>"
  // "opensearch not available" before its first "</h2>".
  std::string errorPage;
};

// Whether `address` is a result template itself: an http(s) address holding
// "{searchTerms}". "https://h/search?q={searchTerms}&format=rss" -> true.
bool isOpenSearchTemplate(std::string_view address);

// Reads a description's text. True when it is an OpenSearchDescription
// element in the OpenSearch 1.1 namespace or the 1.0 one (any prefix) with a
// usable RSS or Atom Url; `out` then holds ShortName, Description, Image,
// InputEncoding (names checked, else "UTF-8") and every Url (attributes
// type, template, indexOffset and pageOffset; a 1.0 Url may hold its
// template as its text, typed by its Format) and the chosen `results`.
// Texts are converted to UTF-8 by the charset its XML declaration names.
// `address` and `descriptionUrl` are left for the caller. False with
// `refusal` set otherwise; `*is_description` (when given) tells whether the
// text was a description at all.
bool parseOpenSearchDescription(std::string_view text,
                                OpenSearchDescription& out,
                                std::string& refusal,
                                bool* is_description = nullptr);

// The description an HTML page links to: the href of its first
// <link rel="search" type="application/opensearchdescription+xml">, made
// absolute against `page_url`; "" when there is none.
// (`<link rel="search" type="application/opensearchdescription+xml"
// href="os.xml">`, "http://h/dir/p.html") -> "http://h/dir/os.xml"
std::string openSearchDescriptionLink(std::string_view page,
                                      std::string_view page_url);

// Reads the engine `address` names: a template is taken as it is, without a
// fetch; any other http(s) address is fetched with the page fetcher's
// time-outs (at most 1 MiB) and read as a description or, failing that, as
// a page whose search link is fetched and read in turn. `user_agent` goes
// with the fetches. On success `out` holds the engine, its address set to
// `address`. Writes "opensearch: <address>" to the event log and a refusal
// to the error log.
OpenSearchRead readOpenSearchDescription(std::string_view address,
                                         std::string_view user_agent,
                                         OpenSearchDescription& out);

// The engine read for the current `opensearch` setting, or nullptr when none
// has been read for it (none set, not read yet, or refused).
std::shared_ptr<const OpenSearchDescription> openSearchEngine();

// Publishes `engine` as the one read for its address.
void setOpenSearchEngine(std::shared_ptr<const OpenSearchDescription> engine);

// openSearchEngine(), reading the current setting's engine first when it has
// not been read (so a description that could not be read at start-up is
// tried again by the next search). nullptr with `*outcome` telling why when
// no engine is set (refusal "", errorPage "") or the reading was refused.
std::shared_ptr<const OpenSearchDescription> loadOpenSearchEngine(
    std::string_view user_agent, OpenSearchRead* outcome);

// `error_page` with "<br>opensearch not available" before its first
// "</h2>": how a failed search or reading of the engine shows.
std::string openSearchUnavailablePage(std::string error_page);

// The engine's ShortName HTML-escaped for any place on a page, or
// "OpenSearch" while no engine is read for the setting.
std::string openSearchLabel();

// Reads the engine of the `opensearch` setting on a thread of its own, so
// that start-up does not wait for the network; a refusal is only logged.
// The destructor waits for the thread: a fetch stops at once after shutdown
// stopped every fetch (fetch/fetch_stop.h), otherwise at its time-outs.
class OpenSearchBackgroundLoad {
 public:
  OpenSearchBackgroundLoad();
  ~OpenSearchBackgroundLoad();
  OpenSearchBackgroundLoad(const OpenSearchBackgroundLoad&) = delete;
  OpenSearchBackgroundLoad& operator=(const OpenSearchBackgroundLoad&) = delete;

 private:
  std::thread thread_;
};

}  // namespace dodura

#endif  // DODURA_FEEDS_OPENSEARCH_DESCRIPTION_H_
