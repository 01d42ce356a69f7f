// The tool's commands on decoding scripts: "script check FILE.dec" parses
// a script; "script call FILE.dec FUNCTION [--data HEX] [--timeout SECONDS]"
// parses it and calls one function. Both print result=, errors= and
// messages= lines; results 0 no errors, 1 errors, 2 wrong usage.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "decoding/CPValue.h"

class CParser;

// args: the words after "script".
// Calls a parsed script's function as "script call" does: with data, the
// input context's Data and DataLength hold it and the bit reader points at
// it.
CPValue CallScriptFunction(CParser& parser, const std::string& name, const std::vector<std::uint8_t>* data);

// `text` (the interpreter's errors) with the reason after its "Unable to
// open input file: PATH", as the system says it ("(Is a directory)").
std::string WithOpenFailureReason(std::string text, const std::string& path);

int RunScriptCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Whether the words after "script" name one of the commands on script
// modules applied to traces (modules, rows, request), which build the
// trace view's rows.
bool IsScriptLevelCommand(const std::vector<std::string>& args);
