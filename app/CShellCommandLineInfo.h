// The shell reading of the command line at start-up: the switch mode of
// "Register"/"Regserver" (0), "EnableRemoteAccess"/"EblRmtAccs" (1) and
// "MultiAnalyzer" (2), the last one winning. Its shell command starts as
// "nothing", so no empty document is made and a named file is not opened by
// the framework. User-interface thread.
#pragma once

#include <string>

#include "platform/ui/CommandLineInfo.h"

class CShellCommandLineInfo : public platform::CommandLineInfo {
 public:
  enum Mode { kNone = -1, kRegister = 0, kRemoteAccess = 1, kMultiAnalyzer = 2 };

  CShellCommandLineInfo() { shellCommand = FileNothing; }
  void ParseParam(const std::string& param, bool flag, bool last) override;

  int mode = kNone;
};
