#include "proxy/link_target_pass.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "config/logs.h"
#include "config/settings.h"
#include "proxy/rewritten_url.h"
#include "text/scanners.h"
#include "text/strings.h"
#include "text/url.h"

namespace dodura {
namespace {

constexpr int32_t kMaxBlanks = 1000;
constexpr size_t kMaxDiggerTag = 2000;

// The edits of one walk, handed to a PageEdits in offset order. The closing
// tags that switched-off links turn lie ahead of the walk; they wait in a
// heap until the walk's next edit lies past them.
class WalkEdits {
 public:
  void add(int32_t at, int32_t count, std::string text) {
    addAheadBefore(at);
    edits_.replace(at, count, std::move(text));
  }
  // The byte at `at`, ahead of the walk, becomes "u".
  void turnAhead(int32_t at) { ahead_.push(at); }

  void applyTo(PageText& page) {
    addAheadBefore(std::numeric_limits<int32_t>::max());
    // Applying copies both texts; a page without a change is not copied.
    if (!edits_.empty()) edits_.applyTo(page);
  }

 private:
  void addAheadBefore(int32_t at) {
    while (!ahead_.empty() && ahead_.top() < at) {
      edits_.replace(ahead_.top(), 1, "u");
      ahead_.pop();
    }
  }

  PageEdits edits_;
  std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>>
      ahead_;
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
    for (size_t at = findText(searched, "</a", 0); at != std::string_view::npos;
         at = findText(searched, "</a", at + 3)) {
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
               ClosingAnchors* anchors, WalkEdits& edits) {
  int32_t closing = anchors != nullptr ? anchors->takeFirstFrom(tag.end) : -1;
  if (closing >= 0) edits.add(tag.start + 1, 1, "u");
  if (std::optional<TextSpan> href = tagParse3(lowered, "href=", tag)) {
    int32_t name = findBefore(lowered, "href=", tag.start, tag.end);
    int32_t value = name + 5;
    // A quoted value ends at its quote, an escaped one (\"...\") at the
    // quote after the backslash.
    int32_t end = href->end + (href->start - value);
    int32_t count = std::min(end - name, kMaxBlanks);
    edits.add(name, count, std::string(count, ' '));
  }
  if (closing >= 0) edits.turnAhead(closing + 2);
}

// Shows a tag's text right after its target was set (the debug line of
// the digger's area tags); may be empty.
using TargetShown = std::function<void(const std::string&)>;

// The tag alone with its target set and then its onclick value blanked, step
// by step; `on_target` sees it between the two steps.
std::string rebuiltTag(const std::string& body, TextSpan tag,
                       std::string_view target, std::string_view attribute,
                       const TargetShown& on_target) {
  // No value reaches past the tag's ">", so the tag alone reads as it does
  // inside the page.
  PageText text{std::string(spanOf(body, tag.start, tag.end))};
  if (std::optional<TextSpan> value =
          tagParse3(text.lowered(), "target=", TextSpan{0, text.size()})) {
    text.replace(value->start, value->end - value->start, target);
  } else {
    text.insert(text.size() - 1, attribute);
  }
  if (on_target) on_target(text.body());
  if (std::optional<TextSpan> onclick =
          tagParse3(text.lowered(), "onclick=", TextSpan{0, text.size()})) {
    int32_t count = onclick->end - onclick->start;
    text.replace(onclick->start, count, std::string(count, ' '));
  }
  return text.takeBody();
}

// Sets a tag's target ("target=" value replaced, or `attribute` put before
// its ">") and then blanks its "onclick=" value, as read after the target
// change. Usually that reading is the one of the unchanged tag and the two
// edits go in as they are; when the target could change it (the onclick
// value runs into the target value, or only the inserted attribute's quote
// would close it) the tag is rebuilt whole.
void retarget(const std::string& body, const std::string& lowered, TextSpan tag,
              std::string_view target, std::string_view attribute,
              WalkEdits& edits, const TargetShown& on_target) {
  std::optional<TextSpan> value = tagParse3(lowered, "target=", tag);
  int32_t name = findBefore(lowered, "onclick=", tag.start, tag.end);
  std::optional<TextSpan> onclick;
  if (name >= 0) onclick = tagParse3(lowered, "onclick=", tag);
  // Neither "_blank", "_top" nor the inserted attribute can make or break
  // an "onclick=", so only where its value is read matters.
  bool reads_alike =
      name < 0 || (value ? name >= value->end ||
                               (onclick && onclick->end + 2 < value->start)
                         : onclick.has_value());
  if (!reads_alike) {
    edits.add(tag.start, tag.end - tag.start,
              rebuiltTag(body, tag, target, attribute, on_target));
    return;
  }
  if (on_target && isDebugWriting()) {
    rebuiltTag(body, tag, target, attribute, on_target);
  }
  auto blank_onclick = [&] {
    if (!onclick) return;
    int32_t count = onclick->end - onclick->start;
    edits.add(onclick->start, count, std::string(count, ' '));
  };
  if (!value) {
    blank_onclick();
    edits.add(tag.end - 1, 0, std::string(attribute));
  } else if (onclick && onclick->start < value->start) {
    blank_onclick();
    edits.add(value->start, value->end - value->start, std::string(target));
  } else {
    edits.add(value->start, value->end - value->start, std::string(target));
    blank_onclick();
  }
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
  ClosingAnchors* closings = anchors ? &*anchors : nullptr;
  WalkEdits edits;
  int offset = 0;
  while (std::optional<TextSpan> tag = tagParse1(lowered, name, offset)) {
    offset = tag->end;
    std::string_view tag_text = spanOf(lowered, tag->start, tag->end);
    if (isIncomplete(tag_text)) {
      logIncomplete("modifyLinkTargets", body, *tag, closings);
    } else if (isSwitchedOff(tag_text, count)) {
      switchOff(lowered, *tag, closings, edits);
    } else {
      retarget(body, lowered, *tag, target, attribute, edits, TargetShown());
    }
    ++count;
  }
  edits.applyTo(page);
}

void diggerLinks(PageText& page, const ProxyContext& context) {
  const std::string head =
      localLinkPrefix() + "/FileServlet?name=frameset&url=";
  const std::string_view tail = "\" target=\"_blank\">";
  const std::string& body = page.body();
  const std::string& lowered = page.lowered();
  ClosingAnchors anchors(lowered);
  WalkEdits edits;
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
        edits.add(tag->start, tag->end - tag->start,
                  head + target + std::string(tail));
      } else {
        logError("modifyLinkTargets2: tag size overflow: " +
                 std::string(value) + "\n");
      }
    }
    ++count;
  }
  edits.applyTo(page);
}

void diggerAreas(PageText& page, const ProxyContext& context) {
  const std::string& body = page.body();
  const std::string& lowered = page.lowered();
  WalkEdits edits;
  int offset = 0;
  while (std::optional<TextSpan> tag = tagParse1(lowered, "area", offset)) {
    offset = tag->end;
    retarget(body, lowered, *tag, "_blank", " target=\"_blank\"", edits,
             [&context](const std::string& text) {
               debugPrint("area2: %d|%s\n", context.requestId, text.c_str());
             });
  }
  edits.applyTo(page);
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
