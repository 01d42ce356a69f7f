// The tool's commands on decoding-script modules applied to traces:
//   script modules DIR
//   script rows TRACE --script FILE [--level 1|3] [--expand-blocks]
//   script request TRACE --script FILE --packet N [--endpoint]
// Message boxes of the program print on the error stream. Results 0 done,
// 1 refused, 2 wrong usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

int RunScriptLevelCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The whole tool: these commands, and every other one through RunTraceTool.
int RunTraceToolWithScriptLevels(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
