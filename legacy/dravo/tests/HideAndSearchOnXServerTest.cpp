// The older program's hiding and searching, driven on a real X server with
// a window manager as a user drives it: the menus from the keyboard, the
// view's right-click menu and the sheets' controls with the mouse. What a
// hide command hides shows at packets, transactions and transfers alike,
// and going back to packets shows the hiding that is ticked; the View
// menu's channel ticks follow the right-click menu; the hiding of a long
// trace shows the wait cursor and stops on Escape; a hide rule saved to a
// ".opt" and loaded back is the rule it was or none; Find Next goes on
// from a match inside a transaction; a hide command in a Find All window
// hides within its results. The suite runs under
// tools/testsupport/on-xvfb --window-manager (the CTest test
// DravoHideAndSearchOnXServer).
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CProgressDlg.h"
#include "legacy/dravo/CSaveAsFileDialog.h"
#include "legacy/dravo/DispOptsPSheetUsb.h"
#include "legacy/dravo/SearchSheet.h"
#include "legacy/recopts/CGroupCheckListBox.h"
#include "legacy/view/CScrutanelView.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "tools/testsupport/ui/MenusOnXServer.h"
#include "tools/testsupport/ui/OtherProgram.h"
#include "tools/testsupport/ui/Waits.h"

using namespace legacy;
using testsupport::Xdotool;

