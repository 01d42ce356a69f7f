// USBDravo: the older analyzer program.
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "documents/CommandIds.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "platform/core/Folders.h"
#include "platform/core/Text.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/TerminateSignals.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  platform::KeepCLocaleTexts();
  QApplication::setApplicationName("USBDravo");
  platform::InitProgram("USBDravo");
  platform::InstallQtMessageBoxes("USB Dravo");
  std::vector<std::string> args(argv + 1, argv + argc);
  const legacy::DravoCommandLine line = legacy::ParseDravoCommandLine(args);
  // A second start hands its request to the running program and ends.
  if (!line.automation && legacy::CDravoApp::IsOtherInstanceRunning(args)) return 0;
  legacy::CDravoApp app;
  // SIGTERM and the end of the session end the program as File > Exit
  // does: what waits for an answer is cancelled, the main window closes,
  // and the program goes through its own end (the instance socket goes
  // with it). The main loop ends also when the window was hidden (a start
  // for automation) or the signal came before the loop ran.
  platform::OnTerminateSignals([&app] {
    platform::EndModalWindows();
    if (legacy::CMainFrame* frame = app.MainFrame()) frame->OnCommand(static_cast<int>(kCmdAppExit));
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  });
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
