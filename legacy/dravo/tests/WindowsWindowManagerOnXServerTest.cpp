// The older program's windows under a window manager (openbox on an X
// server of the test's own, the CTest test DravoWindowsWindowManagerOnXServer),
// reached and closed with xdotool as a user does: each window the program
// shows stands over its owner, and when it closes (Escape, its Cancel
// button, the window manager's close) the keyboard is back in the rows,
// also when a box closes its sheet with it and the window manager hears of
// both late.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QElapsedTimer>
#include <QProcess>
#include <QStyleHints>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/DispOptsPSheetUsb.h"
#include "legacy/dravo/TimingCalculatorDlg.h"
#include "legacy/view/CScrutanelView.h"
#include "legacy/view/CViewCell.h"
#include "legacy/view/CViewLine.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/QtSupport.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "tools/testsupport/ui/MenusOnXServer.h"
#include "tools/testsupport/ui/OtherProgram.h"
#include "tools/testsupport/ui/Waits.h"
#include "tools/testsupport/ui/WindowManagerState.h"

using namespace legacy;
using testsupport::PointerAt;
using testsupport::ShownMenu;

namespace {

// Keys typed on the X server ("ctrl+End").
void Keys(const QString& keys) {
  EXPECT_TRUE(testsupport::Xdotool(QStringList{"key"} << keys.split(' '))) << keys.toStdString();
}
// A click at the place of a click of the same button made within the
// double-click time comes once that time has passed: the toolkit would take
// it as the second of a double click, even with a click elsewhere (on a
// menu's item) between them, and a cell's double click opens no menu.
void ClickAt(QPoint global, int button = 1) {
  struct Click {
    QElapsedTimer at;
    QPoint place;
    int button;
  };
  static std::vector<Click> recent;
  const QStyleHints* hints = QGuiApplication::styleHints();
  for (const Click& c : recent)
    if (c.button == button && (global - c.place).manhattanLength() <= hints->mouseDoubleClickDistance())
      QTest::qWaitFor([&c, hints] { return c.at.elapsed() > hints->mouseDoubleClickInterval(); }, 5000);
  EXPECT_TRUE(testsupport::Xdotool(PointerAt(global) << "click" << QString::number(button)));
  if (recent.size() >= 4) recent.erase(recent.begin());
  recent.push_back({QElapsedTimer(), global, button});
  recent.back().at.start();
}

// Traffic of five devices, `packets` packets or a few more; on two
// channels, the same traffic on each.
std::string Traffic(int packets, bool twoChannels = false) {
  std::string text;
  for (int i = 0, n = 0; n < packets; ++i, n += 11) {
    const std::string a = std::to_string(1 + i % 5);
    const std::string block =
        "SOF " + std::to_string(i % 2048) + "\nSETUP " + a + " 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN " + a +
        " 0\nDATA1 12 01 00 02 00 00 00 40\nACK\nIN " + a + " 1\nNAK\nOUT " + a + " 1\nDATA0 1F\nACK\n";
    text += twoChannels ? "channel " + std::to_string(i % 2) + "\n" + block : block;
  }
  return text;
}

// The windows the program shows (no menus or tips), in the order shown,
// with what the window manager was told about each once it manages it:
// the window it stands for (WM_TRANSIENT_FOR) and whether it stacks it
// above that one.
class WindowWatch : public QObject {
 public:
  struct Seen {
    QPointer<QWidget> window;
    std::string title;
    WId id = 0;
    bool managed = false;
    WId owner = 0;
    std::string ownerTitle;  // the program's window it stands for, when shown
    bool aboveOwner = false;
  };
  WindowWatch() {
    QCoreApplication::instance()->installEventFilter(this);
    look_.callOnTimeout([this] { Look(); });
    look_.start(10);
  }
  ~WindowWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  std::vector<Seen> seen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    const Qt::WindowType type = w->windowType();
    if (!w->isWindow() || type == Qt::Popup || type == Qt::ToolTip || qobject_cast<QMenu*>(w) != nullptr) return false;
    for (const Seen& s : seen)
      if (s.window == w && !s.managed) return false;
    seen.push_back({w, w->windowTitle().toStdString()});
    return false;
  }

