// The commands that draw graphs or write the File Information page: they
// need the drawing libraries, so only the tool's program that loads the
// user-interface libraries runs them.
#include <string>
#include <vector>

#include "platform/core/File.h"
#include "platform/ui/HtmlCtrl.h"
#include "tools/tracetool/GraphsCommand.h"
#include "tools/tracetool/RealTimeCommands.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

// The page of the File Information dialog, as its "Save As..." keeps it.
int WriteUsbInfoPage(const std::string& path, const std::string& htmlPath, std::ostream& err) {
  std::string text;
  if (!ReadUsbFileInformation(path, text)) return 1;
  const std::string page = BuildInfoPage("File Information", text, std::string());
  try {
    platform::ReplaceFileAtomically(htmlPath, page.data(), page.size());
  } catch (const platform::FileException& e) {
    err << e.what() << "\n";
    return 1;
  }
  return 0;
}

int RunGraphCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "graphs") return RunGraphsCommand(rest, out, err);
  if (command == "rtstats") return RunRtStatsCommand(rest, out, err);
  if (command == "graph-save") return RunGraphSaveCommand(rest, out, err);
  if (command == "info" && args.size() == 4 && args[2] == "--html") return WriteUsbInfoPage(args[1], args[3], err);
  return kNotACoreCommand;
}

}  // namespace

int RunTraceTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int result = RunTraceToolCore(args, out, err);
  if (result != kNotACoreCommand) return result;
  ErrorStreamMessages messages(err);
  result = RunGraphCommand(args, out, err);
  if (result != kNotACoreCommand) return result;
  PrintTraceToolUsage(err);
  return 2;
}
