/*
 * Moves the keyboard focus between the program under test and a window on a second X connection,
 * and types answers to the message boxes that come up. AskedOnReturn joins the two: it starts an
 * Answering, sends the focus away and back, and waits in the event loop while the timer works
 * through the boxes. The window manager queries open a short connection of their own, so they need
 * no OtherProgram. Without Xlib, stubs replace the X part and the box handling stays.
 */
#include "tools/testsupport/ui/OtherProgram.h"

#include <algorithm>

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/ui/ProgramActivation.h"
#include "tools/testsupport/ui/FloatingBars.h"

#if defined(ANALYZER_HAVE_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace testsupport {

#if defined(ANALYZER_HAVE_X11)
struct OtherProgram::Connection {
  Display* display = nullptr;
  Window window = 0;
};

OtherProgram::OtherProgram() {
  Display* display = XOpenDisplay(nullptr);
  // x_ stays null then, which is what makes the later calls return false.
  if (display == nullptr) return;
  const int screen = DefaultScreen(display);
  // Away from the top left corner, where the tests put the program.
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 900, 600, 200, 100, 0,
                                            BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window, "another program");
  XMapRaised(display, window);
  XSync(display, False);
  x_ = new Connection{display, window};
}

OtherProgram::~OtherProgram() {
  if (x_ == nullptr) return;
  XDestroyWindow(x_->display, x_->window);
  XCloseDisplay(x_->display);
  delete x_;
}

// Grows with the program's own threshold: if kLeftAfterMs were 300, the stay would be 1000 ms.
int OtherProgram::StayMs() {
  // The program's windows hear of it, then the time a user stays away.
  return 2 * platform::ProgramActivation::kLeftAfterMs + 400;
}

bool OtherProgram::Activate(int stayMs) {
  if (!TakeFocus()) return false;
  // qWait runs the event loop, so the program under test can notice the lost focus during the
  // stay.
  QTest::qWait(stayMs);
  return true;
}

bool OtherProgram::TakeFocus() {
  if (x_ == nullptr) return false;
  // A window takes the focus only once it is on the screen.
  for (int i = 0; i < 100; ++i) {
    XWindowAttributes attributes{};
    // Mapping is asynchronous, and XSetInputFocus on a window that is not viewable is a BadMatch
    // error; 100 looks 20 ms apart give it about two seconds.
    if (XGetWindowAttributes(x_->display, x_->window, &attributes) && attributes.map_state == IsViewable) break;
    QTest::qWait(20);
  }
  XRaiseWindow(x_->display, x_->window);
  XSetInputFocus(x_->display, x_->window, RevertToParent, CurrentTime);
  XSync(x_->display, False);
  return true;
}

// Window ids are valid across the whole X server, so this connection can name a window that the
// toolkit made. True means the requests were sent, not that the window has the focus.
bool OtherProgram::Return(WId window) {
  if (x_ == nullptr) return false;
  XRaiseWindow(x_->display, static_cast<Window>(window));
  XSetInputFocus(x_->display, static_cast<Window>(window), RevertToParent, CurrentTime);
  XSync(x_->display, False);
  return true;
}

bool OtherProgram::WindowManagerRuns() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // A compliant manager names its check window on the root window.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  bool runs = false;
  // With True as its last argument XInternAtom creates nothing: None means that no client has used
  // the name yet.
  if (check != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success)
      runs = type == XA_WINDOW && count == 1;
    if (data != nullptr) XFree(data);
  }
  XCloseDisplay(display);
  return runs;
}

namespace {

// One property of a window as 32-bit items (empty when it is not set).
std::vector<unsigned long> WindowProperty(WId window, const char* name) {
  std::vector<unsigned long> items;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return items;
  const Atom property = XInternAtom(display, name, True);
  if (property != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Xlib delivers items of format 32 as C longs (eight bytes each on 64-bit Linux), hence the
    // cast to unsigned long. They are copied before XFree releases them.
    if (XGetWindowProperty(display, static_cast<Window>(window), property, 0, 4096, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        format == 32 && data != nullptr)
      items.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data != nullptr) XFree(data);
  }
  XCloseDisplay(display);
  return items;
}

}  // namespace

