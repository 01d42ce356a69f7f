// The menus through which a user reaches the USB trace view's commands: the
// Search menu with its Go to family and Find Next, the View menu's quick
// hiding, the go-to menus that list what the active trace holds, the update
// rules that enable them, and the keys, which act only while a trace view
// has the keyboard focus.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"

#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "device/CCoreRecOptions.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "displayoptions/DisplayOptionsServices.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "documents/CommandIds.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ModalLoop.h"
#include "search/CSearchOptions.h"
#include "search/dialogs/CFindEventsDlg.h"
#include "search/dialogs/CUsbFindDlg.h"
#include "search/dialogs/CUsbHideAddrEndpBar.h"
#include "search/CUsbSearchableThings.h"
#include "search/dialogs/CUsbSearchPages.h"
#include "displayoptions/dialogs/CDispOptionsPSheetEx.h"
#include "displayoptions/dialogs/CDispOptionsPages.h"
#include "documents/CUsbTraceFile.h"
#include "documents/TraceFileHeader.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraceEntity.h"
#include "trace/CViewSettings.h"
#include "traceview/CChildFrame.h"
#include "traceview/CGoToItemDlg.h"
#include "traceview/CGoToTimeDlg.h"
#include "traceview/CSaveRangeFileDlg.h"
#include "traceview/CTimeFormatPage.h"
#include "traceview/CTraceItemPicker.h"
#include "traceview/CUsbTraceView.h"

namespace {

using Lines = std::vector<std::string>;

using TestApp = apptest::TestAnalyzerApp;

// A menu as lines: "title >" for a submenu (its items follow with
// "title/"), "-" for a separator, "text\tkey" for an item with a key.
void Describe(QMenu* menu, const std::string& prefix, Lines& out) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      out.push_back(prefix + "-");
    } else if (a->menu() != nullptr) {
      out.push_back(prefix + a->text().toStdString() + " >");
      Describe(a->menu(), prefix + a->text().toStdString() + "/", out);
    } else {
      std::string line = prefix + a->text().toStdString();
      if (!a->shortcut().isEmpty()) line += "\t" + a->shortcut().toString().toStdString();
      out.push_back(line);
    }
  }
}

// The menu texts as written, without the blank some put after the tab.
Lines Normalised(Lines lines) {
  for (std::string& line : lines) {
    const std::size_t tab = line.find("\t ");
    if (tab != std::string::npos) line.erase(tab + 1, 1);
  }
  return lines;
}

QMenu* MenuOf(QMenuBar* bar, const std::string& title) {
  for (QAction* a : bar->actions()) {
    if (a->text().toStdString() == title) return a->menu();
  }
  return nullptr;
}

QMenu* Submenu(QMenu* menu, const std::string& title) {
  for (QAction* a : menu->actions()) {
    if (a->menu() != nullptr && a->text().toStdString() == title) return a->menu();
  }
  return nullptr;
}

QAction* Item(QMenu* menu, std::uint32_t id) {
  for (QAction* a : menu->actions()) {
    if (platform::FrameWnd::CommandIdOf(a) == id) return a;
  }
  return nullptr;
}

// The items of a menu as the user sees it when it opens.
Lines Open(QMenu* menu) {
  emit menu->aboutToShow();
  Lines items;
  for (QAction* a : menu->actions()) {
    items.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
  }
  return items;
}

class SearchMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(std::string(std::getenv("XDG_CONFIG_HOME")) + "/ZEDA/USBVantix/USBVantix.ini");
    platform::InitProgram("USBVantix");
    platform::Profile::User().Reload();
    app_ = std::make_unique<TestApp>();
    ASSERT_TRUE(app_->InitInstance());
    frame_ = app_->Frame();
    ASSERT_NE(frame_, nullptr);
    search_ = MenuOf(frame_->menuBar(), "&Search");
    ASSERT_NE(search_, nullptr);
    goTo_ = Submenu(search_, "&Go to");
    ASSERT_NE(goTo_, nullptr);
  }
  void TearDown() override {
    app_.reset();
    platform::PumpUiEvents();
  }

  // Writes the trace, opens it and waits until it is decoded and shown.
  CUsbTraceView* OpenTrace(const std::string& text, const std::string& name) {
    if (app_->OpenDocumentFile(apptest::MakeTrace(name, text)) == nullptr) return nullptr;
    child_ = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    if (child_ == nullptr) return nullptr;
    Settle();
    view_ = dynamic_cast<CUsbTraceView*>(child_->GetTraceView());
    return view_;
  }
  void Settle() { apptest::SettleChildFrame(child_); }
  // The packet index of the view's current item.
  std::int64_t CurrentPacket() const {
    const LevelItemId item = view_->GetTopItem();
    return item == kNoItem || ItemLevel(item) != 0 ? -1 : ItemIndex(item);
  }
  // Activates the main window and gives a widget the keyboard focus.
  void Focus(QWidget* widget) {
    frame_->activateWindow();
    QApplication::setActiveWindow(frame_);
    widget->setFocus(Qt::OtherFocusReason);
    platform::PumpUiEvents();
    ASSERT_EQ(QApplication::focusWidget(), widget);
  }

  std::unique_ptr<TestApp> app_;
  CUsbMainFrame* frame_ = nullptr;
  QMenu* search_ = nullptr;
  QMenu* goTo_ = nullptr;
  CChildFrame* child_ = nullptr;
  CUsbTraceView* view_ = nullptr;
};