 private:
  void Look() {
    for (Seen& s : seen) {
      if (s.managed || s.window.isNull() || !s.window->isVisible()) continue;
      const WId id = s.window->winId();
      const int place = testsupport::StackingPlace(id);
      if (place < 0) continue;
      s.managed = true;
      s.id = id;
      s.title = s.window->windowTitle().toStdString();
      s.owner = testsupport::TransientFor(id);
      const int ownerPlace = s.owner != 0 ? testsupport::StackingPlace(s.owner) : -1;
      s.aboveOwner = ownerPlace >= 0 && place > ownerPlace;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w != s.window && w->isVisible() && w->internalWinId() == s.owner)
          s.ownerTitle = w->windowTitle().toStdString();
    }
  }
  QTimer look_;
};

// Where the keyboard is, as the X server, the window manager and the
// program tell it.
std::string KeyboardAt(CMainFrame& frame) {
  const auto name = [&frame](WId w) -> std::string {
    if (w == 0) return "none";
    if (w == frame.winId()) return "the main window";
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->internalWinId() == w) return "\"" + t->windowTitle().toStdString() + "\"";
    return testsupport::WindowExists(w) ? "another window" : "a window that is gone";
  };
  QWidget* focus = QApplication::focusWidget();
  std::string shown;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->isVisible())
      shown += " \"" + t->windowTitle().toStdString() + "\"" + (t->isActiveWindow() ? "(active)" : "") +
               (t == QApplication::activeModalWidget() ? "(modal)" : "");
  return "shown:" + shown + "; X focus: " + name(testsupport::KeyboardFocusWindow()) +
         ", active: " + name(testsupport::ActiveWindow()) +
         ", in the program: " + (focus != nullptr ? focus->metaObject()->className() : std::string("nothing"));
}
// The keyboard is in the rows of the view, in the main window that the
// window manager has made the active one.
bool KeyboardInRows(CMainFrame& frame, CScrutanelView* rows) {
  return testsupport::KeyboardFocusWindow() == frame.winId() && testsupport::ActiveWindow() == frame.winId() &&
         testsupport::HasKeyboard(rows);
}
// A click into the rows where no cell is (right of the rows' cells), until
// the keyboard is in them.
bool KeyboardToRows(CScrutanelView* rows) {
  return testsupport::Drive(
      [rows] {
        if (testsupport::HasKeyboard(rows)) return true;
        if (QApplication::activePopupWidget() == nullptr && QApplication::activeModalWidget() == nullptr)
          ClickAt(rows->mapToGlobal(QPoint(rows->width() - 60, rows->height() / 2)));
        return false;
      },
      "the keyboard in the rows", 20000);
}

// The rows' and the menu bar's keys work: Ctrl+End and Ctrl+Home take
// the rows to the last and the first packets, Alt+F opens the File menu
// (Escape closes it).
void ExpectRowAndMenuKeys(CMainFrame& frame, CScrutanelView* rows) {
  Keys("ctrl+End");
  EXPECT_TRUE(testsupport::WaitFor([rows] { return rows->Top() > 0; }, "", 10000)) << "Ctrl+End did nothing";
  Keys("ctrl+Home");
  EXPECT_TRUE(testsupport::WaitFor([rows] { return rows->Top() == 0; }, "", 10000)) << "Ctrl+Home did nothing";
  Keys("alt+f");
  QMenu* file = testsupport::MenuTitled(frame, "&File");
  EXPECT_TRUE(testsupport::WaitFor([file] { return ShownMenu() == file; }, "", 10000)) << "Alt+F opened no menu";
  Keys("Escape");
  testsupport::WaitFor([] { return ShownMenu() == nullptr; }, "the menu closed", 10000);
}
// Chooses an item of the menu bar with the pointer: the menu's title,
// the submenus on the way, the item.
bool ChooseFromMenuBar(CMainFrame& frame, const std::vector<QString>& path) {
  QMenu* menu = testsupport::ClickMenuTitle(frame, path.front());
  for (std::size_t i = 1; menu != nullptr && i + 1 < path.size(); ++i) menu = testsupport::HoverSubmenu(*menu, path[i]);
  if (menu != nullptr && testsupport::ClickItem(*menu, path.back())) return true;
  testsupport::CloseMenus();
  return false;
}

