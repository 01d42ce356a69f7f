// The tool's graphs command: computes every bus-utilisation graph that a USB
// trace's graph frame sets up (shown and hidden areas) over the whole trace
// and prints each graph with its samples; optionally paints the visible
// areas into a PNG without a display. Results 0 done, 1 refused, 2 usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// args: TRACE [--png OUT.png --size WxH]
int RunGraphsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
