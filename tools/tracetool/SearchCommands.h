// tracetool's search and hiding commands: search (the count-th item of a
// level that matches PIDs, as Find Next walks) and hide (the items a view of
// some levels still shows after hiding packets of PIDs, or after a find-all
// of them).
#pragma once

#include <ostream>
#include <string>
#include <vector>

// args[0] is the command's name. Returns the tool's exit status.
int RunSearchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
