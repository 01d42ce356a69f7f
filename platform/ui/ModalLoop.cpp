#include "platform/ui/ModalLoop.h"

#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "platform/ui/QtSupport.h"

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
std::vector<QPointer<QObject>> g_pendingDeletions;
bool g_checkScheduled = false;

// No handler waits below the caller in a nested loop or a pump.
bool NothingWaits() {
  return QThread::currentThread()->loopLevel() <= g_mainLoopLevel && EventDispatchDepth() <= 1;
}

void DeletePendingWhenNothingWaits() {
  g_checkScheduled = false;
  if (g_pendingDeletions.empty()) return;
  // Only this timer's own event is being delivered now.
  if (!NothingWaits()) {
    g_checkScheduled = true;
    QTimer::singleShot(50, &DeletePendingWhenNothingWaits);
    return;
  }
  DeletePendingObjects();
}

}  // namespace

void SetMainLoopRunning(bool running) { g_mainLoopLevel = running ? 1 : 0; }

void DeleteOutsideNestedLoops(QObject* object) {
  if (object == nullptr) return;
  if (NothingWaits()) {
    object->deleteLater();
    return;
  }
  // A deletion asked for inside a nested loop or a pump would run there,
  // under the handler that waits.
  g_pendingDeletions.emplace_back(object);
  if (!g_checkScheduled) {
    g_checkScheduled = true;
    QTimer::singleShot(50, &DeletePendingWhenNothingWaits);
  }
}

void DeletePendingObjects() {
  std::vector<QPointer<QObject>> pending;
  pending.swap(g_pendingDeletions);
  for (const QPointer<QObject>& object : pending) delete object.data();
}

void PumpUiEvents() { PumpQtEvents(); }

}  // namespace platform