TEST_F(SearchMenuTest, TheSearchMenuHoldsTheGoToFamilyAndFindNextInOrder) {
  // The Search menu follows the View menu.
  Lines titles;
  for (QAction* a : frame_->menuBar()->actions()) titles.push_back(a->text().toStdString());
  EXPECT_EQ(titles, (Lines{"&File", "&View", "&Search", "R&eport", "&Record", "&Generate", "&Window", "&Help"}));

  Lines search;
  Describe(search_, "", search);
  const Lines expected = Normalised({
      "&Find...",
      "&Search Direction\tForward",
      "-",
      "&Go to >",
      "&Go to/&PID >",
      "&Go to/&PID/MDATA\t Shift+M",
      "&Go to/&PID/DATA2\t Shift+2",
      "&Go to/&PID/DATA1\t Shift+1",
      "&Go to/&PID/DATA0\t Shift+0",
      "&Go to/&PID/SETUP\t Shift+S",
      "&Go to/&PID/SOF\t Shift+F",
      "&Go to/&PID/IN\t Shift+I",
      "&Go to/&PID/OUT\t Shift+O",
      "&Go to/&PID/STALL\t Shift+L",
      "&Go to/&PID/NYET\t Shift+Y",
      "&Go to/&PID/NAK\t Shift+N",
      "&Go to/&PID/ACK\t Shift+A",
      "&Go to/&PID/PRE/ERR\t Shift+P",
      "&Go to/&PID/PING\t Shift+G",
      "&Go to/&PID/SPLIT\t Shift+X",
      "&Go to/&PID/Reserved (0)\t Shift+R",
      "&Go to/&PID/DATAx\t Shift+D",
      "&Go to/&Bus Conditions >",
      "&Go to/&Bus Conditions/Keep &Alive\t Shift+5",
      "&Go to/&Bus Conditions/&Reset\t Shift+T",
      "&Go to/&Bus Conditions/&Suspend\t Shift+U",
      "&Go to/&Bus Conditions/Resu&me\t Shift+6",
      "&Go to/&Bus Conditions/&Chirp\t Shift+C",
      "&Go to/&Bus Conditions/SE&1\t Shift+7",
      "&Go to/&Bus Conditions/SE&0\t Shift+Z",
      "&Go to/&Bus Conditions/FS &J on HS\t Shift+J",
      "&Go to/&Bus Conditions/FS &K on HS\t Shift+K",
      "&Go to/&Bus Conditions/&Low Speed",
      "&Go to/&Bus Conditions/&Full Speed",
      "&Go to/&Bus Conditions/&High Speed",
      "&Go to/&Bus Conditions/&VBus Voltage Change\t Shift+V",
      "&Go to/&OTG >",
      "&Go to/&OTG/H&NP\t Shift+H",
      "&Go to/&OTG/SR&P\t Shift+Q",
      "&Go to/&OTG/-",
      "&Go to/&OTG/Host : &A\t Ctrl+Shift+A",
      "&Go to/&OTG/Host : &B\t Ctrl+Shift+B",
      "&Go to/&Channel >",
      "&Go to/&Channel/&0\t Ctrl+Shift+0",
      "&Go to/&Channel/&1\t Ctrl+Shift+1",
      "&Go to/-",
      "&Go to/&Specific Errors >",
      "&Go to/&Specific Errors/&PID",
      "&Go to/&Specific Errors/CRC&5",
      "&Go to/&Specific Errors/CRC&16",
      "&Go to/&Specific Errors/Packet &Length",
      "&Go to/&Specific Errors/&Stuff Bits",
      "&Go to/&Specific Errors/E&OP",
      "&Go to/&Specific Errors/&Babble Start",
      "&Go to/&Specific Errors/B&abble End (LOA)",
      "&Go to/&Specific Errors/&Frame Length",
      "&Go to/&Specific Errors/&Turnaround/Timeout",
      "&Go to/&Specific Errors/Data To&ggle",
      "&Go to/&Specific Errors/Mic&roFrame",
      "&Go to/&Specific Errors/Analy&zer (Internal)",
      "&Go to/&Specific Errors/&Incomplete Last Byte",
      "&Go to/&Specific Errors/O&n-The-Go Error",
      "&Go to/ANY &Error\t Shift+E",
      "&Go to/-",
      "&Go to/&Data Length >",
      "&Go to/&Data Length/None",
      "&Go to/&Addr && Endp >",
      "&Go to/&Addr && Endp/None",
      "&Go to/Split &HubAddr && Port >",
      "&Go to/Split &HubAddr && Port/None",
      "Find &Next \tF3",
      "-",
      "Go to &Trigger",
      "-",
      "Go to &Packet/Transaction/Transfer...",
      "Go to T&ime...",
      "Go to &Marker >",
  });
  EXPECT_EQ(search, expected);

  // Each item carries its command; without a trace every one is grey.
  const std::vector<std::pair<std::string, std::uint32_t>> commands = {
      {"MDATA", 32780}, {"DATAx", 32796}, {"Keep &Alive", 32942}, {"&VBus Voltage Change", 32954},
      {"H&NP", 32955},  {"Host : &B", 32971}, {"&1", 32973}, {"&PID", 32809}, {"Mic&roFrame", 32820},
      {"Analy&zer (Internal)", 32821}, {"ANY &Error", 32824}, {"Find &Next ", 9011}, {"Go to &Trigger", 9090}};
  for (const auto& [text, id] : commands) {
    EXPECT_FALSE(frame_->QueryCommandState(id).enabled) << text;
    bool found = false;
    for (QAction* a : search_->findChildren<QAction*>()) {
      if (a->text().toStdString() == text && platform::FrameWnd::CommandIdOf(a) == id) found = true;
    }
    EXPECT_TRUE(found) << text;
  }
  // The menu only shows the keys: they belong to the trace views.
  for (QAction* a : search_->findChildren<QAction*>()) {
    if (!a->shortcut().isEmpty()) {
      EXPECT_EQ(a->shortcutContext(), Qt::WidgetShortcut) << a->text().toStdString();
    }
  }

  // The View menu's quick hiding follows its own entries.
  Lines view;
  Describe(MenuOf(frame_->menuBar(), "&View"), "", view);
  ASSERT_GE(view.size(), 9u);
  EXPECT_EQ(Lines(view.end() - 9, view.end()),
            (Lines{"-", "Hide SO&F's\tCtrl+Shift+S", "Hide &Chirps\tCtrl+Shift+C", "Hide NA&K's\tCtrl+Shift+N",
                   "Hide &Devices...", "Hide All Unassociated Traffic", "-", "Appl&y Decoding Scripts\tCtrl+Shift+Y",
                   "Refres&h Decoding"}));
}

TEST_F(SearchMenuTest, AGoToChosenFromTheMenuReachesTheActiveView) {
  platform::RecordingMessageBoxes boxes;
  ASSERT_NE(OpenTrace("IN 1 1\nDATA0 01 02\nACK\nIN 1 1\nNAK\n", "goto.usb"), nullptr);
  frame_->UpdateMenu(Submenu(goTo_, "&PID"));
  QAction* in = Item(Submenu(goTo_, "&PID"), 32786);
  ASSERT_NE(in, nullptr);
  // The trace holds IN, DATA0, ACK and NAK packets: only their entries and
  // DATAx are enabled.
  Lines enabled;
  for (QAction* a : Submenu(goTo_, "&PID")->actions()) {
    if (a->isEnabled()) enabled.push_back(a->text().toStdString());
  }
  EXPECT_EQ(enabled, (Lines{"DATA0", "IN", "NAK", "ACK", "DATAx"}));
  // No errors, no suspend, no OTG, one channel; the trace is full speed.
  for (std::uint32_t id : {32809u, 32811u, 32823u, 32955u, 32970u, 32972u, 32944u, 32953u}) {
    EXPECT_FALSE(frame_->QueryCommandState(id).enabled) << id;
  }
  EXPECT_TRUE(frame_->QueryCommandState(32824).enabled);
  EXPECT_TRUE(frame_->QueryCommandState(32952).enabled);

  // From the first packet to the second IN, then nothing further.
  ASSERT_EQ(CurrentPacket(), 0);
  in->trigger();
  Settle();
  EXPECT_EQ(CurrentPacket(), 3);
  EXPECT_TRUE(boxes.Texts().empty());
  // Find Next repeats it from the menu.
  QAction* findNext = Item(search_, 9011);
  ASSERT_NE(findNext, nullptr);
  frame_->UpdateMenu(search_);
  EXPECT_TRUE(findNext->isEnabled());
  findNext->trigger();
  Settle();
  EXPECT_EQ(boxes.Texts(), (Lines{"Not found while searching Forward.\n(Verify that you didn't hide it earlier.)"}));
  EXPECT_EQ(CurrentPacket(), 3);
}

