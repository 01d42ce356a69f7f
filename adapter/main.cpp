// ZEDAAnalyzerAdapter: registers or unregisters the adapter server's
// activation files, opens remote access, or serves adapter objects on the
// session bus until 5000 ms after the last one went.
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "adapter/AdapterServerMain.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const adapter::Action action = adapter::ParseSwitches(arguments);
  if (action != adapter::Action::Serve) return adapter::RunRegistration(action, argv[0]);
  QCoreApplication app(argc, argv);
  return adapter::Serve(app);
}
