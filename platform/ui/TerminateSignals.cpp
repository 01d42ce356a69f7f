/*
 * Carries a signal from its handler to ordinary code: OnSignal writes a byte to a pipe, and a
 * notifier on the read end runs the stored action in the event loop.
 */
#include "platform/ui/TerminateSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include "platform/core/MessageBox.h"
#include "platform/ui/Dialog.h"

namespace platform {

namespace {

int g_signalPipe[2] = {-1, -1};

std::function<void()>& Action() {
  static std::function<void()> action;
  return action;
}

void OnSignal(int) {
  // The write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const char c = 1;
  if (g_signalPipe[1] >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
  }
  errno = saved;
}

}  // namespace

void OnTerminateSignals(std::function<void()> action) {
  Action() = std::move(action);
  // An open pipe marks the handlers as installed. If the pipe cannot be made, the signals keep
  // their earlier disposition.
  if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char c;
    [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
    if (Action()) Action()();
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

void EndModalWindows() {
  QWidget* last = nullptr;
  for (int i = 0; i < 100; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    // A window that is still the active one after being asked to end stops the loop.
    if (modal == nullptr || modal == last) break;
    last = modal;
    if (auto* dialog = dynamic_cast<Dialog*>(modal)) dialog->EndDialog(IDCANCEL);
    else if (auto* box = qobject_cast<QDialog*>(modal)) box->done(QDialog::Rejected);
    else modal->close();
  }
}

}  // namespace platform