namespace {

// Two channels of five devices. Primary: SOF (0), device 1's SETUP (1-3),
// device 2's NAK'ed IN (4-5), device 3's OUT (6-8), SOF (9). Secondary: SOF
// (10), device 4's IN (11-13), device 5's NAK'ed IN (14-15), SOF (16).
const char kTwoChannels[] =
    "channel 0\nSOF 1\nSETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 2 1\nNAK\nOUT 3 2\nDATA0 1F\nACK\nSOF 2\n"
    "channel 1\nSOF 1\nIN 4 1\nDATA1 05\nACK\nIN 5 1\nNAK\nSOF 2\n";

using testsupport::ShownMenu;

class DravoHideAndSearchWindowManagerOnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run by DravoWindowManagerOnXServer)";
    if (!testsupport::OtherProgram::WindowManagerRuns())
      GTEST_SKIP() << "needs a window manager (run by DravoWindowManagerOnXServer)";
  }
  // The program started on a trace of `traffic`, its window the active one.
  void Start(const std::string& traffic) {
    std::string error;
    ASSERT_TRUE(WriteDravoSynthTrace(traffic, folder_ / "a.usb", -1, &error)) << error;
    ASSERT_NO_FATAL_FAILURE(StartOn(folder_ / "a.usb"));
  }
  // The program started on the file `path`.
  void StartOn(const std::string& path) {
    platform::Profile::User().RemoveSection("Recent File List");
    ASSERT_TRUE(app_.InitInstance({"-dde", path}));
    frame_ = app_.MainFrame();
    frame_->move(0, 0);
    frame_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_, 60000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == frame_; }, 10000));
    child_ = frame_->ActiveChild();
    ASSERT_NE(child_, nullptr);
    view_ = child_->View();
  }

  // The rows of the view top to bottom, as a user scrolls through them:
  // "T1" the head row of the transaction at packet 1, "X1" of the transfer,
  // "1" the row of packet 1.
  static std::string RowName(CScrutanelView::RowPosition r) {
    return std::string(r.level == 2 ? "X" : r.level == 1 ? "T" : "") + std::to_string(r.packet);
  }
  static std::vector<std::string> Rows(const CScrutanelView* view) {
    std::vector<std::string> rows;
    for (CScrutanelView::RowPosition r = view->FirstRowAt(0); r.packet >= 0; r = view->NextRow(r))
      rows.push_back(RowName(r));
    return rows;
  }
  std::vector<std::string> Rows() const { return Rows(view_); }
  // The rows of the view once it has taken the document's hints of the
  // command just given (its timer takes them as the window repaints).
  std::vector<std::string> RowsNow() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return view_->State().hints.empty(); }, 10000)) << "hints not taken";
    return Rows();
  }

  // A right click on the rows, then a click on the menu's item `text`;
  // false when the menu had no such item.
  bool RightClick(const QString& text) {
    bool found = false, done = false;
    QTimer choose;
    choose.callOnTimeout([&] {
      QMenu* menu = ShownMenu();
      if (menu == nullptr) return;
      choose.stop();
      done = true;
      for (QAction* a : menu->actions())
        if (a->text() == text) {
          found = true;
          Xdotool(testsupport::PointerAt(menu->mapToGlobal(menu->actionGeometry(a).center())) << "click" << "1");
          return;
        }
      Xdotool({"key", "Escape"});
    });
    choose.start(50);
    Xdotool(testsupport::PointerAt(view_->mapToGlobal(QPoint(view_->width() / 2, 40))) << "click" << "3");
    const bool closed = QTest::qWaitFor([&] { return done && ShownMenu() == nullptr; }, 10000);
    return closed && found;
  }

  // A menu of the menu bar chosen from the keyboard: Alt and its letter
  // (Right on to the menu of that title, when another menu shares the
  // letter), then Down to each item of `path` in turn (Right opens a
  // submenu), Return on the last. False when an item was not reached.
  // With `settle` it returns once the menu has gone and its command has
  // run; without, at once (the command's dialog is then answered by the
  // caller).
  bool ChooseByKeys(const QString& title, const std::vector<QString>& path, bool settle = true) {
    const QString letter = title.mid(title.indexOf('&') + 1, 1).toLower();
    Xdotool({"key", "alt+" + letter});
    if (!QTest::qWaitFor([] { return ShownMenu() != nullptr; }, 5000)) return false;
    for (int i = 0; i < frame_->menuBar()->actions().size() && ShownMenu()->title() != title; ++i) {
      QMenu* before = ShownMenu();
      Xdotool({"key", "Right"});
      (void)QTest::qWaitFor([before] { return ShownMenu() != nullptr && ShownMenu() != before; }, 1000);
    }
    if (ShownMenu()->title() != title) {
      CloseMenus();
      return false;
    }
    for (std::size_t level = 0; level < path.size(); ++level) {
      QMenu* menu = ShownMenu();
      const auto reached = [&] { return menu->activeAction() != nullptr && menu->activeAction()->text() == path[level]; };
      // Down moves the active item on (over separators and greyed items).
      for (int i = 0; i < menu->actions().size() + 1 && !reached(); ++i) {
        QAction* before = menu->activeAction();
        Xdotool({"key", "Down"});
        (void)QTest::qWaitFor([menu, before] { return menu->activeAction() != before; }, 5000);
      }
      if (!reached()) {
        CloseMenus();
        return false;
      }
      if (level + 1 < path.size()) {
        QMenu* sub = menu->activeAction()->menu();
        Xdotool({"key", "Right"});
        if (sub == nullptr || !QTest::qWaitFor([sub] { return ShownMenu() == sub && !sub->actions().isEmpty(); }, 5000)) {
          CloseMenus();
          return false;
        }
      }
    }
    Xdotool({"key", "Return"});
    return !settle || QTest::qWaitFor([] { return ShownMenu() == nullptr; }, 5000);
  }
  // A click with the X server's pointer at a point of a widget.
  static void ClickAt(QWidget* widget, QPoint at) {
    Xdotool(testsupport::PointerAt(widget->mapToGlobal(at)) << "click" << "1");
  }
  static void Click(QWidget* widget) { ClickAt(widget, widget->rect().center()); }
  // The dialog in front, of type T, once it shows.
  template <typename T>
  static T* InFront() {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
  }
  // A step of a dialog script: the tab of `sheet` named `text` comes to the
  // front.
  static bool ShowTab(QWidget* sheet, const QString& text) {
    auto* tabs = sheet->findChild<QTabWidget*>();
    if (tabs->tabText(tabs->currentIndex()) == text) return true;
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i) == text) ClickAt(tabs->tabBar(), tabs->tabBar()->tabRect(i).center());
    return false;
  }
  // The row of a list whose `role` data is `value` clicked, once the list
  // shows; false when it does not (yet).
  static bool ClickRow(QListWidget* list, const QVariant& value, int role = Qt::UserRole) {
    if (list == nullptr || !list->isVisible()) return false;
    for (int r = 0; r < list->count(); ++r)
      if (list->item(r)->data(role) == value) {
        ClickAt(list->viewport(), list->visualItemRect(list->item(r)).center());
        return true;
      }
    return false;
  }
  // A button of a dialog clicked once, when it shows.
  static bool ClickButton(platform::Dialog* dialog, std::uint32_t id) {
    auto* button = dialog != nullptr ? dialog->Item<QAbstractButton>(id) : nullptr;
    if (button == nullptr || !button->isVisible()) return false;
    Click(button);
    return true;
  }
  // A step that acts once (when `act` can: it answers true) and is done
  // when `until` holds.
  static std::function<bool()> Then(std::function<bool()> act, std::function<bool()> until = [] { return true; }) {
    auto acted = std::make_shared<bool>(false);
    return [=] {
      if (!*acted) *acted = act();
      return *acted && until();
    };
  }
  // Runs the steps in turn, every 20 ms while the program's events flow
  // (inside the loops of the dialogs they bring up): a step answers true
  // when it is done. The script ends when every step is done and no dialog
  // stands in front.
  static bool RunScript(const std::vector<std::function<bool()>>& steps, const std::string& what) {
    std::size_t next = 0;
    return testsupport::Drive(
        [&] {
          while (next < steps.size() && steps[next]()) ++next;
          return next == steps.size() && QApplication::activeModalWidget() == nullptr;
        },
        what, 30000);
  }
  // Setup > Display Options... from the keyboard; the steps run on the sheet.
  bool OnDisplayOptions(std::vector<std::function<bool()>> steps, const std::string& what) {
    if (!ChooseByKeys("&Setup", {"&Display Options..."}, false)) return false;
    steps.insert(steps.begin(), [] { return InFront<DispOptsPSheetUsb>() != nullptr; });
    return RunScript(steps, what);
  }
  // Steps: on the sheet's Filters page a click on each box of `boxes`
  // (once it has changed), then on OK.
  static std::vector<std::function<bool()>> TickBoxesThenOk(const std::vector<std::uint32_t>& boxes) {
    std::vector<std::function<bool()>> steps = {[] { return ShowTab(InFront<DispOptsPSheetUsb>(), "Filters"); }};
    for (std::uint32_t id : boxes) {
      auto state = std::make_shared<int>(-1);
      steps.push_back([id, state] {
        auto* box = InFront<DispOptsPSheetUsb>()->Filters()->Item<QCheckBox>(id);
        if (*state == -1) {
          *state = box->isChecked() ? 1 : 0;
          ClickAt(box, QPoint(8, box->height() / 2));
        }
        return box->isChecked() != (*state == 1);
      });
    }
    steps.push_back([] { return ClickButton(InFront<DispOptsPSheetUsb>(), platform::IDOK); });
    return steps;
  }
  bool TickOnFiltersPage(const std::vector<std::uint32_t>& boxes) {
    return OnDisplayOptions(TickBoxesThenOk(boxes), "the Display Options sheet answered");
  }
  // The tick of a View menu item as the menu shows it, opened from the
  // keyboard.
  bool TickedInViewMenu(int command) {
    Xdotool({"key", "alt+v"});
    EXPECT_TRUE(QTest::qWaitFor([] { return ShownMenu() != nullptr && ShownMenu()->title() == "&View"; }, 5000));
    const bool ticked = frame_->Action(command)->isChecked();
    CloseMenus();
    return ticked;
  }
  // The items of a submenu of a menu of the menu bar, opened from the
  // keyboard (separators left out).
  std::vector<std::string> SubmenuTexts(const QString& title, const QString& submenu) {
    std::vector<std::string> texts;
    if (!ChooseByKeys(title, {submenu}, false)) return texts;
    // Return on a submenu's item opens it.
    if (!QTest::qWaitFor([&] { return ShownMenu() != nullptr && ShownMenu()->title() == submenu; }, 5000)) {
      CloseMenus();
      return texts;
    }
    for (const QAction* a : ShownMenu()->actions())
      if (!a->isSeparator()) texts.push_back(a->text().toStdString());
    CloseMenus();
    return texts;
  }
  static void CloseMenus() {
    for (int i = 0; i < 4 && ShownMenu() != nullptr; ++i) {
      Xdotool({"key", "Escape"});
      if (QTest::qWaitFor([] { return ShownMenu() == nullptr; }, 300)) break;
    }
  }

  testsupport::TestFolder folder_;
  platform::RecordingMessageBoxes boxes_;
  CDravoApp app_;
  CMainFrame* frame_ = nullptr;
  CChildFrame* child_ = nullptr;
  CScrutanelView* view_ = nullptr;
};

