// The command line as the program sees it: one text rebuilt from argv, the
// action argument derived from it, and the program's file and folder.
#ifndef DODURA_SHELL_COMMAND_LINE_H_
#define DODURA_SHELL_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace dodura {

// The quoted program file, a blank and the arguments joined by blanks:
//   ("/opt/d/dodura", {"-install"}) -> "\"/opt/d/dodura\" -install"
std::string buildCommandLine(std::string_view program_file,
                             const std::vector<std::string>& args);

// The action argument: after the last double quote followed by a blank when
// the line has such a pair; otherwise after the first blank; otherwise empty.
//   "\"/p q/dodura\" -install" -> "-install"; "dodura -startup" -> "-startup"
// Prints "command argument: %s\n" to the debug console.
std::string commandArgument(std::string_view command_line);

// The program's folder: the text before the last "/" of `program_file`
// ("" when it has none). Prints "command directory: %s\n".
std::string commandDirectory(std::string_view program_file);

}  // namespace dodura

#endif  // DODURA_SHELL_COMMAND_LINE_H_
