// Check commands of the main window's menus chosen with the mouse:
// ticked or cleared, the window changes; after File > Exit and a new start
// the choice is kept where the program stores it.
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/CMainFrame.h"
#include "app/CMainFrame_p.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CommandIds.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "platform/core/Profile.h"
#include "platform/ui/ModalLoop.h"
#include "search/dialogs/CUsbHideAddrEndpBar.h"
#include "traceview/CChildFrame.h"
#include "traceview/CCellColorMenuButton.h"
#include "traceview/CTraceView.h"
#include "traceview/CUsbPacketCells.h"

namespace {

class OptionsKept : public apptest::ProgramSettingsTest {
 protected:
  // A click on the menu's title in the menu bar, then on the item.
  static void ChooseFromMenu(CUsbMainFrame* frame, const QString& title, const QString& item) {
    QMenu* popup = apptest::ClickMenuBarTitle(frame, title);
    ASSERT_NE(popup, nullptr) << "no menu " << title.toStdString() << " opened";
    ASSERT_NE(apptest::ClickMenuItem(popup, item), nullptr) << item.toStdString();
    platform::PumpUiEvents();
  }
  // File > Exit, and the window has closed.
  static void Exit(CUsbMainFrame* frame) {
    ChooseFromMenu(frame, "&File", "E&xit");
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return !frame->isVisible(); }, 5000));
  }
};

// View > Status Bar cleared: the status bar goes; it stays away after a
// new start, and comes back, ticked again, at the start after that.
TEST_F(OptionsKept, TheStatusBarStaysAsTheUserLeftIt) {
  {
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    frame->show();
    ASSERT_TRUE(frame->statusBar()->isVisible());
    ChooseFromMenu(frame, "&View", "&Status Bar");
    EXPECT_FALSE(frame->statusBar()->isVisible());
    Exit(frame);
  }
  {
    platform::Profile::User().Reload();
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    frame->show();
    EXPECT_FALSE(frame->statusBar()->isVisible());
    EXPECT_EQ(frame->QueryCommandState(CMainFrame::kStatusBarId).check, 0);
    ChooseFromMenu(frame, "&View", "&Status Bar");
    EXPECT_TRUE(frame->statusBar()->isVisible());
    Exit(frame);
  }
  platform::Profile::User().Reload();
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  app.Frame()->show();
  EXPECT_TRUE(app.Frame()->statusBar()->isVisible());
  EXPECT_EQ(app.Frame()->QueryCommandState(CMainFrame::kStatusBarId).check, 1);
}

// The buttons of every toolbar as the profile keeps them ("Buttons<id>" and
// the other values of the toolbars' section).
std::map<std::string, std::string> StoredToolbars() {
  const platform::Profile& profile = platform::Profile::User();
  std::map<std::string, std::string> stored;
  for (const std::string& section : profile.GetSections()) {
    if (section.size() < 9 || section.compare(section.size() - 9, 9, "\\Toolbars") != 0) continue;
    for (const std::string& key : profile.GetKeys(section)) stored[key] = profile.GetString(section, key, "");
  }
  return stored;
}

// Three starts in a row, each left by File > Exit, change no toolbar: the
// lists stored after the third are those stored after the first, and the
// generator bar's repeat count ("Run once") stands where it stood, right
// after the repeat button.
TEST_F(OptionsKept, ThreeStartsLeaveEveryToolbarAsItWas) {
  std::vector<std::map<std::string, std::string>> stored;
  std::vector<int> repeatPlaces;
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    platform::Profile::User().Reload();
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    frame->show();
    CommandToolBar* generator = frame->FindToolBar(CMainFrame::kGeneratorToolBarId);
    ASSERT_NE(generator, nullptr);
    auto* repeat = generator->findChild<QComboBox*>("CRepeatComboButton");
    ASSERT_NE(repeat, nullptr);
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return repeat->isVisible(); }, 5000));
    QAction* repeatButton = generator->ButtonAction(kCmdGenerateRepeat);
    ASSERT_NE(repeatButton, nullptr);
    const QWidget* button = generator->widgetForAction(repeatButton);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(generator->Commands(), (std::vector<std::uint32_t>{9012, 33096, 33095, 9013}));
    repeatPlaces.push_back(repeat->x() - button->geometry().right());
    Exit(frame);
    stored.push_back(StoredToolbars());
  }
  ASSERT_EQ(stored.front().count("Buttons15139"), 1u);
  EXPECT_EQ(stored.front()["Buttons15139"], "9012,33096,33095,9013");
  EXPECT_EQ(stored.back(), stored.front());
  EXPECT_EQ(repeatPlaces.back(), repeatPlaces.front()) << "the repeat count moved along its bar";
}

// The rows a trace window shows from its first one, as "Packet N".
std::vector<std::string> ShownRows(CTraceView* view) {
  view->GoToItem(view->GetFirstDisplayUnit(), true);
  view->Grab();
  std::vector<std::string> rows;
  for (int r = 0; r < view->GetRowCount(); ++r) {
    const LevelItemId item = view->GetRow(r)->GetItem();
    rows.push_back((ItemLevel(item) == 0 ? "Packet " : "Item ") + std::to_string(ItemIndex(item)));
  }
  return rows;
}

