// The older program on a real X server, driven with the X server's mouse
// and keys (xdotool): its toolbar taken off its row works floating and
// docks again; the questions about files changed on disk come when the
// user comes back from another program, once; the trace's menus scan
// nothing while they show. The suite runs under an X server of its own
// (tools/testsupport/on-xvfb, the CTest test DravoOnXServer).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include "device/DriverTransport.h"
#include "device/SimulatedDravoUnit.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/DravoDefinitions.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CMainFrame_recopts.h"
#include "legacy/dravo/CProgressDlg.h"
#include "legacy/recopts/CBreakoutBoardDlg.h"
#include "legacy/recopts/CPowerConnectionDlg.h"
#include "legacy/view/CScrutanelView.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ProgramActivation.h"
#include "platform/ui/QtSupport.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "tools/testsupport/ui/MenusOnXServer.h"
#include "tools/testsupport/ui/OtherProgram.h"
#include "tools/testsupport/ui/WindowManagerState.h"

using namespace legacy;
using testsupport::Xdotool;

namespace {

class DravoOnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run by DravoOnXServer)";
  }
  void TearDown() override {
    platform::Dialog::SetModalHandler(nullptr);
    platform::SetQtDialogHandler(nullptr);
  }
  // The program started with a command line, its main window shown at the
  // top left; null (a failure noted) when it did not start or show.
  CMainFrame* Start(const std::vector<std::string>& args) {
    if (!app_.InitInstance(args)) {
      ADD_FAILURE() << "the program did not start";
      return nullptr;
    }
    CMainFrame* frame = app_.MainFrame();
    frame->move(0, 0);
    frame->show();
    if (QTest::qWaitForWindowExposed(frame, 60000)) return frame;
    ADD_FAILURE() << "the main window did not show";
    return nullptr;
  }
  testsupport::TestFolder folder_;
  CDravoApp app_;
  platform::RecordingMessageBoxes boxes_;
};

TEST_F(DravoOnXServer, TheToolbarWorksFloating) {
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nSETUP 0 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 0 0\nNAK\nSOF 2\n",
                                   folder_ / "a.usb", -1, &error))
      << error;
  platform::Profile::User().RemoveSection("Recent File List");
  CMainFrame* frame = Start({"-dde", folder_ / "a.usb"});
  ASSERT_NE(frame, nullptr);
  QTest::qWait(300);
  // What the buttons open is answered at once.
  platform::Dialog::SetModalHandler([](platform::Dialog&) { return int(platform::IDCANCEL); });
  platform::SetQtDialogHandler([](QDialog&) { return int(QDialog::Rejected); });
  std::set<QWidget*> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) windows.insert(w);
  const auto closeOpened = [&] {
    QTest::qWait(100);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && windows.count(w) == 0 && qobject_cast<QToolBar*>(w) == nullptr) w->close();
    QTest::qWait(100);
  };
  auto* toolbar = frame->findChild<QToolBar*>("toolbar121");
  ASSERT_NE(toolbar, nullptr);
  std::string problems;
  for (const std::string& p : testsupport::SweepFloatingToolBar(
           *toolbar, frame->mapToGlobal(QPoint(12, frame->height() / 2)),
           frame->mapToGlobal(QPoint(frame->width() / 2, 30)), closeOpened))
    problems += p + "\n";
  EXPECT_EQ(problems, "");
}

class DravoWindowManagerOnXServer : public DravoOnXServer {
 protected:
  void SetUp() override {
    DravoOnXServer::SetUp();
    if (!IsSkipped() && !testsupport::OtherProgram::WindowManagerRuns())
      GTEST_SKIP() << "needs a window manager (run by DravoWindowManagerOnXServer)";
  }
  // The program started with its own message boxes answered on the screen,
  // its main window shown at the top left; null (a failure noted) when it
  // did not start or show.
  CMainFrame* StartShown() {
    recording_ = platform::InstallQtMessageBoxes("USB Dravo");
    return Start({});
  }
  void TearDown() override {
    if (recording_) platform::SetMessageBoxHandler(recording_);
    DravoOnXServer::TearDown();
  }
  platform::MessageBoxHandler recording_;
};

