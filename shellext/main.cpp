// zedashell: trace-file information for the desktop (info tip, trace
// information, comment and thumbnail). See ZedaShellCommand.h.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>

#include "shellext/ZedaShellCommand.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string command = args.empty() ? std::string() : args[0];
  // The thumbnail is drawn without a window: no display is needed.
  std::unique_ptr<QCoreApplication> app;
  if (command == "page") {
    app = std::make_unique<QApplication>(argc, argv);
  } else if (command == "thumbnail") {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  return zedashell::RunZedaShell(args, std::cout, std::cerr);
}
