// The keyboard beside the tool windows that stand over a trace window, on a
// real X server with a window manager (the CTest test
// AppWindowManagerOnXServer), typed and clicked with xdotool: with the
// Timing Calculator pinned into the view (as it comes back at the next
// start), Alt+letter with the keyboard in the rows opens the menu bar's
// menu, and in the calculator acts on the calculator's control; a click on
// the torn-off "Hide devices" bar or on a floating pane's toolbar leaves the
// keyboard with the rows.
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/CTimingCalcDlg.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "app/tests/OnXServer_p.h"
#include "documents/CommandIds.h"
#include "platform/core/Profile.h"
#include "platform/ui/ModalLoop.h"
#include "search/dialogs/CUsbHideAddrEndpBar.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "tools/testsupport/ui/OtherProgram.h"
#include "trace/LevelItemId.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceView.h"

namespace {

using testsupport::PointerAt;

void Wait(int ms) { platform::PumpingWaitUntil([] { return false; }, ms); }

void Xdotool(const QStringList& arguments) {
  ASSERT_TRUE(testsupport::Xdotool(arguments)) << arguments.join(' ').toStdString();
  Wait(150);
}
void Key(const char* key) { Xdotool({"key", key}); }
void Click(QPoint global, const char* modifier = nullptr) {
  Xdotool(PointerAt(global));
  if (modifier != nullptr) Xdotool({"keydown", modifier});
  Xdotool({"click", "1"});
  if (modifier != nullptr) Xdotool({"keyup", modifier});
}

int TopRow(const CTraceView& view) { return ItemIndex(view.GetTopItem()); }

// The menu of the menu bar's title that is open, as its title ("&File"), or
// "" when none is open.
std::string OpenMenuTitle(QMenuBar& bar) {
  auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  for (QAction* a : bar.actions())
    if (open != nullptr && a->menu() == open) return a->text().toStdString();
  return open != nullptr ? "another popup" : "";
}

class KeysBesideToolWindowManagerOnXServer : public apptest::OnXServerTest {
 protected:
  void SetUp() override {
    apptest::OnXServerTest::SetUp();
    if (!IsSkipped() && !testsupport::OtherProgram::WindowManagerRuns())
      GTEST_SKIP() << "needs a window manager (run by AppWindowManagerOnXServer)";
  }

  // The program started on the trace, its window wide enough that the rows
  // end left of a pinned calculator; the trace's view, or null.
  static CTraceView* Start(apptest::TestAnalyzerApp& app, const std::string& trace) {
    if (!app.InitInstance()) return nullptr;
    app.Frame()->resize(1260, 900);
    CChildFrame* child = ShowTrace(app, trace);
    if (child == nullptr) return nullptr;
    Xdotool({"windowactivate", "--sync", QString::number(app.Frame()->winId())});
    return dynamic_cast<CTraceView*>(child->GetTraceView());
  }

  // A click into the view where no row is (left of what stands at its
  // right edge): the rows take the keyboard.
  static bool ClickIntoTheRows(CTraceView& view, int right) {
    Click(view.mapToGlobal(QPoint(right - 40, 12)));
    return platform::PumpingWaitUntil([&] { return QApplication::focusWidget() == &view; }, 5000);
  }

