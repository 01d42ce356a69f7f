// tracetool's commands that bring foreign dumps into traces and write
// traces out: import-vcd (a VCD dump of the two USB data lines) and
// convert (a trace of the two older formats).
#pragma once

#include <ostream>
#include <string>
#include <vector>

// args[0] is the command's name. Returns the tool's exit status.
int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
