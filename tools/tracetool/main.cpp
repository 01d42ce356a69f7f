// tracetool: makes a trace from a few lines of text and looks inside trace
// files without a display. This program runs on the model libraries alone,
// so that the commands that draw nothing start at once; every command the
// model libraries do not run (drawing, printing, the trace view's rows) is
// handed to tracetool-view beside it, which loads the user-interface
// libraries. The core dispatcher is the one place that decides: what it
// does not run goes on.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/core/Folders.h"
#include "tools/CommandHelp.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

// Runs tracetool-view with the same arguments in place of this program:
// the one in this program's own folder, never one found through PATH or the
// working folder.
int RunViewTool(char** argv) {
  const std::string folder = platform::ProgramFolder();
  if (folder.empty() || folder[0] != '/') {
    std::cerr << "Cannot run tracetool-view: the folder of tracetool is unknown\n";
    return 1;
  }
  const std::string path = folder + "tracetool-view";
  std::cout.flush();
  ::execv(path.c_str(), argv);
  std::cerr << "Cannot run " << path << ": " << std::strerror(errno) << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProgram("USBVantix");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (tools::AsksForHelp(args)) {
    int result = 0;
    const std::string usage = tools::SubcommandUsage(args, "tracetool", RunTraceToolCore, &result);
    if (result == kNotACoreCommand) return RunViewTool(argv);
    std::cout << usage;
    return 0;
  }
  // The program ends after its command: the trace it opened ends with it
  // (the sanitizer builds take it down, as their checks at the end want).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  SetTracesEndWithProcess(true);
#endif
  const int result = RunTraceToolCore(args, std::cout, std::cerr);
  return result == kNotACoreCommand ? RunViewTool(argv) : result;
}