  // Ctrl+End, Ctrl+Home and Page Down typed: the ones that did not move the
  // rows.
  static std::string RowKeysThatFail(CTraceView& view) {
    std::string failed;
    Key("ctrl+End");
    if (!platform::PumpingWaitUntil([&] { return TopRow(view) > 0; }, 2000)) failed += " Ctrl+End";
    Key("ctrl+Home");
    if (!platform::PumpingWaitUntil([&] { return TopRow(view) == 0; }, 2000)) failed += " Ctrl+Home";
    Key("Next");
    if (!platform::PumpingWaitUntil([&] { return TopRow(view) > 0; }, 2000)) failed += " PageDown";
    Key("ctrl+Home");
    return failed;
  }
};

// The calculator pinned, File > Exit, a new start: it comes back pinned.
// With the keyboard in the rows each of Alt+F, Alt+G and Alt+H (its "Full
// Speed", "Global" and "High Speed" boxes' letters too), typed twice, opens
// File, Generate and Help and leaves the keyboard in the rows; with the
// keyboard in the calculator Alt+F ticks "Full Speed" and opens nothing,
// and Alt+R, a letter it lacks, opens Record.
TEST_F(KeysBesideToolWindowManagerOnXServer, WithTheCalculatorPinnedAltLettersOpenTheMenuBarsMenus) {
  const std::string trace = apptest::MakeSampleTrace("pinned.usb");
  {
    apptest::TestAnalyzerApp app;
    CTraceView* view = Start(app, trace);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ClickIntoTheRows(*view, view->width() / 2));
    Key("alt+e");
    Key("c");
    auto* calculator = dynamic_cast<CTimingCalcDlg*>(view->GetTimingWindow());
    ASSERT_NE(calculator, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(calculator, 10000));
    Wait(300);
    QAbstractButton* pin = calculator->GetPinButton();
    ASSERT_NE(pin, nullptr);
    Click(pin->mapToGlobal(pin->rect().center()));
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return calculator->IsPinned() && !calculator->isWindow(); }, 5000));
    ASSERT_TRUE(ClickIntoTheRows(*view, calculator->x()));
    // The trace window goes with its calculator, which stores where and
    // how it stood.
    const QPointer<CTimingCalcDlg> closing(calculator);
    Key("alt+f");
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    Key("x");
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return closing.isNull(); }, 10000));
    QApplication::closeAllWindows();
  }
  ASSERT_EQ(platform::Profile::User().GetInt("TimingCalc", "Pinned", 0), 1);

  apptest::TestAnalyzerApp app;
  CTraceView* view = Start(app, trace);
  ASSERT_NE(view, nullptr);
  auto* calculator = dynamic_cast<CTimingCalcDlg*>(view->GetTimingWindow());
  ASSERT_NE(calculator, nullptr);
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return calculator->isVisible(); }, 5000));
  ASSERT_TRUE(calculator->IsPinned());
  ASSERT_EQ(calculator->parentWidget(), view);
  QMenuBar& bar = *app.Frame()->menuBar();
  ASSERT_TRUE(ClickIntoTheRows(*view, calculator->x()));
  const struct {
    const char* key;
    const char* menu;
  } letters[] = {{"alt+f", "&File"}, {"alt+g", "&Generate"}, {"alt+h", "&Help"}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& letter : letters) {
      Key(letter.key);
      platform::PumpingWaitUntil([&] { return QApplication::activePopupWidget() != nullptr; }, 2000);
      EXPECT_EQ(OpenMenuTitle(bar), letter.menu) << letter.key << ", round " << round;
      Key("Escape");
      platform::PumpingWaitUntil([&] { return QApplication::activePopupWidget() == nullptr; }, 2000);
      EXPECT_EQ(QApplication::focusWidget(), view) << letter.key << ", round " << round;
    }
  }
  EXPECT_EQ(RowKeysThatFail(*view), "");

  // In the calculator: its own letter, then one only the menu bar has.
  QCheckBox* fullSpeed = calculator->Results()->CheckBox(CBusUtilizationPane::kFullSpeed);
  ASSERT_NE(fullSpeed, nullptr);
  const bool ticked = fullSpeed->isChecked();
  QLineEdit* edit = calculator->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  Click(edit->mapToGlobal(edit->rect().center()));
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return calculator->isAncestorOf(QApplication::focusWidget()); }, 5000));
  Key("alt+f");
  EXPECT_TRUE(platform::PumpingWaitUntil([&] { return fullSpeed->isChecked() != ticked; }, 2000));
  EXPECT_EQ(OpenMenuTitle(bar), "");
  Key("alt+r");
  platform::PumpingWaitUntil([&] { return QApplication::activePopupWidget() != nullptr; }, 2000);
  EXPECT_EQ(OpenMenuTitle(bar), "&Record");
  Key("Escape");
}

