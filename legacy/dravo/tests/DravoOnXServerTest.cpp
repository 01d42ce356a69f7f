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
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include "device/DriverTransport.h"
#include "device/SimulatedDravoUnit.h"
#include "documents/RecordingOptions.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/DravoDefinitions.h"
#include "legacy/DravoRecorder.h"
#include "legacy/DravoTraffic.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CMainFrame_recopts.h"
#include "legacy/dravo/CProgressDlg.h"
#include "legacy/dravo/DispOptsPSheetUsb.h"
#include "legacy/dravo/SearchSheet.h"
#include "legacy/dravo/DravoAutomation.h"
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
#include "tools/testsupport/ui/Input.h"
#include "tools/testsupport/ui/MenusOnXServer.h"
#include "tools/testsupport/ui/OtherProgram.h"
#include "tools/testsupport/ui/WindowManagerState.h"
#include "legacy/dravo/tests/DravoBus.h"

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

  // The user's steps, each once the window it needs is on the screen and
  // holds the keys (a key typed before would go to the window before it).
  // The sheet and the box stand in loops of their own, below the test's
  // wait: should a step not come, they are closed at the end, so that the
  // test fails at the step where it stopped instead of waiting there.
  enum { kMenu, kSheet, kWarning, kPowerWindow, kDone } step = kMenu;
  std::string powerState, frameState, sheetState;
  WId powerOwner = 1;
  QTimer user;
  QElapsedTimer since;
  since.start();
  user.callOnTimeout([&] {
    auto* sheet = qobject_cast<CBreakoutBoardDlg*>(QApplication::activeModalWidget());
    CPowerConnectionDlg* power = PowerWindow(*frame);
    if (since.elapsed() > 50000) {
      for (QMessageBox* box : testsupport::BoxesCaptioned("Current Measure")) box->reject();
      if (sheet != nullptr && testsupport::BoxesCaptioned("Current Measure").empty()) sheet->close();
      return;
    }
    const std::vector<QMessageBox*> warnings = testsupport::BoxesCaptioned("Current Measure");
    if (step == kMenu && QApplication::activePopupWidget() != nullptr) {
      Xdotool({"key", "b"});
      step = kSheet;
    } else if (step == kSheet && sheet != nullptr && sheet->isVisible()) {
      auto* on = sheet->Item<QWidget>(4476);  // Current Measure: On
      Xdotool(testsupport::PointerAt(on->mapToGlobal(QPoint(6, on->height() / 2))) << "click" << "1");
      step = kWarning;
    } else if (step == kWarning && !warnings.empty() && QApplication::activeWindow() == warnings.back()) {
      Xdotool({"key", "Return"});
      step = kPowerWindow;
    } else if (step == kPowerWindow && power != nullptr && sheet != nullptr && warnings.empty() &&
               QApplication::activeWindow() == sheet && !testsupport::WindowManagerState(power->winId()).empty()) {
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

// The suite of the menu items' states, a CTest test of its own
// (DravoMenuItemsWindowManagerOnXServer): it opens many menus.
class DravoMenuItemsWindowManagerOnXServer : public DravoWindowManagerOnXServer {
 protected:
  void SetUp() override {
    DravoWindowManagerOnXServer::SetUp();
    GlobalSearch() = GlobalSearchState{};
  }
  void TearDown() override {
    GlobalSearch() = GlobalSearchState{};
    platform::SetFileDialogHandler(nullptr);
    DravoWindowManagerOnXServer::TearDown();
  }
};

// ---------------------------------------------------------------- menu items

// Traffic of five devices, some 14 packets each round (defined below).
std::string FiveDeviceTraffic(int packets);

// A menu bar's menu opened with the pointer and one of its items clicked
// (an item of a submenu when `submenu` is given); false when either is
// not there.
bool ChooseFromMenu(CMainFrame& frame, const QString& title, const QString& item, const QString& submenu = {}) {
  QMenu* menu = ClickMenuTitle(frame, title);
  if (menu != nullptr && !submenu.isEmpty()) menu = HoverSubmenu(*menu, submenu);
  if (menu != nullptr && ClickItem(*menu, item)) return true;
  CloseMenus();
  return false;
}

// A click with the pointer on the main toolbar's button of a command.
bool ClickToolbarButton(CMainFrame& frame, int id) {
  auto* toolbar = frame.findChild<QToolBar*>("toolbar121");
  QWidget* button = toolbar != nullptr ? toolbar->widgetForAction(frame.Action(id)) : nullptr;
  if (button == nullptr) return false;
  return Xdotool(testsupport::PointerAt(button->mapToGlobal(button->rect().center())) << "click" << "1");
}

// A click with the pointer at a point of the trace view (button 1 or 3)
// and, in the menu that opens, a click on an item.
bool ChooseFromViewMenu(CScrutanelView& view, QPoint at, int button, const QString& item) {
  bool chosen = false;
  QTimer choose;
  choose.callOnTimeout([&] {
    if (QMenu* menu = ShownMenu(); menu != nullptr) {
      choose.stop();
      chosen = ClickItem(*menu, item);
      if (!chosen) menu->close();
    }
  });
  choose.start(50);
  Xdotool(testsupport::PointerAt(view.mapToGlobal(at)) << "click" << QString::number(button));
  return QTest::qWaitFor([&] { return !choose.isActive(); }, 5000) && chosen;
}

// The commands whose menu items (and toolbar buttons) are greyed or ticked
// by the state of the trace, its window, the unit or the program's bars.
const int kStatefulCommands[] = {
    static_cast<int>(kCmdFileClose), legacy::kCmdSaveAs, legacy::kCmdExportDecoded, legacy::kCmdExportData,
    legacy::kCmdExportGeneratorText, static_cast<int>(kCmdFilePrint), legacy::kCmdRecordingOptions,
    legacy::kCmdRecordStart, legacy::kCmdUnplugReplug, legacy::kCmdStartTraffic, legacy::kCmdRepeatMode,
    legacy::kCmdGoToTrigger, legacy::kCmdGoToPacket, legacy::kCmdFind, legacy::kCmdSearchDirection,
    legacy::kCmdSearchIn, legacy::kCmdZoomIn,
    legacy::kCmdZoomOut, legacy::kCmdNoWrap, legacy::kCmdHidePrimary, legacy::kCmdHideSecondary,
    legacy::kCmdToolbarToggle, legacy::kCmdStatusBarToggle, legacy::kCmdHideSof, legacy::kCmdHideNak,
    legacy::kCmdUserHide, legacy::kCmdErrorSummary, legacy::kCmdWindowNew};

std::string StateWords(bool enabled, bool checked) {
  return std::string(enabled ? "enabled" : "grey") + (checked ? " checked" : "");
}

// The item of a command in the menu bar's menus (null when none).
QAction* MenuItemOf(CMainFrame& frame, int id) {
  std::function<QAction*(QMenu&)> find = [&](QMenu& menu) -> QAction* {
    for (QAction* a : menu.actions()) {
      if (a->data().toInt() == id && !a->isSeparator()) return a;
      if (a->menu() != nullptr)
        if (QAction* found = find(*a->menu())) return found;
    }
    return nullptr;
  };
  for (QAction* title : frame.menuBar()->actions())
    if (title->menu() != nullptr)
      if (QAction* found = find(*title->menu())) return found;
  return nullptr;
}

// What the command tables of the main frame, the trace window and the
// view give each command: enabled and checked (and the text of the items
// whose text tells the state), for the active trace window (none: only the
// program's own commands are enabled).
std::string ByTheTables(CMainFrame& frame, int id) {
  CChildFrame* child = frame.ActiveChild();
  const ViewDisplayOptions* o = child != nullptr ? &child->DisplayOptions() : nullptr;
  const CScrutanelDoc* doc = child != nullptr ? child->Document() : nullptr;
  const bool two = doc != nullptr && doc->TwoChannels();
  const int recording = frame.Recorder().State();
  const bool generating = frame.GeneratingDocument() != nullptr;
  auto* toolbar = frame.findChild<QToolBar*>("toolbar121");
  bool enabled = o != nullptr, checked = false;
  std::string text;
  // The window of a generator text has no Export menu, no "Search In" and
  // no hiding of a channel.
  const bool generator = doc != nullptr && doc->generatorText;
  const std::set<int> notForGenerators = {legacy::kCmdExportDecoded, legacy::kCmdExportData,
                                          legacy::kCmdExportGeneratorText, legacy::kCmdSearchIn,
                                          legacy::kCmdHidePrimary, legacy::kCmdHideSecondary};
  if (generator && notForGenerators.count(id) != 0) return "not in its menu";
  switch (id) {
    // In the menu while the window's view owns the decoded transactions.
    case legacy::kCmdExportDecoded:
      if (!o || doc->DecodedView() != &child->View()->State()) return "not in its menu";
      break;
    // "enabled only when the document has no second channel"
    case legacy::kCmdExportData:
    case legacy::kCmdExportGeneratorText: enabled = o && !two; break;
    case legacy::kCmdRecordingOptions: enabled = recording == -1; break;
    // The Start button is pressed while a recording or its upload runs;
    // Unplug/Replug only while it pulses.
    case legacy::kCmdRecordStart: enabled = true, checked = recording != -1; break;
    case legacy::kCmdUnplugReplug: enabled = true; break;
    case legacy::kCmdStartTraffic:
      enabled = true, checked = generating;
      text = generating ? " \"&Stop Traffic\"" : " \"&Start Traffic\"";
      break;
    case legacy::kCmdRepeatMode: enabled = !generating, checked = frame.Traffic().RepeatMode(); break;
    case legacy::kCmdGoToTrigger:
      enabled = doc && doc->trigger >= 0;
      text = generator ? " \"Go to &Wrap Point\"" : " \"Go to &Trigger\"";
      break;
    case legacy::kCmdGoToPacket: enabled = doc && (two ? doc->FirstSecondary() : doc->GetPacketCount()) > 0; break;
    case legacy::kCmdSearchDirection:
      text = GlobalSearch().definition.direction != 0 ? " \"&Search Direction\tForward\""
                                                      : " \"&Search Direction\tBackward\"";
      break;
    case legacy::kCmdSearchIn:
      enabled = two;
      text = GlobalSearch().searchSecondary != 0 ? " \"Search &In\tSecondary\"" : " \"Search &In\tPrimary\"";
      break;
    case legacy::kCmdZoomIn: enabled = o && o->zoom < 10; break;
    case legacy::kCmdZoomOut: enabled = o && o->zoom > 0; break;
    case legacy::kCmdNoWrap: checked = o && !o->wrap; break;
    case legacy::kCmdHidePrimary: enabled = two, checked = two && o->hidePrimary; break;
    case legacy::kCmdHideSecondary: enabled = two, checked = two && o->hideSecondary; break;
    case legacy::kCmdToolbarToggle: enabled = true, checked = toolbar->isVisible(); break;
    case legacy::kCmdStatusBarToggle: enabled = true, checked = frame.statusBar()->isVisible(); break;
    case legacy::kCmdHideSof: checked = o && o->hideSof; break;
    case legacy::kCmdHideNak: checked = o && o->hideNak; break;
    case legacy::kCmdUserHide: checked = o && o->userHide; break;
    default: break;
  }
  // A hidden toolbar shows no buttons.
  const bool button = frame.Action(id) != nullptr && toolbar->widgetForAction(frame.Action(id)) != nullptr;
  return StateWords(enabled, checked) + text +
         (button && toolbar->isVisible() ? ", button " + StateWords(enabled, checked) : "");
}

// A menu opened to be read: a click sent to the item that opens it (a
// title of the menu bar, an item of an open menu) without the X server's
// pointer, each step of which would start a process. The menu, or null.
QMenu* ClickOpen(QWidget& widget, QAction* opener, QPoint at) {
  QTest::mouseClick(&widget, Qt::LeftButton, {}, at);
  const bool opened = QTest::qWaitFor([opener] { return ShownMenu() && ShownMenu()->menuAction() == opener; }, 5000);
  return opened ? ShownMenu() : nullptr;
}

// The same commands as the user sees them: each toolbar button as it
// stands, then each item as its menu shows it, opened with a click and
// closed with Escape (a hidden item is not in its menu). The menus are opened
// from the last to the first: opening File > Export sets the trace view's
// items afresh, which must not hide what the View menu would show opened
// first.
std::map<int, std::string> AsShown(CMainFrame& frame) {
  // The pointer rests at the frame's bottom right meanwhile: resting where
  // a menu opens, it would make the item under it the active one.
  const QPoint rest = frame.mapToGlobal(QPoint(frame.width() - 10, frame.height() - 10));
  QCursor::setPos(rest);
  QTest::qWaitFor([rest] { return QCursor::pos() == rest; }, 5000);
  std::map<int, std::string> shown, buttons;
  auto* toolbar = frame.findChild<QToolBar*>("toolbar121");
  for (int id : kStatefulCommands)
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(frame.Action(id))))
      if (toolbar->isVisible()) buttons[id] = ", button " + StateWords(button->isEnabled(), button->isChecked());
  const std::set<int> watched(std::begin(kStatefulCommands), std::end(kStatefulCommands));
  auto read = [&](const QMenu& menu) {
    for (QAction* a : menu.actions()) {
      const int id = a->data().toInt();
      if (watched.count(id) == 0 || a->isSeparator() || !a->isVisible()) continue;
      shown[id] = StateWords(a->isEnabled(), a->isChecked());
      // The items whose text tells the state.
      if (id == legacy::kCmdStartTraffic || id == legacy::kCmdSearchDirection || id == legacy::kCmdSearchIn ||
          id == legacy::kCmdGoToTrigger)
        shown[id] += " \"" + a->text().toStdString() + "\"";
    }
  };
  auto holds = [&](const QMenu& menu) {
    for (QAction* a : menu.actions())
      if (watched.count(a->data().toInt()) != 0) return true;
    return false;
  };
  const QList<QAction*> titles = frame.menuBar()->actions();
  for (auto title = titles.rbegin(); title != titles.rend(); ++title) {
    if ((*title)->menu() == nullptr) continue;
    std::vector<QMenu*> submenus;
    for (QAction* a : (*title)->menu()->actions())
      if (a->menu() != nullptr && holds(*a->menu())) submenus.push_back(a->menu());
    if (!holds(*(*title)->menu()) && submenus.empty()) continue;
    QMenuBar* bar = frame.menuBar();
    QMenu* menu = ClickOpen(*bar, *title, bar->actionGeometry(*title).center());
    if (menu == nullptr) continue;
    read(*menu);
    for (QMenu* submenu : submenus)
      if (submenu->menuAction()->isVisible())
        if (QMenu* opened = ClickOpen(*menu, submenu->menuAction(), menu->actionGeometry(submenu->menuAction()).center()))
          read(*opened);
    while (QMenu* top = ShownMenu()) {
      QTest::keyClick(top, Qt::Key_Escape);
      if (!QTest::qWaitFor([top] { return ShownMenu() != top; }, 5000)) break;
    }
  }
  for (int id : kStatefulCommands) {
    if (shown.count(id) == 0) shown[id] = "not in its menu";
    shown[id] += buttons[id];
  }
  return shown;
}

// One route that changes what the commands show: its name and the steps a
// user takes, done once the program shows their effect (false when a step
// could not be taken).
struct Route {
  const char* name;
  std::function<bool()> take;
};

// Takes each route in turn and compares the items and buttons with the
// tables after it: one line per command that differs.
std::string WalkRoutes(CMainFrame& frame, const std::vector<Route>& routes) {
  std::string faults;
  for (const Route& route : routes) {
    if (!route.take()) {
      faults += std::string("\n") + route.name + ": could not be taken";
      break;
    }
    const std::map<int, std::string> shown = AsShown(frame);
    for (int id : kStatefulCommands) {
      const std::string expected = ByTheTables(frame, id);
      QAction* item = MenuItemOf(frame, id);
      if (shown.at(id) != expected)
        faults += std::string("\n") + route.name + ": " + (item ? item->text().toStdString() : std::to_string(id)) +
                  " shows " + shown.at(id) + ", the tables give " + expected;
    }
  }
  return faults;
}

// Grey and ticked menu items and toolbar buttons follow every route that
// changes what they show: the menus, the toolbar, the menu bar's own menu,
// the view's menu and its cells' menus, the keys, the Display Options
// sheet, Find All, a second window and its tab, commands refused for want
// of a unit, and closing and opening traces, on a trace of one channel and
// one of two. (The view's menu's "Show Primary" and "Show Secondary" are
// left to the hiding commands' own tests.)
TEST_F(DravoMenuItemsWindowManagerOnXServer, GreyAndTickedItemsFollowEveryRoute) {
  std::string error;
  // Traces of 100,000 packets: one channel, and two of half as many each.
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 1 1\nNAK\nOUT 2 1\nDATA0 01\nACK\nSOF 2\nIN 1 1\nDATA0 02\nACK\n" +
                                       FiveDeviceTraffic(100000),
                                   folder_ / "one.usb", -1, &error))
      << error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 1 1\nNAK\n" + FiveDeviceTraffic(50000) +
                                       "channel 1\nSOF 1\nOUT 2 1\nDATA0 01\nACK\n" + FiveDeviceTraffic(50000),
                                   folder_ / "two.usb", 1, &error))
      << error;
  platform::Profile::User().RemoveSection("Recent File List");
  // No unit is plugged in.
  SimulatedDravoUnit absent(folder_ / "no-unit");
  DriverTransport* previous = SetDriverTransport(&absent);
  struct Unplugged {
    DriverTransport* previous;
    ~Unplugged() { SetDriverTransport(previous); }
  } unplugged{previous};
  CMainFrame* frame = Start({"-dde", folder_ / "one.usb"});
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([frame] { return QApplication::activeWindow() == frame; }, 5000));
  auto options = [frame]() -> ViewDisplayOptions& { return frame->ActiveChild()->DisplayOptions(); };
  auto* toolbar = frame->findChild<QToolBar*>("toolbar121");
  ASSERT_NE(toolbar, nullptr);
  auto boxes = [this](const std::string& caption) {
    const std::size_t before = boxes_.Shown().size();
    return [this, before, caption] {
      return QTest::qWaitFor([&] { return boxes_.Shown().size() > before; }, 5000) &&
             boxes_.Shown().back().caption == caption;
    };
  };
  auto sheet = [](std::function<void(DispOptsPSheetUsb&)> change) {
    platform::Dialog::SetModalHandler([change](platform::Dialog& d) {
      auto* sheet = dynamic_cast<DispOptsPSheetUsb*>(&d);
      if (sheet == nullptr) return static_cast<int>(platform::IDCANCEL);
      d.show();
      change(*sheet);
      sheet->ClickButton(platform::IDOK);
      return static_cast<int>(platform::IDOK);
    });
  };
  const std::vector<Route> routes = {
      {"the trace opened", [] { return true; }},
      {"View > Hide Start of Frames",
       [&] { return ChooseFromMenu(*frame, "&View", "Hide Start of Frames") &&
                    QTest::qWaitFor([&] { return options().hideSof; }, 5000); }},
      {"the toolbar's Hide NAK's",
       [&] {
         return ClickToolbarButton(*frame, legacy::kCmdHideNak) &&
                QTest::qWaitFor([&] { return options().hideNak; }, 5000);
       }},
      {"the toolbar's Zoom In, five times",
       [&] {
         for (int zoom = options().zoom + 1; zoom <= 10; ++zoom)
           if (!ClickToolbarButton(*frame, legacy::kCmdZoomIn) ||
               !QTest::qWaitFor([&] { return options().zoom == zoom; }, 5000))
             return false;
         return true;
       }},
      {"View > No Wrap",
       [&] {
         return ChooseFromMenu(*frame, "&View", "No &Wrap") && QTest::qWaitFor([&] { return !options().wrap; }, 5000);
       }},
      {"View > Toolbar",
       [&] {
         return ChooseFromMenu(*frame, "&View", "&Toolbar") &&
                QTest::qWaitFor([&] { return !toolbar->isVisible(); }, 5000);
       }},
      {"the menu bar's own menu > Toolbar",
       [&] {
         QMenuBar* bar = frame->menuBar();
         bool chosen = false;
         QTimer choose;
         choose.callOnTimeout([&] {
           if (QMenu* menu = ShownMenu(); menu != nullptr) {
             choose.stop();
             chosen = ClickItem(*menu, "&Toolbar");
             if (!chosen) menu->close();
           }
         });
         choose.start(50);
         const QPoint beside = bar->mapToGlobal(QPoint(bar->width() - 20, bar->height() / 2));
         Xdotool(testsupport::PointerAt(beside) << "click" << "3");
         return QTest::qWaitFor([&] { return !choose.isActive(); }, 5000) && chosen &&
                QTest::qWaitFor([&] { return toolbar->isVisible(); }, 5000);
       }},
      {"View > Status Bar",
       [&] { return ChooseFromMenu(*frame, "&View", "&Status Bar") &&
                    QTest::qWaitFor([&] { return !frame->statusBar()->isVisible(); }, 5000); }},
      {"View > Status Bar, again",
       [&] { return ChooseFromMenu(*frame, "&View", "&Status Bar") &&
                    QTest::qWaitFor([&] { return frame->statusBar()->isVisible(); }, 5000); }},
      {"an ADDR cell's \"Hide all Address 1 transactions\"",
       [&] {
         CScrutanelView* view = frame->ActiveChild()->View();
         view->GoToPacket(0, true);
         // The label of address 1's cell, once the rows are drawn.
         QPoint at;
         const auto drawn = [&] {
           for (const auto& line : view->Lines())
             for (const auto& cell : line->Cells())
               if (const platform::Rect r = cell->CaptionRect();
                   cell->Caption() == "ADDR" && cell->Value() == "0x01" && r.right > r.left) {
                 at = QPoint((r.left + r.right) / 2 - view->HorizontalPosition(), (r.top + r.bottom) / 2);
                 return true;
               }
           return false;
         };
         return QTest::qWaitFor(drawn, 5000) && ChooseFromViewMenu(*view, at, 1, "&Hide all Address 1 transactions") &&
                QTest::qWaitFor([&] { return options().userHide; }, 5000);
       }},
      {"the toolbar's Hide User-Defined Stuff",
       [&] {
         return ClickToolbarButton(*frame, legacy::kCmdUserHide) &&
                QTest::qWaitFor([&] { return !options().userHide; }, 5000);
       }},
      {"View > Hide Devices > Show All Devices",
       [&] { return ChooseFromMenu(*frame, "&View", "Show &All Devices", "Hide &Devices") &&
                    QTest::qWaitFor([&] { return options().hiddenDevices.empty(); }, 5000); }},
      {"View > Hide Devices > the second device",
       [&] { return ChooseFromMenu(*frame, "&View", "0x02      <all endpoints>", "Hide &Devices") &&
                    QTest::qWaitFor([&] { return options().userHide; }, 5000); }},
      {"Setup > Display Options..., start of frames shown again and the zoom at its least",
       [&] {
         sheet([](DispOptsPSheetUsb& s) {
           s.SetActivePage(0);
           QTest::keyClick(s.General()->Item<QComboBox>(1102), Qt::Key_Home);
           s.SetActivePage(3);
           testsupport::ClickToCheck(s.Filters()->Item<QCheckBox>(1287), false);
         });
         return ChooseFromMenu(*frame, "&Setup", "&Display Options...") &&
                QTest::qWaitFor([&] { return !options().hideSof && options().zoom == 0; }, 5000);
       }},
      {"the view's menu > Show USB transactions",
       [&] {
         CScrutanelView* view = frame->ActiveChild()->View();
         return ChooseFromViewMenu(*view, QPoint(view->width() - 60, 40), 3, "Show USB &transactions") &&
                QTest::qWaitFor([&] { return options().showTransactions; }, 5000);
       }},
      {"Window > New Window",
       [&] { return ChooseFromMenu(*frame, "&Window", "&New Window") &&
                    QTest::qWaitFor([&] { return frame->MdiArea()->subWindowList().size() == 2; }, 5000); }},
      {"the first window's tab",
       [&] {
         auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
         return tabs != nullptr &&
                Xdotool(testsupport::PointerAt(tabs->mapToGlobal(tabs->tabRect(0).center())) << "click" << "1") &&
                QTest::qWaitFor(
                    [&] { return frame->ActiveSubWindow() == frame->MdiArea()->subWindowList().front(); }, 5000);
       }},
      {"Search > Find..., Find All of the start of frames, hidden packets searched",
       [&] {
         frame->ActiveChild()->runFindSheet = [](CSearchSheet& sheet) {
           sheet.general.OnInitDialog();
           sheet.general.ClickButton(CSearchGeneralPage::kFindAll);
           sheet.general.ClickButton(CSearchGeneralPage::kSearchInHidden);
           sheet.general.Apply();
           sheet.events.OnInitDialog();
           auto* pids = sheet.events.Item<QListWidget>(CSearchUsbOptionsPage::kPidList);
           for (int i = 0; i < pids->count(); ++i)
             if (pids->item(i)->text().startsWith("SOF")) pids->item(i)->setSelected(true);
           sheet.events.Apply();
           return true;
         };
         return ChooseFromMenu(*frame, "&Search", "&Find...") &&
                QTest::qWaitFor([&] { return frame->MdiArea()->subWindowList().size() == 3; }, 5000);
       }},
      {"Record > Start, with no unit",
       [&] { auto refused = boxes("No device"); return ChooseFromMenu(*frame, "&Record", "&Start") && refused(); }},
      {"the toolbar's Start, with no unit",
       [&] {
         auto refused = boxes("No device");
         return ClickToolbarButton(*frame, legacy::kCmdRecordStart) && refused();
       }},
      {"Record > Unplug/Replug, with no unit",
       [&] {
         auto refused = boxes("No device");
         return ChooseFromMenu(*frame, "&Record", "&Unplug/Replug") && refused();
       }},
      {"File > Close, for each window",
       [&] {
         for (int left = frame->MdiArea()->subWindowList().size() - 1; left >= 0; --left)
           if (!ChooseFromMenu(*frame, "&File", "&Close") ||
               !QTest::qWaitFor([&] { return frame->MdiArea()->subWindowList().size() == left; }, 5000))
             return false;
         return true;
       }},
      {"File > Open... a trace of two channels",
       [&] {
         platform::SetFileDialogHandler([this](platform::FileDialogRequest&) {
           return std::vector<std::string>{folder_ / "two.usb"};
         });
         return ChooseFromMenu(*frame, "&File", "&Open...") &&
                QTest::qWaitFor([&] { return frame->ActiveChild() != nullptr; }, 5000);
       }},
      {"Search > Search In",
       [&] { return ChooseFromMenu(*frame, "&Search", "Search &In\tPrimary") &&
                    QTest::qWaitFor([&] { return GlobalSearch().searchSecondary != 0; }, 5000); }},
      {"Search > Search Direction",
       [&] { return ChooseFromMenu(*frame, "&Search", "&Search Direction\tForward") &&
                    QTest::qWaitFor([&] { return GlobalSearch().definition.direction == 0; }, 5000); }},
      {"the keys Ctrl+F",
       [&] { return Xdotool({"key", "ctrl+f"}) &&
                    QTest::qWaitFor([&] { return GlobalSearch().definition.direction != 0; }, 5000); }},
      {"View > Hide Primary",
       [&] { return ChooseFromMenu(*frame, "&View", "Hide P&rimary") &&
                    QTest::qWaitFor([&] { return options().hidePrimary; }, 5000); }},
      {"Setup > Display Options..., the secondary channel hidden",
       [&] {
         sheet([](DispOptsPSheetUsb& s) {
           s.SetActivePage(0);
           testsupport::ClickToCheck(s.General()->Item<QCheckBox>(1395));
         });
         return ChooseFromMenu(*frame, "&Setup", "&Display Options...") &&
                QTest::qWaitFor([&] { return options().hideSecondary; }, 5000);
       }},
  };
  EXPECT_EQ(WalkRoutes(*frame, routes), "");
}

