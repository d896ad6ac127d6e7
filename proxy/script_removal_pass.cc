#include "proxy/script_removal_pass.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "config/logs.h"
#include "text/strings.h"

namespace dodura {
namespace {

constexpr std::string_view kWrite = "document.write";
constexpr std::string_view kOpeningText = "<script";
constexpr std::string_view kClosingText = "</script";
constexpr std::string_view kWholeClosingTag = "</script>";

// Steps of log replay per element at most: a plain search may walk the same
// nested elements many times over, and its lines with it.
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

// Where tag pieces stand in a text, and which of them make a script tag.
//
// scriptParse visits every "scr" and "ipt" (a match) from its position in
// turn, taking the last "<" between the position and the match and the first
// ">" from the match. After the first match the position is one past the
// previous match, so a match can only count when it is the first after its
// "<"; whether it then counts depends on the text alone and is worked out
// once here. The first match from a position also needs its "<" at or after
// the position. A search from a position therefore depends only on its first
// match and on whether that match's "<" lies at or after the position: the
// position's key. A zero byte between the position and its first match ends
// every search (key -1).
//
// Only the pieces from `from` on are listed: a search from a position at or
// after `from` reads nothing before it (a "<" or zero byte before it counts
// as missing, which is how such a position treats it).
class TagPieces {
 public:
  TagPieces(std::string_view text, int32_t from) : text_(text) {
    findMatches(from);
    findBrackets(from);
    classify();
  }

  int32_t keyCount() const { return 2 * static_cast<int32_t>(count()); }

  // The key of a search from `pos`, with `hint` a match index at or below
  // the first match from `pos` (the search for it starts there).
  int32_t keyOf(int32_t pos, int32_t hint) const {
    if (pos < 0) return -1;
    return keyAt(pos, firstMatchFrom(pos, hint));
  }

  // The key of a search from one past the ">" of match `k`'s tag.
  int32_t keyBehind(int32_t k) const {
    int32_t pos = greater_[k] + 1;
    return keyAt(pos, firstMatchFrom(pos, k + 1));
  }

  // The match of the first closing tag of a search with `key`, or -1.
  int32_t closingFor(int32_t key) const {
    return firstFor(key, kClosing, next_closing_);
  }

  // The match of the first opening tag of a search with `key` whose match
  // begins before `limit`, or -1.
  int32_t openingFor(int32_t key, int32_t limit) const {
    int32_t k = firstFor(key, kOpening, next_opening_);
    return k >= 0 && matches_[k] < limit ? k : -1;
  }

  // The tag around match `k`: from its "<" to one past its ">".
  TextSpan tagOf(int32_t k) const { return {less_[k], greater_[k] + 1}; }

 private:
  enum Flags : uint8_t { kScr = 1, kClosing = 2, kOpening = 4 };

  size_t count() const { return matches_.size(); }

  void findMatches(int32_t from) {
    size_t scr = findText(text_, "scr", from);
    size_t ipt = findText(text_, "ipt", from);
    while (scr != std::string_view::npos || ipt != std::string_view::npos) {
      if (scr < ipt) {
        matches_.push_back(static_cast<int32_t>(scr));
        flags_.push_back(kScr);
        scr = findText(text_, "scr", scr + 1);
      } else {
        matches_.push_back(static_cast<int32_t>(ipt));
        flags_.push_back(0);
        ipt = findText(text_, "ipt", ipt + 1);
      }
    }
  }