// Lets a held window manager go on as `window` hides and waits there, the
// program's next turn held up, until the manager has taken the window off
// its list: the manager has dealt with the window's going (and has put the
// keyboard where it falls back to) before anything the program does after
// the close reaches it.
class CatchUpAsItHides : public QObject {
 public:
  CatchUpAsItHides(QWidget& window, testsupport::WindowManagerPaused& paused) : window_(&window), paused_(paused) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Hide || !paused_.Held()) return false;
    const WId id = window_->winId();
    paused_.Release();
    QElapsedTimer clock;
    clock.start();
    while (testsupport::StackingPlace(id) >= 0 && clock.elapsed() < 10000) QThread::msleep(5);
    return false;
  }

 private:
  QPointer<QWidget> window_;
  testsupport::WindowManagerPaused& paused_;
};

class DravoWindowsWindowManagerOnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run by on-xvfb)";
    if (!testsupport::OtherProgram::WindowManagerRuns())
      GTEST_SKIP() << "needs a window manager (run by DravoWindowsWindowManagerOnXServer)";
    platform::Profile::User().RemoveSection("Recent File List");
    previousBoxes_ = platform::InstallQtMessageBoxes("USB Dravo");
  }
  void TearDown() override {
    testsupport::CloseMenusAndDialogs();
    platform::SetMessageBoxHandler(previousBoxes_);
  }
  // The program started on the trace, its window at the top left and the
  // active one; null (a failure noted) when it did not come up.
  CMainFrame* Start(const std::string& trace) {
    if (!app_.InitInstance({"-dde", trace})) {
      ADD_FAILURE() << "the program did not start";
      return nullptr;
    }
    CMainFrame* frame = app_.MainFrame();
    frame->move(0, 0);
    frame->show();
    if (!QTest::qWaitForWindowExposed(frame, 60000)) {
      ADD_FAILURE() << "the main window did not show";
      return nullptr;
    }
    testsupport::Xdotool({"windowactivate", "--sync", QString::number(frame->winId())});
    if (!testsupport::WaitFor([frame] { return QApplication::activeWindow() == frame; }, "the main window active"))
      return nullptr;
    return frame;
  }
  testsupport::TestFolder folder_;
  CDravoApp app_;
  platform::MessageBoxHandler previousBoxes_;
};

