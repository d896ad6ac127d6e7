// The site digger: lists the links of one page that stay within the page's
// own site, pictures first (from any site), so that a user walks a site level
// by level. A "root" dig remembers what it listed in the visited table; a
// "leaf" dig of a deeper page hides those links.
//
// Settings read: perpage (below 1 counts as 6), language (through the
// charset conversion of link texts).
//
// Thread safety: every function may run on any connection thread at once;
// the visited table is process-wide and guarded by its own lock. Digs on
// different threads share it: a root dig replaces it as a whole when it has
// collected its links, a leaf dig reads the table as it stands when its page
// has arrived.
#ifndef DODURA_SEARCH_DIGGER_H_
#define DODURA_SEARCH_DIGGER_H_

#include <string>
#include <string_view>
#include <vector>

#include "search/search_results.h"
#include "text/scanners.h"

namespace dodura {

// The most links one dig collects, and the most entries of the visited table
// (the links of a root dig and its page's own URL).
inline constexpr int kDigLinkLimit = 50;
inline constexpr int kVisitedLimit = kDigLinkLimit + 1;

// Digs `url` (the decoded key) and fills `results` (rows sized by the
// caller) with the links of page `page` (1-based). mode: "root" or "leaf".
// Fetches that one page only (at most about 50000 bytes of it) and follows
// none of its links.
//
// The links collected, at most 50 in page order: anchors (href), then
// areas (href) and frames (src), each made absolute against the page's final
// URL and cut before "#". Only http and https links are ever listed (scheme
// in any case); of those, links of the page's own site (isDomain) that are
// not of a blocked file type (PDF, archives, media), and from anchors also
// pictures of any site. Not listed: the page itself, repeats, and in a leaf
// dig of a page below a site's root the links the visited table holds.
// Pictures come first, each group in page order.
//
// Row texts: the anchor's content without tags, line breaks and tabs, else
// its title, else the alt text of its first picture; converted to UTF-8 from
// the page's charset and HTML-escaped (character references kept) so that
// they stand as element text. An empty text gives message 17. Rows hold
// links as read; the result page makes them safe in attributes.
//
// true: rows (`used` for each link of the page, every other row cleared),
// totalCount (the links collected) and pageNumbers (page held within
// 1e9). A page without links is true with totalCount 0.
// false: results.failurePage holds the fetcher's error page (empty when the
// dig ran out of memory).
// Logs "parseDigger: <page>|<mode>|<url>\n" to the event log.
bool parseDigger(SearchResults& results, std::string_view url, int page,
                 std::string_view mode, std::string_view user_agent);

// One link a dig collected.
struct DugLink {
  std::string url;
  std::string text;  // UTF-8, not yet escaped; empty for areas and frames
};

// The links parseDigger collects from a fetched page, in page order (before
// pictures are moved first): at most kDigLinkLimit, read from `page` at the
// offsets of `lowered` (stringLower(page), after charsetParse1), made
// absolute against `page_url` (where the page was found), texts converted
// from `charset` (lower case). Anchors whose link is the page itself or in
// `hidden` are left out; areas and frames are only checked for repeats.
// ("<a href=b.html>B</a>", "http://h/a.html") -> {"http://h/b.html", "B"}.
std::vector<DugLink> collectDugLinks(std::string page, std::string lowered,
                                     std::string page_url, std::string charset,
                                     std::vector<std::string> hidden);

// Whether `url` is a site's start page: its file part is "/" or begins with
// "/index.htm", directly or below a "/~user" folder.
// "http://h/" -> true; "http://h/~u/index.html" -> true; "http://h/a" -> false.
bool isRoot(std::string_view url);

// Whether `url` belongs to the site of `page_url`: the two hosts (ports
// included, letters in any case) are the same, or the page's host lies below
// the link's host ("www.h.com" below "h.com"). A link that names a site's
// root (file part empty or "/") also belongs when the page's host is, or lies
// below, the link host's registered domain: behind a generic top-level label
// (com, net, org, gov, edu) the last two labels, behind a country label the
// last three, and a host of two dots with a country label, or fewer dots, is
// its own domain.
// ("http://cc.bb.com/", "http://aa.bb.com/x") -> true;
// ("http://cc.bb.com/a.html", "http://aa.bb.com/x") -> false;
// ("http://ample.co/", "http://www.example.com/") -> false.
bool isDomain(std::string_view url, std::string_view page_url);

// Empties the visited table. Writes "initDigger: not allocated\n" to the
// error log when a fresh table cannot be made (the table is then left as it
// was).
void initDigger();

// A copy of the visited table, oldest entry first; its size is the visited
// count (at most kVisitedLimit).
std::vector<std::string> visitedLinks();

// Inside the tag `span` of `text`, removes the blanks (spaces, tabs, line
// breaks) directly before and after every "=", at the same offsets in
// `lowered` (stringLower of `text`), and moves span.end back by the bytes
// removed. A span outside the text changes nothing.
// `<a href = "x">` -> `<a href="x">`.
void removeBlanksAroundEquals(std::string& text, std::string& lowered,
                              TextSpan& span);

}  // namespace dodura

#endif  // DODURA_SEARCH_DIGGER_H_
