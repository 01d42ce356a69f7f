#include "driverinstall/ZedandevCommand.h"

#include <ostream>

#include "driverinstall/DriverInstaller.h"

namespace zedandev {

const char kUsageText[] = "usage: zedandev install RULES [--hardware-id ID|--all-known] [--root DIR] [--dry-run]\n";

int RunZedandev(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                void (*prepare)(DriverInstaller&)) {
  const auto usage = [&err] {
    err << kUsageText;
    return 2;
  };
  if (args.size() < 2 || args[0] != "install") return usage();
  InstallOptions options;
  options.rulesPath = args[1];
  bool hardwareIdGiven = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--all-known" && !hardwareIdGiven) {
      options.allKnown = true;
    } else if (a == "--dry-run") {
      options.dryRun = true;
    } else if ((a == "--hardware-id" || a == "--root") && i + 1 < args.size() && !args[i + 1].empty()) {
      if (a == "--root") {
        options.root = args[++i];
      } else if (options.allKnown) {
        return usage();
      } else {
        options.hardwareId = args[++i];
        hardwareIdGiven = true;
      }
    } else {
      return usage();
    }
  }
  if (!hardwareIdGiven) options.allKnown = true;
  DriverInstaller installer(options);
  installer.onError = [&err](const std::string& caption, std::uint32_t code, const std::string& detail) {
    WriteErrorBox(err, caption, code, detail);
  };
  installer.report = &out;
  if (prepare != nullptr) prepare(installer);
  if (installer.Run() != 0) return 1;
  if (!options.dryRun) out << "installed " << installer.InstalledPath() << "\n";
  return 0;
}

}  // namespace zedandev
