// Sheets and dialogs that select something, opened a second time from a
// trace window with the user's keys and clicks: what they select again
// shows its own state, and an edit there changes that row.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include "app/CCustomizeDlg.h"
#include "app/CMainFrame.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "controls/CTreeListCtrl.h"
#include "displayoptions/dialogs/CDispOptionsPages.h"
#include "displayoptions/dialogs/CFormatChoicePanel.h"
#include "displayoptions/dialogs/CNestedColorPicker.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/PropertySheet.h"
#include "search/dialogs/CUsbHidingCriteriaPage.h"
#include "search/dialogs/CUsbSearchPages.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceView.h"
#include "traceview/CTraceViewServices.h"

namespace {

class SheetsOpenedAgain : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    ProgramSettingsTest::SetUp();
    CDispOptionsCFHDlg::ResetRemembered();
  }
  // The program's window with the sample trace open, its view holding the
  // keyboard.
  CTraceView* OpenSample(apptest::TestAnalyzerApp& app) {
    CUsbMainFrame* frame = app.Frame();
    frame->resize(1200, 800);
    frame->show();
    frame->activateWindow();
    app.OpenDocumentFile(apptest::MakeSampleTrace());
    auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    if (child == nullptr) return nullptr;
    apptest::SettleChildFrame(child);
    auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
    if (view != nullptr) view->setFocus();
    return view;
  }
  // Runs `inside` once on the modal window that `open` brings up; false
  // when none came or it stayed open.
  static bool WithModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inside) {
    bool ran = false;
    QTimer driver;
    driver.setInterval(30);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      driver.stop();
      ran = true;
      inside(modal);
    });
    driver.start();
    open();
    driver.stop();
    platform::PumpUiEvents();
    return ran && QApplication::activeModalWidget() == nullptr;
  }
};

void ClickTab(QWidget* sheet, const std::string& caption) {
  auto* tabs = sheet->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  QTabBar* bar = tabs->tabBar();
  for (int i = 0; i < bar->count(); ++i) {
    if (bar->tabText(i).toStdString() == caption) {
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
      return;
    }
  }
  ADD_FAILURE() << "no page " << caption;
}

void ClickRow(QTreeWidget* tree, QTreeWidgetItem* row) {
  ASSERT_NE(row, nullptr);
  tree->scrollToItem(row);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
}

void ClickButton(QWidget* sheet, std::uint32_t id) {
  auto* dialog = dynamic_cast<platform::Dialog*>(sheet);
  ASSERT_NE(dialog, nullptr);
  auto* button = dialog->Item<QAbstractButton>(id);
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
}

CDispOptionsCFHDlg* CfhPage(QWidget* sheet) {
  auto* dialog = dynamic_cast<platform::PropertySheet*>(sheet);
  if (dialog == nullptr) return nullptr;
  for (int i = 0; i < dialog->GetPageCount(); ++i) {
    if (auto* page = dynamic_cast<CDispOptionsCFHDlg*>(dialog->GetPage(i))) return page;
  }
  return nullptr;
}

