#include "feeds/child_feed.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "config/logs.h"
#include "feeds/feed_reader.h"
#include "fetch/page_fetcher.h"
#include "text/dates.h"
#include "text/html_escape.h"
#include "text/local_time.h"
#include "text/scanners.h"
#include "text/strings.h"
#include "text/url.h"
#include "text/url_rules.h"

namespace dodura {

namespace {

constexpr int64_t kDay = 86400;
// An intval past this many days is taken as this many: the window then still
// fits in 64 bits.
constexpr int64_t kLongestWindowDays = INT32_MAX;

struct ChildRow {
  std::string link;
  std::string title;
  std::string dateText;  // empty for an item without a usable date
  int64_t time = 0;
  int64_t age = 0;  // in whole windows
  bool dated = false;
};

std::string valueOf(std::string_view text, std::optional<TextSpan> span) {
  if (!span) return std::string();
  return std::string(text.substr(span->start, span->end - span->start));
}

// The feed-level page link of an Atom feed: the first <link> before the
// first entry that is an alternate (or has no rel) of type text/html (or
// none), made absolute against the feed's URL. Its links are empty
// elements, so the RSS rule of reading the element's text finds nothing.
std::string atomSiteLink(std::string_view feed, std::string_view lowered,
                         int after, std::string_view feed_url) {
  std::optional<TextSpan> first_entry = tagParse1(lowered, "entry", after);
  if (!first_entry) return std::string();
  TextSpan header{after, first_entry->start};
  while (std::optional<TextSpan> tag = tagParse1(lowered, "link", header)) {
    header.start = tag->end;
    std::string rel = valueOf(lowered, tagParse3(lowered, "rel=", *tag));
    std::string type = valueOf(lowered, tagParse3(lowered, "type=", *tag));
    if (!rel.empty() && rel != "alternate") continue;
    if (!type.empty() && type != "text/html") continue;
    std::optional<TextSpan> href = tagParse3(lowered, "href=", *tag);
    if (!href) continue;
    return absolutePath(elementText(feed, *href), feed_url);
  }
  return std::string();
}

// The newest first, by exchange: for each position p and each later
// position q, the two swap when p is older.
void sortNewestFirst(std::vector<ChildRow>& rows) {
  for (size_t p = 0; p + 1 < rows.size(); ++p) {
    for (size_t q = p + 1; q < rows.size(); ++q) {
      if (rows[p].time < rows[q].time) std::swap(rows[p], rows[q]);
    }
  }
}

std::string listPage(const std::vector<ChildRow>& rows) {
  std::string out =
      "<html><head>"
      "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">"
      "</head><body><table bgcolor=\"#808080\" cellspacing=\"1\" "
      "cellpadding=\"1\">";
  for (const ChildRow& row : rows) {
    out += "<tr bgcolor=\"#FFFFFF\"><td>";
    // A "javascript:" link would run in the local server's origin when
    // clicked: such items are listed without a link.
    const bool linked = isWebLink(row.link);
    if (linked) {
      out +=
          "<a href=\"" + attributeSafeUrl(row.link) + "\" target=\"_blank\">";
    }
    out += "<font size=\"-1\">" + escapedElementText(row.title) + "</font>";
    if (linked) out += "</a>";
    out += "</td><td nowrap><font size=\"-1\">" + row.dateText +
           "</font></td><td align=\"right\"><font size=\"-1\">" +
           std::to_string(row.age) + "</font></td></tr>";
  }
  out += "</table></body></html>";
  return out;
}

// Fetches `url` into `body`; on failure `body` becomes the error page. With
// `feed_url`, the fetched page is also searched for its feed link.
bool fetchInto(const std::string& url, const std::string& user_agent,
               std::string& body, std::string* feed_url) {
  PageFetcher fetcher;
  fetcher.setTimeouts(false);
  std::string fetched;
  if (!fetcher.fetchPage(url, user_agent, fetched, "parseChildRss")) {
    body = fetcher.errorPage();
    return false;
  }
  if (feed_url != nullptr) {
    *feed_url = fetchedPageFeedURL(fetched, lowerCopy(fetched), fetcher);
  }
  body = std::move(fetched);
  return true;
}

}  // namespace

bool parseChildRss(std::string url, std::string intval, std::string lastview,
                   std::string child, std::string user_agent,
                   std::string& page_url, std::string& body,
                   std::string& note) {
  logEvent("parseChildRss: " + url + "|" + intval + "|" + child + "\n");
  unescapeLink(url);
  urlDecode(url);
  debugPrint("parseChildRss: %s\n", url.c_str());

  if (child != "rss") {
    std::string page;
    std::string feed_url;
    if (!fetchInto(url, user_agent, page, &feed_url)) {
      body = std::move(page);
      return false;
    }
    if (feed_url.empty()) {
      note = "<h3>NO RSS</h3>";
      return true;
    }
    url = std::move(feed_url);
  }

  std::string feed;
  if (!fetchInto(url, user_agent, feed, nullptr)) {
    body = std::move(feed);
    return false;
  }
  const std::string lowered = lowerCopy(feed);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const int64_t window =
      intval.empty() ? kDay
                     : leadingDecimal64(intval, kLongestWindowDays) * kDay;
  const int64_t last_view = lastview.empty() ? now : leadingDecimal64(lastview);
  const int64_t since = std::min(now - window, last_view);
  // Ages are counted in windows; a window of zero days (or less) has none
  // to count, so its ages are in days.
  const int64_t age_unit = window > 0 ? window : kDay;

  int after = 0;
  const std::string charset = feedCharset(lowered, &after);

  std::string site_link;
  if (tagParse1(lowered, "entry", after)) {
    site_link = atomSiteLink(feed, lowered, after, url);
  } else if (std::optional<TextSpan> link = tagParse2(lowered, "link", after)) {
    site_link = elementText(feed, *link);
  }
  debugPrint("pageurl: %s\n", site_link.c_str());

  std::vector<ChildRow> rows;
  visitFeedItems(lowered, after, [&](TextSpan span, bool is_atom) {
    FeedItem item;
    if (is_atom) {
      parseAtomTag(span, feed, lowered, charset, item);
    } else {
      parseRssTag(span, feed, lowered, charset, item);
    }
    ChildRow row;
    row.link = std::move(item.link);
    row.title = std::move(item.title);
    // convertDateTime gives 0 for a date it cannot read: such an item is
    // taken as undated rather than as one from 1970.
    row.time = item.date.empty() ? 0 : convertDateTime(url, item.date);
    row.dated = row.time != 0;
    if (!row.dated) {
      row.time = now;
    } else {
      row.dateText = localTimeText(row.time);
      row.age = (now - row.time) / age_unit;
    }
    rows.push_back(std::move(row));
    return static_cast<int>(rows.size()) < kChildFeedRows;
  });

  sortNewestFirst(rows);
  for (size_t i = 0; i < rows.size(); ++i) {
    debugPrint("%d|%s|%lld\n", static_cast<int>(i), rows[i].dateText.c_str(),
               static_cast<long long>(rows[i].age));
  }

  if (rows.empty()) {
    page_url = site_link;
    if (isDebugWriting()) note = "<font size=\"+1\"><b>NO Data</b></font>";
    logEvent("parseChildRSS: no data " + url + "\n");
    return true;
  }
  const ChildRow& newest = rows.front();
  if (newest.link.empty()) {
    page_url = site_link;
    if (isDebugWriting()) note = "<font size=\"+1\"><b>NO Link</b></font>";
    logEvent("parseChildRSS: no link " + url + "\n");
    return true;
  }
  if (!newest.dated) {
    page_url = newest.link;
    if (isDebugWriting()) note = "<font size=\"+1\"><b>NO Time</b></font>";
    logEvent("parseChildRSS: no timestamp " + url + "\n");
    return true;
  }
  if (newest.time > since) {
    page_url = newest.link;
    logEvent("parseChildRSS: childurl " + url + " " + newest.link + "\n");
    return true;
  }
  body = listPage(rows);
  return false;
}

}  // namespace dodura
