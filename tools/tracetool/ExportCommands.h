// tracetool's exports of trace rows as the trace view writes them, with the
// default display options:
//   csv TRACE -o OUT.csv [--transactions] [--from ITEM --to ITEM]
//   export-text TRACE -o OUT.txt
//   export-data TRACE --from ITEM --to ITEM [--address N] [--endpoint N]
//               [--direction either|out|in] [--binary] [-o FILE]
// Message boxes print on the error stream. Results 0 done, 1 refused,
// 2 wrong usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

bool IsExportCommand(const std::vector<std::string>& args);
// args[0] is the command's name.
int RunExportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