// Display Options, "Color / Format / Hiding": Time > Time Stamp selected,
// "Hidden" ticked, OK, Ctrl+Shift+D again. The sheet opens on that page
// with the row selected and its options shown: its path as the caption,
// the time-stamp panel alone with the row's format checked, "Hidden"
// ticked, no bit order, the colour picker on the row's colour; a click on
// "Hex uFrame" sets that row.
TEST_F(SheetsOpenedAgain, DisplayOptionsShowTheOptionsOfTheRowTheySelect) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CTraceView* view = OpenSample(app);
  ASSERT_NE(view, nullptr);
  // (The window manager gives the main window back its activation when a
  // sheet closes; offscreen nobody does.)
  const auto displayOptions = [&] {
    app.Frame()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(app.Frame()));
    QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  };

  std::string selected;
  ASSERT_TRUE(WithModal(displayOptions, [&](QWidget* sheet) {
    ClickTab(sheet, "Color / Format / Hiding");
    CDispOptionsCFHDlg* page = CfhPage(sheet);
    ASSERT_NE(page, nullptr);
    QTreeWidget* tree = page->TreeList()->Tree();
    ClickRow(tree, page->CategoryRow(104));  // "Time"
    QTest::keyClick(tree, Qt::Key_Right);    // opens it
    QTest::keyClick(tree, Qt::Key_Down);     // its first row
    if (tree->currentItem() != nullptr) selected = tree->currentItem()->text(0).toStdString();
    QTest::mouseClick(page->GetDlgItem(CDispOptionsCFHDlg::kHidden), Qt::LeftButton);
    ClickButton(sheet, platform::IDOK);
  }));
  ASSERT_EQ(selected, "Time Stamp");

  struct Shown {
    std::string row, caption, panelChecked, rowFormat, rowBitOrder, rowHidden;
    bool timeStampPanel = false, otherPanelShown = false, hiddenEnabled = true, bitOrderEnabled = true;
    bool pickerShown = false, noColorsShown = true;
    Qt::CheckState hidden = Qt::PartiallyChecked;
    COLORREF pickerColor = 0;
  } shown;
  COLORREF timeStampColor = 0;
  ASSERT_TRUE(WithModal(displayOptions, [&](QWidget* sheet) {
    CDispOptionsCFHDlg* page = CfhPage(sheet);
    ASSERT_NE(page, nullptr);
    QTreeWidgetItem* row = page->TreeList()->Tree()->currentItem();
    ASSERT_NE(row, nullptr);
    shown.row = row->text(0).toStdString();
    shown.rowBitOrder = page->TreeList()->Tree()->GetItemField(row, 2);
    shown.rowHidden = page->TreeList()->Tree()->GetItemField(row, 3);
    shown.caption = page->Item<QGroupBox>(CDispOptionsCFHDlg::kOptionsGroup)->title().toStdString();
    for (auto* panel : page->findChildren<CFormatChoicePanel*>()) {
      if (panel->isHidden()) continue;
      if (dynamic_cast<CTimeStampFormatPanel*>(panel) != nullptr) {
        shown.timeStampPanel = true;
      } else {
        shown.otherPanelShown = true;
      }
      for (auto* button : panel->findChildren<QAbstractButton*>()) {
        if (button->isChecked()) shown.panelChecked = button->text().toStdString();
      }
    }
    shown.hidden = page->Item<QCheckBox>(CDispOptionsCFHDlg::kHidden)->checkState();
    shown.hiddenEnabled = page->GetDlgItem(CDispOptionsCFHDlg::kHidden)->isEnabled();
    shown.bitOrderEnabled = page->GetDlgItem(CDispOptionsCFHDlg::kMsbToLsb)->isEnabled();
    shown.pickerShown = page->Picker()->isVisible();
    shown.noColorsShown = page->GetDlgItem(CDispOptionsCFHDlg::kNoColors)->isVisible();
    shown.pickerColor = page->Picker()->Color();
    timeStampColor = page->PickerColor();
    if (auto* hex = page->CurrentPanel()->Item<QAbstractButton>(CTimeStampFormatPanel::kHexFrame);
        hex != nullptr && hex->isVisible()) {
      QTest::mouseClick(hex, Qt::LeftButton);
    } else {
      // The panel shown instead: its first choice.
      for (auto* button : page->CurrentPanel()->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->isEnabled() && !button->isChecked()) {
          QTest::mouseClick(button, Qt::LeftButton);
          break;
        }
      }
    }
    shown.rowFormat = page->TreeList()->Tree()->GetItemField(row, 1);
    ClickButton(sheet, platform::IDCANCEL);
  }));
  EXPECT_EQ(shown.row, "Time Stamp");
  EXPECT_EQ(shown.caption, "\xE2\x80\xA2Time\xE2\x80\xA2Time Stamp");
  EXPECT_TRUE(shown.timeStampPanel);
  EXPECT_FALSE(shown.otherPanelShown);
  EXPECT_EQ(shown.panelChecked, "&Dec uFrame");
  // "Hidden" and the bit order as the row's columns show them: the time
  // stamps are hidden and have no bit order.
  EXPECT_EQ(shown.rowHidden, "1");
  EXPECT_EQ(shown.hidden, Qt::Checked);
  EXPECT_TRUE(shown.hiddenEnabled);
  EXPECT_EQ(shown.rowBitOrder, "");
  EXPECT_FALSE(shown.bitOrderEnabled);
  EXPECT_TRUE(shown.pickerShown);
  EXPECT_FALSE(shown.noColorsShown);
  EXPECT_EQ(shown.pickerColor, timeStampColor);
  EXPECT_EQ(shown.rowFormat, "Hex uFrame");
}

