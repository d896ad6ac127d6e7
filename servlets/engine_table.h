// The engine table: one row per engine the system searches with, read by
// every place that asks what an engine is or does. Adding an engine is one row
// here plus its answer parser.
//
// Thread safety: constant data; read it from any thread.
#ifndef DODURA_SERVLETS_ENGINE_TABLE_H_
#define DODURA_SERVLETS_ENGINE_TABLE_H_

#include <span>
#include <string_view>

#include "search/engine.h"
#include "server/web_server.h"

namespace dodura {

// Every row, in the order the short paths are tried.
std::span<const Engine> engineTable();

// The row named `name` exactly, or the unknown row (empty name, kind
// kUnknown, no parser) for any other text, the empty one included.
const Engine& findEngine(std::string_view name);

// The short entry paths for the web server: each row's shortPath opens its
// entry page, "/yahoo" -> "/FileServlet?name=index&engine=yahoo", in table
// order. Rows without one (the books) have none.
ShortPathTable entryShortPaths();

}  // namespace dodura

#endif  // DODURA_SERVLETS_ENGINE_TABLE_H_
