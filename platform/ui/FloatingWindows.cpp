#include "platform/ui/FloatingWindows.h"

#include <vector>

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

constexpr char kHolderName[] = "platform_FloatingWindowsHeld";

// Waits, as a child of the frame, for the frame's show; then shows the
// windows it holds and goes.
class FloatingHolder : public QObject {
 public:
  explicit FloatingHolder(QWidget* frame) : QObject(frame), frame_(frame) {
    setObjectName(kHolderName);
    frame->installEventFilter(this);
  }

  void Hold(QWidget* window) {
    window->hide();
    held_.emplace_back(window);
  }
  bool Holds() const { return !held_.empty(); }

  // Once the frame shows: the window system hears of the frame's window
  // first, the held windows after the events pending then.
  void ReleaseWhenShown() {
    if (frame_->isVisible()) ReleaseSoon();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == frame_ && event->type() == QEvent::Show) ReleaseSoon();
    return QObject::eventFilter(watched, event);
  }

 private:
  void ReleaseSoon() {
    if (releasing_) return;
    releasing_ = true;
    QTimer::singleShot(0, this, [this] { Release(); });
  }
  void Release() {
    if (!frame_->isVisible()) {
      // Hidden again before its turn came: the next show.
      releasing_ = false;
      return;
    }
    frame_->removeEventFilter(this);
    setObjectName(QString());  // a later hold makes a holder of its own
    const std::vector<QPointer<QWidget>> held = std::move(held_);
    held_.clear();
    for (const QPointer<QWidget>& window : held) {
      if (window.isNull() || !window->isWindow() || !window->isHidden()) continue;
      OwnFloatingWindowByFrame(window);
      window->show();
    }
    deleteLater();
  }

  QWidget* frame_;
  std::vector<QPointer<QWidget>> held_;
  bool releasing_ = false;
};

FloatingHolder* HolderOf(const QWidget* frame) {
  return frame->findChild<FloatingHolder*>(kHolderName, Qt::FindDirectChildrenOnly);
}

}  // namespace

void HoldFloatingWindowsUntilShown(QWidget* frame) {
  if (frame == nullptr) return;
  std::vector<QWidget*> shown;
  for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow() && child->windowType() == Qt::Tool && !child->isHidden()) shown.push_back(child);
  }
  if (shown.empty()) return;
  FloatingHolder* holder = HolderOf(frame);
  if (holder == nullptr) holder = new FloatingHolder(frame);
  for (QWidget* window : shown) holder->Hold(window);
  holder->ReleaseWhenShown();
}

bool HasHeldFloatingWindows(const QWidget* frame) {
  const FloatingHolder* holder = frame != nullptr ? HolderOf(frame) : nullptr;
  return holder != nullptr && holder->Holds();
}

void OwnFloatingWindowByFrame(QWidget* floating) {
  if (floating == nullptr || floating->parentWidget() == nullptr) return;
  QWindow* own = floating->windowHandle();
  QWindow* owner = floating->parentWidget()->window()->windowHandle();
  // A window not made yet takes its owner when it is made.
  if (own != nullptr && owner != nullptr && own->transientParent() != owner) own->setTransientParent(owner);
}

}  // namespace platform