// The levels that Find offers: those the view shows and the trace holds.
TEST_F(SearchMenuTest, FindOffersTheLevelsTheViewShows) {
  ASSERT_NE(OpenTrace("IN 1 1\nDATA0 01 02\nACK\nIN 1 1\nNAK\n", "levels.usb"), nullptr);
  QAction* find = Item(search_, 9010);
  ASSERT_NE(find, nullptr);
  Lines enabled;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    enabled.clear();
    if (auto* dialog = dynamic_cast<CUsbFindDlg*>(&d)) {
      auto* list = qobject_cast<CCustomListBox*>(dialog->GetList());
      for (int i = 0; i < list->count(); ++i)
        if (list->IsEnabled(i)) enabled.push_back(list->item(i)->text().toStdString());
    }
    return static_cast<int>(platform::IDCANCEL);
  });
  // The view opens on the packets alone.
  frame_->UpdateMenu(search_);
  find->trigger();
  EXPECT_EQ(enabled, (Lines{"Packets"}));
  // Transactions and transfers shown; the trace has no split transactions.
  for (int level : {1, 3}) frame_->OnCommand(kCmdFirstLevel + static_cast<std::uint32_t>(level));
  Settle();
  frame_->UpdateMenu(search_);
  find->trigger();
  EXPECT_EQ(enabled, (Lines{"Packets", "Transactions", "Transfers"}));
  platform::Dialog::SetModalHandler(previous);
}

TEST_F(SearchMenuTest, FindOpensTheLevelsDialogAndSearchesForTheChosenPids) {
  platform::RecordingMessageBoxes boxes;
  ASSERT_NE(OpenTrace("IN 1 1\nDATA0 01 02\nACK\nIN 1 1\nNAK\n", "find.usb"), nullptr);
  for (int level : {1, 3}) frame_->OnCommand(kCmdFirstLevel + static_cast<std::uint32_t>(level));
  Settle();
  QAction* find = Item(search_, 9010);
  ASSERT_NE(find, nullptr);
  frame_->UpdateMenu(search_);
  EXPECT_TRUE(find->isEnabled());
  std::string title;
  Lines levels, enabled, pids;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* dialog = dynamic_cast<CUsbFindDlg*>(&d);
    if (dialog == nullptr) return static_cast<int>(platform::IDCANCEL);
    title = d.windowTitle().toStdString();
    auto* list = qobject_cast<CCustomListBox*>(dialog->GetList());
    for (int i = 0; i < list->count(); ++i) {
      levels.push_back(list->item(i)->text().toStdString());
      if (list->IsEnabled(i)) enabled.push_back(levels.back());
    }
    // Packets > Packet Identifiers > NAK.
    list->setCurrentRow(0);
    CUsbLevelSearchPage& packets = dialog->LevelPage(0);
    packets.GetList()->setCurrentRow(4);
    auto* page = dynamic_cast<CUsbPidSearchDlg*>(packets.Page(4));
    for (int i = 0; i < page->List().count(); ++i) {
      if (page->List().IsEnabled(i)) pids.push_back(page->List().item(i)->text().toStdString());
      if (page->List().item(i)->text().startsWith("NAK")) page->List().item(i)->setSelected(true);
    }
    d.ClickButton(platform::IDOK);
    return static_cast<int>(platform::IDOK);
  });
  find->trigger();
  platform::Dialog::SetModalHandler(previous);
  Settle();
  EXPECT_EQ(title, "Find...");
  EXPECT_EQ(levels, (Lines{"Packets", "Transactions", "Split Transactions", "Transfers"}));
  EXPECT_EQ(enabled, (Lines{"Packets", "Transactions", "Transfers"}));
  EXPECT_EQ(pids, (Lines{"IN (0x9)", "DATA0 (0x3)", "ACK (0x2)", "NAK (0xA)"}));
  CSearchOptions* options = frame_->GetSearchOptions();
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->Text1, "Packets");
  EXPECT_EQ(options->Text2, "Packet Identifiers");
  EXPECT_EQ(CurrentPacket(), 4);
  EXPECT_TRUE(boxes.Texts().empty());
}

// View > Hide Devices... opens the popup below the Frequently Used bar's
// "Hide devices" button, its top-left corner at the button's left-bottom
// corner, wherever the mouse is.
TEST_F(SearchMenuTest, HideDevicesPopupHidesAnEndpointAndTearsOffIntoOneBar) {
  frame_->resize(1000, 700);
  frame_->show();
  ASSERT_NE(OpenTrace("IN 1 1\nDATA0 01 02\nACK\nOUT 1 2\nDATA0 03\nACK\n", "devices.usb"), nullptr);
  QToolBar* frequentlyUsed = nullptr;
  for (QToolBar* bar : frame_->findChildren<QToolBar*>())
    if (bar->windowTitle() == "Frequently Used") frequentlyUsed = bar;
  ASSERT_NE(frequentlyUsed, nullptr);
  QWidget* button = nullptr;
  for (QAction* a : frequentlyUsed->actions())
    if (platform::FrameWnd::CommandIdOf(a) == kCmdHideDevices) button = frequentlyUsed->widgetForAction(a);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible());
  QCursor::setPos(frame_->mapToGlobal(QPoint(700, 500)));
  QAction* menuItem = Item(MenuOf(frame_->menuBar(), "&View"), kCmdHideDevices);
  ASSERT_NE(menuItem, nullptr);
  frame_->UpdateMenu(MenuOf(frame_->menuBar(), "&View"));
  ASSERT_TRUE(menuItem->isEnabled());
  menuItem->trigger();
  CUsbHideAddrEndpBar* popup = nullptr;
  for (auto* bar : view_->findChildren<CUsbHideAddrEndpBar*>()) popup = bar;
  ASSERT_NE(popup, nullptr);
  // (The window system may put its frame of a few pixels around it.)
  const QPoint anchor = button->mapToGlobal(QPoint(0, button->height()));
  EXPECT_LE((popup->window()->geometry().topLeft() - anchor).manhattanLength(), 4)
      << popup->window()->geometry().x() << "," << popup->window()->geometry().y() << " for " << anchor.x() << ","
      << anchor.y();
  ASSERT_EQ(popup->Row(1).size(), 3u);  // 1in, 2out, All
  EXPECT_EQ(popup->ApplyButton(), nullptr);
  auto* in = popup->Row(1)[0]->text() == "1in" ? popup->Row(1)[0] : popup->Row(1)[1];
  popup->OnButtonClick(in, true);  // collected, not applied
  EXPECT_EQ(view_->GetHideItems()->FindTraThing(UsbCriterion::kAddrEndp), nullptr);

  // Torn off: one floating bar with "Apply", taking the collected states.
  CUsbHideAddrEndpBar* floating = TearOffHideDevices(*popup);
  ASSERT_NE(floating, nullptr);
  EXPECT_EQ(TearOffHideDevices(*popup), floating);
  ASSERT_NE(floating->ApplyButton(), nullptr);
  EXPECT_TRUE(floating->ApplyButton()->isEnabled());
  for (CUsbAddrEndpButton* b : floating->Row(1)) EXPECT_EQ(b->pressed, b->text() == "1in" ? 1 : 0);
  QMenu* viewMenu = MenuOf(frame_->menuBar(), "&View");
  QAction* devices = Item(viewMenu, 33000);
  ASSERT_NE(devices, nullptr);
  frame_->UpdateMenu(viewMenu);
  EXPECT_TRUE(devices->isEnabled());
  EXPECT_FALSE(devices->isChecked());
  floating->OnApply();
  Settle();
  CSearchOptions* hidden = view_->GetHideItems();
  ASSERT_NE(hidden, nullptr);
  EXPECT_NE(hidden->FindTraThing(UsbCriterion::kAddrEndp), nullptr);
  // "Hide &Devices..." is ticked while devices are hidden.
  frame_->UpdateMenu(viewMenu);
  EXPECT_TRUE(devices->isChecked());
}

