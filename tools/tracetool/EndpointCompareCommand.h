// The tool's endpoint data comparison:
//   compare-endpoints TRACE --address A --out EP --in EP [--in-first] [--save]
// prints the report text and the mismatch details as the program words
// them; with --save writes the results file where the program does and
// prints its path. Results 0 done, 1 refused, 2 wrong usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

int RunCompareEndpoints(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
