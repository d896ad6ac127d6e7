#include "search/digger.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "fetch/page_fetcher.h"
#include "text/charset.h"
#include "text/html_escape.h"
#include "text/strings.h"
#include "text/url.h"
#include "text/url_rules.h"

namespace dodura {
namespace {

// Bytes of a page the digger reads; the fetch stops shortly after.
constexpr int32_t kDigPageLimit = 50000;

// The highest page a dig lays out; the servlet keeps page numbers there
// already, and the page arithmetic below stays far from overflow.
constexpr int kHighestPage = 1000000000;

// The links of the last root dig and its page's own URL, shared by every
// connection thread.
class VisitedTable {
 public:
  void clear() {
    std::vector<std::string> fresh;
    fresh.reserve(kVisitedLimit);
    std::lock_guard<std::mutex> lock(mu_);
    entries_.swap(fresh);
  }

  // Takes the place of the table as a whole, so that a leaf dig never reads
  // the half-filled table of a root dig running beside it.
  void replace(std::vector<std::string> entries) {
    if (entries.size() > static_cast<size_t>(kVisitedLimit)) {
      entries.resize(kVisitedLimit);
    }
    std::lock_guard<std::mutex> lock(mu_);
    entries_.swap(entries);
  }

  std::vector<std::string> copy() const {
    std::lock_guard<std::mutex> lock(mu_);
    return entries_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> entries_;  // guarded by mu_; size is visitedCount
};

VisitedTable& visitedTable() {
  static VisitedTable* table = new VisitedTable;
  return *table;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isGenericLabel(std::string_view label) {
  return label == "com" || label == "net" || label == "org" || label == "gov" ||
         label == "edu";
}

// `host` itself or a host below it ("www.h.com" below "h.com"), so that a
// name never matches in the middle of a label ("ample.co" is not within
// "www.example.com").
bool hostWithin(std::string_view page_host, std::string_view host) {
  if (host.empty()) return false;
  if (page_host == host) return true;
  return page_host.size() > host.size() && page_host.ends_with(host) &&
         page_host[page_host.size() - host.size() - 1] == '.';
}

// The root-relative part of a file part that `isRoot` tests: "/" or
// "/index.htm..." counts.
bool isRootFile(std::string_view file) {
  return file == "/" || file.starts_with("/index.htm");
}

// The text of an anchor's content with every "<...>" removed, then every
// line break and tab. An unclosed "<" stays, with what follows it.
std::string textWithoutTags(std::string_view content) {
  std::string text;
  text.reserve(content.size());
  size_t at = 0;
  while (at < content.size()) {
    size_t open = content.find('<', at);
    size_t close = open == std::string_view::npos ? std::string_view::npos
                                                  : content.find('>', open + 1);
    if (close == std::string_view::npos) {
      text.append(content.substr(at));
      break;
    }
    text.append(content.substr(at, open - at));
    at = close + 1;
  }
  std::erase_if(text,
                [](char c) { return c == '\n' || c == '\r' || c == '\t'; });
  return text;
}

std::string_view spanText(std::string_view text, TextSpan span) {
  return text.substr(span.start, span.end - span.start);
}

void cutAtFragment(std::string& link) {
  size_t hash = link.find('#');
  if (hash != std::string::npos) link.resize(hash);
}

// The state of one dig: the fetched page with its lowered copy, and what has
// been collected from it.
class Dig {
 public:
  // `lowered` is stringLower(page); `hidden`: links a leaf dig leaves out.
  Dig(std::string page, std::string lowered, std::string page_url,
      std::string charset, std::vector<std::string> hidden)
      : page_(std::move(page)),
        lowered_(std::move(lowered)),
        page_url_(std::move(page_url)),
        charset_(std::move(charset)),
        hidden_(std::move(hidden)) {}

  void readAnchors();
  // Areas ("href=") and frames ("src="), which carry no text.
  void readTextless(std::string_view tag, std::string_view attribute,
                    bool cut_fragment);

  std::vector<DugLink>& links() { return links_; }

 private:
  bool full() const {
    return links_.size() >= static_cast<size_t>(kDigLinkLimit);
  }
  DugLink* collected(const std::string& url);
  bool acceptable(const std::string& url) const;
  // The link a tag names with `attribute`, made absolute, or the last link
  // read when the tag has none.
  void readLink(TextSpan tag, std::string_view attribute, bool cut_fragment,
                bool strip_blanks);
  std::string anchorText(TextSpan tag, std::optional<TextSpan> content);

  std::string page_;
  std::string lowered_;
  const std::string page_url_;
  const std::string charset_;
  const std::vector<std::string> hidden_;
  // Shared by the anchor, area and frame loops: a tag without the attribute
  // repeats it.
  std::string link_;
  std::vector<DugLink> links_;
};

DugLink* Dig::collected(const std::string& url) {
  for (DugLink& link : links_) {
    if (link.url == url) return &link;
  }
  return nullptr;
}

bool Dig::acceptable(const std::string& url) const {
  // Anything but http and https (javascript:, data:, in any case) would run
  // or load with this server's rights once it is a result row.
  if (!isWebLink(url)) return false;
  if (isDomain(url, page_url_) && blockedExtensionIndex(url) < 0) return true;
  return false;
}

void Dig::readLink(TextSpan tag, std::string_view attribute, bool cut_fragment,
                   bool strip_blanks) {
  std::optional<TextSpan> value = tagParse3(lowered_, attribute, tag);
  if (!value) return;
  link_ = absolutePath(spanText(page_, *value), page_url_);
  if (cut_fragment) cutAtFragment(link_);
  if (strip_blanks) std::erase_if(link_, isBlank);
}

std::string Dig::anchorText(TextSpan tag, std::optional<TextSpan> content) {
  std::string text;
  if (content) text = textWithoutTags(spanText(page_, *content));
  if (text.empty()) {
    std::optional<TextSpan> title = tagParse3(lowered_, "title=", tag);
    if (title) text = spanText(page_, *title);
  }
  if (text.empty() && content) {
    if (std::optional<TextSpan> image = tagParse1(lowered_, "img", *content)) {
      TextSpan span = *image;
      removeBlanksAroundEquals(page_, lowered_, span);
      if (std::optional<TextSpan> alt = tagParse3(lowered_, "alt=", span)) {
        text = spanText(page_, *alt);
      }
    }
  }
  if (!text.empty()) convertTextCode(charset_, text);
  return text;
}

void Dig::readAnchors() {
  int offset = 0;
  while (std::optional<TextSpan> found = tagParse1(lowered_, "a", offset)) {
    TextSpan tag = *found;
    removeBlanksAroundEquals(page_, lowered_, tag);
    offset = tag.end;
    readLink(tag, "href=", true, true);
    const std::string link = link_;

    bool accepted = acceptable(link) || (isWebLink(link) && isImageUrl(link));

    std::optional<TextSpan> content = tagParse2(lowered_, "a", tag.start);
    if (isDebugWriting()) {
      int end = content ? content->end + 4 : tag.end;
      debugPrint("%s\n", substringRange(page_, tag.start, end).c_str());
    }
    std::string text = anchorText(tag, content);

    if (link.find("javascript:") != std::string::npos || link == page_url_) {
      accepted = false;
    } else if (DugLink* earlier = collected(link)) {
      accepted = false;
      if (earlier->text.find('<') != std::string::npos) earlier->text = text;
    } else if (std::find(hidden_.begin(), hidden_.end(), link) !=
               hidden_.end()) {
      accepted = false;
    }

    debugPrint("%d|%d|%s|%s\n", static_cast<int>(links_.size()),
               accepted ? 1 : 0, link.c_str(), text.c_str());
    if (!accepted) continue;
    if (full()) break;
    links_.push_back({link, std::move(text)});
  }
}

void Dig::readTextless(std::string_view tag_name, std::string_view attribute,
                       bool cut_fragment) {
  int offset = 0;
  while (std::optional<TextSpan> found =
             tagParse1(lowered_, tag_name, offset)) {
    TextSpan tag = *found;
    removeBlanksAroundEquals(page_, lowered_, tag);
    offset = tag.end;
    readLink(tag, attribute, cut_fragment, false);
    if (collected(link_) != nullptr || !acceptable(link_)) continue;
    if (full()) break;
    links_.push_back({link_, std::string()});
  }
}

bool dig(SearchResults& results, std::string_view url, int page,
         std::string_view mode, std::string_view user_agent) {
  logEvent("parseDigger: " + std::to_string(page) + "|" + std::string(mode) +
           "|" + std::string(url) + "\n");
  const bool root = mode == "root";
  const bool leaf_below_root = mode == "leaf" && !isRoot(url);
  if (root || (mode == "leaf" && !leaf_below_root)) initDigger();

  PageFetcher fetcher;
  fetcher.setTimeouts(false);
  fetcher.setSizeLimit(kDigPageLimit);
  std::string body;
  if (!fetcher.fetchPage(url, user_agent, body, "parseDigger")) {
    results.failurePage = fetcher.errorPage();
    return false;
  }

  std::string charset = fetcher.charset();
  std::string lowered;
  stringLower(body, lowered);
  if (lowered.size() != body.size()) {
    // Without the lowered copy nothing can be read at matching offsets.
    logError("parseDigger: not allocated\n");
    results.failurePage.clear();
    return false;
  }
  charsetParse1(body, lowered, charset);
  stringLower(charset, charset);
  debugPrint("charset2: %s\n", charset.c_str());

  // Only a leaf dig below a site's root hides what the last root dig
  // listed; the table is read once, as it stands now.
  std::vector<DugLink> links = collectDugLinks(
      std::move(body), std::move(lowered), fetcher.finalUrl(), charset,
      leaf_below_root ? visitedLinks() : std::vector<std::string>());
  if (root) {
    std::vector<std::string> visited;
    visited.reserve(links.size() + 1);
    for (const DugLink& link : links) visited.push_back(link.url);
    visited.push_back(fetcher.finalUrl());
    visitedTable().replace(std::move(visited));
  }

  std::stable_partition(links.begin(), links.end(), [](const DugLink& link) {
    return isImageUrl(link.url);
  });

  for (ResultRow& row : results.rows) row = ResultRow{};
  results.totalCount = static_cast<int>(links.size());
  const int64_t perpage = settings().effectivePerpage();
  const int shown_page = std::clamp(page, -kHighestPage, kHighestPage);
  const int64_t first = perpage * (static_cast<int64_t>(shown_page) - 1);
  for (size_t k = 0; k < links.size(); ++k) {
    const int64_t index = static_cast<int64_t>(k) - first;
    if (index < 0 || index >= perpage ||
        index >= static_cast<int64_t>(results.rows.size())) {
      continue;
    }
    ResultRow& row = results.rows[static_cast<size_t>(index)];
    row.used = true;
    row.url = links[k].url;
    if (links[k].text.empty()) {
      row.title = message(17);
    } else {
      row.title = std::move(links[k].text);
      escapeElementTextKeepingReferences(row.title);
    }
  }
  fillPageNumbers(results, shown_page);
  return true;
}

}  // namespace

std::vector<DugLink> collectDugLinks(std::string page, std::string lowered,
                                     std::string page_url, std::string charset,
                                     std::vector<std::string> hidden) {
  Dig dug(std::move(page), std::move(lowered), std::move(page_url),
          std::move(charset), std::move(hidden));
  dug.readAnchors();
  dug.readTextless("area", "href=", true);
  dug.readTextless("frame", "src=", false);
  return std::move(dug.links());
}

bool parseDigger(SearchResults& results, std::string_view url, int page,
                 std::string_view mode, std::string_view user_agent) {
  try {
    return dig(results, url, page, mode, user_agent);
  } catch (const std::bad_alloc&) {
    logError("parseDigger: not allocated\n");
    results.failurePage.clear();
    return false;
  }
}

bool isRoot(std::string_view url) {
  const std::string file = fileOf(url);
  bool root = isRootFile(file);
  if (!root) {
    size_t tilde = file.find('~');
    if (tilde != std::string::npos) {
      size_t slash = file.find('/', tilde);
      if (slash != std::string::npos) {
        root = isRootFile(std::string_view(file).substr(slash));
      }
    }
  }
  debugPrint("isRoot: %d|%.*s\n", root ? 1 : 0, static_cast<int>(url.size()),
             url.data());
  return root;
}

bool isDomain(std::string_view url, std::string_view page_url) {
  const std::string host = lowerCopy(hostOf(url));
  const std::string file = fileOf(url);
  const std::string page_host = lowerCopy(hostOf(page_url));
  bool answer = false;
  if (hostWithin(page_host, host)) {
    debugPrint("domain:\n");
    answer = true;
  } else if (file.empty() || file == "/") {
    // A site's root on a sibling host (cc.bb.com beside aa.bb.com) belongs
    // to the site when both lie below the same registered domain. Only the
    // last three dots count, so any number of labels is read alike.
    const int dots =
        static_cast<int>(std::count(host.begin(), host.end(), '.'));
    const size_t last = host.rfind('.');
    const std::string_view label =
        last == std::string::npos ? std::string_view(host)
                                  : std::string_view(host).substr(last + 1);
    const bool generic = isGenericLabel(label);
    // The dot after which the domain starts, counted from the end.
    int from_end = 0;
    if (dots == 2 && generic) from_end = 2;
    if (dots > 2) from_end = generic ? 2 : 3;
    size_t start = 0;
    if (from_end > 0) {
      size_t dot = host.size();
      for (int i = 0; i < from_end; ++i) dot = host.rfind('.', dot - 1);
      start = dot + 1;
    }
    const std::string domain = host.substr(start);
    debugPrint("subdomain: %d|%d|%.*s|%s\n", dots, generic ? 1 : 0,
               static_cast<int>(label.size()), label.data(), domain.c_str());
    answer = hostWithin(page_host, domain);
  }
  debugPrint("isDomain: %d|%.*s|%.*s\n", answer ? 1 : 0,
             static_cast<int>(url.size()), url.data(),
             static_cast<int>(page_url.size()), page_url.data());
  return answer;
}

void initDigger() {
  try {
    visitedTable().clear();
  } catch (const std::bad_alloc&) {
    logError("initDigger: not allocated\n");
  }
}

std::vector<std::string> visitedLinks() { return visitedTable().copy(); }

void removeBlanksAroundEquals(std::string& text, std::string& lowered,
                              TextSpan& span) {
  if (span.start < 0 || span.end < span.start ||
      static_cast<size_t>(span.end) > text.size() ||
      lowered.size() != text.size()) {
    return;
  }
  const std::string_view tag = spanText(lowered, span);
  if (tag.find('=') == std::string_view::npos) return;
  std::string kept;
  kept.reserve(tag.size());
  for (size_t i = 0; i < tag.size(); ++i) {
    if (isBlank(tag[i])) {
      size_t next = i;
      while (next < tag.size() && isBlank(tag[next])) ++next;
      const bool before_equals = next < tag.size() && tag[next] == '=';
      const bool after_equals = !kept.empty() && kept.back() == '=';
      if (before_equals || after_equals) {
        i = next - 1;
        continue;
      }
    }
    kept += text[span.start + i];
  }
  if (kept.size() == tag.size()) return;
  const size_t length = tag.size();
  text.replace(span.start, length, kept);
  lowered.replace(span.start, length, lowerCopy(kept));
  span.end = span.start + static_cast<int32_t>(kept.size());
}

}  // namespace dodura
