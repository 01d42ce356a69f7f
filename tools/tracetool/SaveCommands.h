// tracetool's commands that save from a trace: save-range (a range, or the
// whole file as Save As copies it), merge (two channel traces of one
// recording) and markers (the marker list).
#pragma once

#include <ostream>
#include <string>
#include <vector>

// args[0] is the command's name. Returns the tool's exit status.
int RunSaveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