// The "Hide devices" popup torn off in one trace window follows the active
// one: a click on the other window's tab lists that trace's addresses, and
// a click on a button there hides in that window only; back in the first
// window the bar lists its addresses again.
TEST_F(SearchMenuTest, TheTornOffHideDevicesBarFollowsTheActiveTraceWindow) {
  frame_->resize(1000, 700);
  frame_->show();
  CUsbTraceView* first = OpenTrace("SOF 1\nIN 5 2\nNAK\nOUT 7 1\nDATA0 01\nACK\nIN 7 3\nNAK\n", "d57.usb");
  ASSERT_NE(first, nullptr);
  CUsbTraceView* second = OpenTrace("SOF 1\nIN 9 1\nNAK\n", "d9.usb");
  ASSERT_NE(second, nullptr);
  QWidget* button = nullptr;
  for (QToolBar* bar : frame_->findChildren<QToolBar*>()) {
    if (bar->windowTitle() != "Frequently Used") continue;
    for (QAction* a : bar->actions())
      if (platform::FrameWnd::CommandIdOf(a) == kCmdHideDevices) button = bar->widgetForAction(a);
  }
  ASSERT_NE(button, nullptr);
  frame_->UpdateCommandUi();
  QTest::mouseClick(button, Qt::LeftButton);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  auto* tearOff = popup->findChild<QToolButton*>("TearOff");
  ASSERT_NE(tearOff, nullptr);
  QTest::mouseClick(tearOff, Qt::LeftButton);
  platform::PumpUiEvents();
  auto* floating = frame_->findChild<CUsbHideAddrEndpBar*>("HideDevicesBar");
  ASSERT_NE(floating, nullptr);
  ASSERT_TRUE(floating->isVisible());
  EXPECT_EQ(floating->Row(9).size(), 1u);

  QTabBar* tabs = nullptr;
  for (QTabBar* bar : frame_->MdiArea()->findChildren<QTabBar*>()) tabs = bar;
  ASSERT_NE(tabs, nullptr);
  const auto clickTab = [&](const std::string& name) {
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i).toStdString() == name) QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
  };
  clickTab("d57.usb");
  EXPECT_TRUE(platform::PumpingWaitUntil([&] { return !floating->Row(7).empty(); }, 3000));
  EXPECT_TRUE(floating->Row(9).empty());
  EXPECT_EQ(floating->Row(5).size(), 1u);
  std::vector<std::string> seven;
  for (CUsbAddrEndpButton* b : floating->Row(7)) seven.push_back(b->text().toStdString());
  EXPECT_EQ(seven, (std::vector<std::string>{"3in", "1out", "All"}));
  ASSERT_EQ(floating->View(), first);

  // "3in" of address 7, without Ctrl: hidden at once, in that window only.
  CUsbAddrEndpButton* in3 = floating->Row(7).empty() ? nullptr : floating->Row(7).front();
  ASSERT_NE(in3, nullptr);
  QTest::mouseClick(in3, Qt::LeftButton);
  apptest::SettleChildFrame(dynamic_cast<CChildFrame*>(frame_->MDIGetActive()));
  ASSERT_NE(first->GetHideItems(), nullptr);
  EXPECT_NE(first->GetHideItems()->FindTraThing(UsbCriterion::kAddrEndp), nullptr);
  EXPECT_TRUE(second->GetHideItems() == nullptr ||
              second->GetHideItems()->FindTraThing(UsbCriterion::kAddrEndp) == nullptr);

  clickTab("d9.usb");
  EXPECT_TRUE(platform::PumpingWaitUntil([&] { return !floating->Row(9).empty(); }, 3000));
  EXPECT_TRUE(floating->Row(7).empty());
  EXPECT_EQ(floating->View(), second);
}

