// Glue between the platform layer and Qt: the one QApplication of the
// process, text and colour conversion, the user-interface thread's message
// pump and the message box shown as a QMessageBox. User-interface thread
// unless said otherwise.
#pragma once

#include <string>

#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>

#include "platform/core/MessageBox.h"
#include "platform/core/Types.h"

class QWidget;

namespace platform {

// Creates the process's QApplication when there is none (tests call it with
// no arguments), marks the calling thread as the user-interface thread and
// installs its message pump. Returns false when another thread owns Qt.
bool EnsureQtApplication(int argc = 0, char** argv = nullptr);
// A message box held back while a window painted, was laid out or built
// rows comes up from the event loop once it is back (HeldMessageBoxes):
// for a program whose event loop runs, or whose tests pump it. A tool that
// runs no loop leaves it alone, and such a message goes to its error
// stream as the hold ends.
void PostHeldMessageBoxes();

inline QString ToQString(const std::string& text) { return QString::fromStdString(text); }
inline std::string FromQString(const QString& text) { return text.toStdString(); }
// 0x00BBGGRR <-> QColor.
inline QColor ToQColor(COLORREF c) { return QColor(RgbRed(c), RgbGreen(c), RgbBlue(c)); }
inline COLORREF FromQColor(const QColor& c) { return MakeRgb(c.red(), c.green(), c.blue()); }

// How many events the calling thread is delivering at once (an event
// handled inside another one's handler, by a pump or a nested loop,
// counts twice).
int EventDispatchDepth();

// Installs the pumps of the user-interface thread (PumpCurrentThread runs
// the Qt event loop once there, PumpCurrentThreadForWork the same without
// user input).
void InstallUiThreadPump();

// Handles the pending events of the user-interface thread once, noting
// whether a handler waits below (the pump runs inside an event's handler).
void PumpQtEvents();
// The same, but user input stays queued for a later pump.
void PumpQtEventsExceptInput();
// Paints a shown window and its children at once and puts the picture on
// the screen, handling no other event: work that holds the user-interface
// thread (reading files, a pass over a trace) keeps its progress window
// drawn. A window just shown is not drawn by the toolkit until its expose
// event has been handled, which waits for the event loop; it is taken as
// mapped here. Before the window server has mapped it the picture is lost,
// and the next call draws it again.
void PaintNow(QWidget* window);
// Waits, handling no event and for timeoutMs at most, until the window
// server has put a window just shown on the screen: an X server maps a
// window only once the window manager has framed it, and what is painted
// before then is lost. True when the window is on the screen (at once on a
// window system that shows windows when asked).
bool WaitUntilOnScreen(QWidget* window, int timeoutMs = 250);
// Brings a minimised top-level window back as it was before: one that was
// maximised (or full screen) comes back so, any other at its own size.
// Nothing for a window that is not minimised.
void RestoreMinimized(QWidget& window);
// A handler of the user-interface thread waits in a pump below the caller:
// closing a window now would pull what the handler works on from under it.
bool HandlerWaitsInPump();
// How often a close held back by such a wait is tried again.
constexpr int kCloseRetryMs = 50;

// The width a window needs for its title bar to show the caption whole:
// the text in the bold form of the window's font, with the room the
// frame's icon and buttons take beside it. (A window manager draws the
// title: its font is about the window's, and its buttons about a line
// high each.) No wider than the screen.
int CaptionWidth(const QWidget& window, const QString& caption);

// The picture of an SVG file (a resource of the program) as an icon of the
// size given, and of twice that for screens of two device pixels a pixel;
// a null icon when the file holds no picture.
QIcon SvgIcon(const QString& path, QSize size);

// Shows a message box as a QMessageBox on the user-interface thread and
// returns the button pressed. From another thread the request is carried to
// the user-interface thread, and the caller waits for the answer. The
// caption defaults to defaultCaption.
int ShowQtMessageBox(const MessageBoxRequest& request, const std::string& defaultCaption);
// Installs ShowQtMessageBox as the process's message-box handler; returns
// the previous handler.
MessageBoxHandler InstallQtMessageBoxes(const std::string& defaultCaption);

// The widget that owns new top-level dialogs and message boxes: the active
// modal dialog; else the layer's application's main window; else the
// active dialog left open beside the main window; else the main window
// named by SetMainWindow, so that a box raised while no window of the
// program is active (one dialog just closed, the user in another program)
// still stands over the program's window; else the active window or null.
QWidget* DialogOwner();
// Names the main window of a program whose frame is not the layer's
// MdiFrameWnd (null forgets it). It owns what DialogOwner finds no modal
// dialog for while it is shown.
void SetMainWindow(QWidget* window);

// Holds a widget's repaints off while it lives and then gives them back as
// they were. A widget whose repaints are off only because its parent's are
// (a dialog that moves all its controls at once) follows its parent again
// afterwards: it is not left switched off for good.
class RepaintsHeldOff {
 public:
  explicit RepaintsHeldOff(QWidget* widget);
  ~RepaintsHeldOff();
  RepaintsHeldOff(const RepaintsHeldOff&) = delete;
  RepaintsHeldOff& operator=(const RepaintsHeldOff&) = delete;

 private:
  QWidget* widget_;
  bool wasOff_;
};

}  // namespace platform
