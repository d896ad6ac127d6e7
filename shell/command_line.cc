/*
 * Joins argv into one command-line text and takes such a text apart again into the action
 * argument, the program file and its folder. Everything is done with plain string searches, with
 * no unquoting or escapes.
 */
#include "shell/command_line.h"

#include "config/logs.h"

namespace dodura {

std::string buildCommandLine(std::string_view program_file,
                             const std::vector<std::string>& args) {
  std::string line = "\"";
  line += program_file;
  line += "\" ";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    line += args[i];
  }
  return line;
}

std::string commandArgument(std::string_view command_line) {
  std::string argument;
  // The last quote-blank pair wins, so "\"/p\" a \"b\" c" gives "c".
  size_t pair = command_line.rfind("\" ");
  if (pair != std::string_view::npos) {
    argument = command_line.substr(pair + 2);
  } else {
    // Without that pair, "/opt/dodura -x" gives "-x", and a line with no blank gives "".
    size_t blank = command_line.find(' ');
    if (blank != std::string_view::npos)
      argument = command_line.substr(blank + 1);
  }
  return argument;
}

std::string commandFile(std::string_view command_line) {
  std::string file;
  size_t first = command_line.find('"');
  size_t last = command_line.rfind('"');
  if (first == std::string_view::npos) {
    // When there is no blank, find gives npos and substr keeps the whole line.
    file = command_line.substr(0, command_line.find(' '));
  } else if (last > first) {
    file = command_line.substr(first + 1, last - first - 1);
  }
  debugPrint("command file: %s\n", file.c_str());
  return file;
}

std::string commandDirectory(std::string_view program_file) {
  // Only '/' separates folders here; a backslash is kept as part of the name.
  size_t slash = program_file.rfind('/');
  std::string directory;
  if (slash != std::string_view::npos)
    directory = program_file.substr(0, slash);
  debugPrint("command directory: %s\n", directory.c_str());
  return directory;
}

}  // namespace dodura
