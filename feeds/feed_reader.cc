/*
 * Reads feeds and HTML pages by searching the lowered copy for tags and cutting values from the
 * original text at the same offsets. tagParse2 gives an element's content span, tagParse1 gives a
 * tag whose attributes tagParse3 finds, and valueOf or elementText turns spans into strings.
 * visitFeedItems hands each entry or item span to parseAtomTag or parseRssTag, which share titleOf
 * for the charset conversion and the untitled fallback. parseRssURL ranks a page's alternate links
 * through levelOf, carrying the best rank so far.
 */
#include "feeds/feed_reader.h"

#include <optional>

#include "config/logs.h"
#include "config/messages.h"
#include "text/charset.h"
#include "text/html_escape.h"
#include "text/url.h"

namespace dodura {

namespace {

// The text of the first `name` element whose content lies in `window`, or
// "" when there is none.
std::optional<std::string> firstElementText(std::string_view text,
                                            std::string_view lowered,
                                            std::string_view name,
                                            TextSpan window) {
  std::optional<TextSpan> span = tagParse2(lowered, name, window);
  if (!span) return std::nullopt;
  return elementText(text, *span);
}

// An absent span gives "", so a missing attribute compares unequal to any wanted value.
std::string valueOf(std::string_view text, std::optional<TextSpan> span) {
  if (!span) return std::string();
  return std::string(text.substr(span->start, span->end - span->start));
}

// The item's title in UTF-8, or message 17 for an untitled item.
std::string titleOf(std::string_view feed, std::string_view lowered,
                    std::string_view charset, TextSpan span) {
  std::string title =
      firstElementText(feed, lowered, "title", span).value_or("");
  // Conversion runs before the empty check, so a title that converts to nothing also falls back to
  // message 17.
  convertTextCode(charset, title);
  if (title.empty()) title = message(17);
  return title;
}

// Ranks of the feed link types of an HTML page; the higher one wins.
enum FeedLevel { kNoFeed = 0, kAtom = 1, kXml = 2, kRdf = 3, kRss = 4 };

FeedLevel levelOf(std::string_view type, FeedLevel best) {
  // RSS always wins, so of several RSS links the last stays. With text/xml first (best kXml), a
  // later RDF link still gets kRdf; with RDF first, best exceeds kXml and a second RDF link gets
  // kNoFeed.
  if (type == "application/rss+xml") return kRss;
  // The first RDF link is kept against later ones, and only RSS beats it.
  if (type == "application/rdf+xml") return best > kXml ? kNoFeed : kRdf;
  // text/xml and Atom count only while nothing is taken, so whichever comes first holds against
  // the other.
  if (type == "text/xml") return best == kNoFeed ? kXml : kNoFeed;
  if (type == "application/atom+xml") return best == kNoFeed ? kAtom : kNoFeed;
  return kNoFeed;
}

}  // namespace

std::string parseRssURL(std::string_view page, std::string_view lowered,
                        std::string_view page_url, std::string& type) {
  debugPrint("parseRssURL: %.*s|%s\n", static_cast<int>(page_url.size()),
             page_url.data(), type.c_str());
  // A search rather than a comparison, so "text/html; charset=utf-8" is still searched.
  if (type.find("text/html") == std::string::npos) return std::string();

  std::string best_url;
  FeedLevel best = kNoFeed;
  int at = 0;
  while (std::optional<TextSpan> tag = tagParse1(lowered, "link", at)) {
    at = tag->end;
    std::optional<TextSpan> rel = tagParse3(lowered, "rel=", *tag);
    // rel is read from the lowered copy and must be exactly "alternate"; "alternate stylesheet" is
    // skipped.
    if (!rel || valueOf(lowered, rel) != "alternate") continue;
    std::optional<TextSpan> type_span = tagParse3(lowered, "type=", *tag);
    if (!type_span) continue;
    std::optional<TextSpan> href = tagParse3(lowered, "href=", *tag);
    if (!href) continue;

    std::string link_type = valueOf(lowered, type_span);
    FeedLevel level = levelOf(link_type, best);
    if (level != kNoFeed) {
      // The href is cut from the original page so its case survives, while rel and type came
      // lowered.
      best_url = absolutePath(valueOf(page, href), page_url);
      best = level;
      // Overwritten only for an accepted link, so with none the caller's media type is left.
      type = link_type;
    }
    debugPrint("%s: %d|%s\n", link_type.c_str(), static_cast<int>(best),
               best_url.c_str());
  }
  logEvent("parseRssURL: " + best_url + "\n");
  return best_url;
}

std::string fetchedPageFeedURL(std::string_view page, std::string_view lowered,
                               const PageFetcher& fetcher) {
  // A local copy: the accepted link type parseRssURL writes back is dropped here.
  std::string type = fetcher.contentType();
  return parseRssURL(page, lowered, fetcher.finalUrl(), type);
}

void parseRssTag(TextSpan span, std::string_view feed, std::string_view lowered,
                 std::string_view charset, FeedItem& item) {
  item.title = titleOf(feed, lowered, charset, span);

  if (std::optional<std::string> link =
          firstElementText(feed, lowered, "link", span)) {
    item.link = *link;
  } else if (std::optional<TextSpan> guid = tagParse2(lowered, "guid", span)) {
    // The guid is a page address unless it says it is not.
    std::optional<TextSpan> guid_tag = tagParse1(lowered, "guid", span);
    // tagParse2 gave only the guid's content, so the tag is found again for its attribute. The
    // value is lowered, so "True" counts as true.
    std::optional<TextSpan> permalink =
        guid_tag ? tagParse3(lowered, "ispermalink=", *guid_tag) : std::nullopt;
    if (!permalink || valueOf(lowered, permalink) == "true") {
      item.link = elementText(feed, *guid);
    } else {
      item.link.clear();
    }
  } else {
    item.link.clear();
  }

  // Once a source tag exists, rssurl comes only from its url=, and an rssurl element is ignored
  // even when url= is missing.
  if (std::optional<TextSpan> source = tagParse1(lowered, "source", span)) {
    std::optional<TextSpan> url = tagParse3(lowered, "url=", *source);
    item.rssurl.clear();
    if (url) {
      for (char c : elementText(feed, *url)) {
        if (c != ')') item.rssurl += c;
      }
    }
  } else {
    item.rssurl = firstElementText(feed, lowered, "rssurl", span).value_or("");
  }

  if (std::optional<std::string> date =
          firstElementText(feed, lowered, "pubdate", span)) {
    item.date = *date;
  } else {
    item.date = firstElementText(feed, lowered, "dc:date", span).value_or("");
  }

  item.filter = firstElementText(feed, lowered, "filter", span).value_or("");

  debugPrint("parseRssTag: %s|%s|%s|%s|%s\n", item.link.c_str(),
             item.title.c_str(), item.date.c_str(), item.rssurl.c_str(),
             item.filter.c_str());
}

void parseAtomTag(TextSpan span, std::string_view feed,
                  std::string_view lowered, std::string_view charset,
                  FeedItem& item) {
  item.title = titleOf(feed, lowered, charset, span);

  item.link.clear();
  TextSpan window = span;
  // Moving window.start past each link tag walks every link in the entry without passing the
  // span's end.
  while (std::optional<TextSpan> tag = tagParse1(lowered, "link", window)) {
    window.start = tag->end;
    std::string rel = valueOf(lowered, tagParse3(lowered, "rel=", *tag));
    std::string type = valueOf(lowered, tagParse3(lowered, "type=", *tag));
    // The second branch admits a bare link with only an href; rel alone or type alone does not
    // qualify.
    bool qualifies = (rel == "alternate" && type == "text/html") ||
                     (rel.empty() && type.empty());
    if (!qualifies) continue;
    // The last qualifying link wins.
    if (std::optional<TextSpan> href = tagParse3(lowered, "href=", *tag)) {
      item.link = elementText(feed, *href);
    }
  }

  item.date.clear();
  // The first name found in this order wins, wherever it sits in the entry.
  for (std::string_view name : {"created", "issued", "modified"}) {
    if (std::optional<std::string> date =
            firstElementText(feed, lowered, name, span)) {
      item.date = *date;
      break;
    }
  }

  debugPrint("parseAtomTag: %s|%s|%s\n", item.link.c_str(), item.title.c_str(),
             item.date.c_str());
}

std::string feedCharset(std::string_view lowered, int* after) {
  std::optional<TextSpan> declaration = tagParse1(lowered, "?xml", 0);
  if (after != nullptr) *after = declaration ? declaration->end : 0;
  if (!declaration) return std::string();
  // The lowered copy already gives the value in lower case.
  return valueOf(lowered, tagParse3(lowered, "encoding=", *declaration));
}

int visitFeedItems(
    std::string_view lowered, int start,
    const std::function<bool(TextSpan span, bool is_atom)>& visit) {
  int at = start;
  while (std::optional<TextSpan> entry = tagParse2(lowered, "entry", at)) {
    at = entry->end;
    // A false from visit ends the whole walk, items included.
    if (!visit(*entry, true)) return at;
  }
  // RSS 1.0 lists its items in an "items" table of contents first; its
  // rdf:li children are references, not items.
  if (std::optional<TextSpan> contents = tagParse2(lowered, "items", at)) {
    at = contents->end;
  }
  // Items are searched only past the last entry, so items before or between entries are never
  // visited.
  while (std::optional<TextSpan> item = tagParse2(lowered, "item", at)) {
    at = item->end;
    if (!visit(*item, false)) return at;
  }
  return at;
}

}  // namespace dodura
