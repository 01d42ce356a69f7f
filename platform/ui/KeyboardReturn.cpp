#include "platform/ui/KeyboardReturn.h"

#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace platform {

namespace {

// Dialogs and message boxes: the windows whose closing gives the keyboard
// back (not floating bars, tips or popups).
bool IsDialogWindow(const QWidget& window) {
  const Qt::WindowType type = window.windowType();
  return type == Qt::Dialog || type == Qt::Sheet;
}

class KeyboardReturnFilter : public QObject {
 public:
  explicit KeyboardReturnFilter(QApplication* app) : QObject(app) {
    // The widget a menu bar takes the keyboard from (its Alt key, or Esc
    // in one of its menus).
    connect(app, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
      if (now != nullptr) lastActive_ = now->window();
      if (qobject_cast<QMenuBar*>(now) == nullptr || old == nullptr) return;
      if (qobject_cast<QMenuBar*>(old) != nullptr || qobject_cast<QMenu*>(old) != nullptr) return;
      if (old->window() == now->window()) beforeBar_ = old;
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    const QEvent::Type type = e->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || e->spontaneous() || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow()) return false;
    if (qobject_cast<QMenu*>(window) != nullptr) {
      // Looked at once the closing is over: a menu that opens in its place
      // (the next one of the bar, by an arrow key or the pointer) opens in
      // the same turn.
      if (type == QEvent::Hide) QTimer::singleShot(0, this, [this] { MenuClosed(); });
      return false;
    }
    if (!IsDialogWindow(*window)) return false;
    if (type == QEvent::Show) {
      Opened(window);
    } else {
      Closed(window);
    }
    return false;
  }

 private:
  struct Shown {
    QPointer<QWidget> dialog;
    QPointer<QWidget> before;  // the window active when it showed
  };

  // No menu is open and the menu bar still holds the keyboard: its
  // keyboard mode ends, the keyboard goes back.
  void MenuClosed() {
    if (QApplication::activePopupWidget() != nullptr) return;
    auto* bar = qobject_cast<QMenuBar*>(QApplication::focusWidget());
    if (bar == nullptr) return;
    QWidget* back = beforeBar_.data();
    if (back != nullptr && back->window() == bar->window() && back->isVisible() && back->isEnabled()) {
      back->setFocus(Qt::MenuBarFocusReason);
    } else {
      bar->clearFocus();
    }
  }

  void Opened(QWidget* dialog) {
    Forget(dialog);
    QWidget* active = QApplication::activeWindow();
    // Shown as another dialog closed (a message box after a dialog's OK):
    // the window that one gives the keyboard back to.
    if (active == nullptr || active == dialog || !active->isVisible()) active = returning_.data();
    if (active == nullptr || active == dialog || !active->isVisible()) return;
    shown_.push_back({dialog, active});
  }

  void Closed(QWidget* dialog) {
    QPointer<QWidget> before;
    for (const Shown& s : shown_)
      if (s.dialog == dialog) before = s.before;
    Forget(dialog);
    // Only a dialog the user was in hands the keyboard on (one closed while
    // another program is active takes nothing from it). Qt may have taken
    // the activation from it already.
    const bool wasActive = QApplication::activeWindow() == dialog ||
                           (lastActive_ == dialog && QGuiApplication::applicationState() == Qt::ApplicationActive);
    if (before.isNull() || !wasActive) return;
    returning_ = before;
    QTimer::singleShot(0, this, [this, before] {
      if (returning_ == before) returning_.clear();
      QWidget* window = before.data();
      if (window == nullptr || !window->isVisible() || QApplication::activePopupWidget() != nullptr) return;
      QWidget* modal = QApplication::activeModalWidget();
      if (modal != nullptr && modal != window) return;
      // The window manager (or the program) has activated a shown window
      // already; the closed one may still count as active a while.
      QWidget* active = QApplication::activeWindow();
      if (active != nullptr && active->isVisible()) return;
      window->activateWindow();
    });
  }

  void Forget(QWidget* dialog) {
    std::erase_if(shown_, [dialog](const Shown& s) { return s.dialog.isNull() || s.dialog == dialog; });
  }

  QPointer<QWidget> beforeBar_;
  QPointer<QWidget> lastActive_;  // the window of the last focus widget
  std::vector<Shown> shown_;
  QPointer<QWidget> returning_;  // from a dialog just closed, until it is given
};

}  // namespace

void InstallKeyboardReturn() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  static QPointer<KeyboardReturnFilter> installed;
  if (!installed.isNull() && installed->parent() == app) return;
  installed = new KeyboardReturnFilter(app);
  app->installEventFilter(installed.data());
}

}  // namespace platform
