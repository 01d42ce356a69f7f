#include "platform/ui/ProgramActivation.h"

#include <utility>

#include <QGuiApplication>
#include <QWindow>

namespace platform {

ProgramActivation& ProgramActivation::Instance() {
  static ProgramActivation* instance = nullptr;
  if (instance == nullptr) {
    instance = new ProgramActivation;
    // It goes with the application, as the connections it holds.
    instance->setParent(QCoreApplication::instance());
    QObject::connect(instance, &QObject::destroyed, [] { instance = nullptr; });
  }
  return *instance;
}

ProgramActivation::ProgramActivation() {
  leaving_.setSingleShot(true);
  leaving_.setInterval(kLeftAfterMs);
  connect(&leaving_, &QTimer::timeout, this, [this] {
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) left_ = true;
  });
  if (qGuiApp != nullptr) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &ProgramActivation::OnStateChanged);
    focused_ = QGuiApplication::focusWindow();
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
      if (window != nullptr) focused_ = window;
    });
  }
}

void ProgramActivation::OnStateChanged(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive) {
    // The window that had the focus still shows: the focus went to another
    // program. (A box of the program's own that closed is gone, and the
    // focus comes back to a window of the program in a moment.)
    if (focused_ != nullptr && focused_->isVisible()) {
      leaving_.stop();
      left_ = true;
    } else if (!left_ && !leaving_.isActive()) {
      leaving_.start();
    }
    return;
  }
  leaving_.stop();
  if (!std::exchange(left_, false)) return;
  emit Activated();
}

}  // namespace platform
