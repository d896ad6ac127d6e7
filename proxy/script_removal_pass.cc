#include "proxy/script_removal_pass.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "config/logs.h"

namespace dodura {
namespace {

constexpr std::string_view kWrite = "document.write";
constexpr std::string_view kOpeningText = "<script";
constexpr std::string_view kClosingText = "</script";
constexpr std::string_view kWholeClosingTag = "</script>";

// Debug lines of followed elements written per top-level call at most; the
// chain of followed elements can be revisited many times over.
constexpr int64_t kReplayLimit = 1000000;

bool isStripped(char c) {
  return c == ' ' || c == '+' || c == '"' || c == '\'' || c == '\\' ||
         c == '\t' || c == '\n' || c == '\r';
}

size_t skipStripped(std::string_view text, size_t at) {
  while (at < text.size() && isStripped(text[at])) ++at;
  return at;
}

// The first `limit` bytes of the normalised text, produced lazily: the
// single-byte removals come first, so "document.write" is matched over the
// bytes that survive them, and "(", ")" and ";" go last, so they can still
// break a "document.write".
std::string normalizedPrefix(std::string_view text, size_t limit) {
  std::string out;
  size_t at = skipStripped(text, 0);
  while (at < text.size() && out.size() < limit) {
    if (text[at] == 'd') {
      size_t next = at;
      size_t matched = 0;
      while (matched < kWrite.size() && next < text.size() &&
             text[next] == kWrite[matched]) {
        ++matched;
        next = skipStripped(text, next + 1);
      }
      if (matched == kWrite.size()) {
        at = next;
        continue;
      }
    }
    char c = text[at];
    if (c != '(' && c != ')' && c != ';') out += c;
    at = skipStripped(text, at + 1);
  }
  return out;
}

bool isQuote(char c) { return c == '"' || c == '\''; }

bool quotedBefore(std::string_view text, int32_t at) {
  return at > 0 && isQuote(text[at - 1]);
}

bool startsWithAt(std::string_view text, int32_t at, std::string_view piece) {
  return at >= 0 && text.substr(at).starts_with(piece);
}

// Where tag pieces can stand in a text, and which of them make a script tag.
//
// scriptParse visits every "scr" and "ipt" from its position in turn, taking
// the last "<" between the position and the match and the first ">" from the
// match. After the first match the position is one past the previous match,
// so a match can only count when it is the first after its "<"; whether it
// then counts depends on the text alone and is worked out once here. The
// first match from a position also needs its "<" at or after the position.
class TagPieces {
 public:
  explicit TagPieces(std::string_view text) : text_(text) {
    for (size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '\0') zeros_.push_back(static_cast<int32_t>(at));
    }
    findMatches();
    findBrackets();
    classify();
  }

  // The first closing tag from `pos`: {"<", one past ">"}.
  std::optional<TextSpan> closingFrom(int32_t pos) const {
    int32_t k = firstFrom(pos, closing_, next_closing_);
    if (k < 0) return std::nullopt;
    return TextSpan{less_[k], greater_[k] + 1};
  }

  // The first opening tag from `pos` whose match begins before `limit`.
  std::optional<TextSpan> openingBetween(int32_t pos, int32_t limit) const {
    int32_t k = firstFrom(pos, opening_, next_opening_);
    if (k < 0 || matches_[k] >= limit) return std::nullopt;
    return TextSpan{less_[k], greater_[k] + 1};
  }

 private:
  void findMatches() {
    size_t scr = text_.find("scr");
    size_t ipt = text_.find("ipt");
    while (scr != std::string_view::npos || ipt != std::string_view::npos) {
      if (scr < ipt) {
        matches_.push_back(static_cast<int32_t>(scr));
        is_scr_.push_back(true);
        scr = text_.find("scr", scr + 1);
      } else {
        matches_.push_back(static_cast<int32_t>(ipt));
        is_scr_.push_back(false);
        ipt = text_.find("ipt", ipt + 1);
      }
    }
  }

  // less_: the last "<" before each match; greater_: the first ">" from it,
  // unless a zero byte comes first (a zero byte ends every search).
  void findBrackets() {
    const size_t count = matches_.size();
    less_.assign(count, -1);
    greater_.assign(count, -1);
    int32_t last_less = -1;
    size_t k = 0;
    for (size_t at = 0; at < text_.size() && k < count; ++at) {
      while (k < count && static_cast<size_t>(matches_[k]) == at) {
        less_[k++] = last_less;
      }
      if (text_[at] == '<') last_less = static_cast<int32_t>(at);
    }
    int32_t next_greater = -1;
    size_t remaining = count;
    for (size_t at = text_.size(); at-- > 0 && remaining > 0;) {
      if (text_[at] == '>') next_greater = static_cast<int32_t>(at);
      if (text_[at] == '\0') next_greater = -1;
      while (remaining > 0 &&
             static_cast<size_t>(matches_[remaining - 1]) == at) {
        greater_[--remaining] = next_greater;
      }
    }
  }

