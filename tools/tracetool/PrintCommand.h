// tracetool's "print" command: a range of a trace's rows printed into a PDF
// file as File > Print of the program prints it on a machine without a
// printer (the trace opened in the program's trace frame, offscreen, with
// the user's default display options):
//   print TRACE --from ITEM --to ITEM -o OUT.pdf [--level N]
// ITEM is a packet number or LEVEL:INDEX, as the range dialog picks them
// (the range runs to the last packet of its last item); --level shows the
// levels up to N (0 packets, 1 transactions, 2 split transactions,
// 3 transfers) as the level buttons do. Results 0 done, 1 refused, 2 wrong
// usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

bool IsPrintCommand(const std::vector<std::string>& args);
// args[0] is the command's name.
int RunPrintCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
