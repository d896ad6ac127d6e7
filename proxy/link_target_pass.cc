#include "proxy/link_target_pass.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/logs.h"
#include "config/settings.h"
#include "proxy/rewritten_url.h"
#include "text/scanners.h"
#include "text/url.h"

namespace dodura {
namespace {

constexpr int32_t kMaxBlanks = 1000;
constexpr size_t kMaxDiggerTag = 2000;

struct Edit {
  int32_t at;
  int32_t count;
  std::string text;
};

// The "</a" texts of the page, each still standing or already turned into
// "</u" by a switched-off link earlier in the walk. A switched-off link takes
// the first one still standing after it, and later links skip the ones
// taken; the "next standing" links are compressed as in a union-find so that
// a run of taken ones is skipped once, not once per link.
//
// Only the text before the first zero byte counts: no search crosses one,
// and no link tag is found beyond it.
class ClosingAnchors {
 public:
  explicit ClosingAnchors(std::string_view lowered) {
    std::string_view searched = lowered.substr(0, lowered.find('\0'));
    for (size_t at = searched.find("</a"); at != std::string_view::npos;
         at = searched.find("</a", at + 3)) {
      at_.push_back(static_cast<int32_t>(at));
    }
    next_.resize(at_.size() + 1);
    for (size_t i = 0; i < next_.size(); ++i) {
      next_[i] = static_cast<int32_t>(i);
    }
  }

  // Offset of the first "</a" still standing at or after `offset`, which is
  // taken; -1 when there is none.
  int32_t takeFirstFrom(int32_t offset) {
    size_t i = std::lower_bound(at_.begin(), at_.end(), offset) - at_.begin();
    int32_t standing = find(static_cast<int32_t>(i));
    if (standing == static_cast<int32_t>(at_.size())) return -1;
    next_[standing] = standing + 1;
    return at_[standing];
  }

  // `text` (the body from `start`) as it reads with the taken ones turned.
  void showTaken(int32_t start, std::string& text) const {
    size_t i = std::lower_bound(at_.begin(), at_.end(), start) - at_.begin();
    for (; i < at_.size(); ++i) {
      size_t inside = static_cast<size_t>(at_[i] - start) + 2;
      if (inside >= text.size()) break;
      if (next_[i] != static_cast<int32_t>(i)) text[inside] = 'u';
    }
  }

 private:
  int32_t find(int32_t i) {
    int32_t root = i;
    while (next_[root] != root) root = next_[root];
    while (next_[i] != root) {
      int32_t up = next_[i];
      next_[i] = root;
      i = up;
    }
    return root;
  }

  std::vector<int32_t> at_;
  std::vector<int32_t> next_;
};

std::string_view spanOf(const std::string& text, int32_t start, int32_t end) {
  return std::string_view(text).substr(start, end - start);
}

// Switches a link off: an `a` tag (when `anchors` is given) and the first
// standing "</a" after it become "<u" and "</u", and the "href=" attribute,
// from its "h" through its closing quote, turns to blanks.
void switchOff(const std::string& lowered, TextSpan tag,
               ClosingAnchors* anchors, std::vector<Edit>& edits) {
  if (anchors != nullptr) {
    int32_t closing = anchors->takeFirstFrom(tag.end);
    if (closing >= 0) {
      edits.push_back({tag.start + 1, 1, "u"});
      edits.push_back({closing + 2, 1, "u"});
    }
  }
  std::optional<TextSpan> href = tagParse3(lowered, "href=", tag);
  if (!href) return;
  int32_t name = findBefore(lowered, "href=", tag.start, tag.end);
  int32_t value = name + 5;
  // A quoted value ends at its quote, an escaped one (\"...\") at the quote
  // after the backslash.
  int32_t end = href->end + (href->start - value);
  int32_t count = std::min(end - name, kMaxBlanks);
  edits.push_back({name, count, std::string(count, ' ')});
}

// The tag with its target set and its onclick value blanked, in order, as
// the text of the tag alone (a value never reaches past the tag's ">").
// `on_target` sees the tag as it is after the target change.
template <typename OnTarget>
std::string retarget(const std::string& body, const std::string& lowered,
                     TextSpan tag, std::string_view target,
                     std::string_view attribute, OnTarget on_target) {
  PageText text{std::string(spanOf(body, tag.start, tag.end))};
  if (std::optional<TextSpan> value =
          tagParse3(text.lowered(), "target=", TextSpan{0, text.size()})) {
    text.replace(value->start, value->end - value->start, target);
  } else {
    text.insert(text.size() - 1, attribute);
  }
  on_target(text.body());
  if (std::optional<TextSpan> onclick =
          tagParse3(text.lowered(), "onclick=", TextSpan{0, text.size()})) {
    int32_t count = onclick->end - onclick->start;
    text.replace(onclick->start, count, std::string(count, ' '));
  }
  return text.takeBody();
}

void applyEdits(std::vector<Edit>& edits, PageText& page) {
  if (edits.empty()) return;
  // The closing tags of switched-off links lie ahead of later edits.
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.at < b.at; });
  PageEdits sweep;
  for (Edit& edit : edits)
    sweep.replace(edit.at, edit.count, std::move(edit.text));
  edits.clear();
  sweep.applyTo(page);
}