// The torn-off bar outlives the trace windows: closing the window it shows
// (its tab's close button) re-populates it for the window that becomes
// active, closing the last one leaves it empty, and File > Exit closes it
// with the program.
TEST_F(SearchMenuTest, TheTornOffHideDevicesBarOutlivesTheTraceWindows) {
  frame_->resize(1000, 700);
  frame_->show();
  ASSERT_NE(OpenTrace("SOF 1\nIN 5 2\nNAK\nOUT 7 1\nDATA0 01\nACK\n", "d57.usb"), nullptr);
  ASSERT_NE(OpenTrace("SOF 1\nIN 9 1\nNAK\n", "d9.usb"), nullptr);
  QWidget* button = nullptr;
  for (QToolBar* bar : frame_->findChildren<QToolBar*>()) {
    for (QAction* a : bar->actions())
      if (platform::FrameWnd::CommandIdOf(a) == kCmdHideDevices && bar->widgetForAction(a) != nullptr)
        button = bar->widgetForAction(a);
  }
  ASSERT_NE(button, nullptr);
  frame_->UpdateCommandUi();
  QTest::mouseClick(button, Qt::LeftButton);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  auto* tearOff = popup->findChild<QToolButton*>("TearOff");
  ASSERT_NE(tearOff, nullptr);
  QTest::mouseClick(tearOff, Qt::LeftButton);
  platform::PumpUiEvents();
  auto* floating = frame_->findChild<CUsbHideAddrEndpBar*>("HideDevicesBar");
  ASSERT_NE(floating, nullptr);
  ASSERT_EQ(floating->Row(9).size(), 1u);

  QTabBar* tabs = nullptr;
  for (QTabBar* bar : frame_->MdiArea()->findChildren<QTabBar*>()) tabs = bar;
  ASSERT_NE(tabs, nullptr);
  const auto closeTab = [&](const std::string& name) {
    for (int i = 0; i < tabs->count(); ++i) {
      if (tabs->tabText(i).toStdString() != name) continue;
      QWidget* close = tabs->tabButton(i, QTabBar::RightSide);
      if (close == nullptr) close = tabs->tabButton(i, QTabBar::LeftSide);
      ASSERT_NE(close, nullptr);
      QTest::mouseClick(close, Qt::LeftButton);
      break;
    }
    platform::PumpingWaitUntil([&] { return !floating->isVisible() || floating->Row(9).empty(); }, 3000);
    platform::PumpUiEvents();
  };
  closeTab("d9.usb");
  ASSERT_EQ(frame_->MdiArea()->subWindowList().size(), 1);
  EXPECT_TRUE(platform::PumpingWaitUntil([&] { return !floating->Row(7).empty(); }, 3000));
  EXPECT_TRUE(floating->Row(9).empty());
  EXPECT_TRUE(floating->isVisible());

  closeTab("d57.usb");
  ASSERT_TRUE(frame_->MdiArea()->subWindowList().isEmpty());
  EXPECT_TRUE(platform::PumpingWaitUntil([&] { return floating->Row(5).empty() && floating->Row(7).empty(); }, 3000));
  EXPECT_EQ(floating->View(), nullptr);
  EXPECT_TRUE(floating->isVisible());

  QMenu* file = MenuOf(frame_->menuBar(), "&File");
  ASSERT_NE(file, nullptr);
  QAction* exit = nullptr;
  for (QAction* a : file->actions())
    if (a->text() == "E&xit") exit = a;
  ASSERT_NE(exit, nullptr);
  exit->trigger();
  EXPECT_TRUE(platform::PumpingWaitUntil([&] { return !frame_->isVisible(); }, 5000));
}

TEST_F(SearchMenuTest, HideDevicesIsGreyOnATraceWithoutDevices) {
  ASSERT_NE(OpenTrace("SOF 10\nSOF 11\n", "nodevices.usb"), nullptr);
  QMenu* viewMenu = MenuOf(frame_->menuBar(), "&View");
  QAction* devices = Item(viewMenu, 33000);
  ASSERT_NE(devices, nullptr);
  frame_->UpdateMenu(viewMenu);
  EXPECT_FALSE(devices->isEnabled());
}

TEST_F(SearchMenuTest, QuickHidingEntriesShowTheirState) {
  ASSERT_NE(OpenTrace("SOF 10\nIN 1 1\nNAK\nSOF 11\n", "hide.usb"), nullptr);
  QMenu* view = MenuOf(frame_->menuBar(), "&View");
  QAction* chirps = Item(view, 32773);
  QAction* naks = Item(view, 32774);
  QAction* devices = Item(view, 33000);
  ASSERT_TRUE(chirps != nullptr && naks != nullptr && devices != nullptr);
  frame_->UpdateMenu(view);
  EXPECT_TRUE(chirps->isEnabled());
  EXPECT_FALSE(chirps->isChecked());
  // The hide-devices popup opens on a trace with devices.
  EXPECT_TRUE(devices->isEnabled());
  EXPECT_FALSE(devices->isChecked());

  chirps->trigger();
  naks->trigger();
  Settle();
  frame_->UpdateMenu(view);
  EXPECT_TRUE(chirps->isChecked());
  EXPECT_TRUE(naks->isChecked());
  EXPECT_EQ(view_->GetUsbDisplayOptions()->HideChirp, 1);
  naks->trigger();
  Settle();
  frame_->UpdateMenu(view);
  EXPECT_FALSE(naks->isChecked());
  EXPECT_TRUE(chirps->isChecked());
}

// What the model's job was doing when the hiding pass had re-applied the
// quick hiding, just before the pass writes its last flags.
struct QuickHidingProbe {
  static QuickHidingHook& Inner() {
    static QuickHidingHook inner = nullptr;
    return inner;
  }
  static Lines& Seen() {
    static Lines seen;
    return seen;
  }
  static void Hook(CAnalyzerDoc& document, CViewSettings* model) {
    Inner()(document, model);
    if (model == nullptr) return;
    Seen().push_back(model->IsJobRunning()           ? "job running"
                     : model->GetSkipList() != nullptr ? "job ran"
                                                       : "no job");
  }
};

// Hide NAKs with the SOFs hidden: the hiding pass re-applies the SOF hiding
// on its way and then still writes flags, which the model's job reads on
// its own thread. The job stays stopped until the pass is done, and runs
// again once the pass hands the model back.
TEST_F(SearchMenuTest, HideNaksWithSofsHiddenKeepsTheRowJobStoppedUntilThePassEnds) {
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "SOF " + std::to_string(i + 1) + "\nIN 1 1\n" + (i % 2 != 0 ? "NAK\n" : "DATA0 01\nACK\n");
  ASSERT_NE(OpenTrace(text, "hide-pass.usb"), nullptr);
  QMenu* view = MenuOf(frame_->menuBar(), "&View");
  QAction* sofs = Item(view, 32772);
  QAction* naks = Item(view, 32774);
  ASSERT_TRUE(sofs != nullptr && naks != nullptr);
  frame_->UpdateMenu(view);
  sofs->trigger();
  Settle();
  ASSERT_NE(view_->GetUsbDisplayOptions()->HideSofPackets, 0);

  QuickHidingProbe::Inner() = GetQuickHidingHook();
  ASSERT_NE(QuickHidingProbe::Inner(), nullptr);
  QuickHidingProbe::Seen().clear();
  SetQuickHidingHook(&QuickHidingProbe::Hook);
  frame_->UpdateMenu(view);
  naks->trigger();
  SetQuickHidingHook(QuickHidingProbe::Inner());
  EXPECT_EQ(QuickHidingProbe::Seen(), (Lines{"no job"}));

  Settle();
  frame_->UpdateMenu(view);
  EXPECT_TRUE(naks->isChecked());
  CViewSettings* model = child_->GetViewSettings();
  EXPECT_FALSE(model->IsJobRunning());
  EXPECT_NE(model->GetSkipList(), nullptr);
}

