#include "platform/ui/KeyboardReturn.h"

#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcutEvent>
#include <QTimer>
#include <QToolBar>
#include <QWidget>
#include <QWindow>

#if defined(ANALYZER_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace platform {

namespace {

// Dialogs and message boxes: the windows whose closing gives the keyboard
// back (not floating bars, tips or popups).
bool IsDialogWindow(const QWidget& window) {
  const Qt::WindowType type = window.windowType();
  return type == Qt::Dialog || type == Qt::Sheet;
}

// Gives the keyboard to a window of the program while another of its
// windows has it. On X the focus moves between the program's own windows
// directly, as a program that has the focus may move it: the window
// manager's focus-stealing rules may refuse a request to activate a window
// made right after a click on another one.
void MoveKeyboardTo(QWidget& window) {
#if defined(ANALYZER_HAVE_XCB) && QT_CONFIG(xcb)
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection != nullptr && window.windowHandle() != nullptr) {
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window.winId()),
                        XCB_CURRENT_TIME);
    xcb_flush(connection);
    return;
  }
#endif
  window.activateWindow();
}

// A floating toolbar or pane (or a floating group of panes).
bool IsFloatingBar(const QWidget& window) {
  if (!window.isWindow()) return false;
  if (const auto* dock = qobject_cast<const QDockWidget*>(&window)) return dock->isFloating();
  if (const auto* bar = qobject_cast<const QToolBar*>(&window)) return bar->isFloating();
  return window.inherits("QDockWidgetGroupWindow");
}

// Whether a click on the widget gives it (or the nearest parent that
// takes focus by a click) the keyboard, as Qt gives focus on a press.
bool TakesKeyboardByClick(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) return true;
    if (w->isWindow()) break;
  }
  return false;
}

// The part of a window, made with the window type kMnemonicScope, that
// holds the keyboard (not a trace window of the MDI area, a sub-window
// too); null when none.
QWidget* MnemonicScopeOfFocus() {
  for (QWidget* w = QApplication::focusWidget(); w != nullptr && !w->isWindow(); w = w->parentWidget()) {
    if (w->windowType() == kMnemonicScope && qobject_cast<QMdiSubWindow*>(w) == nullptr) return w;
  }
  return nullptr;
}

// The shown, enabled control of the part whose mnemonic is `key`: a
// button, a label with a buddy or a group box; null when none.
QWidget* MnemonicControl(QWidget& scope, const QKeySequence& key) {
  for (QWidget* w : scope.findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled()) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(w); button != nullptr && button->shortcut() == key) return w;
    if (auto* label = qobject_cast<QLabel*>(w);
        label != nullptr && label->buddy() != nullptr && QKeySequence::mnemonic(label->text()) == key)
      return w;
    if (auto* box = qobject_cast<QGroupBox*>(w); box != nullptr && QKeySequence::mnemonic(box->title()) == key)
      return w;
  }
  return nullptr;
}

