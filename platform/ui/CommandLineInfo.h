// The command line as the framework reads it: switches start with "-" or
// "--" (either, compared without regard to case); any other argument,
// including one that starts with "/", is a parameter (a path). Subclasses
// add switches in ParseParam. User-interface thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

class CommandLineInfo {
 public:
  enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppUnregister, FileNothing };

  virtual ~CommandLineInfo() = default;
  // Called for every argument after the program name: the switch name
  // without its dashes and flag true, or the parameter and flag false; last
  // is set for the last argument.
  virtual void ParseParam(const std::string& param, bool flag, bool last);
  // Runs ParseParam over the arguments (argv[0] excluded).
  void Parse(const std::vector<std::string>& args);
  // Splits an argument into (name, is switch).
  static std::pair<std::string, bool> SplitArgument(const std::string& arg);
  static bool SameText(const std::string& a, const std::string& b);

  ShellCommand shellCommand = FileNew;
  bool runEmbedded = false;   // "Embedding"
  bool runAutomated = false;  // "Automation"
  std::string fileName;       // the first parameter

 protected:
  void ParseParamFlag(const std::string& param);
  void ParseParamNotFlag(const std::string& param);
};

}  // namespace platform
