#include "proxy/script_keyword_pass.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "config/logs.h"
#include "text/scanners.h"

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

// Up to `count` bytes that end at `at` of the text as it reads once a "//"
// stands before each offset in `inserted` (increasing, all below `at`).
std::string bytesBefore(std::string_view text,
                        const std::vector<int32_t>& inserted, int32_t at,
                        size_t count) {
  std::string reversed;
  size_t pending = inserted.size();
  for (int32_t i = at; i > 0 && reversed.size() < count;) {
    --i;
    reversed += text[i];
    if (pending > 0 && inserted[pending - 1] == i) {
      reversed += kMark;
      --pending;
    }
  }
  if (reversed.size() > count) reversed.resize(count);
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

bool isMarked(const ScriptKeyword& row, std::string_view lowered,
              const std::vector<int32_t>& inserted, int32_t at) {
  for (std::string_view before : row.before) {
    if (!before.empty() &&
        bytesBefore(lowered, inserted, at, before.size()) == before) {
      return true;
    }
  }
  std::string_view rest = lowered.substr(at + row.keyword.size());
  for (std::string_view after : row.after) {
    if (!after.empty() && rest.starts_with(after)) return true;
  }
  return false;
}

// One row over the whole page. Each search starts behind every "//" this row
// has put in, so the searches and the marks read the unchanged text; the
// insertions are applied together at the end.
void commentRow(const ScriptKeyword& row, PageText& page,
                const ProxyContext& context) {
  const std::string& lowered = page.lowered();
  const int32_t length = static_cast<int32_t>(row.keyword.size());
  std::vector<int32_t> inserted;
  int at = findFrom(lowered, row.keyword, 0);
  while (at >= 0) {
    bool marked = isMarked(row, lowered, inserted, at);
    bool comment = row.rule == 0 ? !marked : marked;
    if (comment) {
      if (isDebugWriting()) {
        std::string around = bytesBefore(page.body(), inserted, at, 20);
        around += kMark;
        around += std::string_view(page.body()).substr(at, 18);
        debugPrint("frame breaker2: %d|%s|%.*s|%.*s\n", context.requestId,
                   context.url.c_str(), static_cast<int>(row.keyword.size()),
                   row.keyword.data(), static_cast<int>(around.size()),
                   around.data());
      }
      inserted.push_back(at);
    }
    // With "//" in front, the occurrence has moved 2 bytes on, which the
    // offset of the next search already allows for.
    at = findFrom(lowered, row.keyword, at + length + (comment ? 0 : 2));
  }
  if (inserted.empty()) return;
  PageEdits edits;
  for (int32_t offset : inserted) edits.insert(offset, std::string(kMark));
  edits.applyTo(page);
}

}  // namespace

const std::array<ScriptKeyword, 40>& scriptKeywordTable() { return kTable; }

void commentScriptKeywords(PageText& page, ProxyContext& context) {
  try {
    for (const ScriptKeyword& row : kTable) commentRow(row, page, context);
  } catch (const std::bad_alloc&) {
    logError("commentScriptKeywords: not allocated\n");
  }
}

}  // namespace dodura
