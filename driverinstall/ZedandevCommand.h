// The command-line front of the driver installer:
//   zedandev install RULES [--hardware-id ID|--all-known] [--root DIR] [--dry-run]
// Without a hardware id the four known units are handled. Exit status 0
// when installed, 1 after a reported failure, 2 for a wrong command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zedandev {

class DriverInstaller;
extern const char kUsageText[];

// args without the program name; prepare (may be empty) adjusts the
// installer before it runs (tests replace the command runner).
int RunZedandev(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                void (*prepare)(DriverInstaller&) = nullptr);

}  // namespace zedandev