// Two windows on one trace, the second showing transfers. In the first,
// Setup > Display Options, Show Transactions ticked, OK: "Cannot Decode
// Transactions" comes up from the sheet's OK. Return on it closes the box
// and then the sheet at once; the window manager, held still meanwhile,
// hears of both together, once after the program has asked for the
// keyboard back and once before (it has already let the keyboard fall
// back to no window by then). The keyboard goes back to the first window's
// rows all the same: the main window is the active one and has the
// X server's focus, and the rows' keys and Alt+F work.
TEST_F(DravoWindowsWindowManagerOnXServer, AfterTheOneDecodedViewRefusalTheKeyboardIsInTheRows) {
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace(Traffic(2000), folder_ / "a.usb", -1, &error)) << error;
  CMainFrame* frame = Start(folder_ / "a.usb");
  ASSERT_NE(frame, nullptr);
  CChildFrame* first = frame->ActiveChild();
  ASSERT_NE(first, nullptr);

  // Window > New Window; in it, the transfers from the Display Options.
  ASSERT_TRUE(ChooseFromMenuBar(*frame, {"&Window", "&New Window"}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return frame->ActiveChild() != first; }, "the second window"));
  CChildFrame* second = frame->ActiveChild();
  // The sheet's steps: the box ticked with the mouse once the sheet is the
  // active window, then OK by Return. Answers what the sheet said. With
  // `managerFirst`, the held window manager catches up as the sheet closes,
  // before the program's next turn; else after it.
  const auto displayOptions = [&](int box, bool managerFirst = false) {
    int step = 0;
    std::string refusal, lastSeen;
    std::optional<testsupport::WindowManagerPaused> paused;
    std::optional<CatchUpAsItHides> catchUp;
    testsupport::Drive(
        [&] {
          QWidget* modal = QApplication::activeModalWidget();
          auto* sheet = qobject_cast<DispOptsPSheetUsb*>(modal);
          lastSeen = KeyboardAt(*frame);
          if (step == 0) {
            // (Alt+S is the Search menu's key as well: the title is clicked.)
            step = ChooseFromMenuBar(*frame, {"&Setup", "&Display Options..."}) ? 1 : 5;
          } else if (step == 1 && sheet != nullptr && sheet->isActiveWindow()) {
            QWidget* check = sheet->General()->GetDlgItem(box);
            ClickAt(check->mapToGlobal(QPoint(8, check->height() / 2)));
            step = 2;
          } else if (step == 2 && sheet != nullptr && sheet->General()->IsDlgButtonChecked(box)) {
            Keys("Return");
            step = 3;
          } else if (step == 3 && qobject_cast<QMessageBox*>(modal) != nullptr && modal->isActiveWindow()) {
            auto* message = qobject_cast<QMessageBox*>(modal);
            refusal = message->windowTitle().toStdString() + ": " + message->text().toStdString();
            // The window manager falls behind here: the box and the sheet
            // close before it hears of either.
            paused.emplace();
            if (!paused->Held()) ADD_FAILURE() << "the window manager could not be held";
            if (managerFirst) {
              for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* open = qobject_cast<DispOptsPSheetUsb*>(w); open != nullptr && open->isVisible())
                  catchUp.emplace(*open, *paused);
            }
            Keys("Return");
            step = 4;
          } else if (step >= 3 && modal == nullptr) {
            paused.reset();
            step = 5;
          }
          return step == 5;
        },
        "");
    EXPECT_EQ(step, 5) << "the Display Options sheet's steps stopped; " << lastSeen;
    return refusal;
  };
  EXPECT_EQ(displayOptions(1165), "");
  ASSERT_TRUE(second->DisplayOptions().showTransfers);

  // Back in the first window by its tab, the keyboard in its rows.
  auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  // (Clicked again after a while: a click given as the sheet's window goes
  // may reach no window.)
  QElapsedTimer sinceClick;
  ASSERT_TRUE(testsupport::Drive(
      [&] {
        if (frame->ActiveChild() == first) return true;
        if (QApplication::activeModalWidget() == nullptr && (!sinceClick.isValid() || sinceClick.elapsed() > 2000)) {
          sinceClick.start();
          ClickAt(tabs->mapToGlobal(tabs->tabRect(0).center()));
        }
        return false;
      },
      "the first window"));
  CScrutanelView* rows = first->View();
  ASSERT_TRUE(KeyboardToRows(rows));

  // The window manager hears of the closes after the program has asked
  // for the keyboard back, then (second round) before it asks.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    WindowWatch watch;
    EXPECT_EQ(displayOptions(1164, round == 1),
              "Cannot Decode Transactions: Sorry, only one view with transaction information is allowed!");
    EXPECT_FALSE(first->DisplayOptions().showTransactions);
    // The box stood over a window of the program (the sheet it came from,
    // still open as it showed), as the window manager was told.
    const auto box = std::find_if(watch.seen.begin(), watch.seen.end(),
                                  [](const WindowWatch::Seen& s) { return s.title == "Cannot Decode Transactions"; });
    ASSERT_NE(box, watch.seen.end());
    EXPECT_TRUE(box->managed);
    EXPECT_NE(box->ownerTitle, "") << "the box stood for window " << box->owner;
    EXPECT_TRUE(box->aboveOwner);
    const bool back = testsupport::WaitFor([&] { return KeyboardInRows(*frame, rows); }, "", 10000);
    ASSERT_TRUE(back) << KeyboardAt(*frame);
    ExpectRowAndMenuKeys(*frame, rows);
  }
}

