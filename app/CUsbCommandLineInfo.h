// The application's own reading of the command line: the "PCMCIA" and "AS"
// switches and the ".usb" file named as the last parameter.
// User-interface thread.
#pragma once

#include <string>

#include "platform/ui/CommandLineInfo.h"

class CUsbCommandLineInfo : public platform::CommandLineInfo {
 public:
  void ParseParam(const std::string& param, bool flag, bool last) override;

  bool pcmcia = false;
  bool as = false;
  std::string usbFileName;  // empty: no trace to open
};