std::vector<std::string> Without(std::vector<std::string> rows, const std::vector<std::string>& gone) {
  std::erase_if(rows, [&](const std::string& r) { return std::find(gone.begin(), gone.end(), r) != gone.end(); });
  return rows;
}

// The NAK'ed transactions hidden at the packets are left out when the
// transactions come into view; with the transactions shown, each hide
// command leaves out the transactions it hides (a device's, a channel's)
// and brings back those it no longer hides, and back at packets the
// packets of what is ticked stay hidden.
TEST_F(DravoHideAndSearchWindowManagerOnXServer, HidingAtTransactionsShowsThereAndBackAtPackets) {
  ASSERT_NO_FATAL_FAILURE(Start(kTwoChannels));
  const std::vector<std::string> packets = Rows();
  ASSERT_EQ(packets.size(), 17u);
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide Negative Acknowledgements"}));
  EXPECT_EQ(RowsNow(), Without(packets, {"4", "5", "14", "15"}));

  ASSERT_TRUE(RightClick("Show USB &transactions"));
  const std::vector<std::string> all = {"0", "T1", "T4", "T6", "9", "10", "T11", "T14", "16"};
  EXPECT_EQ(RowsNow(), Without(all, {"T4", "T14"}));
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide &Devices", "0x03      <all endpoints>"}));
  EXPECT_EQ(RowsNow(), Without(all, {"T4", "T14", "T6"}));
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide P&rimary"}));
  EXPECT_EQ(RowsNow(), (std::vector<std::string>{"10", "T11", "16"}));
  ASSERT_TRUE(RightClick("Show &Primary"));
  EXPECT_EQ(RowsNow(), Without(all, {"T4", "T14", "T6"}));
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide Negative Acknowledgements"}));
  EXPECT_EQ(RowsNow(), Without(all, {"T6"}));

  // Back at packets: device 3's packets stay hidden.
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  EXPECT_EQ(RowsNow(), Without(packets, {"6", "7", "8"}));
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Texts().front();
}