// Report > Timing Calculations, Device ticked with no address, Calculate:
// "Missing Input" comes from the calculator, a window that stays open
// beside the rows. The box stands over the calculator (not over the main
// window, where a click on the calculator would bury it), and when it
// closes the keyboard is back in the calculator.
TEST_F(DravoWindowsWindowManagerOnXServer, ABoxFromTheTimingCalculatorStandsOverIt) {
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace(Traffic(2000), folder_ / "a.usb", -1, &error)) << error;
  CMainFrame* frame = Start(folder_ / "a.usb");
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(KeyboardToRows(frame->ActiveChild()->View()));
  ASSERT_TRUE(ChooseFromMenuBar(*frame, {"R&eport", "Timing &Calculations"}));
  CTimingCalculatorDlg* calculator = nullptr;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* c = qobject_cast<CTimingCalculatorDlg*>(w); c != nullptr && c->isVisible()) calculator = c;
        return calculator != nullptr && testsupport::KeyboardFocusWindow() == calculator->winId();
      },
      "the calculator with the keyboard"));
  const auto click = [calculator](std::uint32_t id) {
    QWidget* item = calculator->GetDlgItem(id);
    ClickAt(item->mapToGlobal(QPoint(8, item->height() / 2)));
  };
  click(1358);  // Device
  ASSERT_TRUE(testsupport::WaitFor([&] { return calculator->IsDlgButtonChecked(1358) != 0; }, "Device ticked"));
  ASSERT_EQ(calculator->GetDlgItemText(1356), "");
  // Calculate clicked; the box, once it has the keyboard, closed by
  // Return (from inside the box's loop).
  WindowWatch watch;
  int step = 0;
  std::string title;
  testsupport::Drive(
      [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (step == 0) {
          click(1006);  // Calculate
          step = 1;
        } else if (step == 1 && box != nullptr && testsupport::KeyboardFocusWindow() == box->winId()) {
          title = box->windowTitle().toStdString();
          Keys("Return");
          step = 2;
        } else if (step == 2 && box == nullptr) {
          step = 3;
        }
        return step == 3;
      },
      "the box shown and closed");
  EXPECT_EQ(title, "Missing Input");
  const auto seen = std::find_if(watch.seen.begin(), watch.seen.end(),
                                 [](const WindowWatch::Seen& s) { return s.title == "Missing Input"; });
  ASSERT_NE(seen, watch.seen.end());
  EXPECT_TRUE(seen->managed);
  EXPECT_EQ(seen->ownerTitle, calculator->windowTitle().toStdString());
  EXPECT_TRUE(seen->aboveOwner);
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::KeyboardFocusWindow() == calculator->winId() && calculator->isActiveWindow(); }, ""))
      << KeyboardAt(*frame);
  calculator->hide();
}

// How a window is closed.
enum class Closing { kEscape, kButton, kWindowManager };

const char* Name(Closing c) {
  switch (c) {
    case Closing::kEscape:
      return "Escape";
    case Closing::kButton:
      return "its button";
    default:
      return "the window manager's close";
  }
}

// The caption of a cell of the rows (its label), in the first row that has
// one: where a click opens the cell's menu; a null point when none shows.
QPoint CellLabel(CScrutanelView& view, const std::string& caption) {
  view.grab();
  for (const auto& line : view.Lines())
    for (const auto& cell : line->Cells())
      if (cell->Caption() == caption) {
        const platform::Rect r = cell->CaptionRect();
        return view.mapToGlobal(QPoint(r.left + 4 - view.HorizontalPosition(), r.top + 4));
      }
  return {};
}

// A window of the program reached as the user reaches it.
struct WindowCase {
  const char* name;
  std::function<bool()> open;  // the user's input; false when it could not be given
  // The buttons that close it, tried for kButton (the first one shown).
  std::vector<QString> buttons = {"Cancel", "&Cancel", "OK", "&OK", "Close", "&Close", "&Done", "Don&e"};
};