  // less_: the last "<" before each match; zero_before_: the last zero byte
  // before it; greater_: the first ">" from it, unless a zero byte comes
  // first (a zero byte ends every search). Each is looked for in the gap
  // between neighbouring matches only, so every byte is read once, by memchr.
  void findBrackets(int32_t from) {
    const char* data = text_.data();
    const size_t size = text_.size();
    std::vector<int32_t> zeros;
    for (size_t at = text_.find('\0', from); at != std::string_view::npos;
         at = text_.find('\0', at + 1)) {
      zeros.push_back(static_cast<int32_t>(at));
    }
    less_.assign(count(), -1);
    zero_before_.assign(count(), -1);
    greater_.assign(count(), -1);
    int32_t last_less = -1;
    size_t gap_start = static_cast<size_t>(from);
    size_t zero = 0;
    for (size_t k = 0; k < count(); ++k) {
      size_t at = static_cast<size_t>(matches_[k]);
      if (const void* less = memrchr(data + gap_start, '<', at - gap_start)) {
        last_less = static_cast<int32_t>(static_cast<const char*>(less) - data);
      }
      less_[k] = last_less;
      while (zero < zeros.size() && static_cast<size_t>(zeros[zero]) < at) {
        ++zero;
      }
      if (zero > 0) zero_before_[k] = zeros[zero - 1];
      gap_start = at;
    }
    int32_t next_greater = -1;
    size_t gap_end = size;
    zero = zeros.size();
    for (size_t k = count(); k-- > 0;) {
      size_t at = static_cast<size_t>(matches_[k]);
      if (const void* greater = std::memchr(data + at, '>', gap_end - at)) {
        next_greater =
            static_cast<int32_t>(static_cast<const char*>(greater) - data);
      }
      // zeros[zero] becomes the first zero byte at or after the match.
      while (zero > 0 && static_cast<size_t>(zeros[zero - 1]) >= at) --zero;
      bool zero_first = zero < zeros.size() &&
                        (next_greater < 0 || zeros[zero] < next_greater);
      greater_[k] = zero_first ? -1 : next_greater;
      gap_end = at;
    }
  }

  void classify() {
    for (size_t k = 0; k < count(); ++k) {
      int32_t less = less_[k];
      if (less < 0 || greater_[k] < 0) continue;
      if (k > 0 && less < matches_[k - 1]) continue;
      std::string normal =
          normalizedPrefix(text_.substr(less, greater_[k] - less), 8);
      int32_t distance = matches_[k] - less;
      bool scr = flags_[k] & kScr;
      if (normal == kClosingText &&
          (distance == (scr ? 2 : 5) ||
           !startsWithAt(text_, less, kClosingText))) {
        flags_[k] |= kClosing;
      }
      if (normal.substr(0, 7) == kOpeningText &&
          (distance == (scr ? 1 : 4) ||
           !startsWithAt(text_, less, kOpeningText))) {
        flags_[k] |= kOpening;
      }
    }
    next_closing_ = nextWith(kClosing);
    next_opening_ = nextWith(kOpening);
  }

  std::vector<int32_t> nextWith(uint8_t flag) const {
    std::vector<int32_t> next(count() + 1, -1);
    for (size_t k = count(); k-- > 0;) {
      next[k] = (flags_[k] & flag) ? static_cast<int32_t>(k) : next[k + 1];
    }
    return next;
  }

  // The first match at or after `pos`, searching up from `from` by doubling
  // steps: the searches of one element mostly land close behind each other.
  int32_t firstMatchFrom(int32_t pos, int32_t from) const {
    const int32_t total = static_cast<int32_t>(count());
    from = std::clamp(from, 0, total);
    if (from > 0 && matches_[from - 1] >= pos) from = 0;
    int32_t low = from;
    int32_t step = 1;
    while (low + step - 1 < total && matches_[low + step - 1] < pos) {
      low += step;
      step *= 2;
    }
    int32_t high = std::min(total, low + step - 1);
    return static_cast<int32_t>(
        std::lower_bound(matches_.begin() + low, matches_.begin() + high, pos) -
        matches_.begin());
  }

  int32_t keyAt(int32_t pos, int32_t first) const {
    if (first >= static_cast<int32_t>(count()) || zero_before_[first] >= pos) {
      return -1;
    }
    return 2 * first + (less_[first] >= pos ? 1 : 0);
  }

  int32_t firstFor(int32_t key, uint8_t flag,
                   const std::vector<int32_t>& next) const {
    if (key < 0) return -1;
    int32_t first = key / 2;
    bool own_less = key % 2 == 1;
    int32_t k = own_less && (flags_[first] & flag) ? first : next[first + 1];
    // The search stops at a zero byte behind the first match.
    if (k < 0 || zero_before_[k] > matches_[first]) return -1;
    return k;
  }

