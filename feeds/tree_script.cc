#include "feeds/tree_script.h"

#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "feeds/book_table.h"
#include "text/text_file.h"

namespace dodura {
namespace {

constexpr std::string_view kMarker = "*** tree menu ***";

struct ScriptState {
  std::mutex script_mu;  // guards `script`
  std::string script;    // empty until the first successful build
  std::mutex build_mu;   // one build at a time, so the newest table wins
};

// Made on first use and never destroyed: connection threads may outlive main.
ScriptState& state() {
  static ScriptState* const instance = new ScriptState();
  return *instance;
}

// A text placed between the double quotes of a generated script string. The
// browser's JavaScript reads back the very same characters: a quote or
// backslash cannot end the string, a line break cannot split it, and "<" is
// written as \x3C so that no "</script>" can appear in the script.
// `a "b"</script>` -> `a \"b\"\x3C/script>`.
void appendScriptString(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '<':
        out += "\\x3C";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // U+2028 and U+2029 end a line inside a string for older engines.
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += c;
        }
    }
  }
}

void appendFolderLine(std::string& out, bool closed, std::string_view title) {
  out += closed ? "aux1 = appendChild(foldersTree, leafNode(\""
                : "aux1 = appendChild(foldersTree, leafNode2(\"";
  appendScriptString(out, title);
  out += "\"));";
}

void appendBookLine(std::string& out, const BookEntry& book) {
  out += "appendChild(aux1, generateDocEntry(\"";
  appendScriptString(out, book.link);
  out += "\", \"";
  appendScriptString(out, book.title);
  out += "\",\"";
  appendScriptString(out, book.description);
  out += "\",\"";
  appendScriptString(out, book.intval);
  out += "\"));";
}

// The generated function, on one line.
std::string treeFunction(const BookTableData& table, bool closed) {
  std::string f = "function generateTree() {var aux1, aux2, aux3;";
  f += "foldersTree = folderNode2(\"";
  appendScriptString(f, message(57));
  f += "\");";
  int written = -1;  // the last folder whose line is out
  for (const BookEntry& book : table.userBooks) {
    if (book.folder != written) {
      // Folders without books before this one get their lines too.
      for (int i = written + 1; i <= book.folder && i < kMaxFolders; ++i) {
        appendFolderLine(f, closed, table.folderTitles[i]);
      }
      written = book.folder;
    }
    appendBookLine(f, book);
  }
  for (int i = written + 1; i < table.folderCount && i < kMaxFolders; ++i) {
    appendFolderLine(f, closed, table.folderTitles[i]);
  }
  appendFolderLine(f, closed, message(59));
  for (const BookEntry& book : table.sampleBooks) appendBookLine(f, book);
  f += "}";
  return f;
}

}  // namespace

bool generateTree() {
  std::lock_guard<std::mutex> build(state().build_mu);
  try {
    std::string text;
    if (!readTextFile("dodura.js", text, "setJavaScript")) return false;
    size_t marker = text.find(kMarker);
    if (marker == std::string::npos) return false;
    bool closed = settings().folder() == "close";
    text.replace(marker, kMarker.size(), treeFunction(*bookTable(), closed));
    std::lock_guard<std::mutex> guard(state().script_mu);
    state().script.swap(text);
  } catch (const std::bad_alloc&) {
    logError("generateTree: not allocated\n");
    return false;
  }
  return true;
}

std::string treeScript() {
  std::lock_guard<std::mutex> guard(state().script_mu);
  return state().script;
}

}  // namespace dodura