// With the transfers shown, hiding a device leaves out its transfer, and
// showing all devices again brings it back; back at packets the NAK'ed
// transaction hidden at the transfers stays hidden. Device 1's control
// transfer (1-9), device 2's NAK'ed IN (10-11) and its bulk IN (12-14).
TEST_F(DravoHideAndSearchWindowManagerOnXServer, HidingAtTransfersShowsThereAndBackAtPackets) {
  ASSERT_NO_FATAL_FAILURE(Start(
      "SOF 1\nSETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 1 0\nDATA1 12 01\nACK\nOUT 1 0\nDATA1\nACK\n"
      "IN 2 1\nNAK\nIN 2 1\nDATA0 01 02\nACK\nSOF 2\n"));
  const std::vector<std::string> packets = Rows();
  ASSERT_TRUE(RightClick("Show USB trans&fers"));
  const std::vector<std::string> all = RowsNow();
  ASSERT_EQ(all, (std::vector<std::string>{"0", "X1", "T10", "X12", "15"}));

  ASSERT_TRUE(ChooseByKeys("&View", {"Hide &Devices", "0x01      <all endpoints>"}));
  EXPECT_EQ(RowsNow(), Without(all, {"X1"}));
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide &Devices", "Show &All Devices"}));
  EXPECT_EQ(RowsNow(), all);
  // Device 2's NAK'ed IN goes; its packets stay hidden at the packets.
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide Negative Acknowledgements"}));
  EXPECT_EQ(RowsNow(), Without(all, {"T10"}));
  ASSERT_TRUE(RightClick("Show USB trans&fers"));
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  EXPECT_EQ(RowsNow(), Without(packets, {"10", "11"}));
}

// A preamble hidden while the transactions show (Display Options >
// Filters > "PREam&ble"): the low-speed transaction it opens keeps its row,
// and back at packets the preambles of that transaction stay hidden.
// Preambles (1, 3, 5) before device 5's low-speed IN, its data and its ACK.
TEST_F(DravoHideAndSearchWindowManagerOnXServer, PreamblesHiddenAtTransactionsStayHiddenAtPackets) {
  ASSERT_NO_FATAL_FAILURE(Start("SOF 1\nPRE\nspeed ls\nIN 5 1\nspeed fs\nPRE\nspeed ls\nDATA1 01 02\nspeed fs\nPRE\n"
                                "speed ls\nACK\nspeed fs\nSOF 2\n"));
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  ASSERT_EQ(RowsNow(), (std::vector<std::string>{"0", "T1", "7"}));
  ASSERT_TRUE(TickOnFiltersPage({1288}));
  EXPECT_TRUE(child_->DisplayOptions().hidePreamble);
  EXPECT_EQ(RowsNow(), (std::vector<std::string>{"0", "T1", "7"}));
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  EXPECT_EQ(RowsNow(), (std::vector<std::string>{"0", "2", "4", "6", "7"}));
}

// Two windows on one trace at two levels: the first shows the
// transactions, the second (Window > New Window) the packets. Each hides
// by its own display options: the NAKs hidden in the second leave the
// first's transactions as they were, and device 3 hidden in the first,
// back in it by its tab, leaves its transaction out there and the second's
// packets as they were.
TEST_F(DravoHideAndSearchWindowManagerOnXServer, TwoWindowsAtTwoLevelsHideEachByItsOwnOptions) {
  ASSERT_NO_FATAL_FAILURE(Start(kTwoChannels));
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  CChildFrame* first = child_;
  CScrutanelView* firstView = view_;
  const std::vector<std::string> all = RowsNow();
  ASSERT_EQ(all, (std::vector<std::string>{"0", "T1", "T4", "T6", "9", "10", "T11", "T14", "16"}));

  ASSERT_TRUE(ChooseByKeys("&Window", {"&New Window"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->ActiveChild() != nullptr && frame_->ActiveChild() != first; }, 10000));
  child_ = frame_->ActiveChild();
  view_ = child_->View();
  const std::vector<std::string> packets = RowsNow();
  ASSERT_EQ(packets.size(), 17u);
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide Negative Acknowledgements"}));
  const std::vector<std::string> nakHidden = Without(packets, {"4", "5", "14", "15"});
  EXPECT_EQ(RowsNow(), nakHidden);
  EXPECT_EQ(Rows(firstView), all);

  auto* tabs = frame_->MdiArea()->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  CScrutanelView* secondView = view_;
  ClickAt(tabs, tabs->tabRect(0).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->ActiveChild() == first; }, 10000));
  child_ = first;
  view_ = firstView;
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide &Devices", "0x03      <all endpoints>"}));
  EXPECT_EQ(RowsNow(), Without(all, {"T6"}));
  EXPECT_EQ(Rows(secondView), nakHidden);
  EXPECT_FALSE(TickedInViewMenu(kCmdHideNak));
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Texts().front();
}

