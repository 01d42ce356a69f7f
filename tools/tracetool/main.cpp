// tracetool: makes a trace from a few lines of text and looks inside trace
// files without a display.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Folders.h"
#include "tools/CommandHelp.h"
#include "tools/tracetool/ScriptLevelCommands.h"

int main(int argc, char** argv) {
  platform::InitProgram("USBVantix");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (tools::AsksForHelp(args)) {
    // A subcommand given nothing to work on answers with its usage.
    std::ostringstream ignored, usage;
    RunTraceToolWithScriptLevels(args[0] == "--help" ? std::vector<std::string>{} : std::vector<std::string>{args[0]},
                                 ignored, usage);
    std::cout << tools::UsageOf(usage.str(), "tracetool", args[0]);
    return 0;
  }
  return RunTraceToolWithScriptLevels(args, std::cout, std::cerr);
}