bool isIncomplete(std::string_view tag) {
  return tag.find("</") != std::string_view::npos;
}

bool isSwitchedOff(std::string_view tag, int count) {
  return tag.find("javascript") != std::string_view::npos ||
         count >= kMaxLiveLinks;
}

void logIncomplete(const char* pass, const std::string& body, TextSpan tag,
                   const ClosingAnchors* anchors) {
  std::string text(spanOf(body, tag.start, tag.end));
  if (anchors != nullptr) anchors->showTaken(tag.start, text);
  logError(std::string(pass) + ": incomplete link tag: " + text + "\n");
}

// modifyLinkTargets over the tags of one name; `count` runs on across calls.
void targetLinks(PageText& page, const ProxyContext& context, const char* name,
                 int& count) {
  const bool popup = context.popup == "on";
  const std::string_view target = popup ? "_blank" : "_top";
  const std::string_view attribute =
      popup ? " target=\"_blank\"" : " target=\"_top\"";
  const std::string& body = page.body();
  const std::string& lowered = page.lowered();
  std::optional<ClosingAnchors> anchors;
  if (std::string_view(name) == "a") anchors.emplace(lowered);
  std::vector<Edit> edits;
  int offset = 0;
  while (std::optional<TextSpan> tag = tagParse1(lowered, name, offset)) {
    offset = tag->end;
    std::string_view tag_text = spanOf(lowered, tag->start, tag->end);
    if (isIncomplete(tag_text)) {
      logIncomplete("modifyLinkTargets", body, *tag,
                    anchors ? &*anchors : nullptr);
    } else if (isSwitchedOff(tag_text, count)) {
      switchOff(lowered, *tag, anchors ? &*anchors : nullptr, edits);
    } else {
      edits.push_back({tag->start, tag->end - tag->start,
                       retarget(body, lowered, *tag, target, attribute,
                                [](const std::string&) {})});
    }
    ++count;
  }
  applyEdits(edits, page);
}

void diggerLinks(PageText& page, const ProxyContext& context) {
  const std::string head =
      localLinkPrefix() + "/FileServlet?name=frameset&url=";
  const std::string_view tail = "\" target=\"_blank\">";
  const std::string& body = page.body();
  const std::string& lowered = page.lowered();
  ClosingAnchors anchors(lowered);
  std::vector<Edit> edits;
  int count = 0;
  int offset = 0;
  while (std::optional<TextSpan> tag = tagParse1(lowered, "a", offset)) {
    offset = tag->end;
    std::string_view tag_text = spanOf(lowered, tag->start, tag->end);
    if (isIncomplete(tag_text)) {
      logIncomplete("modifyLinkTargets2", body, *tag, &anchors);
    } else if (isSwitchedOff(tag_text, count)) {
      switchOff(lowered, *tag, &anchors, edits);
    } else if (std::optional<TextSpan> href =
                   tagParse3(lowered, "href=", *tag)) {
      std::string_view value = spanOf(body, href->start, href->end);
      if (head.size() + value.size() + tail.size() < kMaxDiggerTag) {
        std::string target = absolutePath(value, context.pageBase);
        escapeLink(target);
        protectValue(target, '"');
        edits.push_back({tag->start, tag->end - tag->start,
                         head + target + std::string(tail)});
      } else {
        logError("modifyLinkTargets2: tag size overflow: " +
                 std::string(value) + "\n");
      }
    }
    ++count;
  }
  applyEdits(edits, page);
}

void diggerAreas(PageText& page, const ProxyContext& context) {
  const std::string& body = page.body();
  const std::string& lowered = page.lowered();
  std::vector<Edit> edits;
  int offset = 0;
  while (std::optional<TextSpan> tag = tagParse1(lowered, "area", offset)) {
    offset = tag->end;
    edits.push_back(
        {tag->start, tag->end - tag->start,
         retarget(body, lowered, *tag, "_blank", " target=\"_blank\"",
                  [&context](const std::string& text) {
                    debugPrint("area2: %d|%s\n", context.requestId,
                               text.c_str());
                  })});
  }
  applyEdits(edits, page);
}

}  // namespace

void modifyLinkTargets(PageText& page, ProxyContext& context) {
  try {
    int count = 0;
    targetLinks(page, context, "a", count);
    targetLinks(page, context, "area", count);
  } catch (const std::bad_alloc&) {
    logError("modifyLinkTargets: not allocated\n");
  }
}

void modifyLinkTargets2(PageText& page, ProxyContext& context) {
  try {
    diggerLinks(page, context);
    diggerAreas(page, context);
  } catch (const std::bad_alloc&) {
    logError("modifyLinkTargets2: not allocated\n");
  }
}

}  // namespace dodura
