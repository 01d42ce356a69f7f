// dravotool: makes a trace of the older program from a few lines of text
// and looks inside its trace files without a display.
#include <iostream>
#include <string>
#include <vector>

#include "tools/dravotool/DravoTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunDravoToolWithView(args, std::cout, std::cerr);
}
