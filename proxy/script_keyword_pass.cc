#include "proxy/script_keyword_pass.h"

#include <algorithm>
#include <array>
#include <bit>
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

// The page as the rows have marked it so far, without moving a byte: the
// offsets of the unchanged text with "//" marks, each mark standing right
// before the byte at its offset (a mark at the text's size stands at its
// end). Marks are few, so they are kept as sorted offsets, one entry per
// mark: those of the rows before the current one, and the current row's own,
// which it adds in increasing order.
//
// No keyword contains a "/", so a mark can only split an occurrence, never
// make one, and every occurrence in the marked text is an occurrence in the
// unchanged text that no mark splits. So the rows can find their
// occurrences in one scan of the unchanged text up front, read their marks
// and contexts through the offsets, and all marks go in with one sweep at
// the end.
class MarkedText {
 public:
  explicit MarkedText(std::string_view lowered) : lowered_(lowered) {
    for (size_t at = lowered.find('\0'); at != std::string_view::npos;
         at = lowered.find('\0', at + 1)) {
      zeros_.push_back(static_cast<int32_t>(at));
    }
  }

  int32_t size() const { return static_cast<int32_t>(lowered_.size()); }

  int marksAt(int64_t at) const {
    if (at < 0 || at > size()) return 0;
    return countAt(settled_, at) + countAt(row_, at);
  }

  // `at` must not lie before the current row's last mark.
  void addMark(int32_t at) { row_.push_back(at); }

  // Takes the current row's marks in with the earlier rows' ones.
  void endRow() {
    if (row_.empty()) return;
    size_t middle = settled_.size();
    settled_.insert(settled_.end(), row_.begin(), row_.end());
    std::inplace_merge(settled_.begin(), settled_.begin() + middle,
                       settled_.end());
    row_.clear();
  }

  // Whether a mark stands inside the `length` bytes from `at`.
  bool isSplit(int32_t at, int32_t length) const {
    return anyIn(settled_, at + 1, at + length) ||
           anyIn(row_, at + 1, at + length);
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
  void applyTo(PageText& page) {
    endRow();
    if (settled_.empty()) return;
    PageEdits edits;
    for (size_t i = 0; i < settled_.size();) {
      size_t same = i;
      std::string marks;
      for (; same < settled_.size() && settled_[same] == settled_[i]; ++same) {
        marks += kMark;
      }
      edits.insert(settled_[i], std::move(marks));
      i = same;
    }
    edits.applyTo(page);
  }

 private:
  static int countAt(const std::vector<int32_t>& marks, int64_t at) {
    auto [first, last] = std::equal_range(marks.begin(), marks.end(), at);
    return static_cast<int>(last - first);
  }

  // Whether a mark lies in [from, to).
  static bool anyIn(const std::vector<int32_t>& marks, int64_t from,
                    int64_t to) {
    auto mark = std::lower_bound(marks.begin(), marks.end(), from);
    return mark != marks.end() && *mark < to;
  }

  std::string_view lowered_;
  std::vector<int32_t> zeros_;
  std::vector<int32_t> settled_;
  std::vector<int32_t> row_;
};

// Which rows can start at an offset, read from its first three bytes: each
// table holds, per byte value, the rows whose keyword has that byte there.
struct KeywordHeads {
  KeywordHeads() {
    for (size_t row = 0; row < kTable.size(); ++row) {
      std::string_view keyword = kTable[row].keyword;
      for (size_t i = 0; i < kBytes; ++i) {
        rows[i][static_cast<uint8_t>(keyword[i])] |= uint64_t{1} << row;
      }
    }
  }
  static constexpr size_t kBytes = 3;
  std::array<std::array<uint64_t, 256>, kBytes> rows = {};
};

static_assert(kTable.size() <= 64, "the rows of an offset fit in 64 bits");
static_assert(
    [] {
      for (const ScriptKeyword& row : kTable) {
        if (row.keyword.size() < KeywordHeads::kBytes) return false;
      }
      return true;
    }(),
    "every keyword is long enough for the three-byte filter");

// The rows whose keyword's first three bytes stand at `bytes`.
inline uint64_t rowsAt(const KeywordHeads& heads, const uint8_t* bytes) {
  return heads.rows[0][bytes[0]] & heads.rows[1][bytes[1]] &
         heads.rows[2][bytes[2]];
}

// The first offset in [at, end) where some row can start, or `end`; `end`
// must leave the three bytes of every offset before it readable. Kept apart
// from the bookkeeping of the finds so that the loop runs in registers; four
// offsets share one test, since nearly every offset of a page starts no row.
size_t nextHead(const KeywordHeads& heads, const uint8_t* bytes, size_t at,
                size_t end) {
  for (; end - at >= 4; at += 4) {
    const uint8_t* b = bytes + at;
    if ((rowsAt(heads, b) | rowsAt(heads, b + 1) | rowsAt(heads, b + 2) |
         rowsAt(heads, b + 3)) != 0) {
      break;
    }
  }
  for (; at < end; ++at) {
    if (rowsAt(heads, bytes + at) != 0) return at;
  }
  return end;
}

// Every occurrence of every keyword in `lowered`, per row, in one scan.
std::vector<std::vector<int32_t>> findOccurrences(std::string_view lowered) {
  static const KeywordHeads heads;
  std::vector<std::vector<int32_t>> occurrences(kTable.size());
  if (lowered.size() < KeywordHeads::kBytes) return occurrences;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(lowered.data());
  const size_t end = lowered.size() - KeywordHeads::kBytes + 1;
  for (size_t at = nextHead(heads, bytes, 0, end); at < end;
       at = nextHead(heads, bytes, at + 1, end)) {
    uint64_t rows = rowsAt(heads, bytes + at);
    while (rows != 0) {
      int row = std::countr_zero(rows);
      rows &= rows - 1;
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
      marked.endRow();
    }
    marked.applyTo(page);
  } catch (const std::bad_alloc&) {
    logError("commentScriptKeywords: not allocated\n");
  }
}

}  // namespace dodura