// Display Options, "Level Hiding": "Hide NAK'ed Transactions" ticked and
// the device 001 endpoint 01 IN chosen, OK; the window hides them. Opened
// again, the page shows both: the box ticked and the device chosen.
TEST_F(SheetsOpenedAgain, LevelHidingShowsTheDevicesItHides) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CTraceView* view = OpenSample(app);
  ASSERT_NE(view, nullptr);
  const auto displayOptions = [&] {
    app.Frame()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(app.Frame()));
    QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  };
  const auto panelOf = [](QWidget* sheet) -> CUsbHidingCriteriaPage* {
    auto* dialog = dynamic_cast<platform::PropertySheet*>(sheet);
    for (int i = 0; dialog != nullptr && i < dialog->GetPageCount(); ++i) {
      if (auto* page = dynamic_cast<CDispOptionsHidingDlgEx*>(dialog->GetPage(i)))
        return dynamic_cast<CUsbHidingCriteriaPage*>(page->Panel());
    }
    return nullptr;
  };
  const auto chosen = [](CUsbHidingCriteriaPage* panel) {
    std::vector<std::string> lines;
    QListWidget& list = panel->Devices().List();
    for (int row = 0; row < list.count(); ++row)
      if (list.item(row)->isSelected()) lines.push_back(list.item(row)->text().simplified().toStdString());
    return lines;
  };

  std::vector<std::string> chosenFirst, chosenAgain;
  bool nakAgain = false;
  ASSERT_TRUE(WithModal(displayOptions, [&](QWidget* sheet) {
    ClickTab(sheet, "Level Hiding");
    CUsbHidingCriteriaPage* panel = panelOf(sheet);
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->GetDlgItem(CUsbHidingCriteriaPage::kHideNak), Qt::LeftButton);
    QListWidget& list = panel->Devices().List();
    for (int row = 0; row < list.count(); ++row) {
      if (list.item(row)->text().simplified() != "001 01 IN") continue;
      list.scrollToItem(list.item(row));
      QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(row)).center());
    }
    chosenFirst = chosen(panel);
    ClickButton(sheet, platform::IDOK);
  }));
  ASSERT_EQ(chosenFirst, std::vector<std::string>{"001 01 IN"});
  ASSERT_TRUE(WithModal(displayOptions, [&](QWidget* sheet) {
    CUsbHidingCriteriaPage* panel = panelOf(sheet);
    ASSERT_NE(panel, nullptr);
    nakAgain = panel->IsDlgButtonChecked(CUsbHidingCriteriaPage::kHideNak) != 0;
    chosenAgain = chosen(panel);
    ClickButton(sheet, platform::IDCANCEL);
  }));
  EXPECT_TRUE(nakAgain);
  EXPECT_EQ(chosenAgain, std::vector<std::string>{"001 01 IN"});
}

