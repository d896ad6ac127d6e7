#include "proxy/script_keyword_pass.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "config/logs.h"

namespace dodura {
namespace {

constexpr std::array<std::string_view, 10> kNone = {};
// Where "top." and "parent." are part of a file or host name.
constexpr std::array<std::string_view, 10> kNameBefore = {"."};
constexpr std::array<std::string_view, 10> kNameAfter = {
    "gif", "jpg", "com", "htm", "cgi", "php", "pl", "png"};
// Where "_top" and "_parent" are a value of their own.
constexpr std::array<std::string_view, 10> kValueBefore = {"\"", "'", "="};

constexpr std::array<ScriptKeyword, 40> kTable = {{
    {"location=", 0, kNone, kNone},
    {"location =", 0, kNone, kNone},
    {"location.href", 0, kNone, kNone},
    {"location.replace", 0, kNone, kNone},
    {"location.assign", 0, kNone, kNone},
    {"top.", 0, kNameBefore, kNameAfter},
    {"parent.", 0, kNameBefore, kNameAfter},
    {"_top", 1, kValueBefore, kNone},
    {"_parent", 1, kValueBefore, kNone},
    {"open(document.url, '_top')", 0, kNone, kNone},
    {"open (document.url, '_top')", 0, kNone, kNone},
    {"name=\"top\"", 0, kNone, kNone},
    {"name='top'", 0, kNone, kNone},
    {"name=top", 0, kNone, kNone},
    {"name=\"parent\"", 0, kNone, kNone},
    {"name='parent'", 0, kNone, kNone},
    {"name=parent", 0, kNone, kNone},
    {".submit()(", 0, kNone, kNone},
    {"eval(", 0, kNone, kNone},
    {"eval (", 0, kNone, kNone},
    {"document.write", 0, kNone, kNone},
    {"document.createelement", 0, kNone, kNone},
    {"=document", 0, kNone, kNone},
    {"= document", 0, kNone, kNone},
    {"innerhtml", 0, kNone, kNone},
    {"outerhtml", 0, kNone, kNone},
    {"insertadjacenthtml", 0, kNone, kNone},
    {"window.open", 0, kNone, kNone},
    {"window.resize", 0, kNone, kNone},
    {"window.move", 0, kNone, kNone},
    {"window.scroll", 0, kNone, kNone},
    {"window.status", 0, kNone, kNone},
    {"window.defaultstatus", 0, kNone, kNone},
    {".focus()", 0, kNone, kNone},
    {".blur()", 0, kNone, kNone},
    {"window.print(", 0, kNone, kNone},
    {"alert(", 0, kNone, kNone},
    {"alert (", 0, kNone, kNone},
    {"confirm(", 0, kNone, kNone},
    {"prompt(", 0, kNone, kNone},
}};

constexpr std::string_view kMark = "//";

// The page as the rows have marked it so far, without moving a byte: a count
// of "//" marks per offset of the unchanged text, each standing right before
// the byte at that offset (a count at the text's size stands at its end).
//
// No keyword contains a "/", so a mark can only split an occurrence, never
// make one, and every occurrence in the marked text is an occurrence in the
// unchanged text that no mark splits. So the rows can find their
// occurrences in one scan of the unchanged text up front, read their marks
// and contexts through the counts, and all marks go in with one sweep at the
// end.
class MarkedText {
 public:
  explicit MarkedText(std::string_view lowered) : lowered_(lowered) {
    for (size_t at = 0; at < lowered.size(); ++at) {
      if (lowered[at] == '\0') zeros_.push_back(static_cast<int32_t>(at));
    }
  }

  int32_t size() const { return static_cast<int32_t>(lowered_.size()); }

  int marksAt(int64_t at) const {
    return counts_.empty() || at < 0 || at > size() ? 0 : counts_[at];
  }

  void addMark(int32_t at) {
    // Allocated with the first mark: most rows of most pages mark nothing.
    if (counts_.empty()) counts_.assign(lowered_.size() + 1, 0);
    ++counts_[at];
  }

  // Whether a mark stands inside the `length` bytes from `at`.
  bool isSplit(int32_t at, int32_t length) const {
    if (counts_.empty()) return false;
    for (int32_t inside = at + 1; inside < at + length; ++inside) {
      if (counts_[inside] > 0) return true;
    }
    return false;
  }

  bool zeroBetween(int32_t from, int32_t to) const {
    auto zero = std::lower_bound(zeros_.begin(), zeros_.end(), from);
    return zero != zeros_.end() && *zero < to;
  }

  // Up to `count` bytes of the marked `text` (the body or the lowered copy)
  // that end right before the byte at `at`, marks at `at` included.
  std::string before(std::string_view text, int32_t at, size_t count) const {
    std::string reversed;
    for (int32_t i = at; reversed.size() < count;) {
      for (int mark = marksAt(i); mark > 0; --mark) reversed += kMark;
      if (i == 0) break;
      reversed += text[--i];
    }
    if (reversed.size() > count) reversed.resize(count);
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
  }

