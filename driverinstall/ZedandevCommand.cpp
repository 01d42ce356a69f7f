/*
 * Turns the argument list into InstallOptions, runs one DriverInstaller with them and maps the
 * outcome to an exit status. A first pass over the arguments looks for unknown options, so that
 * they can be named; the second pass fills the options and answers a misplaced or incomplete
 * argument with the plain usage text. Error boxes go to err, the installer's report and the
 * closing "installed" line to out.
 */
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
  // An option that is none of ours is named, as the other tools name one;
  // RULES is a file, never an option (a file whose name starts with "-" is
  // given as ./-NAME).
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') continue;
    // Index 3 is the first place where a value can stand: in "install R --root -x" the -x is a
    // folder, not an unknown option.
    if (i >= 3 && (args[i - 1] == "--hardware-id" || args[i - 1] == "--root")) continue;  // a value
    if (a == "--all-known" || a == "--dry-run" || a == "--hardware-id" || a == "--root") {
      if (i == 1) return usage();  // the rules file missing
      continue;
    }
    err << "zedandev: unknown option " << a << "\n";
    return usage();
  }
  if (args.size() < 2 || args[0] != "install") return usage();
  InstallOptions options;
  options.rulesPath = args[1];
  bool hardwareIdGiven = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After --hardware-id this falls through to the usage error at the end of the chain; the
    // opposite order is refused in the --hardware-id branch.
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
  // Called after the handlers above are set, so that prepare can replace them.
  if (prepare != nullptr) prepare(installer);
  if (installer.Run() != 0) return 1;
  if (!options.dryRun) out << "installed " << installer.InstalledPath() << "\n";
  return 0;
}

}  // namespace zedandev