std::string WindowManagerState(WId window) {
  const std::vector<unsigned long> state = WindowProperty(window, "WM_STATE");
  if (state.empty()) return {};
  switch (state[0]) {  // the ICCCM's WithdrawnState, NormalState, IconicState
    case 0: return "Withdrawn";
    case 1: return "Normal";
    case 3: return "Iconic";
    default: return "state " + std::to_string(state[0]);
  }
}

#else
std::string WindowManagerState(WId) { return {}; }
bool OtherProgram::WindowManagerRuns() { return false; }
struct OtherProgram::Connection {};
OtherProgram::OtherProgram() = default;
OtherProgram::~OtherProgram() = default;
int OtherProgram::StayMs() { return 0; }
bool OtherProgram::Activate(int) { return false; }
bool OtherProgram::TakeFocus() { return false; }
bool OtherProgram::Return(WId) { return false; }
#endif

std::vector<QMessageBox*> BoxesCaptioned(const std::string& caption) {
  std::vector<QMessageBox*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->windowTitle().toStdString() == caption)
      boxes.push_back(box);
  return boxes;
}

Answering::Answering(OtherProgram& other, std::string caption, std::vector<Answer> answers,
                     std::function<void()> unplanned)
    : other_(other), caption_(std::move(caption)), answers_(std::move(answers)), unplanned_(std::move(unplanned)) {
  timer_.callOnTimeout(this, [this] { Tick(); });
  timer_.start(100);
}

// Both parts are needed: a box can still be standing after the last planned key was typed.
bool Answering::Done() const { return answers_.empty() && BoxesCaptioned(caption_).empty(); }

// One step per tick, without waiting inside. A plain answer takes two ticks: note the box, then
// type. With awayFirst, away_ goes from 0 to 1 (focus taken), to 2 once StayMs has passed (focus
// returned), and the key follows at least 500 ms later.
void Answering::Tick() {
  const std::vector<QMessageBox*> boxes = BoxesCaptioned(caption_);
  mostAtOnce = std::max(mostAtOnce, boxes.size());
  if (boxes.empty()) {
    seen_ = nullptr;
    return;
  }
  // A new box is given a moment to take the keys.
  if (boxes.back() != seen_) {
    seen_ = boxes.back();
    away_ = 0;
    return;
  }
  const Answer answer = answers_.empty() ? Answer{"Return"} : answers_.front();
  if (answer.awayFirst && away_ == 0) {
    // TakeFocus rather than Activate, whose wait would run a nested event loop inside this timer
    // call; since_ measures the stay instead.
    other_.TakeFocus();
    away_ = 1;
    since_.start();
    return;
  }
  if (away_ == 1) {
    if (since_.elapsed() < OtherProgram::StayMs()) return;
    other_.Return(seen_->winId());
    away_ = 2;
    since_.start();
    return;
  }
  if (away_ == 2 && since_.elapsed() < 500) return;
  asked.push_back(seen_->text().toStdString());
  if (!answers_.empty()) answers_.erase(answers_.begin());
  else if (unplanned_) unplanned_();
  Xdotool({"key", answer.key});
  // Forgetting the box makes the next one count as new even at the same address, and so starts
  // away_ from 0 again.
  seen_ = nullptr;
}

std::vector<std::string> AskedOnReturn(OtherProgram& other, QWidget* window, const std::string& caption,
                                       std::vector<Answering::Answer> answers, std::function<void()> unplanned,
                                       int awayMs) {
  // Made before the user leaves, so that its timer already runs when the first box comes up.
  Answering answering(other, caption, std::move(answers), std::move(unplanned));
  other.Activate(awayMs);
  other.Return(window->winId());
  EXPECT_TRUE(QTest::qWaitFor([&] { return answering.Done(); }, 30000));
  // Done is also true before any box has appeared, and between two boxes. This pause lets a late
  // or repeated box come up, and the second wait then sees it answered.
  QTest::qWait(3 * platform::ProgramActivation::kLeftAfterMs);
  EXPECT_TRUE(QTest::qWaitFor([&] { return answering.Done(); }, 30000));
  EXPECT_LE(answering.mostAtOnce, 1u) << "a box stood twice";
  return answering.asked;
}

}  // namespace testsupport