  // Up to `count` bytes of the marked `text` from offset `at`, with the
  // marks at `at` when `with_marks_at` is set.
  std::string from(std::string_view text, int32_t at, size_t count,
                   bool with_marks_at) const {
    std::string out;
    for (int32_t i = at; out.size() < count; ++i) {
      if (i > at || with_marks_at) {
        for (int mark = marksAt(i); mark > 0; --mark) out += kMark;
      }
      if (i >= size()) break;
      out += text[i];
    }
    if (out.size() > count) out.resize(count);
    return out;
  }

  // Where a search starts, as an offset of the unchanged text, that begins 2
  // bytes past `end` of the marked text (marks at `end` come first).
  int32_t twoPast(int32_t end) const {
    if (marksAt(end) > 0) return end;
    if (marksAt(static_cast<int64_t>(end) + 1) > 0) return end + 1;
    return end + 2;
  }

  // One "//" per mark, in one sweep.
  void applyTo(PageText& page) const {
    if (counts_.empty()) return;
    PageEdits edits;
    for (int32_t at = 0; at <= size(); ++at) {
      if (counts_[at] == 0) continue;
      std::string marks;
      for (int mark = counts_[at]; mark > 0; --mark) marks += kMark;
      edits.insert(at, std::move(marks));
    }
    edits.applyTo(page);
  }

 private:
  std::string_view lowered_;
  std::vector<int32_t> zeros_;
  std::vector<uint8_t> counts_;  // at most one mark per row and offset
};

// Which rows can start with a pair of bytes: a quick filter on the pair, then
// the rows by their first byte.
struct KeywordHeads {
  KeywordHeads() {
    for (size_t row = 0; row < kTable.size(); ++row) {
      std::string_view keyword = kTable[row].keyword;
      pairs.set(pairOf(keyword[0], keyword[1]));
      by_first[static_cast<uint8_t>(keyword[0])].push_back(
          static_cast<uint8_t>(row));
    }
  }
  static size_t pairOf(char first, char second) {
    return static_cast<size_t>(static_cast<uint8_t>(first)) << 8 |
           static_cast<uint8_t>(second);
  }
  std::bitset<1 << 16> pairs;
  std::array<std::vector<uint8_t>, 256> by_first;
};

// Every occurrence of every keyword in `lowered`, per row, in one scan.
std::vector<std::vector<int32_t>> findOccurrences(std::string_view lowered) {
  static const KeywordHeads heads;
  std::vector<std::vector<int32_t>> occurrences(kTable.size());
  for (size_t at = 0; at + 1 < lowered.size(); ++at) {
    if (!heads.pairs.test(KeywordHeads::pairOf(lowered[at], lowered[at + 1]))) {
      continue;
    }
    for (uint8_t row : heads.by_first[static_cast<uint8_t>(lowered[at])]) {
      if (lowered.substr(at).starts_with(kTable[row].keyword)) {
        occurrences[row].push_back(static_cast<int32_t>(at));
      }
    }
  }
  return occurrences;
}

bool isMarked(const ScriptKeyword& row, const MarkedText& marked,
              std::string_view lowered, int32_t at) {
  for (std::string_view before : row.before) {
    if (!before.empty() &&
        marked.before(lowered, at, before.size()) == before) {
      return true;
    }
  }
  const int32_t end = at + static_cast<int32_t>(row.keyword.size());
  for (std::string_view after : row.after) {
    if (!after.empty() && marked.from(lowered, end, after.size(),
                                      /*with_marks_at=*/true) == after) {
      return true;
    }
  }
  return false;
}

// One row: the search for its keyword, the decisions and the marks, as the
// row would make them walking the marked text.
void commentRow(const ScriptKeyword& row, const std::vector<int32_t>& found,
                MarkedText& marked, const PageText& page,
                const ProxyContext& context) {
  const int32_t length = static_cast<int32_t>(row.keyword.size());
  int32_t start = 0;
  for (int32_t at : found) {
    if (at < start || marked.isSplit(at, length)) continue;
    if (marked.zeroBetween(start, at)) return;
    bool comment = row.rule == 0 ? !isMarked(row, marked, page.lowered(), at)
                                 : isMarked(row, marked, page.lowered(), at);
    if (comment) {
      if (isDebugWriting()) {
        std::string around = marked.before(page.body(), at, 20);
        around += kMark;
        around += marked.from(page.body(), at, 18, /*with_marks_at=*/false);
        debugPrint("frame breaker2: %d|%s|%.*s|%.*s\n", context.requestId,
                   context.url.c_str(), static_cast<int>(row.keyword.size()),
                   row.keyword.data(), static_cast<int>(around.size()),
                   around.data());
      }
      marked.addMark(at);
      // The next search starts right behind the keyword, which the mark has
      // moved 2 bytes on.
      start = at + length;
    } else {
      start = marked.twoPast(at + length);
    }
  }
}

}  // namespace

const std::array<ScriptKeyword, 40>& scriptKeywordTable() { return kTable; }

void commentScriptKeywords(PageText& page, ProxyContext& context) {
  try {
    std::vector<std::vector<int32_t>> found = findOccurrences(page.lowered());
    MarkedText marked(page.lowered());
    for (size_t row = 0; row < kTable.size(); ++row) {
      commentRow(kTable[row], found[row], marked, page, context);
    }
    marked.applyTo(page);
  } catch (const std::bad_alloc&) {
    logError("commentScriptKeywords: not allocated\n");
  }
}

}  // namespace dodura
