// The tree menu script: "dodura.js" with its marker "*** tree menu ***"
// replaced by a generated function that builds the folders and books of the
// book table. Served as the "script" entry page.
//
// Thread safety: generateTree and treeScript may run on any thread at once.
#ifndef DODURA_FEEDS_TREE_SCRIPT_H_
#define DODURA_FEEDS_TREE_SCRIPT_H_

#include <string>

namespace dodura {

// Rebuilds the script text from "dodura.js" and the current book table: the
// first marker becomes one line "function generateTree() {...}" of calls
// into the tree menu code. Titles, descriptions and links are written inside
// double-quoted strings with backslash, double quote, "<" and line breaks
// escaped, so the script reads back the very texts and never holds
// "</script>". Returns false (keeping the previous text) when the file cannot
// be read ("setJavaScript: fopen error at dodura.js\n") or has no marker.
bool generateTree();

// A copy of the current script text; empty before the first build.
std::string treeScript();

}  // namespace dodura

#endif  // DODURA_FEEDS_TREE_SCRIPT_H_