  std::string_view text_;
  std::vector<int32_t> matches_;
  std::vector<uint8_t> flags_;
  std::vector<int32_t> less_;
  std::vector<int32_t> zero_before_;
  std::vector<int32_t> greater_;
  std::vector<int32_t> next_closing_;
  std::vector<int32_t> next_opening_;
};

// Finds the ends of script elements in one text.
//
// Once the search for an element's end is at a position where its closing
// search and its inner start coincide (at the element's opening tag, and
// after each followed element), the rest of the search depends on that
// position's key alone. Each key is worked out once and remembered, so the
// repeated descents of nested elements cost nothing the second time, and the
// descent runs on a heap stack instead of the call stack.
class ScriptEnds {
 public:
  // Searches start at or after `from`.
  ScriptEnds(std::string_view text, std::string_view url, int32_t from)
      : text_(text),
        url_(url),
        pieces_(text, from),
        step_of_key_(pieces_.keyCount(), -1) {}

  // The end of the element whose search starts at `start`.
  std::optional<TextSpan> endFrom(int32_t start) {
    int32_t key = pieces_.keyOf(start, hint_);
    if (key >= 0) hint_ = key / 2;
    int32_t end = endFor(key);
    if (end < 0) return std::nullopt;
    return pieces_.tagOf(end);
  }

  // Writes the log and debug lines that a plain recursive search from
  // `start`, for the element whose opening tag begins at `tag_start`, writes.
  // `shift` is subtracted from the offsets in debug lines.
  void replayLines(int32_t start, int32_t tag_start, int32_t shift) {
    struct Action {
      enum Kind { kVisit, kRecursive, kCloseInCode } kind;
      int32_t key_or_match;
      int32_t tag_start;
    };
    std::vector<Action> actions{
        {Action::kVisit, pieces_.keyOf(start, 0), tag_start}};
    int64_t budget = kReplayLimit;
    while (!actions.empty() && budget-- > 0) {
      Action action = actions.back();
      actions.pop_back();
      if (action.kind == Action::kRecursive) {
        TextSpan span = pieces_.tagOf(action.key_or_match);
        debugPrint("recursive2: %d|%d|%.*s\n", span.start - shift,
                   span.end - shift, static_cast<int>(span.end - span.start),
                   text_.data() + span.start);
        continue;
      }
      if (action.kind == Action::kCloseInCode) {
        logElement("scriptParse: unexpected close tag ", action.tag_start,
                   pieces_.tagOf(action.key_or_match));
        continue;
      }
      if (action.key_or_match < 0) continue;
      const Step& step = steps_[step_of_key_[action.key_or_match]];
      if (step.kind == Step::kOpenInCode) {
        logElement("scriptParse: unexpected open tag ", action.tag_start,
                   pieces_.tagOf(step.close));
      } else if (step.kind == Step::kNested) {
        if (step.nested >= 0 && step.close_in_code) {
          actions.push_back(
              {Action::kCloseInCode, step.close, action.tag_start});
        } else if (step.nested >= 0) {
          actions.push_back({Action::kVisit, pieces_.keyBehind(step.nested),
                             action.tag_start});
          actions.push_back({Action::kRecursive, step.nested, 0});
        }
        actions.push_back({Action::kVisit, pieces_.keyBehind(step.open),
                           pieces_.tagOf(step.open).start});
      }
    }
  }

 private:
  // The search from one key; tags are named by their match.
  struct Step {
    enum Kind : uint8_t { kUnknown, kNoEnd, kEnd, kOpenInCode, kNested };
    Kind kind = kUnknown;
    bool done = false;
    bool nested_known = false;
    bool close_in_code = false;
    int32_t close = -1;   // the closing candidate
    int32_t open = -1;    // the nested opening tag
    int32_t nested = -1;  // the nested element's closing tag
    int32_t end = -1;     // the result
  };

