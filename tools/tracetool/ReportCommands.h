// tracetool's report commands: the traffic and error summary of a trace as
// tab-separated tables (and its HTML page), and the error report file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// report TRACE [--from P --to Q] [--html OUT.html]; error-report TRACE -o OUT.
int RunReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