// The user comes back from another program after the open generator text
// file and a decoding definition file of the user's changed on disk: the
// program asks about the generator file, then about the definition file.
// Cancel holds until the user comes back again: the program's own boxes
// closing are no return, and coming back while a question stands asks
// nothing more. OK reads the files again, and nothing is asked after that.
// Needs a window manager, which gives the focus back to the program's
// window when one of its boxes closes (the CTest test
// DravoWindowManagerOnXServer).
TEST_F(DravoWindowManagerOnXServer, ChangedFilesAreAskedAboutOnceEachTimeTheUserComesBack) {
  namespace fs = std::filesystem;
  testsupport::ScopedEnv data("XDG_DATA_HOME", folder_ / "data");
  const std::string legacyFolder = platform::UserDataFolder() + "Scripts/Legacy/";
  fs::create_directories(legacyFolder);
  fs::copy_file(platform::InstalledDataFolder() + "Scripts/Legacy/hid.req", legacyFolder + "hid.req");
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nSETUP 0 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nSOF 2\n", folder_ / "a.usb",
                                   -1, &error))
      << error;
  const std::string script = folder_ / "g.utg";
  std::ofstream(script) << "pid=sof frame=1\n";
  platform::Profile::User().RemoveSection("Recent File List");
  CMainFrame* frame = StartShown();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->OpenDocumentFile(script));
  ASSERT_TRUE(frame->OpenDocumentFile(folder_ / "a.usb"));
  QTest::qWait(300);

  // A click on the SETUP token's label reads the definitions for its menu
  // (which stands in a loop of its own: Escape closes it from a timer).
  CScrutanelView* view = frame->ActiveChild()->View();
  view->grab();
  QPoint label;
  for (const auto& line : view->Lines())
    for (const auto& cell : line->Cells())
      if (label.isNull() && cell->Caption() == "SETUP") {
        const platform::Rect r = cell->CaptionRect();
        label = view->mapToGlobal(QPoint(r.left + 4 - view->HorizontalPosition(), r.top + 4));
      }
  ASSERT_FALSE(label.isNull());
  QTimer closeMenu;
  closeMenu.callOnTimeout([&closeMenu] {
    if (QApplication::activePopupWidget() == nullptr) return;
    closeMenu.stop();
    Xdotool({"key", "Escape"});
  });
  closeMenu.start(100);
  Xdotool(testsupport::PointerAt(label) << "click" << "1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !closeMenu.isActive() && !QApplication::activePopupWidget(); }, 10000));
  ASSERT_TRUE(DravoDefinitions()->IsLoaded());

  std::ofstream(script) << "pid=sof frame=1\npid=sof frame=2\n";
  for (const std::string& path : {script, legacyFolder + "hid.req"})
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  const std::string generatorQuestion =
      "The USB Dravo Generator Text File\n" + script + "\nwas modified. Would you like to reload this file?";
  const std::string definitionQuestion =
      "The USB Dravo Decoding Text File \"hid.req\"\nwas modified. Would you like to reload decoding definition files?";
  testsupport::OtherProgram other;
  EXPECT_TRUE(testsupport::BoxesCaptioned("File Was Modified").empty());  // nothing asked before the user leaves
  const auto comeBack = [&](std::vector<testsupport::Answering::Answer> answers,
                            int awayMs = testsupport::OtherProgram::StayMs()) {
    return testsupport::AskedOnReturn(other, frame, "File Was Modified", std::move(answers), {}, awayMs);
  };

  // Cancel, twice.
  EXPECT_EQ(comeBack({{"Escape"}, {"Escape"}}), (std::vector<std::string>{generatorQuestion, definitionQuestion}));
  // A glance at the other program (a moment, less than a box's closing may
  // take) is a return as well.
  EXPECT_EQ(comeBack({{"Escape"}, {"Escape"}}, platform::ProgramActivation::kLeftAfterMs / 2),
            (std::vector<std::string>{generatorQuestion, definitionQuestion}));
  // Back again: asked again, the files being still changed. Leaving and
  // coming back while the first question stands asks nothing more.
  EXPECT_EQ(comeBack({{"Return", true}, {"Return"}}), (std::vector<std::string>{generatorQuestion, definitionQuestion}));
  // Both read again: nothing more to ask.
  EXPECT_EQ(comeBack({}), std::vector<std::string>{});
}

