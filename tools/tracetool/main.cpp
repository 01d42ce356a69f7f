// tracetool: makes a trace from a few lines of text and looks inside trace
// files without a display.
#include <iostream>
#include <string>
#include <vector>

#include "platform/core/Folders.h"
#include "tools/tracetool/ScriptLevelCommands.h"

int main(int argc, char** argv) {
  platform::InitProgram("USBVantix");
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunTraceToolWithScriptLevels(args, std::cout, std::cerr);
}
