/*
 * Turns the argument list into a shell command, a file name and two flags. Parse splits each
 * argument and hands it to the virtual ParseParam, which sorts switches from parameters.
 */
#include "platform/ui/CommandLineInfo.h"

#include "platform/core/Text.h"

namespace platform {

bool CommandLineInfo::SameText(const std::string& a, const std::string& b) { return ToLower(a) == ToLower(b); }

std::pair<std::string, bool> CommandLineInfo::SplitArgument(const std::string& arg) {
  // The size checks make a lone "-" a parameter, while "--" falls through to the next line as a
  // switch named "-".
  if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) return {arg.substr(2), true};
  if (arg.size() > 1 && arg[0] == '-') return {arg.substr(1), true};
  return {arg, false};
}

void CommandLineInfo::Parse(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto [param, flag] = SplitArgument(args[i]);
    ParseParam(param, flag, i + 1 == args.size());
  }
}

void CommandLineInfo::ParseParam(const std::string& param, bool flag, bool last) {
  if (flag) {
    ParseParamFlag(param);
  } else {
    ParseParamNotFlag(param);
  }
}

// An unknown switch changes nothing.
void CommandLineInfo::ParseParamFlag(const std::string& param) {
  if (SameText(param, "dde")) {
    shellCommand = FileDDE;
  } else if (SameText(param, "Embedding")) {
    runEmbedded = true;
  } else if (SameText(param, "Automation")) {
    runAutomated = true;
  } else if (SameText(param, "Unregister") || SameText(param, "Unregserver")) {
    shellCommand = AppUnregister;
  }
}

void CommandLineInfo::ParseParamNotFlag(const std::string& param) {
  if (!fileName.empty()) return;
  fileName = param;
  // Only the default command becomes FileOpen, so "-dde a.txt" keeps FileDDE and still records the
  // name.
  if (shellCommand == FileNew) shellCommand = FileOpen;
}

}  // namespace platform