void NoSleep(int) {}

// A simulated unit plugged in (and no waits for it) while it lives.
class PluggedUnit {
 public:
  explicit PluggedUnit(const std::string& folder) {
    created_ = SimulatedDravoUnit::Create(folder, {}, "", nullptr);
    if (created_) unit_ = std::make_unique<SimulatedDravoUnit>(folder);
    previous_ = SetDriverTransport(unit_.get());
    SetDeviceSleepFunction(NoSleep);
  }
  ~PluggedUnit() {
    SetDeviceSleepFunction(nullptr);
    SetDriverTransport(previous_);
  }
  bool Created() const { return created_; }

 private:
  bool created_ = false;
  std::unique_ptr<SimulatedDravoUnit> unit_;
  DriverTransport* previous_ = nullptr;
};

// Setup > Breakout Board..., Current Measure "On": the warning promises "a
// minimized "Power and Connection" form will be opened when you OK this
// message". The window manager is told so: the window starts iconic, as a
// window of its own (transient for none, so that it is minimized without
// the frame and the sheet, which stay in their normal state), and stays
// iconic once the sheet closes.
TEST_F(DravoWindowManagerOnXServer, CurrentMeasureOpensThePowerAndConnectionWindowMinimized) {
  PluggedUnit plugged(folder_ / "unit");
  ASSERT_TRUE(plugged.Created());
  CMainFrame* frame = StartShown();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::WindowManagerState(frame->winId()) == "Normal"; }, 10000));

  // The user's steps, each once the window it needs is on the screen.
  enum { kMenu, kSheet, kWarning, kPowerWindow, kDone } step = kMenu;
  std::string powerState, frameState, sheetState;
  WId powerOwner = 1;
  QTimer user;
  user.callOnTimeout([&] {
    auto* sheet = qobject_cast<CBreakoutBoardDlg*>(QApplication::activeModalWidget());
    CPowerConnectionDlg* power = PowerWindow(*frame);
    if (step == kMenu && QApplication::activePopupWidget() != nullptr) {
      Xdotool({"key", "b"});
      step = kSheet;
    } else if (step == kSheet && sheet != nullptr && sheet->isVisible()) {
      auto* on = sheet->Item<QWidget>(4476);  // Current Measure: On
      Xdotool(testsupport::PointerAt(on->mapToGlobal(QPoint(6, on->height() / 2))) << "click" << "1");
      step = kWarning;
    } else if (step == kWarning && !testsupport::BoxesCaptioned("Current Measure").empty()) {
      Xdotool({"key", "Return"});
      step = kPowerWindow;
    } else if (step == kPowerWindow && power != nullptr && sheet != nullptr &&
               testsupport::BoxesCaptioned("Current Measure").empty() &&
               !testsupport::WindowManagerState(power->winId()).empty()) {
      powerState = testsupport::WindowManagerState(power->winId());
      powerOwner = testsupport::TransientFor(power->winId());
      frameState = testsupport::WindowManagerState(frame->winId());
      sheetState = testsupport::WindowManagerState(sheet->winId());
      Xdotool({"key", "Escape"});
      step = kDone;
    }
  });
  user.start(100);
  Xdotool({"key", "alt+s"});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return step == kDone && qobject_cast<CBreakoutBoardDlg*>(QApplication::activeModalWidget()) == nullptr; },
      60000))
      << "stopped at step " << step;
  user.stop();
  CPowerConnectionDlg* power = PowerWindow(*frame);
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(powerState, "Iconic");
  EXPECT_EQ(powerOwner, WId(0));
  EXPECT_EQ(frameState, "Normal");
  EXPECT_EQ(sheetState, "Normal");
  // Once the sheet has closed the window is still minimized: a change would
  // come at once.
  EXPECT_FALSE(QTest::qWaitFor([&] { return testsupport::WindowManagerState(power->winId()) != "Iconic"; }, 1000))
      << testsupport::WindowManagerState(power->winId());
  EXPECT_EQ(testsupport::WindowManagerState(frame->winId()), "Normal");

  // The user brings it up (as from a task bar) and closes it with the
  // window manager's close; Setup > "&Power and Connection..." then shows
  // it in its normal state.
  Xdotool({"windowactivate", "--sync", QString::number(power->winId())});
  ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::WindowManagerState(power->winId()) == "Normal"; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == power; }, 10000));
  Xdotool({"key", "alt+F4"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !power->isVisible(); }, 10000));
  QMenuBar* bar = frame->menuBar();
  QAction* setup = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == "&Setup") setup = a;
  ASSERT_NE(setup, nullptr);
  Xdotool(testsupport::PointerAt(bar->mapToGlobal(bar->actionGeometry(setup).center())) << "click" << "1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == setup->menu(); }, 10000));
  QMenu* menu = setup->menu();
  QAction* item = frame->Action(kCmdPowerConnection);
  Xdotool(testsupport::PointerAt(menu->mapToGlobal(menu->actionGeometry(item).center())) << "click" << "1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return PowerWindow(*frame) != nullptr && PowerWindow(*frame)->isVisible(); }, 10000));
  power = PowerWindow(*frame);
  EXPECT_TRUE(QTest::qWaitFor([&] { return testsupport::WindowManagerState(power->winId()) == "Normal"; }, 10000))
      << testsupport::WindowManagerState(power->winId());
  delete power;  // restores the unit's connection while the unit is plugged
}

// Traffic of five devices with a control endpoint and a bulk endpoint
// each, `packets` packets or a few more; no bitmaps tell the devices, so
// the document scans the packets for them.
std::string FiveDeviceTraffic(int packets) {
  std::string text;
  for (int i = 0, n = 0; n < packets; ++i, n += 14) {
    const std::string a = std::to_string(1 + i % 5);
    text += "SOF " + std::to_string(i % 2048) + "\nSETUP " + a + " 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n" +
            "IN " + a + " 0\nDATA1 12 01 00 02 00 00 00 40\nACK\nOUT " + a + " 0\nDATA1\nACK\n" + "IN " + a +
            " 1\nNAK\nOUT " + a + " 1\nDATA0 1F\nACK\n";
  }
  return text;
}

// The windows of a loop of their own (progress windows, dialogs, boxes) as
// they show: caption, and whether a menu showed or a window was being
// painted then. `onProgress` runs as a progress window shows.
class OwnLoopWindows : public QObject {
 public:
  OwnLoopWindows() { QCoreApplication::instance()->installEventFilter(this); }
  ~OwnLoopWindows() override { QCoreApplication::instance()->removeEventFilter(this); }
  std::vector<std::string> shown;
  std::function<void(CProgressDlg&)> onProgress;
  int Count(const std::string& text) const { return static_cast<int>(std::count(shown.begin(), shown.end(), text)); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (event->type() != QEvent::Show || dialog == nullptr || !dialog->isWindow()) return false;
    const bool inMenu = QApplication::activePopupWidget() != nullptr;
    bool inPaint = false;
    for (const QWidget* w : QApplication::allWidgets()) inPaint = inPaint || w->testAttribute(Qt::WA_WState_InPaintEvent);
    shown.push_back(dialog->windowTitle().toStdString() + (inMenu ? " (in a menu)" : "") + (inPaint ? " (in a paint)" : ""));
    if (auto* progress = qobject_cast<CProgressDlg*>(dialog); progress && onProgress) onProgress(*progress);
    return false;
  }
};

using testsupport::ClickItem;
using testsupport::ClickMenuTitle;
using testsupport::CloseMenus;
using testsupport::HoverSubmenu;
using testsupport::MenuItems;
using testsupport::ShownMenu;

// The go-to device and data length menus and Hide Devices of a trace whose
// packets are scanned for their devices (more than 3000 packets, so with a
// progress window): the scan comes as the trace's window becomes the active
// one, never while a menu shows (a loop of its own under a submenu about to
// show brought the program down). Cancelled, it leaves "None" in the menus
// until a window of the trace becomes the active one; the window that was
// active all along coming back with the program does not start it over.
TEST_F(DravoWindowManagerOnXServer, TraceMenusAreFilledWithoutAScanWhileTheyShow) {
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace(FiveDeviceTraffic(7500), folder_ / "large.usb", -1, &error)) << error;
  platform::Profile::User().RemoveSection("Recent File List");
  OwnLoopWindows windows;
  // The user cancels the first scan with Escape.
  bool cancel = true;
  windows.onProgress = [&cancel](CProgressDlg& progress) {
    if (!cancel || progress.windowTitle() != "Scanning packets...") return;
    cancel = false;
    QCoreApplication::postEvent(&progress, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  };
  CMainFrame* frame = Start({"-dde", folder_ / "large.usb"});
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([frame] { return QApplication::activeWindow() == frame; }, 5000));
  QTest::qWait(300);
  ASSERT_EQ(windows.Count("Scanning packets..."), 1) << "no scan as the trace's window became the active one";

  // Cancelled: "None" in each menu, and nothing scans while they show.
  const std::vector<std::string> none = {"None (grey)"};
  QMenu* view = ClickMenuTitle(*frame, "&View");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(MenuItems(HoverSubmenu(*view, "Hide &Devices")), none);
  CloseMenus();
  QMenu* search = ClickMenuTitle(*frame, "&Search");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(MenuItems(HoverSubmenu(*search, "Addr && Endp")), none);
  EXPECT_EQ(MenuItems(HoverSubmenu(*search, "Data &Length")), none);
  CloseMenus();
  // The user goes to another program and comes back: the same window, no
  // new scan.
  testsupport::OtherProgram other;
  ASSERT_TRUE(other.Activate());
  ASSERT_TRUE(other.Return(frame->winId()));
  ASSERT_TRUE(QTest::qWaitFor([frame] { return QApplication::activeWindow() == frame; }, 5000));
  QTest::qWait(300);
  EXPECT_EQ(windows.Count("Scanning packets..."), 1);

  // A second window on the trace becomes the active one: it scans.
  QMenu* window = ClickMenuTitle(*frame, "&Window");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(ClickItem(*window, "&New Window"));
  ASSERT_TRUE(QTest::qWaitFor([frame] { return frame->MdiArea()->subWindowList().size() == 2; }, 10000));
  QTest::qWait(300);
  EXPECT_EQ(windows.Count("Scanning packets..."), 2);

  // The lists built: the trace's devices, the last menu ending with "Show
  // &All Devices".
  view = ClickMenuTitle(*frame, "&View");
  ASSERT_NE(view, nullptr);
  const std::vector<std::string> hide = MenuItems(HoverSubmenu(*view, "Hide &Devices"));
  CloseMenus();
  ASSERT_EQ(hide.size(), 17u);  // 5 devices with 2 endpoints each, "More...", "Show All"
  EXPECT_EQ(hide.front(), "0x01      0x0");
  EXPECT_EQ(hide[2], "0x01      <all endpoints>");
  EXPECT_EQ(hide.back(), "Show &All Devices");
  search = ClickMenuTitle(*frame, "&Search");
  ASSERT_NE(search, nullptr);
  const std::vector<std::string> devices = MenuItems(HoverSubmenu(*search, "Addr && Endp"));
  EXPECT_EQ(devices.size(), 16u);
  EXPECT_EQ(devices.back(), "M&ore...");
  EXPECT_EQ(MenuItems(HoverSubmenu(*search, "Data &Length")),
            (std::vector<std::string>{"0", "1", "8", "More..."}));
  CloseMenus();

  // Back in the first window by its tab: the document's lists serve it too.
  auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  Xdotool(testsupport::PointerAt(tabs->mapToGlobal(tabs->tabRect(0).center())) << "click" << "1");
  ASSERT_TRUE(QTest::qWaitFor([frame] { return frame->MdiArea()->activeSubWindow() ==
                                               frame->MdiArea()->subWindowList().front(); }, 5000));
  view = ClickMenuTitle(*frame, "&View");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(MenuItems(HoverSubmenu(*view, "Hide &Devices")), hide);
  CloseMenus();
  // Scanned twice, each time as a window became the active one; no window
  // of a loop of its own came while a menu showed.
  EXPECT_EQ(windows.Count("Scanning packets..."), 2);
  for (const std::string& shown : windows.shown) EXPECT_EQ(shown.find("(in a menu)"), std::string::npos) << shown;
}