// A unit at work: traffic generated from a generator text file (Start
// Traffic pressed and reading "&Stop Traffic" while the unit generates,
// Repeat Mode grey then and ticked as chosen, a single run ending by
// itself), then a recording (Start pressed and Recording Options grey
// until it is stopped and its trace opens). The generator text's window
// has the menus of its kind: no Export menu, no "Search In", no hiding of
// a channel, and "Go to Wrap Point"; the recorded trace's window has a
// trace's menus again.
TEST_F(DravoMenuItemsWindowManagerOnXServer, GreyAndTickedItemsFollowTheUnitsWork) {
  // A unit whose host side is detached, as generation asks, recording
  // slowly from a memory of SOF packets.
  {
    std::vector<std::uint32_t> words;
    for (int i = 0; i < 25000; ++i) words.insert(words.end(), {0xC0640080, 0x800100A5, 0x40000010, 0x00000420});
    std::ofstream(folder_ / "memory.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
  }
  SimulatedDravoUnit::Settings settings;
  settings.status = 0x08;
  settings.step = 4;
  ASSERT_TRUE(SimulatedDravoUnit::Create(folder_ / "unit", settings, folder_ / "memory.dat", nullptr));
  SimulatedDravoUnit unit(folder_ / "unit");
  DriverTransport* previous = SetDriverTransport(&unit);
  SetDeviceSleepFunction(NoSleep);
  struct Unplugged {
    DriverTransport* previous;
    ~Unplugged() {
      SetDeviceSleepFunction(nullptr);
      SetDriverTransport(previous);
    }
  } unplugged{previous};
  std::ofstream(folder_ / "g.utg") << "pid=sof frame=1\npid=out addr=3 endp=1\npid=data0 data=(01 02 03)\npid=ack\n"
                                      "pid=sof frame=2\n";
  platform::Profile::User().RemoveSection("Recent File List");
  CMainFrame* frame = Start({"-dde", folder_ / "g.utg"});
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([frame] { return QApplication::activeWindow() == frame; }, 5000));
  RecordingOptions& recording = frame->CurrentRecordingOptions();
  recording.reserveGenerationMemory = 1;
  recording.recordingType = 1;  // manual trigger: it records until stopped
  recording.traceFileName = folder_ / "rec.usb";
  auto generating = [frame] { return frame->GeneratingDocument() != nullptr; };
  const std::vector<Route> routes = {
      {"Record > Repeat Mode",
       [&] { return ChooseFromMenu(*frame, "&Record", "&Repeat Mode") &&
                    QTest::qWaitFor([&] { return frame->Traffic().RepeatMode(); }, 5000); }},
      {"the toolbar's Start Traffic",
       [&] { return ClickToolbarButton(*frame, legacy::kCmdStartTraffic) && QTest::qWaitFor(generating, 5000); }},
      {"Record > Stop Traffic",
       [&] { return ChooseFromMenu(*frame, "&Record", "&Stop Traffic") &&
                    QTest::qWaitFor([&] { return !generating(); }, 5000); }},
      {"the toolbar's Repeat Mode",
       [&] { return ClickToolbarButton(*frame, legacy::kCmdRepeatMode) &&
                    QTest::qWaitFor([&] { return !frame->Traffic().RepeatMode(); }, 5000); }},
      {"Record > Start Traffic, a single run that ends",
       [&] { return ChooseFromMenu(*frame, "&Record", "&Start Traffic") && QTest::qWaitFor(generating, 5000) &&
                    QTest::qWaitFor([&] { return !generating(); }, 10000); }},
      {"Record > Start, the unit recording",
       [&] { return ChooseFromMenu(*frame, "&Record", "&Start") &&
                    QTest::qWaitFor([&] { return frame->Recorder().State() == 1; }, 5000); }},
      {"the toolbar's Stop, the trace uploaded and opened",
       [&] {
         return ClickToolbarButton(*frame, legacy::kCmdRecordStop) &&
                QTest::qWaitFor([&] { return frame->Recorder().State() == -1 && frame->ActiveChild() != nullptr &&
                                             frame->ActiveChild()->Document()->GetPathName() == folder_ / "rec.usb"; },
                                20000);
       }},
  };
  EXPECT_EQ(WalkRoutes(*frame, routes), "");
  EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
}

