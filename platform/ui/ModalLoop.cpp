#include "platform/ui/ModalLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace platform {

struct ModalLoop::State {
  QEventLoop* loop = nullptr;
  bool exitRequested = false;
  int code = 0;
};

ModalLoop::ModalLoop() : state_(std::make_shared<State>()) {}

ModalLoop::~ModalLoop() {
  if (state_->loop != nullptr) state_->loop->exit(-1);
  state_->loop = nullptr;
}

int ModalLoop::Run() {
  if (running_) return -1;
  running_ = true;
  std::shared_ptr<State> state = state_;  // survives this object's deletion during the pass
  state->exitRequested = false;
  QEventLoop loop;
  state->loop = &loop;
  const int code = loop.exec(QEventLoop::DialogExec);
  state->loop = nullptr;
  if (state.use_count() == 1) return -1;  // the owner went away meanwhile
  running_ = false;
  return code;
}

void ModalLoop::Exit(int code) {
  state_->code = code;
  if (state_->loop != nullptr) state_->loop->exit(code);
}

namespace {
int g_mainLoopLevel = 0;
}  // namespace

void SetMainLoopRunning(bool running) { g_mainLoopLevel = running ? 1 : 0; }

void DeleteOutsideNestedLoops(QObject* object) {
  if (object == nullptr) return;
  if (QThread::currentThread()->loopLevel() <= g_mainLoopLevel) {
    object->deleteLater();
    return;
  }
  // A deletion asked for inside a nested loop would run in that loop.
  QTimer::singleShot(50, [guard = QPointer<QObject>(object)] {
    if (!guard.isNull()) DeleteOutsideNestedLoops(guard);
  });
}

void PumpUiEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace platform
