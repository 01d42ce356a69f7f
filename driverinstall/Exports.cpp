// The library's two exports, as a setup program calls them: the rules file
// is installed on the running system (root "/"); the owner window is not
// used (errors go to the standard error).
#include "driverinstall/DriverInstaller.h"

#define ZEDANDEV_EXPORT extern "C" __attribute__((visibility("default")))

ZEDANDEV_EXPORT int HandleDriverInstallation(void* /*owner*/, const char* rulesPath, const char* hardwareId,
                                             int* rebootRequired, int allKnown) {
  zedandev::InstallOptions options;
  options.rulesPath = rulesPath != nullptr ? rulesPath : "";
  options.hardwareId = hardwareId != nullptr ? hardwareId : "";
  options.allKnown = allKnown != 0;
  zedandev::DriverInstaller installer(options);
  return installer.Run(rebootRequired);
}

ZEDANDEV_EXPORT int GetErrorString(int code, char* buffer) { return zedandev::GetErrorString(code, buffer); }
