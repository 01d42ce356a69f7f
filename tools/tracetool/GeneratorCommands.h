// The tool's commands on generator scripts: utg-load (the generator
// document's include tree, rows and errors), utg-compile (the memory image
// of a download or a syntax check) and utg-export (a trace range as a
// script, without dialogs). Output is plain, stable text; results 0 done,
// 1 refused, 2 wrong usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

int RunGeneratorCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