// The "Hide devices" popup torn off; then a click on an address's button
// (it hides at once), a Ctrl+click on another (collected) and a click on
// "Apply": after each the rows take Ctrl+End, Ctrl+Home and Page Down.
TEST_F(KeysBesideToolWindowManagerOnXServer, AClickOnTheTornOffHideDevicesBarLeavesTheKeyboardWithTheRows) {
  apptest::TestAnalyzerApp app;
  CTraceView* view = Start(app, apptest::MakeSampleTrace("bar.usb"));
  ASSERT_NE(view, nullptr);
  CUsbMainFrame* frame = app.Frame();
  ASSERT_TRUE(ClickIntoTheRows(*view, view->width()));
  QWidget* button = nullptr;
  for (QToolBar* toolBar : frame->findChildren<QToolBar*>())
    for (QAction* a : toolBar->actions())
      if (platform::FrameWnd::CommandIdOf(a) == kCmdHideDevices && toolBar->widgetForAction(a) != nullptr)
        button = toolBar->widgetForAction(a);
  ASSERT_NE(button, nullptr);
  frame->UpdateCommandUi();
  Click(button->mapToGlobal(button->rect().center()));
  ASSERT_TRUE(platform::PumpingWaitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
  auto* tearOff = QApplication::activePopupWidget()->findChild<QToolButton*>("TearOff");
  ASSERT_NE(tearOff, nullptr);
  Click(tearOff->mapToGlobal(tearOff->rect().center()));
  auto* floating = frame->findChild<CUsbHideAddrEndpBar*>("HideDevicesBar");
  ASSERT_NE(floating, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(floating->window(), 5000));
  Wait(300);
  // The sample's addresses 0, 1 and 5; address 1 has two endpoints.
  const std::vector<CUsbAddrEndpButton*> one = floating->Row(1);
  ASSERT_EQ(one.size(), 3u);
  ASSERT_EQ(floating->Row(5).size(), 1u);
  // Torn off, as the popup closes, the bar leaves the keyboard with the rows.
  EXPECT_EQ(RowKeysThatFail(*view), "") << "after the tear-off";
  ASSERT_TRUE(ClickIntoTheRows(*view, view->width()));

  const struct {
    const char* name;
    QWidget* button;
    const char* modifier;
  } clicks[] = {{"address 5's button", floating->Row(5).front(), nullptr},
                {"a Ctrl+click on 1in", one.front(), "ctrl"},
                {"Apply", floating->ApplyButton(), nullptr}};
  for (const auto& click : clicks) {
    ASSERT_NE(click.button, nullptr) << click.name;
    Click(click.button->mapToGlobal(click.button->rect().center()), click.modifier);
    Wait(300);
    EXPECT_EQ(RowKeysThatFail(*view), "") << "after " << click.name;
    EXPECT_EQ(QApplication::focusWidget(), view) << "after " << click.name;
  }
  // The clicks did what they say.
  EXPECT_EQ(floating->Row(5).front()->pressed, 1);
  EXPECT_EQ(one.front()->applied, 1);
  EXPECT_FALSE(floating->IsChanged());
}

// The Bus Utilization pane floated with a double click on its caption and
// put below the main window: a click on its "Horizontal zoom in", and one on
// "View settings" whose menu Esc closes, leave the keyboard with the rows.
TEST_F(KeysBesideToolWindowManagerOnXServer, AClickOnAFloatingPanesToolbarLeavesTheKeyboardWithTheRows) {
  apptest::TestAnalyzerApp app;
  CTraceView* view = Start(app, apptest::MakeSampleTrace("pane.usb"));
  ASSERT_NE(view, nullptr);
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1260, 700);
  frame->OnCommand(kCmdBusUtilization);
  QDockWidget* pane = nullptr;
  ASSERT_TRUE(platform::PumpingWaitUntil([&] {
    for (QDockWidget* d : frame->findChildren<QDockWidget*>())
      if (d->windowTitle().startsWith("Bus Utilization") && d->isVisible()) pane = d;
    return pane != nullptr;
  }, 10000));
  Wait(500);
  Xdotool(PointerAt(pane->mapToGlobal(QPoint(40, 8))) << "click" << "--repeat" << "2" << "--delay" << "80" << "1");
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return pane->isFloating(); }, 5000));
  pane->move(0, frame->frameGeometry().bottom() + 20);
  Wait(500);
  const auto button = [&](const char* text) -> QToolButton* {
    for (QToolBar* bar : pane->findChildren<QToolBar*>())
      for (QAction* a : bar->actions())
        if (a->text() == text) return qobject_cast<QToolButton*>(bar->widgetForAction(a));
    return nullptr;
  };
  const struct {
    const char* name;
    bool opensMenu;
  } clicks[] = {{"Horizontal zoom in", false}, {"View settings", true}};
  for (const auto& click : clicks) {
    QToolButton* b = button(click.name);
    ASSERT_NE(b, nullptr) << click.name;
    ASSERT_TRUE(ClickIntoTheRows(*view, view->width() / 2));
    // Esc once the menu is open (it may run in a loop of its own).
    QTimer escape;
    escape.setInterval(50);
    QObject::connect(&escape, &QTimer::timeout, [&escape] {
      if (QApplication::activePopupWidget() == nullptr) return;
      escape.stop();
      Key("Escape");
    });
    if (click.opensMenu) escape.start();
    Click(b->mapToGlobal(b->rect().center()));
    EXPECT_TRUE(platform::PumpingWaitUntil([&] { return !escape.isActive(); }, 5000)) << click.name;
    Wait(300);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << click.name;
    EXPECT_EQ(RowKeysThatFail(*view), "") << "after " << click.name;
    EXPECT_EQ(QApplication::focusWidget(), view) << "after " << click.name;
  }
}

}  // namespace
