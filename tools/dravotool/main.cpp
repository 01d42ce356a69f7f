// dravotool: makes a trace of the older program from a few lines of text
// and looks inside its trace files without a display.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/System.h"
#include "tools/CommandHelp.h"
#include "tools/dravotool/DravoTool.h"

int main(int argc, char** argv) {
  // The program beeps before its notices; the tool's error lines hold the
  // notices' text only (no terminal bell in the middle of its output).
  platform::SetBeepHandler([] {});
  std::vector<std::string> args(argv + 1, argv + argc);
  if (tools::AsksForHelp(args)) {
    std::ostringstream usage;
    DravoUsage(usage);
    std::cout << tools::UsageOf(usage.str(), "dravotool", args[0]);
    return 0;
  }
  if (const int wrong = CheckDravoOptions(args, std::cerr); wrong >= 0) return wrong;
  const int tree = RunDravoBusTreeCommand(args, std::cout, std::cerr);
  if (tree >= 0) return tree;
  const int sheet = RunDravoSheetCommand(args, std::cout, std::cerr);
  if (sheet >= 0) return sheet;
  return RunDravoToolWithView(args, std::cout, std::cerr);
}
