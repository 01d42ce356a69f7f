// USBDravo: the older analyzer program.
#include <string>
#include <vector>

#include <QApplication>

#include "legacy/dravo/CDravoApp.h"
#include "platform/core/Folders.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/QtSupport.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("USBDravo");
  platform::InitProgram("USBDravo");
  platform::InstallQtMessageBoxes("USB Dravo");
  std::vector<std::string> args(argv + 1, argv + argc);
  const legacy::DravoCommandLine line = legacy::ParseDravoCommandLine(args);
  // A second start hands its request to the running program and ends.
  if (!line.automation && legacy::CDravoApp::IsOtherInstanceRunning(args)) return 0;
  legacy::CDravoApp app;
  if (!app.InitInstance(args)) return 0;
  app.ListenForOtherInstances();
  app.StartAutomation(line.automation, QApplication::applicationFilePath().toStdString());
  // Windows closed from a nested loop (a dialog's) go once the main loop
  // runs again.
  platform::SetMainLoopRunning(true);
  const int result = QApplication::exec();
  platform::SetMainLoopRunning(false);
  return result;
}