// Opens the window by the case's input, closes it the way given once the
// window manager has given it the keyboard (and so each window that comes
// after it: a box its work ends with, a report), and waits for the
// keyboard to come back to the rows. Answers the problems found (empty:
// none): a window that stands for no window or another than the main
// window, or below it; a window that never had the keyboard; the keyboard
// not back.
std::string OpenAndClose(CMainFrame& frame, CScrutanelView* rows, const WindowCase& c, Closing closing) {
  WindowWatch watch;
  bool opened = false;
  std::vector<QPointer<QWidget>> closed;  // given the closing input
  std::string problems;
  const auto shown = [&] {
    for (const WindowWatch::Seen& s : watch.seen)
      if (!s.window.isNull() && s.window->isVisible()) return true;
    return false;
  };
  const bool done = testsupport::Drive(
      [&] {
        if (!opened) {
          opened = true;
          if (!c.open()) {
            problems += "could not be opened; ";
            return true;
          }
          return false;
        }
        // The window with the keyboard, not given the closing input yet.
        const WId focus = testsupport::KeyboardFocusWindow();
        QWidget* window = nullptr;
        for (const WindowWatch::Seen& s : watch.seen)
          if (s.managed && !s.window.isNull() && s.window->isVisible() && s.id == focus) window = s.window;
        if (window != nullptr && std::find(closed.begin(), closed.end(), window) == closed.end()) {
          closed.push_back(window);
          switch (closing) {
            case Closing::kEscape:
              Keys("Escape");
              break;
            case Closing::kWindowManager:
              Keys("alt+F4");
              break;
            case Closing::kButton: {
              QAbstractButton* button = nullptr;
              for (const QString& text : c.buttons)
                for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
                  if (button == nullptr && b->isVisible() && b->isEnabled() && b->text() == text) button = b;
              if (button == nullptr) {
                problems += "\"" + window->windowTitle().toStdString() + "\" has no closing button; ";
                Keys("Escape");
                break;
              }
              // Clicked once the window stands where it is shown (the
              // window manager may still move it as it maps it).
              const QPoint at = button->mapToGlobal(button->rect().center());
              if (!testsupport::IsOnTopAt(*button, at)) {
                closed.pop_back();
                return false;
              }
              ClickAt(at);
              break;
            }
          }
          return false;
        }
        return !closed.empty() && !shown() && QApplication::activeModalWidget() == nullptr &&
               KeyboardInRows(frame, rows);
      },
      "", 20000);
  if (!done) {
    if (closed.empty())
      problems += "no window had the keyboard; ";
    else if (shown())
      problems += "a window did not close; ";
    else
      problems += "the keyboard is not back in the rows (" + KeyboardAt(frame) + "); ";
  }
  for (const WindowWatch::Seen& s : watch.seen) {
    if (!s.managed) continue;
    // Over the main window, or over the dialog it came from.
    if (s.ownerTitle.empty()) {
      problems += "\"" + s.title + "\" stands for " +
                  (s.owner == 0 ? std::string("no window") : "another window (" + std::to_string(s.owner) + ")") + "; ";
    } else if (!s.aboveOwner) {
      problems += "\"" + s.title + "\" is below \"" + s.ownerTitle + "\"; ";
    }
  }
  // Given back for the next case.
  if (!done) {
    testsupport::CloseMenusAndDialogs();
    for (const WindowWatch::Seen& s : watch.seen)
      if (!s.window.isNull() && s.window->isVisible()) s.window->close();
    KeyboardToRows(rows);
  }
  return problems;
}