TEST_F(SearchMenuTest, TheViewsOwnMenuIsTheViewMenuWithDisplayOptionsOnce) {
  ASSERT_NE(OpenTrace("IN 1 1\nDATA0 01 02\nACK\n", "viewmenu.usb"), nullptr);
  // A right click beside the rows opens the View menu without the frame's
  // toolbar and status-bar entries, as the user sees it (runs of
  // separators show as one).
  Lines shown;
  auto previous = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
    for (QAction* a : menu.actions()) {
      const std::string line = a->isSeparator() ? "-" : a->text().toStdString();
      if (line != "-" || (!shown.empty() && shown.back() != "-")) shown.push_back(line);
    }
    return nullptr;
  });
  EXPECT_TRUE(view_->ShowContextMenu(view_->width() - 2, view_->height() - 2, false));
  CTraceView::SetPopupMenuHandler(previous);
  EXPECT_EQ(shown, (Lines{"&Display Options", "-", "Zoom &In", "Zoom &Out", "&Wrap", "-", "&Navigator", "-",
                          "Hide SO&F's", "Hide &Chirps", "Hide NA&K's", "Hide &Devices...",
                          "Hide All Unassociated Traffic", "-", "Appl&y Decoding Scripts", "Refres&h Decoding"}));
}

TEST_F(SearchMenuTest, DisplayOptionsEditTheActiveTraceWindowsOptions) {
  ASSERT_NE(OpenTrace("IN 1 1\nDATA0 01 02\nACK\n", "options.usb"), nullptr);
  QMenu* viewMenu = MenuOf(frame_->menuBar(), "&View");
  ASSERT_NE(viewMenu, nullptr);
  QAction* options = nullptr;
  for (QAction* a : viewMenu->actions()) {
    if (platform::FrameWnd::CommandIdOf(a) == kCmdDisplayOptions) options = a;
  }
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->shortcut().toString().toStdString(), "Ctrl+Shift+D");
  ASSERT_EQ(child_->GetDisplayOptions()->TimeStampFirst, 0);
  std::string caption;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    caption = d.windowTitle().toStdString();
    // The level model rebuilds while the sheet applies: Apply stops the
    // job before the options change under it.
    if (CViewSettings* model = child_->GetViewSettings()) model->RequestRebuild();
    auto* sheet = dynamic_cast<CDispOptionsPSheetEx*>(&d);
    if (sheet == nullptr) return static_cast<int>(platform::IDCANCEL);
    auto* general = dynamic_cast<CDispOptionsGeneralDlgEx*>(sheet->GetPage(0));
    general->ClickButton(CDispOptionsGeneralDlgEx::kTimeStampFirst);
    d.ClickButton(platform::IDOK);
    return static_cast<int>(platform::IDOK);
  });
  options->trigger();
  platform::Dialog::SetModalHandler(previous);
  Settle();
  EXPECT_EQ(caption, "Display Options");
  EXPECT_EQ(child_->GetDisplayOptions()->TimeStampFirst, 1);
  EXPECT_EQ(frame_->GetDefaultDisplayOptions()->TimeStampFirst, 0);
}

// The display options ask the application: new options copy its master
// view flags, and a shown-level set is admitted for the active trace (one
// recorded with data truncation cannot show its transfers unless the user
// agrees).
TEST_F(SearchMenuTest, TheDisplayOptionsAskTheApplicationForTheirLevelsAndViewFlags) {
  const DisplayOptionsServices& services = GetDisplayOptionsServices();
  ASSERT_NE(services.GetMasterViewFlags(), nullptr);
  ASSERT_NE(services.GetHeaderKinds(), nullptr);
  EXPECT_TRUE(services.GetHeaderKinds()->empty());
  ASSERT_NE(OpenTrace("IN 1 1\nDATA0 01 02\nACK\n", "truncated.usb"), nullptr);
  CAnalyzerDoc* document = child_->GetAnalyzerDoc();
  ASSERT_NE(document->GetRecordingOptions(), nullptr);
  document->GetRecordingOptions()->Set(CCoreRecOptions::kTruncation, 1);
  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDNO);
  CUsbDisplayOptions* options = child_->GetDisplayOptions();
  options->SetVisibleLevels(0xF);
  EXPECT_EQ(options->GetVisibleLevels(), 0x7u);
  ASSERT_EQ(boxes.Texts().size(), 2u);
  EXPECT_EQ(boxes.Texts()[1],
            "Warning:\n\nSince this trace file was recorded with Data Truncation\nenabled, it can not be decoded to the "
            "requested level.");
  // Without a trace window the set stays as asked.
  EXPECT_TRUE(frame_->OnCommand(kCmdFileClose));
  platform::PumpUiEvents();
  boxes.Clear();
  CUsbDisplayOptions defaults;
  defaults.SetVisibleLevels(0xF);
  EXPECT_EQ(defaults.GetVisibleLevels(), 0xFu);
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(SearchMenuTest, TheGoToMenusListWhatTheTraceHolds) {
  ASSERT_NE(OpenTrace("IN 1 1\nDATA0 01 02 03 04 05\nACK\n"
                      "OUT 1 2\nDATA1 01 02\nACK\n"
                      "IN 1 1\nDATA1\nACK\n"
                      "IN 2 1\nDATA0 01 02\nACK\n",
                      "lists.usb"),
            nullptr);
  QMenu* lengths = Submenu(goTo_, "&Data Length");
  QMenu* endpoints = Submenu(goTo_, "&Addr && Endp");
  QMenu* hubs = Submenu(goTo_, "Split &HubAddr && Port");
  EXPECT_EQ(Open(lengths), (Lines{"0", "2", "5", "&More..."}));
  EXPECT_EQ(Open(endpoints), (Lines{"  001     01   IN", "  001     02   OUT", "  002     01   IN", "&More..."}));
  EXPECT_EQ(Open(hubs), (Lines{"None (grey)"}));
  // Refreshed each time it opens, from the same list.
  EXPECT_EQ(Open(lengths), (Lines{"0", "2", "5", "&More..."}));

  // A value goes to the next packet of that length.
  ASSERT_EQ(CurrentPacket(), 0);
  QAction* two = lengths->actions().at(1);
  ASSERT_EQ(platform::FrameWnd::CommandIdOf(two), 32884u);
  two->trigger();
  Settle();
  EXPECT_EQ(CurrentPacket(), 4);

  // "&More..." opens the one-page "Find..." with the trace's lengths; OK
  // searches for the chosen one.
  std::string title;
  Lines entries;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* find = dynamic_cast<CFindEventsDlg*>(&d);
    if (find == nullptr) return static_cast<int>(platform::IDCANCEL);
    title = d.windowTitle().toStdString();
    auto* page = dynamic_cast<CSearchEventListDlg*>(&find->Page());
    if (page == nullptr) return static_cast<int>(platform::IDCANCEL);
    for (int i = 0; i < page->List().count(); ++i) entries.push_back(page->List().item(i)->text().toStdString());
    page->List().item(2)->setSelected(true);  // 5 bytes: the first packet's data
    d.ClickButton(platform::IDOK);
    return static_cast<int>(platform::IDOK);
  });
  {
    // From the last packet the search may end without a match and say so.
    platform::RecordingMessageBoxes boxes;
    lengths->actions().back()->trigger();
  }
  platform::Dialog::SetModalHandler(previous);
  Settle();
  EXPECT_EQ(title, "Find...");
  EXPECT_EQ(entries, (Lines{"0 bytes", "2 bytes", "5 bytes"}));
  CSearchOptions* options = frame_->GetSearchOptions();
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->Text2, "Data Lengths");

  // Without a trace the menus offer nothing.
  app_->CloseAllDocuments(true);
  platform::PumpUiEvents();
  EXPECT_EQ(Open(lengths), (Lines{"None (grey)"}));
}

