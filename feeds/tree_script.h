// The tree menu script: "dodura.js" with its marker "*** tree menu ***"
// replaced by a generated function that builds the folders and books of the
// book table. Served as the "script" entry page.
//
// Thread safety: generateTree and treeScript may run on any thread at once.
#ifndef DODURA_FEEDS_TREE_SCRIPT_H_
#define DODURA_FEEDS_TREE_SCRIPT_H_

#include <string>

namespace dodura {

// Rebuilds the script text from "dodura.js" and the current book table.
// Returns false (keeping the previous text) when the file cannot be read or
// has no marker.
bool generateTree();

// A copy of the current script text; empty before the first build.
std::string treeScript();

}  // namespace dodura

#endif  // DODURA_FEEDS_TREE_SCRIPT_H_
