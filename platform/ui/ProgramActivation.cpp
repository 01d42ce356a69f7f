#include "platform/ui/ProgramActivation.h"

#include <utility>

#include <QGuiApplication>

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
  if (qGuiApp != nullptr)
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &ProgramActivation::OnStateChanged);
}

void ProgramActivation::OnStateChanged(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive) {
    if (!left_ && !leaving_.isActive()) leaving_.start();
    return;
  }
  leaving_.stop();
  if (!std::exchange(left_, false)) return;
  emit Activated();
}

}  // namespace platform
