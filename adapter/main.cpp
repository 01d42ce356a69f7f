// ZEDAAnalyzerAdapter: registers or unregisters the adapter server's
// activation files, opens remote access, or serves adapter objects on the
// session bus until 5000 ms after the last one went.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "adapter/AdapterServerMain.h"
#include "platform/core/Text.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const adapter::Action action = adapter::ParseSwitches(arguments);
  if (action != adapter::Action::Serve) {
    // The activation file names the program file itself: argv[0] may be a
    // bare name found on the search path or a path relative to elsewhere.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return adapter::RunRegistration(action, ec ? std::string(argv[0]) : self.string());
  }
  QCoreApplication app(argc, argv);
  platform::KeepCLocaleTexts();
  return adapter::Serve(app);
}