TEST_F(SearchMenuTest, KeysActOnlyWhileATraceViewHasTheFocus) {
  platform::RecordingMessageBoxes boxes;
  ASSERT_NE(OpenTrace("IN 1 1\nDATA0 01 02\nACK\nIN 1 1\nNAK\n", "keys.usb"), nullptr);
  // A pane beside the view that takes typed text, as the child frame's
  // script editor does.
  auto* dock = new QDockWidget("Editor", child_);
  auto* editor = new QLineEdit(dock);
  dock->setWidget(editor);
  child_->addDockWidget(Qt::LeftDockWidgetArea, dock);
  dock->show();

  Focus(editor);
  QTest::keyClick(editor, 'I', Qt::ShiftModifier);
  QTest::keyClick(editor, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(editor, Qt::Key_F3);
  Settle();
  EXPECT_EQ(CurrentPacket(), 0);
  EXPECT_EQ(view_->GetUsbDisplayOptions()->HideNakTransactions, 0);
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(editor->text().toStdString(), "I");

  // The same keys in the view: go to the next IN, hide NAKs, Find Next.
  Focus(view_);
  QTest::keyClick(view_, 'I', Qt::ShiftModifier);
  Settle();
  EXPECT_EQ(CurrentPacket(), 3);
  QTest::keyClick(view_, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  Settle();
  EXPECT_EQ(view_->GetUsbDisplayOptions()->HideNakTransactions, 1);
  QTest::keyClick(view_, Qt::Key_F3);
  Settle();
  EXPECT_EQ(boxes.Texts(), (Lines{"Not found while searching Forward.\n(Verify that you didn't hide it earlier.)"}));

  // A key whose entry the trace leaves grey does nothing (no SOF here).
  boxes.Clear();
  QTest::keyClick(view_, 'F', Qt::ShiftModifier);
  Settle();
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(SearchMenuTest, TheGoToDialogsAndSaveAsWorkOnTheActiveTrace) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "SOF " + std::to_string(i + 1) + "\nIN 1 1\nDATA0 01 02\nACK\n";
  ASSERT_NE(OpenTrace(text, "dialogs.usb"), nullptr);
  std::vector<std::string> titles;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    titles.push_back(d.windowTitle().toStdString());
    if (auto* item = dynamic_cast<CGoToItemDlg*>(&d)) {
      item->Picker()->SetItem(MakeItemId(0, 150));
      d.ClickButton(platform::IDOK);
    }
    return platform::IDCANCEL;
  });
  frame_->UpdateMenu(search_);
  QAction* goToItem = Item(search_, kCmdGoToItem);
  QAction* goToTime = Item(search_, kCmdGoToTime);
  ASSERT_NE(goToItem, nullptr);
  ASSERT_NE(goToTime, nullptr);
  EXPECT_TRUE(goToItem->isEnabled());
  EXPECT_TRUE(goToTime->isEnabled());
  goToItem->trigger();
  Settle();
  EXPECT_EQ(CurrentPacket(), 150);
  goToTime->trigger();
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(titles, (std::vector<std::string>{"Go to Packet/Transaction/Transfer", "Go To Time"}));

  // Save As of the whole trace with the defaults ("All", "Rename original
  // file (faster)") moves the working file; the window shows it under the
  // new name.
  CAnalyzerDoc* document = child_->GetAnalyzerDoc();
  const std::string source = document->GetPathName();
  const std::string copy = std::filesystem::path(source).replace_filename("dialogs-copy.usb").string();
  auto previousSave = CSaveRangeFileDlg::SetModalHandler([&](CSaveRangeFileDlg& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "File Save As");
    return d.AcceptPath(copy) ? platform::IDOK : platform::IDCANCEL;
  });
  EXPECT_TRUE(frame_->OnCommand(kCmdFileSaveAs));
  CSaveRangeFileDlg::SetModalHandler(previousSave);
  EXPECT_EQ(document->GetPathName(), copy);
  EXPECT_FALSE(std::filesystem::exists(source));
  // The tab and the main window's title follow the new name.
  EXPECT_EQ(child_->SubWindow()->windowTitle().toStdString(), "dialogs-copy.usb");
  EXPECT_EQ(frame_->windowTitle().toStdString(), "Varnel USBVantix Bus And Protocol Analyzer - dialogs-copy.usb");
  EXPECT_TRUE(frame_->OnCommand(kCmdFileClose));
  platform::PumpUiEvents();
  std::unique_ptr<CUsbTraceFile> saved = OpenUsbTrace(copy);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->GetHeader()->GetItemCount(), 240u);
  saved->OnCloseDocument();
}

// Search > Go to Time... lands on the packet at or after the time entered
// (seconds from the view's time reference, the recording's start): 0 s,
// before or at the first packet, is the first packet, not the one after it.
TEST_F(SearchMenuTest, GoToTimeLandsOnThePacketAtOrAfterTheTime) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "SOF " + std::to_string(i + 1) + "\nIN 1 1\nDATA0 01 02\nACK\ngap 900us\n";
  ASSERT_NE(OpenTrace(text, "time.usb"), nullptr);
  CAnalyzerDoc* document = child_->GetAnalyzerDoc();
  const auto timeOf = [&](std::uint32_t packet) {
    CBusTimeStamp stamp;
    document->GetItemReader(MakeItemId(0, packet))->GetStartTime(stamp);
    return stamp.Time() - view_->GetTimeReferenceStamp().Time();
  };
  ASSERT_GE(timeOf(0), 0);
  frame_->UpdateMenu(search_);
  QAction* goToTime = Item(search_, kCmdGoToTime);
  ASSERT_NE(goToTime, nullptr);
  struct Case {
    std::int64_t time;  // 10 ps units after the first packet
    std::int64_t packet;
  };
  for (const Case& c : {Case{0, 0}, Case{timeOf(9) - 50, 9}, Case{timeOf(9) + 50, 10}}) {
    view_->GoToItem(MakeItemId(0, 40), true);
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.15g", static_cast<double>(c.time) * 1e-11);
    auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      auto* dialog = dynamic_cast<CGoToTimeDlg*>(&d);
      EXPECT_NE(dialog, nullptr);
      if (dialog == nullptr || dialog->GetCurrentPage() == nullptr) return platform::IDCANCEL;
      dialog->GetCurrentPage()->SetDlgItemText(CSecondsTimePage::kSecondsEditId, seconds);
      d.ClickButton(platform::IDOK);
      return platform::IDCANCEL;
    });
    goToTime->trigger();
    platform::Dialog::SetModalHandler(previous);
    Settle();
    EXPECT_EQ(CurrentPacket(), c.packet) << seconds << " s";
  }
}

