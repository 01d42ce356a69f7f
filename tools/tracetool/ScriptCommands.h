// The tool's commands on decoding scripts: "script check FILE.dec" parses
// a script; "script call FILE.dec FUNCTION [--data HEX] [--timeout SECONDS]"
// parses it and calls one function. Both print result=, errors= and
// messages= lines; results 0 no errors, 1 errors, 2 wrong usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// args: the words after "script".
int RunScriptCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Whether the words after "script" name one of the commands on script
// modules applied to traces (modules, rows, request), which build the
// trace view's rows.
bool IsScriptLevelCommand(const std::vector<std::string>& args);
