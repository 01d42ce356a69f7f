// dravotool: makes a trace of the older program from a few lines of text
// and looks inside its trace files without a display.
#include <iostream>
#include <string>
#include <vector>

#include "tools/dravotool/DravoTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int tree = RunDravoBusTreeCommand(args, std::cout, std::cerr);
  if (tree >= 0) return tree;
  const int sheet = RunDravoSheetCommand(args, std::cout, std::cerr);
  if (sheet >= 0) return sheet;
  return RunDravoToolWithView(args, std::cout, std::cerr);
}
