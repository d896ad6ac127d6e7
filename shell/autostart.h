// The startup shortcut: an XDG autostart entry "dodura.desktop" that starts
// the program at login with "-startup", in its own folder. The install
// actions and the setup page's "startup" group use these functions.
#ifndef DODURA_SHELL_AUTOSTART_H_
#define DODURA_SHELL_AUTOSTART_H_

#include <string>
#include <string_view>

namespace dodura {

// "$XDG_CONFIG_HOME/autostart/dodura.desktop"; with XDG_CONFIG_HOME unset,
// empty or relative, "$HOME/.config/autostart/dodura.desktop" (HOME from the
// user database when unset). Empty when no home folder can be found.
std::string startupShortcutPath();

// The whole entry for `program_file` run in `directory`: Exec= the quoted
// program file and "-startup", Path= the directory, Icon= its
// image/dodura.svg. Characters that the desktop entry format treats specially
// are escaped, so any path survives (blanks, quotes, "$", "%", backslashes,
// line breaks).
std::string startupEntryText(std::string_view program_file,
                             std::string_view directory);

// Writes the entry for the running program whole, replacing any earlier one
// (so creating it twice leaves one), and makes the autostart folder when it
// is missing. Prints the entry's path, the program file and the folder. A
// folder that cannot be made writes "SetupServlet: CoCreateInstance %d\n",
// an entry that cannot be written "SetupServlet: QueryInterface %d\n" (with
// the errno) to the error log. Returns whether the entry is in place.
bool createStartupShortcut();

// Deletes the entry; prints its path. Returns whether no entry is left (a
// missing entry is no failure and is not reported).
bool removeStartupShortcut();

// Whether the entry exists.
bool startupShortcutExists();

}  // namespace dodura

#endif  // DODURA_SHELL_AUTOSTART_H_
