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
// Prints nothing: it is needed before the debug switches are read, so
// start-up writes "command argument: %s\n" itself once they are.
std::string commandArgument(std::string_view command_line);

// The program file: the text between the first and the last double quote of
// the line (empty when it has only one); with none, the text up to the first
// blank (the whole line when it has no blank). Prints "command file: %s\n".
//   "\"/p q/dodura\" -install" -> "/p q/dodura"; "/p/dodura -x" -> "/p/dodura"
// The line start-up rebuilds always begins with the quoted program file, so
// a program typed by name never needs a guessed folder here.
std::string commandFile(std::string_view command_line);

// The program's folder: the text before the last "/" of `program_file`
// ("" when it has none). Prints "command directory: %s\n".
std::string commandDirectory(std::string_view program_file);

}  // namespace dodura

#endif  // DODURA_SHELL_COMMAND_LINE_H_