  // The match of the closing tag that ends a search with `key`, or -1.
  int32_t endFor(int32_t key) {
    if (key < 0) return -1;
    std::vector<int32_t> stack{key};
    while (!stack.empty()) {
      int32_t at = stack.back();
      if (at < 0) {
        stack.pop_back();
        continue;
      }
      Step& step = stepOf(at);
      if (step.done) {
        stack.pop_back();
        continue;
      }
      if (step.kind == Step::kUnknown) {
        step.close = pieces_.closingFor(at);
        if (step.close < 0) {
          step.kind = Step::kNoEnd;
          finish(step, -1);
          continue;
        }
        step.open = pieces_.openingFor(at, pieces_.tagOf(step.close).start);
        if (step.open < 0) {
          step.kind = Step::kEnd;
          finish(step, step.close);
          continue;
        }
        int32_t open_start = pieces_.tagOf(step.open).start;
        if (startsWithAt(text_, open_start, kOpeningText) &&
            !quotedBefore(text_, open_start)) {
          step.kind = Step::kOpenInCode;
          finish(step, step.close);
          continue;
        }
        step.kind = Step::kNested;
        stack.push_back(pieces_.keyBehind(step.open));
        continue;
      }
      // A nested element: its own end is known now.
      if (!step.nested_known) {
        step.nested_known = true;
        step.nested = resultOf(pieces_.keyBehind(step.open));
        if (step.nested < 0) {
          finish(step, -1);
          continue;
        }
        if (isWholeCloseInCode(pieces_.tagOf(step.nested))) {
          step.close_in_code = true;
          finish(step, step.close);
          continue;
        }
        stack.push_back(pieces_.keyBehind(step.nested));
        continue;
      }
      finish(step, resultOf(pieces_.keyBehind(step.nested)));
    }
    return resultOf(key);
  }

  // The reference lasts until the next call, which may move the steps.
  Step& stepOf(int32_t key) {
    int32_t& index = step_of_key_[key];
    if (index < 0) {
      index = static_cast<int32_t>(steps_.size());
      steps_.emplace_back();
    }
    return steps_[index];
  }

  // The result of a finished search (-1 for a key that ends every search).
  int32_t resultOf(int32_t key) const {
    return key < 0 ? -1 : steps_[step_of_key_[key]].end;
  }

  static void finish(Step& step, int32_t end) {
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
  std::vector<int32_t> step_of_key_;
  std::vector<Step> steps_;
  int32_t hint_ = 0;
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
    ScriptEnds ends(lowered, url, open_tag.start);
    std::optional<TextSpan> end = ends.endFrom(open_tag.end);
    if (isDebugWriting()) ends.replayLines(open_tag.end, open_tag.start, 0);
    return end;
  } catch (const std::bad_alloc&) {
    logError("scriptParse: not allocated\n");
    return std::nullopt;
  }
}

namespace {

// One walk over the page; returns whether it removed anything.
bool removeScriptElementsOnce(PageText& page, ProxyContext& context) {
  const std::string& lowered = page.lowered();
  std::optional<TextSpan> tag = tagParse1(lowered, "script", 0);
  if (!tag) return false;
  bool removed_any = false;
  try {
    // Elements are cut in one sweep at the end. Every search after a cut
    // starts behind it and only looks forward (a closing search looks back no
    // further than its own opening tag), so the original text answers it
    // exactly as the cut text would; offsets in debug lines are shifted to
    // where they stand once the earlier elements are gone.
    ScriptEnds ends(lowered, context.url, tag->start);
    PageEdits edits;
    int32_t removed = 0;
    while (tag) {
      TextSpan open = cutAtClosingTag(lowered, *tag);
      std::optional<TextSpan> close = ends.endFrom(open.end);
      if (isDebugWriting()) ends.replayLines(open.end, open.start, removed);
      int32_t next = open.end;
      if (close) {
        edits.erase(open.start, close->end - open.start);
        removed_any = true;
        removed += close->end - open.start;
        debugPrint("script5: %d|%s\n", context.requestId, context.url.c_str());
        next = close->end;
      }
      tag = tagParse1(lowered, "script", next);
    }
    edits.applyTo(page);
  } catch (const std::bad_alloc&) {
    logError("scriptParse: not allocated\n");
    return false;
  }
  return removed_any;
}

}  // namespace

void removeScriptElements(PageText& page, ProxyContext& context) {
  // Cutting an element out can join the text around it into a new one
  // ("<scr<script></script>ipt>...</script>"), so walk again while a walk
  // removed something. An ordinary page needs one walk and a check.
  constexpr int kMaxWalks = 16;
  for (int walk = 0; walk < kMaxWalks; ++walk) {
    if (!removeScriptElementsOnce(page, context)) break;
  }
}

}  // namespace dodura
