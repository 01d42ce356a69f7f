// tracetool rawmem INPUT -o MEM [--product-type N]: writes the recording
// memory that the packets of a synth text or a ".usb" trace leave in a
// unit (the words a simulated unit is given with --memory).
#pragma once

#include <ostream>
#include <string>
#include <vector>

int RunRawMemCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