// The automation's calls change what the commands show as the menus' own
// commands do: display options loaded into the window, the window closed,
// a trace of two channels opened. Its exports of that trace still write
// the packets of both channels, which File > Export greys its generator
// text and data for.
TEST_F(DravoMenuItemsWindowManagerOnXServer, GreyAndTickedItemsFollowTheAutomation) {
  dravotest::PrivateBus bus;
  if (bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 1 1\nNAK\nSOF 2\n", folder_ / "one.usb", -1, &error)) << error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 1 1\nNAK\nchannel 1\nSOF 1\nOUT 2 1\nDATA0 01\nACK\n",
                                   folder_ / "two.usb", -1, &error))
      << error;
  ViewDisplayOptions remote;
  remote.name = "remote";
  remote.hideSof = remote.hideNak = true;
  remote.zoom = 10;
  remote.wrap = false;
  ASSERT_TRUE(remote.SaveToFile(folder_ / "remote.opt", &error)) << error;
  platform::Profile::User().RemoveSection("Recent File List");
  CMainFrame* frame = Start({"-dde", folder_ / "one.usb"});
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([frame] { return QApplication::activeWindow() == frame; }, 5000));
  QDBusConnection server = QDBusConnection::connectToBus(bus.address, "dravo-menus-server");
  DravoAutomation automation(*frame, server);
  CallerPolicy policy;
  policy.ownUid = static_cast<std::uint32_t>(::getuid());
  automation.SetCallerPolicy(policy);
  ASSERT_TRUE(automation.Start(&error)) << error;
  QDBusConnection client = QDBusConnection::connectToBus(bus.address, "dravo-menus-client");
  auto call = [&client](const char* method, const QVariantList& args = {}) {
    const QDBusMessage answer = dravotest::Call(client, method, args);
    return answer.type() == QDBusMessage::ReplyMessage ? answer.arguments().value(0) : QVariant("failed");
  };
  auto exported = [&](const char* name, int generator) {
    return call("ExportUsbToUtg", {0, 6, QString::fromStdString(folder_ / name), 1, 0, 0, generator}).toInt() == 4 &&
           [&] {
             std::ifstream in(folder_ / name, std::ios::binary);
             return std::string(std::istreambuf_iterator<char>(in), {});
           }().find("Packets 0 to 3 S.") != std::string::npos;
  };
  const std::vector<Route> routes = {
      {"LoadDisplayOptions",
       [&] {
         return call("LoadDisplayOptions", {QString::fromStdString(folder_ / "remote.opt")}) != QVariant("failed");
       }},
      {"CloseCurrentView",
       [&] {
         // Done once the window is gone with its document, which lets its
         // file go (the call comes from this process, in a loop of its own
         // that defers the window's deletion).
         QPointer<CChildFrame> closed = frame->ActiveChild();
         return call("CloseCurrentView") == QVariant(true) &&
                QTest::qWaitFor([&] { return frame->ActiveChild() == nullptr && closed.isNull(); }, 5000);
       }},
      {"OpenFile of a trace of two channels",
       [&] { return call("OpenFile", {QString::fromStdString(folder_ / "two.usb")}) == QVariant(true); }},
      {"ExportUsbToUtg of both channels, as generator text and as text",
       [&] { return exported("both.utg", 1) && exported("both.txt", 0); }},
      {"OpenFile of a trace of one channel",
       [&] { return call("OpenFile", {QString::fromStdString(folder_ / "one.usb")}) == QVariant(true) &&
                    frame->ActiveChild()->Document()->GetPathName() == folder_ / "one.usb"; }},
      {"SwitchToNextView",
       [&] {
         auto onTwo = [&] { return frame->ActiveChild()->Document()->GetPathName() == folder_ / "two.usb"; };
         return call("SwitchToNextView") != QVariant("failed") && QTest::qWaitFor(onTwo, 5000);
       }},
  };
  EXPECT_EQ(WalkRoutes(*frame, routes), "");
  client = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus("dravo-menus-client");
  server = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus("dravo-menus-server");
}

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