// What the control does for its mnemonic when no other shortcut has the
// same key (Qt's own handling of an unambiguous mnemonic).
void ActOnMnemonic(QWidget& control) {
  if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
    button->animateClick();
  } else if (auto* label = qobject_cast<QLabel*>(&control)) {
    QWidget* buddy = label->buddy();
    if (buddy->focusPolicy() != Qt::NoFocus) buddy->setFocus(Qt::ShortcutFocusReason);
    if (auto* buddyButton = qobject_cast<QAbstractButton*>(buddy)) buddyButton->animateClick();
  } else if (auto* box = qobject_cast<QGroupBox*>(&control)) {
    if (box->isCheckable()) {
      box->setChecked(!box->isChecked());
      box->setFocus(Qt::ShortcutFocusReason);
      return;
    }
    for (QWidget* w : box->findChildren<QWidget*>()) {
      if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
        w->setFocus(Qt::ShortcutFocusReason);
        return;
      }
    }
  }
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
    switch (type) {
      case QEvent::Shortcut: return ScopedMnemonic(*static_cast<QShortcutEvent*>(e));
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
        // Once per click: as the window system hands it to a window.
        if (e->spontaneous() && watched->isWindowType())
          ClickOnWindow(static_cast<QWindow*>(watched), *static_cast<QMouseEvent*>(e));
        return false;
      case QEvent::KeyPress:
        // Keys in a menu the click on a bar opened are part of that click.
        if (e->spontaneous() && watched->isWindowType() && QApplication::activePopupWidget() == nullptr)
          UserInput(nullptr);
        return false;
      case QEvent::WindowActivate:
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
          Activated(static_cast<QWidget*>(watched));
        return false;
      default: break;
    }
    if ((type != QEvent::Show && type != QEvent::Hide) || e->spontaneous() || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow()) return false;
    if (qobject_cast<QMenu*>(window) != nullptr) {
      // Looked at once the closing is over: a menu that opens in its place
      // (the next one of the bar, by an arrow key or the pointer) opens in
      // the same turn.
      if (type == QEvent::Hide) QTimer::singleShot(0, this, [this] { MenuClosed(); });
      // A menu that a click on a floating bar opened: closed, with or
      // without a choice, it leaves the keyboard where the click found it.
      if (type == QEvent::Hide && !barClicked_.isNull() && barReleased_) GiveKeyboardBack();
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
    // Opened by a click on a floating bar: the keyboard goes to the window
    // the click left it with.
    if (active != nullptr && active == barClicked_.data() && !giveBackTo_.isNull()) active = giveBackTo_.data();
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
    // the activation from it already. A dialog that closes right after a
    // box over it (the box's OK ends the dialog too) had the keyboard
    // coming back to it: it passes it on to the window it returns to.
    const bool wasActive = QApplication::activeWindow() == dialog || returning_ == dialog ||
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

  // An ambiguous mnemonic (the menu bar has the same Alt key) while the
  // keyboard is in a part with mnemonics of its own: the part's control
  // acts, whichever of the two Qt handed the key to.
  static bool ScopedMnemonic(const QShortcutEvent& e) {
    if (!e.isAmbiguous()) return false;
    QWidget* scope = MnemonicScopeOfFocus();
    QWidget* control = scope != nullptr ? MnemonicControl(*scope, e.key()) : nullptr;
    if (control == nullptr) return false;
    ActOnMnemonic(*control);
    return true;
  }

  // Which window is active, and which was before it (not popups or tips).
  void Activated(QWidget* window) {
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return;
    if (window != active_) {
      previous_ = active_;
      active_ = window;
      activatedAt_ = inputs_;
    }
    if (window == barClicked_.data() && barReleased_) GiveKeyboardBack();
    // The window given the keyboard back may raise itself as it becomes
    // active: the bar stays above it, as an owned window stays above its
    // owner (a window manager keeps it so; without one nothing does).
    if (window == giveBackTo_.data() && !barClicked_.isNull()) {
      QTimer::singleShot(0, barClicked_.data(), [bar = barClicked_] {
        if (!bar.isNull() && bar->isVisible()) bar->raise();
      });
    }
  }

  // A key, or a click elsewhere than on the bar clicked last: that click is
  // over (until then each activation it brings, the window system's and
  // Qt's own, is given back).
  void UserInput(QWidget* window) {
    ++inputs_;
    if (window == nullptr || window != barClicked_.data()) barClicked_.clear();
  }

  void ClickOnWindow(QWindow* handle, const QMouseEvent& e) {
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowHandle() == handle) window = w;
    if (window == nullptr) return;
    // A click in a menu the click on a bar opened is part of that click.
    if (window->windowType() == Qt::Popup && !barClicked_.isNull()) return;
    if (e.type() == QEvent::MouseButtonRelease) {
      if (window != barClicked_.data()) return;
      barReleased_ = true;
      if (QApplication::activeWindow() == window) GiveKeyboardBack();
      return;
    }
    QWidget* at = window->childAt(window->mapFromGlobal(e.globalPosition().toPoint()));
    const bool onBar = IsFloatingBar(*window) && !TakesKeyboardByClick(at != nullptr ? at : window);
    if (!onBar) {
      UserInput(window);
      return;
    }
    // The window the keyboard goes back to: the one active before the
    // click, also when the window system activated the bar first.
    QPointer<QWidget> back;
    if (window != active_.data()) {
      back = active_;
    } else if (activatedAt_ == inputs_) {
      back = previous_;
    }
    UserInput(window);
    if (back.isNull() || back == window || IsFloatingBar(*back)) return;
    barClicked_ = window;
    barReleased_ = false;
    giveBackTo_ = back;
  }

  // The bar clicked last holds the keyboard the click gave it: it goes back
  // once the events of the click are handled (a dialog the click opened
  // gives it back as it closes).
  void GiveKeyboardBack() {
    QPointer<QWidget> bar = barClicked_;
    QPointer<QWidget> back = giveBackTo_;
    QTimer::singleShot(0, this, [bar, back] {
      if (bar.isNull() || back.isNull() || !back->isVisible() || QApplication::activeWindow() != bar.data()) return;
      if (QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget() != nullptr) return;
      MoveKeyboardTo(*back);
    });
  }

  void Forget(QWidget* dialog) {
    std::erase_if(shown_, [dialog](const Shown& s) { return s.dialog.isNull() || s.dialog == dialog; });
  }

  QPointer<QWidget> beforeBar_;
  QPointer<QWidget> lastActive_;  // the window of the last focus widget
  std::vector<Shown> shown_;
  QPointer<QWidget> returning_;  // from a dialog just closed, until it is given
  // The active window and the one before it; the count of keys and clicks
  // when the active one was activated.
  QPointer<QWidget> active_;
  QPointer<QWidget> previous_;
  unsigned inputs_ = 0;
  unsigned activatedAt_ = 0;
  // A floating bar clicked where nothing takes the keyboard, the window to
  // give the keyboard back to, and whether the click's button is up.
  QPointer<QWidget> barClicked_;
  QPointer<QWidget> giveBackTo_;
  bool barReleased_ = false;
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
