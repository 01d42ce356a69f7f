/*
 * Passes each parameter to the framework's parser first, then compares its text with the known
 * names; one that matches none leaves mode unchanged.
 */
#include "app/CShellCommandLineInfo.h"

void CShellCommandLineInfo::ParseParam(const std::string& param, bool flag, bool last) {
  CommandLineInfo::ParseParam(param, flag, last);
  // With or without a switch character.
  if (SameText(param, "Register") || SameText(param, "Regserver")) {
    mode = kRegister;
  } else if (SameText(param, "MultiAnalyzer")) {
    mode = kMultiAnalyzer;
  } else if (SameText(param, "EnableRemoteAccess") || SameText(param, "EblRmtAccs")) {
    mode = kRemoteAccess;
  }
}
