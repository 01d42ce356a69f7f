#include "platform/ui/QtSupport.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSpacerItem>
#include <QSvgRenderer>
#include <QThread>
#include <QWidget>

#if defined(ANALYZER_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include "platform/core/MessageBox.h"
#include "platform/core/Messages.h"
#include "platform/core/Text.h"
#include "platform/core/WorkPulse.h"
#include "platform/ui/Application.h"
#include "platform/ui/KeyboardReturn.h"
#include "platform/ui/MdiFrameWnd.h"

namespace platform {

namespace {

thread_local int t_dispatchDepth = 0;

// Whether the event paints a window or lays one out: no message box may
// open its event loop while such an event is handled.
bool PaintsOrLaysOut(const QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::Resize:
    case QEvent::LayoutRequest: return true;
    default: return false;
  }
}

// The application's event dispatch: an error that a command or a message
// handler lets escape (a file that cannot be written, a damaged archive) is
// reported to the user and the program goes on, instead of ending it. A
// memory exception has been reported where it arose (the program says it
// will close) and ends the event loop. It also counts how deep the
// delivery of events is nested on each thread, and holds back the message
// boxes raised while a window paints or is laid out until the event has
// been handled.
class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    ++t_dispatchDepth;
    struct Leave {
      ~Leave() { --t_dispatchDepth; }
    } leave;
    // Boxes wait while a window paints or lays out; any other event, even
    // one a wait loop dispatches inside a paint, raises them as usual.
    std::optional<HeldMessageBoxes> hold;
    std::optional<ReleasedMessageBoxes> released;
    if (PaintsOrLaysOut(event)) {
      hold.emplace();
    } else {
      released.emplace();
    }
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
      QCoreApplication::exit(1);
    } catch (const std::exception& error) {
      MessageBox(error.what(), MB_ICONERROR);
    }
    return false;
  }
};

}  // namespace

int EventDispatchDepth() { return t_dispatchDepth; }

namespace {
thread_local int t_handlerPumps = 0;
}  // namespace

namespace {

void PumpQtEventsWith(QEventLoop::ProcessEventsFlags flags) {
  const bool underHandler = t_dispatchDepth > 0;
  struct Count {
    bool counted;
    explicit Count(bool c) : counted(c) {
      if (counted) ++t_handlerPumps;
    }
    ~Count() {
      if (counted) --t_handlerPumps;
    }
  } count(underHandler);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(flags);
}

}  // namespace

void PumpQtEvents() { PumpQtEventsWith(QEventLoop::AllEvents); }

void PumpQtEventsExceptInput() { PumpQtEventsWith(QEventLoop::ExcludeUserInputEvents); }

bool HandlerWaitsInPump() { return t_handlerPumps > 0; }

void RestoreMinimized(QWidget& window) {
  if (!window.isMinimized()) return;
  // The window keeps its other states while minimised; clearing the one
  // bit gives them back (showNormal would drop them too).
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
}

bool WaitUntilOnScreen(QWidget* window, int timeoutMs) {
  if (window == nullptr || !window->isVisible()) return false;
#if defined(ANALYZER_HAVE_XCB) && QT_CONFIG(xcb)
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return true;
  const auto id = static_cast<xcb_window_t>(window->window()->winId());
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // A question of our own to the server: the toolkit's queue of events is
    // left alone.
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    if (viewable) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
#else
  (void)timeoutMs;
  return true;
#endif
}

RepaintsHeldOff::RepaintsHeldOff(QWidget* widget)
    : widget_(widget), wasOff_(widget != nullptr && widget->testAttribute(Qt::WA_ForceUpdatesDisabled)) {
  if (widget_ != nullptr && !wasOff_) widget_->setUpdatesEnabled(false);
}

RepaintsHeldOff::~RepaintsHeldOff() {
  // Switched on again, a child of a parent whose repaints are off waits
  // for its parent's.
  if (widget_ != nullptr && !wasOff_) widget_->setUpdatesEnabled(true);
}

void PaintNow(QWidget* window) {
  if (window == nullptr || !window->isVisible()) return;
  QWidget* top = window->window();
  top->setAttribute(Qt::WA_Mapped);
  top->repaint();
}

bool EnsureQtApplication(int argc, char** argv) {
  static int storedArgc = 1;
  static char name[] = "analyzer";
  static char* defaultArgv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) {
    if (argc > 0 && argv != nullptr) {
      storedArgc = argc;
      new GuardedApplication(storedArgc, argv);
    } else {
      new GuardedApplication(storedArgc, defaultArgv);
    }
    KeepCLocaleTexts();
  }
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) return false;
  MarkUiThread();
  InstallUiThreadPump();
  return true;
}

void PostHeldMessageBoxes() {
  SetHeldMessagePoster([](std::function<void()> show) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(show), Qt::QueuedConnection);
  });
}