// Every window of a trace's commands, on a trace of 105,000 packets on one
// channel and then on two: reached from the menu bar, the rows' right-click
// menu and the cells' menus, each stands over the main window (or over the
// dialog it came from: a progress window's box), and when it closes by
// Escape, its button or the window manager's close, the keyboard is back in
// the rows. The progress windows of the long searches come too.
TEST_F(DravoWindowsWindowManagerOnXServer, EveryWindowStandsOverTheProgramAndGivesTheKeyboardBack) {
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace(Traffic(105000), folder_ / "one.usb", -1, &error)) << error;
  ASSERT_TRUE(WriteDravoSynthTrace(Traffic(105000, true), folder_ / "two.usb", -1, &error)) << error;
  CMainFrame* frame = Start(folder_ / "one.usb");
  ASSERT_NE(frame, nullptr);
  CScrutanelView* rows = frame->ActiveChild()->View();
  ASSERT_TRUE(KeyboardToRows(rows));
  const auto menu = [frame](std::vector<QString> path) {
    return [frame, path] { return ChooseFromMenuBar(*frame, path); };
  };
  // A menu that runs a loop of its own (the rows' right-click menu, a
  // cell's menu): its item is clicked from a timer once it shows.
  QTimer chooser;
  QString toChoose;
  chooser.callOnTimeout([&] {
    QMenu* shown = ShownMenu();
    if (shown == nullptr) return;
    for (QAction* a : shown->actions()) {
      if (QString(a->text()).remove('&') != QString(toChoose).remove('&')) continue;
      // Clicked once the menu stands where it is shown.
      const QPoint at = shown->mapToGlobal(shown->actionGeometry(a).center());
      if (!testsupport::IsOnTopAt(*shown, at)) return;
      chooser.stop();
      ClickAt(at);
      return;
    }
    chooser.stop();
    testsupport::CloseMenus();
  });
  const auto popUp = [&](QPoint at, int button, QString item) {
    if (at.isNull()) return false;
    toChoose = item;
    chooser.start(50);
    ClickAt(at, button);
    return true;
  };
  const auto rightClick = [&](QString item) {
    return [&, item] { return popUp(rows->mapToGlobal(QPoint(rows->width() - 60, 80)), 3, item); };
  };
  const auto cell = [&](std::string caption, QString item) {
    return [&, caption, item] { return popUp(CellLabel(*rows, caption), 1, item); };
  };
  const std::vector<WindowCase> cases = {
      {"File > Open", menu({"&File", "&Open..."})},
      {"File > Save As", menu({"&File", "Save &As..."})},
      {"File > Edit Comment", menu({"&File", "&Edit Comment..."})},
      {"File > Print", menu({"&File", "&Print..."})},
      {"File > Print Setup", menu({"&File", "P&rint Setup..."})},
      {"File > Export > Packets to Text", menu({"&File", "&Export", "&Packets to Text ( Packet View Format )"})},
      {"File > Export > Data", menu({"&File", "&Export", "&Data"})},
      {"File > Export > Generator Text", menu({"&File", "&Export", "Packets to Text ( &Generator Text File Format )"})},
      {"Setup > Display Options", menu({"&Setup", "&Display Options..."})},
      {"Setup > Recording Options", menu({"&Setup", "&Recording Options..."})},
      {"Setup > Analyzer", menu({"&Setup", "&Analyzer..."})},
      {"Setup > Power and Connection", menu({"&Setup", "&Power and Connection..."})},
      {"Setup > Secondary Channel", menu({"&Setup", "&Secondary Channel..."})},
      {"Setup > Breakout Board", menu({"&Setup", "&Breakout Board..."})},
      {"Record > Start", menu({"&Record", "&Start"})},
      {"Record > Unplug/Replug", menu({"&Record", "&Unplug/Replug"})},
      {"Record > Start Traffic", menu({"&Record", "&Start Traffic"})},
      {"Search > Go to Packet", menu({"&Search", "Go to &Packet..."})},
      {"Search > Find", menu({"&Search", "&Find..."})},
      {"Search > PID > STALL", menu({"&Search", "&PID", "STALL\t Shift+T"})},
      {"Search > Addr & Endp > More", menu({"&Search", "Addr && Endp", "M&ore..."})},
      {"Search > Data Length > More", menu({"&Search", "Data &Length", "More..."})},
      {"Search > Frame", menu({"&Search", "&Frame..."})},
      {"Search > Error", menu({"&Search", "&Error..."})},
      {"Search > Data Pattern", menu({"&Search", "&Data Pattern..."})},
      {"Search > Device Request", menu({"&Search", "Device &Request..."})},
      {"Search > User Data", menu({"&Search", "&User Data..."})},
      {"View > Hide Devices > More", menu({"&View", "Hide &Devices", "M&ore..."})},
      {"Report > Error Summary", menu({"R&eport", "&Error Summary"})},
      {"Report > File Information", menu({"R&eport", "File &Information"})},
      {"Report > Transaction summary", menu({"R&eport", "&Transaction summary"})},
      {"Report > Timing Calculations", menu({"R&eport", "Timing &Calculations"})},
      {"Help > About", menu({"&Help", "&About USB Dravo..."})},
      {"Help > Help Topics", menu({"&Help", "&Help Topics"})},
      {"right-click > Display Options", rightClick("&Display Options...")},
      {"right-click > File Information", rightClick("File &Information")},
      {"right-click > Error Summary", rightClick("&Error Summary")},
      {"right-click > Timing Calculations", rightClick("Timing &Calculations")},
      {"Packet # > Set Marker", cell("Packet #", "&Set Marker")},
      {"Packet # > View Raw Bits", cell("Packet #", "View &Raw Bits")},
      {"DATA > View Data Block", cell("DATA", "V&iew Data Block")},
      {"SETUP > Decode Standard Request", cell("SETUP", "Decode Standard Request")},
      {"SETUP > Export Data", cell("SETUP", "Export Data")},
  };
  for (const char* trace : {"one.usb", "two.usb"}) {
    SCOPED_TRACE(trace);
    if (frame->ActiveChild()->Document()->GetTitle() != trace) {
      ASSERT_TRUE(frame->OpenDocumentFile(folder_ / trace));
      rows = frame->ActiveChild()->View();
      ASSERT_TRUE(KeyboardToRows(rows));
    }
    for (const WindowCase& c : cases) {
      // A trace of two channels has no data or generator text export: the
      // two items are grey there and open no window.
      const std::string name = c.name;
      if (std::string(trace) == "two.usb" &&
          (name == "File > Export > Data" || name == "File > Export > Generator Text"))
        continue;
      for (Closing closing : {Closing::kEscape, Closing::kButton, Closing::kWindowManager}) {
        const std::string problems = OpenAndClose(*frame, rows, c, closing);
        EXPECT_EQ(problems, "") << c.name << ", closed by " << Name(closing);
      }
    }
  }
}

