// "--help" on the command line of the developer tools: the usage lines of
// the subcommand it follows (the whole usage when it stands alone).
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace tools {

// The arguments ask for help: "--help" anywhere among them.
inline bool AsksForHelp(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--help") != args.end();
}

// The lines of a usage text ("usage: PROGRAM COMMAND ..." and lines of
// "       PROGRAM COMMAND ...") that name `command`, each with the
// continuation lines under it; the first begins with "usage: ". The whole
// text when no line names the command.
inline std::string UsageOf(const std::string& usage, const std::string& program, const std::string& command) {
  std::istringstream in(usage);
  std::string line, out;
  bool inCommand = false;
  while (std::getline(in, line)) {
    std::string head = line.rfind("usage:", 0) == 0 ? line.substr(6) : line;
    const std::size_t first = head.find_first_not_of(' ');
    if (first != std::string::npos && head.compare(first, program.size() + 1, program + " ") == 0) {
      head.erase(0, first);
      const std::string rest = head.substr(program.size() + 1);
      inCommand = rest == command || rest.compare(0, command.size() + 1, command + " ") == 0;
      if (inCommand) out += (out.empty() ? "usage: " : "       ") + head + "\n";
    } else if (inCommand) {
      out += line + "\n";  // a continuation line of the command's usage
    }
  }
  return out.empty() ? usage : out;
}

}  // namespace tools
