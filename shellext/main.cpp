// zedashell: trace-file information for the desktop (info tip, trace
// information, comment and thumbnail). See ZedaShellCommand.h.
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>

#include "platform/core/Text.h"
#include "shellext/ZedaShellCommand.h"

namespace {

QtMessageHandler g_previousMessages = nullptr;

// The platform plug-ins' complaints while a display is looked for: the
// command says itself what it lacks.
void QuietPlatformMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0) return;
  if (g_previousMessages != nullptr) g_previousMessages(type, context, text);
}

// The window's application: on the display the environment names, or, when
// none can be reached, offscreen with the reason the page cannot be shown
// (the platform plug-in would otherwise end the program).
std::unique_ptr<QApplication> WindowApplication(int& argc, char** argv, std::string& noDisplay) {
  const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
  const QByteArray x11 = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
  QByteArray platforms = asked;
  if (platforms.isEmpty()) {
    if (!x11.isEmpty()) platforms += "xcb;";
    if (!wayland.isEmpty()) platforms += "wayland;";
  } else {
    platforms += ";";
  }
  const bool offscreenAsked = asked.split(';').contains("offscreen");
  if (!offscreenAsked) qputenv("QT_QPA_PLATFORM", platforms + "offscreen");
  g_previousMessages = qInstallMessageHandler(QuietPlatformMessages);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(g_previousMessages);
  if (asked.isEmpty()) qunsetenv("QT_QPA_PLATFORM");
  else qputenv("QT_QPA_PLATFORM", asked);
  if (!offscreenAsked && QGuiApplication::platformName() == "offscreen") {
    if (x11.isEmpty() && wayland.isEmpty()) noDisplay = "DISPLAY is not set";
    else noDisplay = "cannot connect to display " + (x11.isEmpty() ? wayland : x11).toStdString();
  }
  return app;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string command = args.empty() ? std::string() : args[0];
  // The thumbnail is drawn without a window: no display is needed.
  std::unique_ptr<QCoreApplication> app;
  if (command == "page") {
    std::string noDisplay;
    app = WindowApplication(argc, argv, noDisplay);
    zedashell::SetNoDisplayReason(noDisplay);
  } else if (command == "thumbnail") {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  platform::KeepCLocaleTexts();
  return zedashell::RunZedaShell(args, std::cout, std::cerr);
}
