// The launcher of the high-speed card-bus variant: starts the edition-B
// program that sits beside it with the "PCMCIA" and "AS" switches followed
// by the launcher's own arguments, and does not wait for it. Any thread.
#pragma once

#include <string>
#include <vector>

namespace launcher {

// The edition-B program's file name.
inline constexpr const char kProgramName[] = "UsbQuorbel";

// The started program's argument list (without the program itself): the
// two switches, then the arguments unchanged, each one argument.
std::vector<std::string> ProgramArguments(const std::vector<std::string>& arguments);

// Starts <folder>/UsbQuorbel by its absolute path (no search path, no
// shell). Answers 0 when the program was started; otherwise 1 with the
// reason in `error`.
int Launch(const std::string& folder, const std::vector<std::string>& arguments, std::string* error);

// The folder of the running executable, ending in '/'.
std::string OwnFolder();

}  // namespace launcher