  void classify() {
    const size_t count = matches_.size();
    closing_.assign(count, false);
    opening_.assign(count, false);
    for (size_t k = 0; k < count; ++k) {
      int32_t less = less_[k];
      if (less < 0 || greater_[k] < 0) continue;
      if (k > 0 && less < matches_[k - 1]) continue;
      std::string normal =
          normalizedPrefix(text_.substr(less, greater_[k] - less), 8);
      int32_t distance = matches_[k] - less;
      if (normal == kClosingText) {
        closing_[k] = distance == (is_scr_[k] ? 2 : 5) ||
                      !startsWithAt(text_, less, kClosingText);
      }
      if (normal.substr(0, 7) == kOpeningText) {
        opening_[k] = distance == (is_scr_[k] ? 1 : 4) ||
                      !startsWithAt(text_, less, kOpeningText);
      }
    }
    next_closing_ = nextTrue(closing_);
    next_opening_ = nextTrue(opening_);
  }

  static std::vector<int32_t> nextTrue(const std::vector<bool>& flags) {
    std::vector<int32_t> next(flags.size() + 1, -1);
    for (size_t k = flags.size(); k-- > 0;) {
      next[k] = flags[k] ? static_cast<int32_t>(k) : next[k + 1];
    }
    return next;
  }

  // The index of the first counting match from `pos`, or -1.
  int32_t firstFrom(int32_t pos, const std::vector<bool>& counts,
                    const std::vector<int32_t>& next) const {
    if (pos < 0) return -1;
    size_t first = std::lower_bound(matches_.begin(), matches_.end(), pos) -
                   matches_.begin();
    if (first == matches_.size()) return -1;
    int32_t k = counts[first] && less_[first] >= pos
                    ? static_cast<int32_t>(first)
                    : next[first + 1];
    if (k < 0) return -1;
    // Searches from `pos` stop at the next zero byte.
    auto zero = std::lower_bound(zeros_.begin(), zeros_.end(), pos);
    if (zero != zeros_.end() && *zero < matches_[k]) return -1;
    return k;
  }

  std::string_view text_;
  std::vector<int32_t> zeros_;
  std::vector<int32_t> matches_;
  std::vector<bool> is_scr_;
  std::vector<int32_t> less_;
  std::vector<int32_t> greater_;
  std::vector<bool> closing_;
  std::vector<bool> opening_;
  std::vector<int32_t> next_closing_;
  std::vector<int32_t> next_opening_;
};

// Finds the ends of script elements in one text.
//
// Once the search for an element's end is at a position where its closing
// search and its inner start coincide (at the element's opening tag, and
// after each followed element), the rest of the search depends on that
// position alone. Each such position is worked out once and remembered, so
// the repeated descents of nested elements cost nothing the second time, and
// the descent runs on a heap stack instead of the call stack.
class ScriptEnds {
 public:
  ScriptEnds(std::string_view text, std::string_view url)
      : text_(text), url_(url), pieces_(text) {}

  // The end of the element whose search starts at `start`.
  std::optional<TextSpan> endFrom(int32_t start) {
    std::vector<int32_t> stack{start};
    while (!stack.empty()) {
      int32_t at = stack.back();
      Step& step = steps_[at];
      if (step.done) {
        stack.pop_back();
        continue;
      }
      if (step.kind == Step::kUnknown) {
        std::optional<TextSpan> close = pieces_.closingFrom(at);
        if (!close) {
          step.kind = Step::kNoEnd;
          finish(step, std::nullopt);
          continue;
        }
        step.close = *close;
        std::optional<TextSpan> open = pieces_.openingBetween(at, close->start);
        if (!open) {
          step.kind = Step::kEnd;
          finish(step, close);
          continue;
        }
        step.open = *open;
        if (startsWithAt(text_, open->start, kOpeningText) &&
            !quotedBefore(text_, open->start)) {
          step.kind = Step::kOpenInCode;
          finish(step, close);
          continue;
        }
        step.kind = Step::kNested;
        stack.push_back(open->end);
        continue;
      }
      // A nested element: its own end is known now.
      if (!step.nested_known) {
        step.nested_known = true;
        const std::optional<TextSpan>& nested = steps_[step.open.end].end;
        if (!nested) {
          finish(step, std::nullopt);
          continue;
        }
        step.nested = *nested;
        if (isWholeCloseInCode(step.nested)) {
          step.close_in_code = true;
          finish(step, step.close);
          continue;
        }
        stack.push_back(step.nested.end);
        continue;
      }
      finish(step, steps_[step.nested.end].end);
    }
    return steps_[start].end;
  }

