// Start-up and shutdown of the program.
#ifndef DODURA_SHELL_STARTUP_H_
#define DODURA_SHELL_STARTUP_H_

#include "server/http_types.h"

namespace dodura {

// Reads the settings and then the tables that depend on them, in this order:
// settings, message table, book tables, tree menu script. Returns whether
// the settings file was there.
bool loadSettingsAndTables();

// The router's servlet table: each request gets a fresh servlet object. The
// one declaration of what other sites may not ask for:
//   SearchServlet  a request that stores highlight or zigzag (it names either,
//                  or comes from the entry form), sets the language (lang en
//                  or ja), or searches a book (marks it read);
//   FileServlet    name stop, locale, digger (change state) and script (the
//                  books' titles, readable by any page that includes it);
//   BookServlet    mode new, add, move and delete;
//   SetupServlet   every request;
//   ProxyServlet   none.
// Static files: the program's own files (the binary, dodura.properties,
// qorb.properties, dodura.lock, the logs, with their rotations and temporary
// files) are hidden; the books under xml/ are kept to the program's pages.
ServletTable makeServletTable();

// The whole program: command action, switches, settings, single-instance
// guard (the first start then writes the settings file it did not find),
// start thread and tray icon, then waits for SIGINT, SIGTERM, SIGHUP or the
// tray's Exit, removes the icon and stops the server before it returns; a second such signal ends the process at once. Returns
// the process exit status: 0, or 1 when the server could not listen or the
// instance lock could not be taken.
int runProgram(int argc, char** argv);

}  // namespace dodura

#endif  // DODURA_SHELL_STARTUP_H_
