// tracetool-view: the commands of tracetool that draw, print or build the
// trace view's rows (and every other one); tracetool hands them here, so
// that only they load the user-interface libraries.
#include <iostream>
#include <string>
#include <vector>

#include "platform/core/Folders.h"
#include "tools/CommandHelp.h"
#include "tools/tracetool/ScriptLevelCommands.h"

int main(int argc, char** argv) {
  platform::InitProgram("USBVantix");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (tools::AsksForHelp(args)) {
    std::cout << tools::SubcommandUsage(args, "tracetool", RunTraceToolWithScriptLevels);
    return 0;
  }
  return RunTraceToolWithScriptLevels(args, std::cout, std::cerr);
}