// Find... (its Frequently Used button), packets, Address / Endpoint: the
// IN endpoint 001 01 chosen, OK; the search finds its first token. Opened
// again, Find shows that endpoint chosen.
TEST_F(SheetsOpenedAgain, FindShowsTheEndpointItSearchesFor) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CTraceView* view = OpenSample(app);
  ASSERT_NE(view, nullptr);
  platform::RecordingMessageBoxes boxes;
  QWidget* findButton = nullptr;
  for (QToolBar* bar : app.Frame()->findChildren<QToolBar*>()) {
    for (QAction* a : bar->actions())
      if (platform::FrameWnd::CommandIdOf(a) == kCmdFind && bar->widgetForAction(a) != nullptr)
        findButton = bar->widgetForAction(a);
  }
  ASSERT_NE(findButton, nullptr);
  const auto find = [&] {
    app.Frame()->UpdateCommandUi();
    QTest::mouseClick(findButton, Qt::LeftButton);
  };
  const auto shownDevices = [](QWidget* dialog) -> CUsbAddrEndpSearchDlg* {
    for (auto* page : dialog->findChildren<CUsbAddrEndpSearchDlg*>())
      if (page->isVisible()) return page;
    return nullptr;
  };
  const auto chosen = [](CUsbAddrEndpSearchDlg* page) {
    std::vector<std::string> lines;
    for (QListWidgetItem* item : page->List().selectedItems()) lines.push_back(item->text().simplified().toStdString());
    return lines;
  };

  std::vector<std::string> chosenFirst, chosenAgain = {"not shown"};
  ASSERT_TRUE(WithModal(find, [&](QWidget* dialog) {
    CUsbAddrEndpSearchDlg* page = shownDevices(dialog);
    ASSERT_NE(page, nullptr);
    QListWidget& list = page->List();
    for (int row = 0; row < list.count(); ++row) {
      if (list.item(row)->text().simplified() == "001 01 IN")
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(row)).center());
    }
    chosenFirst = chosen(page);
    ClickButton(dialog, platform::IDOK);
  }));
  ASSERT_EQ(chosenFirst, std::vector<std::string>{"001 01 IN"});
  EXPECT_TRUE(boxes.Texts().empty());
  ASSERT_TRUE(WithModal(find, [&](QWidget* dialog) {
    if (CUsbAddrEndpSearchDlg* page = shownDevices(dialog)) chosenAgain = chosen(page);
    ClickButton(dialog, platform::IDCANCEL);
  }));
  EXPECT_EQ(chosenAgain, std::vector<std::string>{"001 01 IN"});
}

// View > Toolbars > Customize... with the mouse.
void ChooseCustomize(CUsbMainFrame* frame) {
  QMenu* menu = apptest::ClickMenuBarTitle(frame, "&View");
  ASSERT_NE(menu, nullptr);
  QAction* toolbars = apptest::ClickMenuItem(menu, "&Toolbars");
  ASSERT_NE(toolbars, nullptr);
  platform::PumpingWaitUntil([&] { return QApplication::activePopupWidget() == toolbars->menu(); }, 2000);
  QMenu* list = toolbars->menu();
  ASSERT_EQ(QApplication::activePopupWidget(), list);
  ASSERT_NE(apptest::ClickMenuItem(list, "Customize..."), nullptr);
  platform::PumpUiEvents();
}

// Customize, "< Remove" of the Standard bar's first button; Customize...
// again while it is open brings that dialog back, which lists the bar as it
// now is, rather than a second one that lists it as it was.
TEST_F(SheetsOpenedAgain, CustomizeAgainShowsTheToolbarsAsTheyAre) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  const auto shown = [] {
    std::vector<CCustomizeDlg*> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<CCustomizeDlg*>(w); d != nullptr && d->isVisible()) dialogs.push_back(d);
    return dialogs;
  };
  const auto lines = [](QListWidget* list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
    return texts;
  };
  ChooseCustomize(frame);
  ASSERT_EQ(shown().size(), 1u);
  CCustomizeDlg* dialog = shown().front();
  auto* buttons = dialog->Item<QListWidget>(CCustomizeDlg::kButtons);
  ASSERT_GT(buttons->count(), 1);
  const std::vector<std::string> before = lines(buttons);
  QTest::mouseClick(buttons->viewport(), Qt::LeftButton, {}, buttons->visualItemRect(buttons->item(0)).center());
  ClickButton(dialog, CCustomizeDlg::kRemove);
  const std::vector<std::string> after(before.begin() + 1, before.end());
  ASSERT_EQ(lines(buttons), after);

  ChooseCustomize(frame);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(lines(shown().front()->Item<QListWidget>(CCustomizeDlg::kButtons)), after);
}

