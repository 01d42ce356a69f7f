// The tool's real-time statistics and graph pictures without a display:
// rtstats plays a trace back as a recording unit through the statistics
// (one tick per interval of a test clock) and prints every sample and the
// accumulation form's fields; graph-save writes what "Save graph" (bmp,
// svg) or "Print" (pdf) makes of a trace's graph frame. Results 0 done,
// 1 refused, 2 usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// args: TRACE [--interval MS]
int RunRtStatsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// args: TRACE -o OUT.bmp|.svg|.pdf [--size WxH]
int RunGraphSaveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