// Opens every menu of the menu bar and every submenu in them, with the X
// server's pointer; the titles of the menus opened.
std::vector<std::string> OpenEveryMenu(CMainFrame& frame) {
  std::vector<std::string> opened;
  for (QAction* title : frame.menuBar()->actions()) {
    if (!title->isVisible() || !title->isEnabled() || title->menu() == nullptr) continue;
    QMenu* menu = ClickMenuTitle(frame, title->text());
    if (menu == nullptr) continue;
    opened.push_back(title->text().toStdString());
    for (QAction* a : menu->actions())
      if (a->menu() != nullptr && a->isVisible() && a->isEnabled() && HoverSubmenu(*menu, a->text()))
        opened.push_back(a->text().toStdString());
    CloseMenus();
  }
  return opened;
}

// Every menu and submenu of a large trace's window opens, again after the
// transfers came into view, after a hide and after a search: no window of
// a loop of its own (a progress window, a question) comes while a menu
// shows or while a window is painted (the decoding definition files, read
// when the first row needs them, come before the rows are painted).
TEST_F(DravoWindowManagerOnXServer, MenusAndPaintsOpenNoWindowOfALoopOfItsOwn) {
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace(FiveDeviceTraffic(7500), folder_ / "large.usb", -1, &error)) << error;
  platform::Profile::User().RemoveSection("Recent File List");
  OwnLoopWindows windows;
  CMainFrame* frame = Start({"-dde", folder_ / "large.usb"});
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([frame] { return QApplication::activeWindow() == frame; }, 5000));
  const std::vector<std::string> every = OpenEveryMenu(*frame);
  EXPECT_EQ(every, (std::vector<std::string>{"&File", "&Export", "&Setup", "&Record", "&Search", "Go to &Marker", "&PID",
                                             "Addr && Endp", "Data &Length", "&Bus Conditions", "&View", "Hide &Devices",
                                             "R&eport", "&Window", "&Help"}));
  CScrutanelView* view = frame->ActiveChild()->View();
  // The transfers come into view (the view's menu), then the rows show.
  QTimer choose;
  choose.callOnTimeout([&choose] {
    if (QMenu* menu = ShownMenu(); menu != nullptr && ClickItem(*menu, "Show USB trans&fers")) choose.stop();
  });
  choose.start(50);
  Xdotool(testsupport::PointerAt(view->mapToGlobal(QPoint(view->width() - 60, 80))) << "click" << "3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !choose.isActive() && frame->ActiveChild()->DisplayOptions().showTransfers; },
                              10000));
  QTest::qWait(500);
  EXPECT_EQ(OpenEveryMenu(*frame), every);
  // Start of frames hidden from the View menu.
  QMenu* menu = ClickMenuTitle(*frame, "&View");
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(ClickItem(*menu, "Hide Start of Frames"));
  ASSERT_TRUE(QTest::qWaitFor([frame] { return frame->ActiveChild()->DisplayOptions().hideSof != 0; }, 5000));
  QTest::qWait(300);
  EXPECT_EQ(OpenEveryMenu(*frame), every);
  // A search: the next OUT token.
  menu = ClickMenuTitle(*frame, "&Search");
  ASSERT_NE(menu, nullptr);
  QMenu* pids = HoverSubmenu(*menu, "&PID");
  ASSERT_NE(pids, nullptr);
  ASSERT_TRUE(ClickItem(*pids, "OUT\t Shift+O"));
  ASSERT_TRUE(QTest::qWaitFor([frame] { return frame->ActiveChild()->LastFound() >= 0; }, 5000));
  QTest::qWait(300);
  EXPECT_EQ(OpenEveryMenu(*frame), every);
  for (const std::string& shown : windows.shown) {
    EXPECT_EQ(shown.find("(in a menu)"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("(in a paint)"), std::string::npos) << shown;
  }
}

}  // namespace