// The window opens on packets alone. View > Hide NAK's takes away the
// packets of the NAK'ed transaction; a click on "1out" of address 7 in the
// "Hide devices" popup those of that endpoint's transaction.
TEST_F(OptionsKept, TransactionHidingTakesAwayTheirPacketsFromAViewOfPackets) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  ASSERT_NE(app.OpenDocumentFile(apptest::MakeTrace(
                "hiding.usb", "SOF 1\nIN 5 2\nNAK\nOUT 7 1\nDATA0 01\nACK\nIN 7 3\nDATA1 02\nACK\n")),
            nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(ShownRows(view), (std::vector<std::string>{"Packet 0", "Packet 1", "Packet 2", "Packet 3", "Packet 4",
                                                       "Packet 5", "Packet 6", "Packet 7", "Packet 8"}));

  ChooseFromMenu(frame, "&View", "Hide NA&K's");
  apptest::SettleChildFrame(child);
  EXPECT_EQ(ShownRows(view), (std::vector<std::string>{"Packet 0", "Packet 3", "Packet 4", "Packet 5", "Packet 6",
                                                       "Packet 7", "Packet 8"}));

  QWidget* devices = nullptr;
  for (QToolBar* bar : frame->findChildren<QToolBar*>()) {
    for (QAction* a : bar->actions())
      if (platform::FrameWnd::CommandIdOf(a) == kCmdHideDevices && bar->widgetForAction(a) != nullptr)
        devices = bar->widgetForAction(a);
  }
  ASSERT_NE(devices, nullptr);
  frame->UpdateCommandUi();
  QTest::mouseClick(devices, Qt::LeftButton);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  auto* bar = popup->findChild<CUsbHideAddrEndpBar*>();
  ASSERT_NE(bar, nullptr);
  CUsbAddrEndpButton* out1 = nullptr;
  for (CUsbAddrEndpButton* b : bar->Row(7))
    if (b->text() == "1out") out1 = b;
  ASSERT_NE(out1, nullptr);
  QTest::mouseClick(out1, Qt::LeftButton);
  apptest::SettleChildFrame(child);
  EXPECT_EQ(ShownRows(view), (std::vector<std::string>{"Packet 0", "Packet 6", "Packet 7", "Packet 8"}));
}

// The first CRC5 cell of the rows shown.
CCell* FirstCrc5(CTraceView* view) {
  view->GoToItem(view->GetFirstDisplayUnit(), true);
  view->Grab();
  for (int r = 0; r < view->GetRowCount(); ++r) {
    CTraceLine* row = view->GetRow(r);
    row->EnsureCells();
    for (int c = 0; c < row->GetCellCount(); ++c)
      if (dynamic_cast<CUsbCrc5Cell*>(row->GetCell(c)) != nullptr) return row->GetCell(c);
  }
  return nullptr;
}

// A click on a CRC5 cell's caption opens its menu; a click on the red
// swatch there paints the captions of the CRC5 cells red.
TEST_F(OptionsKept, TheCellMenusColourPaintsTheCells) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  ASSERT_NE(app.OpenDocumentFile(apptest::MakeTrace("colour.usb", "SOF 1\nIN 5 2\nNAK\n")), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  CCell* crc = FirstCrc5(view);
  ASSERT_NE(crc, nullptr);
  constexpr COLORREF kRed = 0x0000FF;
  ASSERT_NE(crc->GetCaptionColor(), kRed);
  const platform::Rect rect = crc->CaptionRect();
  const QPoint at((rect.left + rect.right) / 2 - view->GetHorizontalScrollPosition(), (rect.top + rect.bottom) / 2);

  bool clicked = false;
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* menu = QApplication::activePopupWidget();
    if (menu == nullptr || !menu->isVisible()) return;
    driver.stop();
    // The swatches are the menu's tool buttons, in palette order.
    std::vector<QToolButton*> swatches;
    for (QToolButton* b : menu->findChildren<QToolButton*>()) swatches.push_back(b);
    for (int i = 0; i < 16 && i < static_cast<int>(swatches.size()); ++i) {
      if (CCellColorMenuButton::kPalette[i] != kRed) continue;
      QTest::mouseClick(swatches[static_cast<std::size_t>(i)], Qt::LeftButton);
      clicked = true;
      return;
    }
    menu->close();
  });
  driver.start();
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
  driver.stop();
  apptest::SettleChildFrame(child);
  ASSERT_TRUE(clicked);
  crc = FirstCrc5(view);
  ASSERT_NE(crc, nullptr);
  EXPECT_EQ(crc->GetCaptionColor(), kRed);
}

}  // namespace

namespace {

// A right click below the rows opens the view's own View menu: Wrap and
// Zoom In chosen there act once, as they do from the menu bar.
TEST_F(OptionsKept, TheRowsViewMenuRunsItsCommandOnce) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  ASSERT_NE(app.OpenDocumentFile(apptest::MakeTrace("viewmenu.usb", "SOF 1\nIN 5 2\nNAK\n")), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  const QPoint below(view->width() / 2, view->height() - 10);

  const auto chooseInRowsMenu = [&](const QString& item) {
    bool chosen = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || !menu->isVisible()) return;
      driver.stop();
      chosen = apptest::ClickMenuItem(menu, item) != nullptr;
      if (!chosen) menu->close();
    });
    driver.start();
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, below);
    driver.stop();
    apptest::SettleChildFrame(child);
    return chosen;
  };

  const int wrapped = child->QueryCommandState(kCmdWrap).check;
  ASSERT_TRUE(chooseInRowsMenu("&Wrap"));
  EXPECT_NE(child->QueryCommandState(kCmdWrap).check, wrapped);

  const int zoom = child->GetDisplayOptions()->ZoomLevel;
  ChooseFromMenu(frame, "&View", "Zoom &In");
  apptest::SettleChildFrame(child);
  const int step = child->GetDisplayOptions()->ZoomLevel - zoom;
  ASSERT_NE(step, 0);
  ASSERT_TRUE(chooseInRowsMenu("Zoom &In"));
  EXPECT_EQ(child->GetDisplayOptions()->ZoomLevel, zoom + 2 * step);
}

}  // namespace
