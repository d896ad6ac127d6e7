// The tables that follow the locale and language settings.
#ifndef DODURA_SERVLETS_LOCALE_TABLES_H_
#define DODURA_SERVLETS_LOCALE_TABLES_H_

namespace dodura {

// Loads, in this order, the message table (language), both book tables (the
// sample books follow the locale) and the tree-menu script built from them.
// Start-up calls it right after reading the settings; the locale entry page
// after switching locale and language. Each step writes its own log line when
// it fails and the next step still runs.
//
// Thread safety: each table guards itself; requests running meanwhile see
// either the old or the new table of each.
void loadLocaleTables();

}  // namespace dodura

#endif  // DODURA_SERVLETS_LOCALE_TABLES_H_
