/*
 * Passes each parameter to the base class first, then notes the application's own switches and a
 * trailing trace name.
 */
#include "app/CUsbCommandLineInfo.h"

void CUsbCommandLineInfo::ParseParam(const std::string& param, bool flag, bool last) {
  CommandLineInfo::ParseParam(param, flag, last);
  if (flag && SameText(param, "PCMCIA")) {
    pcmcia = true;
  } else if (flag && SameText(param, "AS")) {
    as = true;
  } else if (last && param.size() >= 4 && SameText(param.substr(param.size() - 4), ".usb")) {
    usbFileName = param;
  }
}