// A generator text in two windows, the first at the transactions with
// the NAK'ed transactions hidden, the second at the packets, saved whole as
// a trace from the second (File > Save As): read again from the new file,
// each window shows it as it did (the first still leaves the NAK'ed
// transaction out). Each frame is a frame mark and a SOF (0-1, 4-5, 9-10);
// device 1's NAK'ed IN (2-3), its IN with data (6-8).
TEST_F(DravoHideAndSearchWindowManagerOnXServer, TwoWindowsOfAGeneratorTextSavedAsATraceShowItAsBefore) {
  std::ofstream(folder_ / "g.utg") << "pid=sof frame=1\npid=in addr=1 endp=1\npid=nak\npid=sof frame=2\n"
                                      "pid=in addr=1 endp=1\npid=data0 data=(01 02)\npid=ack\npid=sof frame=3\n";
  ASSERT_NO_FATAL_FAILURE(StartOn(folder_ / "g.utg"));
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide Negative Acknowledgements"}));
  CChildFrame* first = child_;
  CScrutanelView* firstView = view_;
  const std::vector<std::string> transactions = {"0", "1", "4", "5", "T6", "9", "10"};
  ASSERT_EQ(RowsNow(), transactions);
  ASSERT_TRUE(ChooseByKeys("&Window", {"&New Window"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->ActiveChild() != nullptr && frame_->ActiveChild() != first; }, 10000));
  view_ = frame_->ActiveChild()->View();
  const std::vector<std::string> packets = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  ASSERT_EQ(RowsNow(), packets);

  platform::SetQtDialogHandler([this](QDialog& dialog) {
    auto* saveAs = dynamic_cast<CSaveAsFileDialog*>(&dialog);
    if (saveAs == nullptr) return static_cast<int>(QDialog::Rejected);
    saveAs->selectFile(QString::fromStdString(folder_ / "g.usb"));
    saveAs->accept();
    return saveAs->result();
  });
  ASSERT_TRUE(ChooseByKeys("&File", {"Save &As..."}));
  platform::SetQtDialogHandler(nullptr);
  ASSERT_EQ(first->Document()->GetPathName(), folder_ / "g.usb");
  EXPECT_EQ(RowsNow(), packets);
  view_ = firstView;
  EXPECT_EQ(RowsNow(), transactions);
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Texts().front();
}

// The progress windows as they show: their captions, " (wait cursor)"
// after one that showed with the wait cursor. The first one captioned
// `escape` is sent Escape, as the user presses it there (the window comes
// and goes quicker than the pointer could reach its Cancel button).
class ProgressWindows : public QObject {
 public:
  explicit ProgressWindows(std::string escape) : escape_(std::move(escape)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~ProgressWindows() override { QCoreApplication::instance()->removeEventFilter(this); }
  std::vector<std::string> shown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* progress = qobject_cast<CProgressDlg*>(watched);
    if (event->type() != QEvent::Show || progress == nullptr) return false;
    const QCursor* cursor = QApplication::overrideCursor();
    const bool wait = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
    shown.push_back(progress->windowTitle().toStdString() + (wait ? " (wait cursor)" : ""));
    if (progress->windowTitle().toStdString() == escape_) {
      escape_.clear();
      QCoreApplication::postEvent(progress, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    }
    return false;
  }

 private:
  std::string escape_;
};

// NAK'ed transactions hidden while the transactions of a trace long enough
// for a progress window show: "Updating Display..." comes with the wait
// cursor, and Escape there stops the pass. The transactions are laid out
// again over what it recomputed (the first NAK'ed transaction is left
// out, the last one stays), and the cursor is the normal one again.
// Frames of a SOF, device 1's NAK'ed IN and its OUT with data: the NAK'ed
// INs at 1, 7, ... 3595.
TEST_F(DravoHideAndSearchWindowManagerOnXServer, HidingShowsTheWaitCursorAndStopsOnEscape) {
  std::string traffic;
  for (int f = 0; f < 600; ++f) traffic += "SOF " + std::to_string(f) + "\nIN 1 1\nNAK\nOUT 1 2\nDATA0 1F\nACK\n";
  ASSERT_NO_FATAL_FAILURE(Start(traffic));
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  const std::vector<std::string> all = RowsNow();
  ASSERT_EQ(all.size(), 1800u);
  ASSERT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3), (std::vector<std::string>{"0", "T1", "T3"}));

  ProgressWindows windows("Updating Display...");
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide Negative Acknowledgements"}));
  EXPECT_EQ(windows.shown, std::vector<std::string>{"Updating Display... (wait cursor)"});
  const std::vector<std::string> rows = RowsNow();
  EXPECT_EQ(std::find(rows.begin(), rows.end(), "T1"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "T3595"), rows.end()) << "the pass was not stopped";
  EXPECT_NE(std::find(rows.begin(), rows.end(), "T3597"), rows.end()) << "the transactions are not laid out";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Texts().front();
}

