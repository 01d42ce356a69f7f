// The tool's navigator and bus-utilisation commands: the navigator job as
// opening a trace runs it (the block is stored in the trace), and the
// timing calculator's bus utilisation between two packets.
// Results 0 done, 1 refused, 2 wrong usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// navigator TRACE: "pane\tkey\tname\tshown" and "group\tkey\tid\tname\tpriority".
// busutil TRACE --from P --to Q: "total\tTEXT" and per filled row
// "row\ttime usage\tbandwidth".
int RunNavigatorCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