void InstallUiThreadPump() {
  SetCurrentThreadPump([] {
    PumpQtEvents();
    return true;
  });
  SetCurrentThreadWorkPump([] {
    PumpQtEventsExceptInput();
    return true;
  });
  // Long work counts the time it keeps the thread from the loop's last
  // turn.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    static QMetaObject::Connection turns;
    if (!turns) turns = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [] { WorkPulse::NoteTurn(); });
  }
}

int CaptionWidth(const QWidget& window, const QString& caption) {
  if (caption.isEmpty()) return 0;
  QFont font = window.font();
  font.setBold(true);
  const QFontMetrics metrics(font);
  // The icon at the left, the buttons at the right (minimise, maximise,
  // close), each a line high with its room around, and the frame's edges
  // and the title's margins.
  const int decorations = 4 * (metrics.height() + 6) + 24;
  int widest = 1 << 20;
  if (const QScreen* screen = window.screen()) widest = screen->availableGeometry().width();
  return std::min(metrics.horizontalAdvance(caption) + decorations, widest);
}

QIcon SvgIcon(const QString& path, QSize size) {
  QSvgRenderer renderer(path);
  QIcon icon;
  if (!renderer.isValid()) return icon;
  for (int scale : {1, 2}) {
    QPixmap picture(size * scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(picture);
  }
  return icon;
}

namespace {

int ShowOnUiThread(const MessageBoxRequest& request, const std::string& defaultCaption) {
  InstallKeyboardReturn();
  QMessageBox box(DialogOwner());
  std::string text = request.text;
  for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 1);
  box.setText(ToQString(text));
  box.setWindowTitle(ToQString(request.caption.empty() ? defaultCaption : request.caption));
  switch (request.icon()) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  struct ButtonId { QMessageBox::StandardButton button; int id; };
  std::vector<ButtonId> buttons;
  switch (request.buttons()) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons all;
  for (const ButtonId& b : buttons) all |= b.button;
  box.setStandardButtons(all);
  std::size_t defaultIndex = 0;
  if (request.type & MB_DEFBUTTON2) defaultIndex = 1;
  if (request.type & MB_DEFBUTTON3) defaultIndex = 2;
  if (defaultIndex < buttons.size()) box.setDefaultButton(buttons[defaultIndex].button);
  // The box is as wide as its caption needs (the box sizes itself to its
  // layout: a row of that width at its foot, empty, holds it open).
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const QMargins margins = grid->contentsMargins();
    const int width = CaptionWidth(box, box.windowTitle()) - margins.left() - margins.right();
    if (width > 0)
      grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                    std::max(grid->columnCount(), 1));
  }
  // A program that is ending asks nothing: the box answers as if cancelled.
  Application* program = Application::Current();
  if (program == nullptr || !program->IsTerminating()) box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const ButtonId& b : buttons) {
    if (clicked == box.button(b.button)) return b.id;
  }
  // Closed without a button (Esc): cancel where there is one, else the
  // single button's answer.
  for (const ButtonId& b : buttons) {
    if (b.id == IDCANCEL) return IDCANCEL;
  }
  return buttons.size() == 1 ? buttons[0].id : IDNO;
}

}  // namespace

int ShowQtMessageBox(const MessageBoxRequest& request, const std::string& defaultCaption) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return DefaultAnswer(request.type);
  if (QThread::currentThread() == app->thread()) return ShowOnUiThread(request, defaultCaption);
  int answer = DefaultAnswer(request.type);
  QMetaObject::invokeMethod(
      app, [&] { answer = ShowOnUiThread(request, defaultCaption); }, Qt::BlockingQueuedConnection);
  return answer;
}

MessageBoxHandler InstallQtMessageBoxes(const std::string& defaultCaption) {
  InstallKeyboardReturn();
  return SetMessageBoxHandler(
      [defaultCaption](const MessageBoxRequest& r) { return ShowQtMessageBox(r, defaultCaption); });
}

namespace {
QPointer<QWidget>& NamedMainWindow() {
  static QPointer<QWidget> window;
  return window;
}
}  // namespace

void SetMainWindow(QWidget* window) { NamedMainWindow() = window; }

QWidget* DialogOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (Application* app = Application::Current()) {
    if (MdiFrameWnd* main = app->MainWnd()) return main;
  }
  // A dialog the user works in beside the main window (one left open, as
  // a calculator) owns what it raises: the box stays over it.
  QWidget* active = QApplication::activeWindow();
  if (active != nullptr && active->isVisible() && active->windowType() == Qt::Dialog) return active;
  // A hidden main window (a start for automation) owns nothing: a window
  // it owned would stand over nothing.
  if (QWidget* main = NamedMainWindow().data(); main != nullptr && main->isVisible()) return main;
  return active;
}

}  // namespace platform