// View > Navigator in one trace window; the next window opens with its
// navigator, as the last one left it. Display Options there shows
// "Navigator" ticked, and its OK (after "Hierarchy Lines" cleared) leaves
// the navigator open.
TEST_F(SheetsOpenedAgain, DisplayOptionsShowTheNavigatorAWindowOpensWith) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1200, 800);
  frame->show();
  frame->activateWindow();
  ASSERT_NE(app.OpenDocumentFile(apptest::MakeTrace("first.usb", "SOF 1\nIN 5 2\nNAK\n")), nullptr);
  auto* first = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(first, nullptr);
  apptest::SettleChildFrame(first);
  QMenu* menu = apptest::ClickMenuBarTitle(frame, "&View");
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(apptest::ClickMenuItem(menu, "&Navigator"), nullptr);
  platform::PumpUiEvents();

  ASSERT_NE(app.OpenDocumentFile(apptest::MakeTrace("second.usb", "SOF 1\nIN 9 1\nNAK\n")), nullptr);
  auto* second = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  apptest::SettleChildFrame(second);
  const auto navigatorShown = [&] {
    for (QDockWidget* dock : second->findChildren<QDockWidget*>())
      if (dock->windowTitle() == "Navigator") return dock->isVisible();
    return false;
  };
  ASSERT_TRUE(navigatorShown());
  auto* view = dynamic_cast<CTraceView*>(second->GetTraceView());
  ASSERT_NE(view, nullptr);
  view->setFocus();
  bool ticked = false;
  ASSERT_TRUE(WithModal(
      [&] {
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame));
        QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
      },
      [&](QWidget* sheet) {
        auto* dialog = dynamic_cast<platform::PropertySheet*>(sheet);
        ASSERT_NE(dialog, nullptr);
        for (int i = 0; i < dialog->GetPageCount(); ++i) {
          auto* general = dynamic_cast<CDispOptionsGeneralDlgEx*>(dialog->GetPage(i));
          if (general == nullptr) continue;
          ticked = general->IsDlgButtonChecked(CDispOptionsGeneralDlgEx::kNavigator) != 0;
          // Another option changed, so that OK applies the page.
          QTest::mouseClick(general->GetDlgItem(CDispOptionsGeneralDlgEx::kHierarchyLines), Qt::LeftButton);
        }
        ClickButton(sheet, platform::IDOK);
      }));
  EXPECT_TRUE(ticked);
  apptest::SettleChildFrame(second);
  EXPECT_TRUE(navigatorShown());
}

}  // namespace

namespace {

// Report > Timing Calculations: Display Options then shows "Timing
// Calculator" ticked; cleared and OK, the calculator goes; ticked again and
// OK, it comes back.
TEST_F(SheetsOpenedAgain, DisplayOptionsShowTheTimingCalculatorAndItsBoxShowsOrHidesIt) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CTraceView* view = OpenSample(app);
  ASSERT_NE(view, nullptr);
  CUsbMainFrame* frame = app.Frame();
  QMenu* menu = apptest::ClickMenuBarTitle(frame, "R&eport");
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(apptest::ClickMenuItem(
                menu, [](QAction* a) { return platform::FrameWnd::CommandIdOf(a) == kCmdTimingCalculations; }),
            nullptr);
  platform::PumpUiEvents();
  const auto calculatorShown = [&] {
    CTraceTimingWindow* window = view->GetTimingWindow();
    return window != nullptr && window->Window() != nullptr && window->Window()->isVisible();
  };
  ASSERT_TRUE(calculatorShown());

  // Ctrl+Shift+D; the box's state read, then clicked, then OK.
  const auto toggleInSheet = [&](bool& tickedBefore) {
    return WithModal(
        [&] {
          frame->activateWindow();
          EXPECT_TRUE(QTest::qWaitForWindowActive(frame));
          view->setFocus();
          QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        },
        [&](QWidget* sheet) {
          auto* dialog = dynamic_cast<platform::PropertySheet*>(sheet);
          ASSERT_NE(dialog, nullptr);
          for (int i = 0; i < dialog->GetPageCount(); ++i) {
            auto* general = dynamic_cast<CDispOptionsGeneralDlgEx*>(dialog->GetPage(i));
            if (general == nullptr) continue;
            tickedBefore = general->IsDlgButtonChecked(CDispOptionsGeneralDlgEx::kTimingCalculator) != 0;
            // On its box: a click past the caption of a wide check box
            // does nothing.
            QWidget* box = general->GetDlgItem(CDispOptionsGeneralDlgEx::kTimingCalculator);
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
          }
          ClickButton(sheet, platform::IDOK);
        });
  };
  bool ticked = false;
  ASSERT_TRUE(toggleInSheet(ticked));
  EXPECT_TRUE(ticked);
  EXPECT_FALSE(calculatorShown());

  ticked = true;
  ASSERT_TRUE(toggleInSheet(ticked));
  EXPECT_FALSE(ticked);
  EXPECT_TRUE(calculatorShown());
}

}  // namespace