#ifdef USBDRAVO_PROGRAM
// The user is in another program when a second start hands the running
// program a file that is no trace: the program comes forward and says so
// in a box that stands over its window (no window of the program was the
// active one as the box came), and after the box the keyboard is in the
// rows.
TEST_F(DravoWindowsWindowManagerOnXServer, ABoxFromASecondStartStandsOverTheProgramsWindow) {
  const std::string runtime = folder_ / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  testsupport::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime);
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace(Traffic(200), folder_ / "a.usb", -1, &error)) << error;
  std::ofstream(folder_ / "notes.txt") << std::string(3000, 'x');
  CMainFrame* frame = Start(folder_ / "a.usb");
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(app_.ListenForOtherInstances());
  CScrutanelView* rows = frame->ActiveChild()->View();
  ASSERT_TRUE(KeyboardToRows(rows));
  testsupport::OtherProgram other;
  QProcess second;
  const WindowCase secondStart = {
      "a second start", [&] {
        if (!other.Activate()) return false;
        second.start(USBDRAVO_PROGRAM, {"-dde", QString::fromStdString(folder_ / "notes.txt")});
        return second.waitForStarted(10000);
      }};
  EXPECT_EQ(OpenAndClose(*frame, rows, secondStart, Closing::kButton), "");
  EXPECT_TRUE(testsupport::WaitFor([&] { return second.state() == QProcess::NotRunning; }, "the second start's end"));
  EXPECT_EQ(second.exitCode(), 0);
}
#endif

}  // namespace