  // Writes the log and debug lines that a plain recursive search from
  // `start`, for the element whose opening tag begins at `tag_start`, writes.
  // `shift` is subtracted from the offsets in debug lines.
  void replayLines(int32_t start, int32_t tag_start, int32_t shift) {
    struct Action {
      enum Kind { kVisit, kRecursive, kCloseInCode } kind;
      int32_t at;
      int32_t tag_start;
      TextSpan span;
    };
    std::vector<Action> actions{{Action::kVisit, start, tag_start, {}}};
    int64_t budget = kReplayLimit;
    while (!actions.empty() && budget-- > 0) {
      Action action = actions.back();
      actions.pop_back();
      if (action.kind == Action::kRecursive) {
        int32_t length = action.span.end - action.span.start;
        debugPrint("recursive2: %d|%d|%.*s\n", action.span.start - shift,
                   action.span.end - shift, static_cast<int>(length),
                   text_.data() + action.span.start);
        continue;
      }
      if (action.kind == Action::kCloseInCode) {
        logElement("scriptParse: unexpected close tag ", action.tag_start,
                   action.span);
        continue;
      }
      const Step& step = steps_[action.at];
      if (step.kind == Step::kOpenInCode) {
        logElement("scriptParse: unexpected open tag ", action.tag_start,
                   step.close);
      } else if (step.kind == Step::kNested) {
        const std::optional<TextSpan>& nested = steps_[step.open.end].end;
        if (nested && step.close_in_code) {
          actions.push_back(
              {Action::kCloseInCode, 0, action.tag_start, step.close});
        } else if (nested) {
          actions.push_back(
              {Action::kVisit, nested->end, action.tag_start, {}});
          actions.push_back({Action::kRecursive, 0, 0, *nested});
        }
        actions.push_back({Action::kVisit, step.open.end, step.open.start, {}});
      }
    }
  }

 private:
  struct Step {
    enum Kind { kUnknown, kNoEnd, kEnd, kOpenInCode, kNested };
    Kind kind = kUnknown;
    bool done = false;
    bool nested_known = false;
    bool close_in_code = false;
    TextSpan close;   // the closing candidate
    TextSpan open;    // the nested opening tag
    TextSpan nested;  // the nested element's closing tag
    std::optional<TextSpan> end;
  };

  static void finish(Step& step, std::optional<TextSpan> end) {
    step.end = end;
    step.done = true;
  }

  bool isWholeCloseInCode(TextSpan span) const {
    return text_.substr(span.start, span.end - span.start) ==
               kWholeClosingTag &&
           !quotedBefore(text_, span.start);
  }

  void logElement(std::string_view head, int32_t tag_start, TextSpan close) {
    std::string line(head);
    line += url_;
    line += '\n';
    line += text_.substr(tag_start, close.end - tag_start);
    line += '\n';
    logError(line);
  }

  std::string_view text_;
  std::string_view url_;
  TagPieces pieces_;
  std::unordered_map<int32_t, Step> steps_;
};

// The span of `tag`, ending where "</script>" begins if it begins inside.
TextSpan cutAtClosingTag(std::string_view lowered, TextSpan tag) {
  int inside = findBefore(lowered, kWholeClosingTag, tag.start, tag.end);
  if (inside >= 0) tag.end = inside;
  return tag;
}

}  // namespace

std::string normalizeScriptTag(std::string_view text, int kind) {
  try {
    return normalizedPrefix(text, kind == kScriptOpeningTag ? 7 : 8);
  } catch (const std::bad_alloc&) {
    logError("normalizeScriptTag: not allocated\n");
    return std::string();
  }
}

std::optional<TextSpan> scriptParse(std::string_view lowered, TextSpan open_tag,
                                    std::string_view url) {
  if (open_tag.start < 0 || open_tag.end < open_tag.start ||
      static_cast<size_t>(open_tag.end) > lowered.size()) {
    return std::nullopt;
  }
  try {
    ScriptEnds ends(lowered, url);
    std::optional<TextSpan> end = ends.endFrom(open_tag.end);
    if (isDebugWriting()) ends.replayLines(open_tag.end, open_tag.start, 0);
    return end;
  } catch (const std::bad_alloc&) {
    logError("scriptParse: not allocated\n");
    return std::nullopt;
  }
}

void removeScriptElements(PageText& page, ProxyContext& context) {
  const std::string& lowered = page.lowered();
  std::optional<TextSpan> tag = tagParse1(lowered, "script", 0);
  if (!tag) return;
  try {
    // Elements are cut in one sweep at the end. Every search after a cut
    // starts behind it and only looks forward (a closing search looks back no
    // further than its own opening tag), so the original text answers it
    // exactly as the cut text would; offsets in debug lines are shifted to
    // where they stand once the earlier elements are gone.
    ScriptEnds ends(lowered, context.url);
    PageEdits edits;
    int32_t removed = 0;
    while (tag) {
      TextSpan open = cutAtClosingTag(lowered, *tag);
      std::optional<TextSpan> close = ends.endFrom(open.end);
      if (isDebugWriting()) ends.replayLines(open.end, open.start, removed);
      int32_t next = open.end;
      if (close) {
        edits.erase(open.start, close->end - open.start);
        removed += close->end - open.start;
        debugPrint("script5: %d|%s\n", context.requestId, context.url.c_str());
        next = close->end;
      }
      tag = tagParse1(lowered, "script", next);
    }
    edits.applyTo(page);
  } catch (const std::bad_alloc&) {
    logError("scriptParse: not allocated\n");
  }
}

}  // namespace dodura