// A hide rule of a data length, a device's tokens and a PID ("Data
// Length", "Token Patterns" and "Packet Identifiers" on the Events page of
// Filters > Edit...), saved to a ".opt" file and loaded back with the
// sheet's buttons. The file keeps no multi-byte test, so the length and the
// tokens come back hiding nothing, and the page shows neither, nor another
// in its place that OK would apply; the NAKs still hide their whole
// transactions. Saved again, the file is written as it was read. Device
// 1's OUT of 1 byte (1-3), device 2's IN of 2 (4-6), device 1's OUT of none
// (7-9), device 3's NAK'ed IN (10-11).
TEST_F(DravoHideAndSearchWindowManagerOnXServer, AHideRuleLoadedFromAnOptFileIsNoOtherRule) {
  ASSERT_NO_FATAL_FAILURE(Start(
      "SOF 1\nOUT 1 2\nDATA0 1F\nACK\nIN 2 1\nDATA1 01 02\nACK\nOUT 1 0\nDATA1\nACK\nIN 3 1\nNAK\nSOF 2\n"));
  const std::vector<std::string> packets = Rows();
  ASSERT_EQ(packets.size(), 13u);
  const auto editor = [] { return InFront<CSearchSheet>(); };
  const auto sheet = [] { return InFront<DispOptsPSheetUsb>(); };
  // The file chooser is answered with `answer`; each answer is counted.
  std::string answer;
  int answered = 0;
  platform::SetFileDialogHandler([&](platform::FileDialogRequest&) {
    ++answered;
    return std::vector<std::string>{answer};
  });
  const auto chooseFile = [&](const std::string& path, std::uint32_t button) {
    auto count = std::make_shared<int>(-1);
    return Then(
        [&, path, button, count] {
          answer = path;
          *count = answered;
          return ClickButton(sheet(), button);
        },
        [&, count] { return answered > *count; });
  };
  const std::string saved = folder_ / "rule.opt", again = folder_ / "again.opt";
  const auto clickSheet = [sheet](std::uint32_t id) { return [sheet, id] { return ClickButton(sheet(), id); }; };
  // Filters > Edit... > Events.
  const auto openEvents = [sheet, editor] {
    return std::vector<std::function<bool()>>{
        [sheet] { return ShowTab(sheet(), "Filters"); },
        Then([sheet] { return ClickButton(sheet()->Filters(), 1204); }, [editor] { return editor() != nullptr; }),
        [editor] { return ShowTab(editor(), "Events"); }};
  };
  std::vector<std::string> applied;
  std::vector<std::function<bool()>> define = openEvents();
  const auto groups = [editor] { return editor()->events.Groups(); };
  const auto list = [editor](std::uint32_t id) { return editor()->events.Item<QListWidget>(id); };
  for (const std::function<bool()>& step : std::vector<std::function<bool()>>{
           Then([&] { return ClickRow(groups(), "Packet Identifiers", Qt::DisplayRole); }),
           Then([&] { return ClickRow(list(CSearchUsbOptionsPage::kPidList), "NAK", Qt::DisplayRole); },
                [&] { return list(CSearchUsbOptionsPage::kPidList)->selectedItems().size() == 1; }),
           Then([&] { return ClickRow(groups(), "Data Length", Qt::DisplayRole); }),
           Then([&] { return ClickRow(list(CSearchUsbOptionsPage::kLengthList), 1); },
                [&] { return list(CSearchUsbOptionsPage::kLengthList)->selectedItems().size() == 1; }),
           Then([&] { return ClickRow(groups(), "Token Patterns", Qt::DisplayRole); }),
           Then([&] { return ClickRow(list(CSearchUsbOptionsPage::kTokenList), (2 << 8) | 1); },
                [&] { return !list(CSearchUsbOptionsPage::kTokenList)->selectedItems().isEmpty(); }),
           Then([&] { return ClickButton(&editor()->events, CSearchUsbOptionsPage::kAssign); },
                [&] { return editor()->events.HasContent(2); }),
           Then([&] { return ClickButton(editor(), platform::IDOK); }, [&] { return sheet() != nullptr; }),
           Then(
               [&] {
                 auto* box = sheet()->Filters()->Item<QCheckBox>(1108);
                 ClickAt(box, QPoint(8, box->height() / 2));
                 return true;
               },
               [&] { return sheet()->Filters()->Item<QCheckBox>(1108)->isChecked(); }),
           Then(clickSheet(kCmdSheetApply), [&] {
             applied = Rows();
             return applied != packets;
           }),
           chooseFile(saved, kCmdSheetSave), chooseFile(saved, kCmdSheetLoad), chooseFile(again, kCmdSheetSave),
           Then(clickSheet(platform::IDOK))})
    define.push_back(step);
  ASSERT_TRUE(OnDisplayOptions(define, "the rule defined, saved and loaded"));
  // Before saving, device 1's 1-byte OUT, device 2's IN and the NAK'ed IN
  // were hidden; loaded back, the NAK'ed IN is.
  const std::vector<std::string> nakHidden = Without(packets, {"10", "11"});
  EXPECT_EQ(applied, Without(nakHidden, {"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(RowsNow(), nakHidden);

  // Edit... shows no length and no device's tokens; OK on what it shows
  // hides nothing more.
  int lengthsShown = -1, tokensShown = -1;
  std::vector<std::function<bool()>> look = openEvents();
  look.push_back([&] {
    lengthsShown = static_cast<int>(list(CSearchUsbOptionsPage::kLengthList)->selectedItems().size());
    tokensShown = editor()->events.HasContent(2) ? 1 : 0;
    return true;
  });
  look.push_back(Then([&] { return ClickButton(editor(), platform::IDOK); }, [&] { return sheet() != nullptr; }));
  look.push_back(Then(clickSheet(platform::IDOK)));
  ASSERT_TRUE(OnDisplayOptions(look, "the rule looked at and kept"));
  EXPECT_EQ(lengthsShown, 0);
  EXPECT_EQ(tokensShown, 0);
  EXPECT_EQ(RowsNow(), nakHidden);

  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_FALSE(bytes(saved).empty());
  EXPECT_EQ(bytes(again), bytes(saved));
  platform::SetFileDialogHandler(nullptr);
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Texts().front();
}

// With the transactions shown, a match inside a transaction puts that
// transaction's row on top, and Find Next (F3) goes on to the next match
// rather than finding the same packet again. Two OUT transactions of
// device 1 (1-3, 4-6), their DATA0s at 2 and 5.
TEST_F(DravoHideAndSearchWindowManagerOnXServer, FindNextGoesOnFromAMatchInsideATransaction) {
  ASSERT_NO_FATAL_FAILURE(Start("SOF 1\nOUT 1 2\nDATA0 1F\nACK\nOUT 1 2\nDATA0 2F\nACK\nSOF 2\n"));
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  ASSERT_EQ(RowsNow(), (std::vector<std::string>{"0", "T1", "T4", "7"}));
  ASSERT_TRUE(ChooseByKeys("&Search", {"&PID", "DATA0\t Shift+0"}));
  ASSERT_TRUE(QTest::qWaitFor([this] { return child_->LastFound() == 2; }, 5000)) << child_->LastFound();
  EXPECT_EQ(RowName(view_->TopRow()), "T1");
  Xdotool({"key", "F3"});
  EXPECT_TRUE(QTest::qWaitFor([this] { return child_->LastFound() == 5; }, 5000)) << child_->LastFound();
  EXPECT_EQ(RowName(view_->TopRow()), "T4");
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Texts().front();
}

// Addresses in decimal and data lengths in hexadecimal on the Formats page
// of Setup > Display Options: the Hide Devices and Data Length menus show
// them so. Devices 1 and 12, data lengths 1 and 2.
TEST_F(DravoHideAndSearchWindowManagerOnXServer, TheTracesMenusShowTheFormatsChosen) {
  ASSERT_NO_FATAL_FAILURE(Start("SOF 1\nOUT 1 2\nDATA0 1F\nACK\nIN 12 1\nDATA1 01 02\nACK\nSOF 2\n"));
  std::vector<std::function<bool()>> steps = {[] { return ShowTab(InFront<DispOptsPSheetUsb>(), "Formats"); }};
  // Row 2 (Addr) decimal, row 4 (Data Length) hexadecimal.
  for (std::uint32_t id : {209u, 216u})
    steps.push_back(Then(
        [id] {
          auto* button = InFront<DispOptsPSheetUsb>()->Formats()->Item<QAbstractButton>(id);
          ClickAt(button, QPoint(8, button->height() / 2));
          return true;
        },
        [id] { return InFront<DispOptsPSheetUsb>()->Formats()->Item<QAbstractButton>(id)->isChecked(); }));
  steps.push_back(Then([] { return ClickButton(InFront<DispOptsPSheetUsb>(), platform::IDOK); }));
  ASSERT_TRUE(OnDisplayOptions(steps, "the Formats page answered"));
  EXPECT_EQ(SubmenuTexts("&View", "Hide &Devices"),
            (std::vector<std::string>{"001       2", "001      <all endpoints>", "012       1",
                                      "012      <all endpoints>", "M&ore...", "Show &All Devices"}));
  EXPECT_EQ(SubmenuTexts("&Search", "Data &Length"), (std::vector<std::string>{"0x001", "0x002", "More..."}));
}

// Search > Find... with "Find &All" for the DATA0s (Events: "Packet
// Identifiers", DATA0): the results window shows their transactions, and a
// hide command given there hides within the results, which stay the
// results. Device 1's OUT with data (1-3), device 2's NAK'ed IN (4-5),
// device 3's IN with data (6-8).
TEST_F(DravoHideAndSearchWindowManagerOnXServer, AHideCommandInAFindAllWindowKeepsItsResults) {
  ASSERT_NO_FATAL_FAILURE(Start("SOF 1\nOUT 1 2\nDATA0 1F\nACK\nIN 2 1\nNAK\nIN 3 1\nDATA1 01\nACK\nSOF 2\n"));
  CChildFrame* source = child_;
  ASSERT_TRUE(ChooseByKeys("&Search", {"&Find..."}, false));
  const auto find = [] { return InFront<CSearchSheet>(); };
  const auto groups = [find] { return find()->events.Groups(); };
  const auto pids = [find] { return find()->events.Item<QListWidget>(CSearchUsbOptionsPage::kPidList); };
  ASSERT_TRUE(RunScript(
      {[find] { return find() != nullptr; },
       Then([find] { return ClickButton(&find()->general, CSearchGeneralPage::kFindAll); },
            [find] { return find()->general.Item<QAbstractButton>(CSearchGeneralPage::kFindAll)->isChecked(); }),
       [find] { return ShowTab(find(), "Events"); },
       // The sheet starts from the last search: "Unchec&k All" first.
       Then([find] { return ClickButton(&find()->events, CSearchUsbOptionsPage::kUncheckAll); },
            [pids] { return pids()->selectedItems().isEmpty(); }),
       Then([groups] { return ClickRow(groups(), "Packet Identifiers", Qt::DisplayRole); }),
       Then([pids] { return ClickRow(pids(), "DATA0", Qt::DisplayRole); },
            [pids] { return pids()->selectedItems().size() == 1; }),
       Then([find] { return ClickButton(find(), platform::IDOK); })},
      "Find All answered"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->ActiveChild() != nullptr && frame_->ActiveChild() != source; }, 10000));
  child_ = frame_->ActiveChild();
  view_ = child_->View();
  ASSERT_NE(child_->FindAllFilter(), nullptr);
  const std::vector<std::string> results = {"1", "2", "3"};
  ASSERT_EQ(RowsNow(), results);

  ASSERT_TRUE(ChooseByKeys("&View", {"Hide Start of Frames"}));
  EXPECT_EQ(RowsNow(), results);
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide &Devices", "0x01      <all endpoints>"}));
  EXPECT_EQ(RowsNow(), std::vector<std::string>{});
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide &Devices", "Show &All Devices"}));
  EXPECT_EQ(RowsNow(), results);
  // With nothing hidden, the results at the transactions and back.
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide Start of Frames"}));
  EXPECT_EQ(RowsNow(), results);
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  EXPECT_EQ(RowsNow(), std::vector<std::string>{"T1"});
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  EXPECT_EQ(RowsNow(), results);
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Texts().front();
}

// The View menu's "Hide P&rimary" and "Hide Se&condary" tick as the view's
// right-click menu shows or hides the channel.
TEST_F(DravoHideAndSearchWindowManagerOnXServer, ChannelTicksFollowTheRightClickMenu) {
  ASSERT_NO_FATAL_FAILURE(Start(kTwoChannels));
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide P&rimary"}));
  EXPECT_TRUE(TickedInViewMenu(kCmdHidePrimary));
  ASSERT_TRUE(RightClick("Show &Primary"));
  EXPECT_FALSE(TickedInViewMenu(kCmdHidePrimary));
  ASSERT_TRUE(RightClick("Hide Se&condary"));
  EXPECT_TRUE(TickedInViewMenu(kCmdHideSecondary));
  EXPECT_FALSE(TickedInViewMenu(kCmdHidePrimary));
  ASSERT_TRUE(ChooseByKeys("&View", {"Hide Se&condary"}));
  EXPECT_FALSE(TickedInViewMenu(kCmdHideSecondary));
}

}  // namespace