// File > Save As > Save Range with transactions and transfers shown: the
// range keeps its packets and no segment of a decoded level (those levels
// are rebuilt from the packets when the range is opened); the range opens
// with its transactions and transfers again.
TEST_F(SearchMenuTest, ASavedRangeStoresThePacketsAndTheDecodersRebuildItsLevels) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "SOF " + std::to_string(i + 1) + "\nIN 1 1\nDATA0 01 02\nACK\n";
  ASSERT_NE(OpenTrace(text, "levels.usb"), nullptr);
  for (std::uint32_t level : {1u, 3u}) frame_->OnCommand(kCmdFirstLevel + level);
  Settle();
  CAnalyzerDoc* document = child_->GetAnalyzerDoc();
  ASSERT_TRUE(child_->GetViewSettings()->GetViewLevels().Has(3));
  // Every frame is alike: the range of half the frames holds half the
  // transactions.
  const std::uint32_t transactions = document->GetTraPool()->GetItemCount(1);
  ASSERT_GE(transactions, 20u);
  ASSERT_GT(document->GetTraPool()->GetItemCount(3), 0u);
  const std::string range = std::filesystem::path(document->GetPathName()).replace_filename("levels-range.usb").string();
  auto previousSave = CSaveRangeFileDlg::SetModalHandler([&](CSaveRangeFileDlg& d) {
    d.ClickPanelButton(CSaveRangeFileDlg::kSaveRangeId);
    d.FromPicker()->SetItem(MakeItemId(0, 4));
    d.ToPicker()->SetItem(MakeItemId(0, 43));
    return d.AcceptPath(range) ? platform::IDOK : platform::IDCANCEL;
  });
  EXPECT_TRUE(frame_->OnCommand(kCmdFileSaveAs));
  CSaveRangeFileDlg::SetModalHandler(previousSave);
  {
    std::unique_ptr<CUsbTraceFile> saved = OpenUsbTrace(range);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->GetHeader()->GetItemCount(), 40u);
    EXPECT_EQ(saved->GetHeader()->GetSection(TraceSection::kSegments).length, 0);
    EXPECT_EQ(saved->GetSegmentCount(), 0);
    saved->OnCloseDocument();
  }
  // Opened in the program, the range is decoded again.
  ASSERT_NE(app_->OpenDocumentFile(range), nullptr);
  child_ = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
  ASSERT_NE(child_, nullptr);
  Settle();
  for (std::uint32_t level : {1u, 3u}) frame_->OnCommand(kCmdFirstLevel + level);
  Settle();
  CAnalyzerDoc* reopened = child_->GetAnalyzerDoc();
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->GetPathName(), range);
  ASSERT_TRUE(child_->GetViewSettings()->GetViewLevels().Has(3));
  EXPECT_EQ(reopened->GetTraPool()->GetItemCount(1), transactions / 2);
  EXPECT_GT(reopened->GetTraPool()->GetItemCount(3), 0u);
}

// Search > Find... > Packets > Frames > Empty on the sample trace: an empty
// frame is named by its own SOF, the first of two SOFs in a row; the
// frames of SOFs 7 and 28 hold a SETUP.
TEST_F(SearchMenuTest, EmptyFramesAreFoundAtTheSofThatStartsThem) {
  std::ifstream in(std::string(ANALYZER_SOURCE_DIR) + "/data/samples/sample.txt");
  std::stringstream sample;
  sample << in.rdbuf();
  ASSERT_NE(OpenTrace(sample.str(), "frames.usb"), nullptr);
  QAction* find = Item(search_, 9010);
  ASSERT_NE(find, nullptr);
  auto findEmptyFrames = [&](bool findAll) {
    auto previous = platform::Dialog::SetModalHandler([findAll](platform::Dialog& d) {
      auto* dialog = dynamic_cast<CUsbFindDlg*>(&d);
      if (dialog == nullptr) return static_cast<int>(platform::IDCANCEL);
      dialog->GetList()->setCurrentRow(0);
      CUsbLevelSearchPage& packets = dialog->LevelPage(0);
      packets.GetList()->setCurrentRow(CUsbLevelSearchPage::kFramesGroup);
      auto* frames = dynamic_cast<CUsbFramesSearchDlg*>(packets.Page(CUsbLevelSearchPage::kFramesGroup));
      frames->CheckRadioButton(CUsbFramesSearchDlg::kNumber, CUsbFramesSearchDlg::kNonEmpty, CUsbFramesSearchDlg::kEmpty);
      frames->ClickButton(CUsbFramesSearchDlg::kEmpty);
      CFindDirectionDlg& direction = dialog->DirectionPage();
      direction.CheckRadioButton(CFindDirectionDlg::kTopOfScreen, CFindDirectionDlg::kEndOfFile,
                                 CFindDirectionDlg::kStartOfFile);
      direction.CheckDlgButton(CFindDirectionDlg::kFindAll, findAll ? 1 : 0);
      d.ClickButton(platform::IDOK);
      return static_cast<int>(platform::IDOK);
    });
    frame_->UpdateMenu(search_);
    EXPECT_TRUE(find->isEnabled());
    find->trigger();
    platform::Dialog::SetModalHandler(previous);
    Settle();
  };
  platform::RecordingMessageBoxes boxes;

  // Find and Find Next step from one empty frame's SOF to the next.
  findEmptyFrames(false);
  EXPECT_EQ(CurrentPacket(), 5);
  QAction* findNext = Item(search_, 9011);
  ASSERT_NE(findNext, nullptr);
  frame_->UpdateMenu(search_);
  findNext->trigger();
  Settle();
  EXPECT_EQ(CurrentPacket(), 6);
  frame_->UpdateMenu(search_);
  findNext->trigger();
  Settle();
  EXPECT_EQ(CurrentPacket(), 27);
  EXPECT_TRUE(boxes.Texts().empty());

  // Find All shows the same three packets.
  CChildFrame* traceFrame = child_;
  findEmptyFrames(true);
  auto* results = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
  ASSERT_NE(results, nullptr);
  ASSERT_NE(results, traceFrame);
  child_ = results;
  Settle();
  CViewSettings* model = results->GetViewSettings();
  std::vector<std::uint32_t> shown;
  const std::uint32_t packets = view_->GetTraceDocument()->GetLevelItemCount(0);
  for (std::uint32_t i = 0; i < packets; ++i)
    if ((model->GetFlags(MakeItemId(0, i)) & ViewFlag::kHidFindAll) == 0) shown.push_back(i);
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{5, 6, 27}));
}

}  // namespace
