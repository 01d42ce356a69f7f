// USBDravo: the older analyzer program.
#include <string>
#include <vector>

#include <QApplication>

#include "legacy/dravo/CDravoApp.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("USBDravo");
  std::vector<std::string> args(argv + 1, argv + argc);
  legacy::CDravoApp app;
  if (!app.InitInstance(args)) return 0;
  return QApplication::exec();
}
