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
  size_t pair = command_line.rfind("\" ");
  if (pair != std::string_view::npos) {
    argument = command_line.substr(pair + 2);
  } else {
    size_t blank = command_line.find(' ');
    if (blank != std::string_view::npos)
      argument = command_line.substr(blank + 1);
  }
  debugPrint("command argument: %s\n", argument.c_str());
  return argument;
}

std::string commandDirectory(std::string_view program_file) {
  size_t slash = program_file.rfind('/');
  std::string directory;
  if (slash != std::string_view::npos)
    directory = program_file.substr(0, slash);
  debugPrint("command directory: %s\n", directory.c_str());
  return directory;
}

}  // namespace dodura
