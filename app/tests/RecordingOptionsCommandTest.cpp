// Record > Recording Options opens the options sheet with its four pages on
// a copy of the current recording options; OK copies the edits back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QImage>
#include <QUrl>
#include <QPixmap>

#include "app/CMainFrame.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "device/CCoreRecOptions.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/CUsbRecOptions.h"
#include "device/DriverTransport.h"
#include "device/SimulatedGenerator.h"
#include "device/SimulatedUnit.h"
#include "generator/CGenerationControl.h"
#include "controls/CBitByBitDlg.h"
#include "device/dialogs/CCoreRecOptsGeneralPage.h"
#include "device/dialogs/CRecActionsDiagram.h"
#include "device/dialogs/CRecOptionsActionsPage.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "device/dialogs/CRecEventGroupDlg.h"
#include "device/dialogs/CUsbRecOptionsEvents.h"
#include "device/dialogs/CUsbRecOptionsExtras.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/PropertySheet.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"
#include "traceview/CFileInfoDlg.h"

namespace {

using OptionsApp = apptest::TestAnalyzerApp;

class RecordingOptionsCommand : public apptest::ProgramSettingsTest {};

// The sheet's page of that title, chosen with a click on its tab.
platform::PropertyPage* ClickTab(platform::PropertySheet& sheet, const QString& title) {
  auto* tabs = sheet.findChild<QTabBar*>();
  if (tabs == nullptr) return nullptr;
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i).remove('&') != title) continue;
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
    platform::PumpUiEvents();
    return sheet.GetPage(sheet.GetActiveIndex());
  }
  return nullptr;
}

// The list's row clicked as a user clicks it.
void ClickRow(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  platform::PumpUiEvents();
}

// A control's rectangle in the coordinates of the window around it.
QRect InPage(const QWidget* w, const QWidget* page) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); }

}  // namespace

TEST_F(RecordingOptionsCommand, OpensTheSheetWithItsFourPagesAndOkKeepsTheEdits) {
  platform::RecordingMessageBoxes boxes;
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  EXPECT_TRUE(frame->QueryCommandState(kCmdRecordingOptions).enabled);

  testsupport::TestFolder folder;
  std::vector<std::string> titles;
  std::string caption;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    caption = sheet.windowTitle().toStdString();
    for (int i = 0; i < sheet.GetPageCount(); ++i) titles.push_back(sheet.GetPage(i)->windowTitle().toStdString());
    // The Actions page as the user sees it (kept beside the test's files).
    sheet.resize(640, 480);
    sheet.SetActivePage(sheet.GetPageCount() - 1);
    sheet.grab().toImage().save(QString::fromStdString(folder / "actions-page.png"));
    sheet.SetActivePage(0);
    sheet.GetPage(0)->SetDlgItemText(CCoreRecOptsGeneralPage::kName, "From The Sheet");
    sheet.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  EXPECT_TRUE(frame->OnCommand(kCmdRecordingOptions));
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(titles, (std::vector<std::string>{"General", "Misc", "Events", "Actions"}));
  EXPECT_EQ(caption.rfind("Recording Options", 0), 0u) << caption;
  EXPECT_EQ(GetCurrentRecordingOptions()->GetOptionsName(), "From The Sheet");
  EXPECT_FALSE(QImage(QString::fromStdString(folder / "actions-page.png")).isNull());
}

// An options file whose USB block is larger than this program's (a later
// program's): its reading says so with the stop icon, at start-up for
// "default.rec" and in the sheet's Load... (Ctrl+Shift+R, a click on the
// button), where the sheet's own message follows and the defaults come.
TEST_F(RecordingOptionsCommand, AnOptionsBlockOfALaterProgramIsRefusedByItsReading) {
  const std::string refused =
      "Incompatible Recording Options Record.\nSize of Recording optionsrecord\non disk is larger than current "
      "record definition.\nCannot continue.";
  testsupport::TestFolder folder;
  std::ofstream(platform::UserDataPath("default.rec"), std::ios::binary)
      << apptest::RecOptionsOfALaterProgram(folder / "later.rec");
  platform::RecordingMessageBoxes boxes;
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  std::filesystem::remove(platform::UserDataPath("default.rec"));
  ASSERT_EQ(boxes.Shown().size(), 1u) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(boxes.Shown()[0].text, refused);
  EXPECT_EQ(boxes.Shown()[0].icon(), platform::MB_ICONERROR);
  EXPECT_EQ(GetCurrentRecordingOptions()->GetOptionsName(), CUsbRecOptions().GetOptionsName());

  CUsbMainFrame* frame = app.Frame();
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  GetCurrentRecordingOptions()->SetText(CCoreRecOptions::kName, 100, "Edited");
  boxes.Clear();
  testsupport::HookGuard files(&platform::SetFileDialogHandler,
                               [&](platform::FileDialogRequest&) { return std::vector<std::string>{folder / "later.rec"}; });
  int openings = 0;
  std::string reopenedWith;
  testsupport::HookGuard sheets(&platform::Dialog::SetModalHandler, [&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    sheet.show();
    if (++openings == 1) {
      auto* load = sheet.Item<QAbstractButton>(CCoreRecOptsSheet::kLoad);
      if (load != nullptr) QTest::mouseClick(load, Qt::LeftButton);
      platform::PumpUiEvents();
      return static_cast<int>(platform::IDCANCEL);
    }
    reopenedWith = sheet.GetPage(0)->GetDlgItemText(CCoreRecOptsGeneralPage::kName);
    sheet.ClickButton(platform::IDOK);
    return static_cast<int>(platform::IDOK);
  });
  QTest::keyClick(frame, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(openings, 2);
  ASSERT_EQ(boxes.Shown().size(), 2u) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(boxes.Shown()[0].text, refused);
  EXPECT_EQ(boxes.Shown()[0].icon(), platform::MB_ICONERROR);
  EXPECT_EQ(boxes.Shown()[1].text, "Failed to load recording options.  Factory defaults will be used.");
  EXPECT_EQ(reopenedWith, CUsbRecOptions().GetOptionsName());
  EXPECT_EQ(GetCurrentRecordingOptions()->GetOptionsName(), CUsbRecOptions().GetOptionsName());
}

// An Options Name of 100 characters typed on General, then a click on the
// Actions tab: "Options Name is too long" comes over the General page, which
// stays the one shown (the Actions page is not turned to, blank, first).
TEST_F(RecordingOptionsCommand, ATooLongNameIsRefusedOverTheGeneralPage) {
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  std::vector<std::string> shownUnderMessages;
  CCoreRecOptsSheet* open = nullptr;
  auto previousBoxes = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
    auto* tabs = open != nullptr ? open->findChild<QTabBar*>() : nullptr;
    std::string shown = r.text + ": ";
    for (int i = 0; open != nullptr && i < open->GetPageCount(); ++i)
      if (open->GetPage(i)->isVisible()) shown += open->GetPage(i)->windowTitle().toStdString() + " page, ";
    if (tabs != nullptr) shown += tabs->tabText(tabs->currentIndex()).remove('&').toStdString() + " tab";
    shownUnderMessages.push_back(shown);
    return platform::IDOK;
  });
  std::string afterwards;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    open = &sheet;
    sheet.show();
    QTest::qWaitForWindowExposed(&sheet);
    auto* name = sheet.GetPage(0)->Item<QLineEdit>(CCoreRecOptsGeneralPage::kName);
    name->selectAll();
    QTest::keyClicks(name, QString(100, 'n'));
    ClickTab(sheet, "Actions");
    afterwards = sheet.GetPage(sheet.GetActiveIndex())->windowTitle().toStdString();
    return platform::IDCANCEL;
  });
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdRecordingOptions));
  platform::Dialog::SetModalHandler(previous);
  platform::SetMessageBoxHandler(previousBoxes);
  EXPECT_EQ(shownUnderMessages, std::vector<std::string>{"Options Name is too long: General page, General tab"});
  EXPECT_EQ(afterwards, "General");
}

TEST_F(RecordingOptionsCommand, ATracesOwnOptionsAreShownUnderItsTitleAndMadeCurrent) {
  platform::RecordingMessageBoxes boxes;
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  auto* doc = dynamic_cast<CAnalyzerDoc*>(app.OpenDocumentFile(apptest::MakeTrace("own.usb")));
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->GetRecordingOptions(), nullptr);
  const std::string stored = doc->GetRecordingOptions()->GetOptionsName();

  // The File Information link: the sheet on the trace's options; OK sets
  // the current options and leaves the trace's own alone.
  std::string caption, shownName;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    caption = sheet.windowTitle().toStdString();
    shownName = sheet.GetPage(0)->GetDlgItemText(CCoreRecOptsGeneralPage::kName);
    sheet.GetPage(0)->SetDlgItemText(CCoreRecOptsGeneralPage::kName, "Edited From The Trace");
    sheet.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  CFileInfoHtmlCtrl control;
  control.FollowLink(QUrl("app:RecOptions_Show"));
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(caption.rfind("Recording Options of own.usb", 0), 0u) << caption;
  EXPECT_EQ(shownName, stored);
  EXPECT_EQ(GetCurrentRecordingOptions()->GetOptionsName(), "Edited From The Trace");
  EXPECT_EQ(doc->GetRecordingOptions()->GetOptionsName(), stored);

  // The other link makes the trace's options current, and says so.
  control.FollowLink(QUrl("app:recoptions_apply"));
  EXPECT_EQ(GetCurrentRecordingOptions()->GetOptionsName(), stored);
  ASSERT_FALSE(boxes.Texts().empty());
  EXPECT_EQ(boxes.Texts().back(), "The Recording Options used for trace 'own.usb' are successfully set as current " +
                                      app.AppName() + " Recording Options");
  (void)frame;
}

TEST_F(RecordingOptionsCommand, CancelAfterDefiningAnEventAsksNothingAndChangesNothing) {
  platform::RecordingMessageBoxes boxes;
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  CCoreRecOptions& current = *GetCurrentRecordingOptions();
  current.SetMode(CCoreRecOptions::kSnapshot);
  std::vector<std::uint8_t> before;
  ASSERT_TRUE(current.Clone()->SaveToMemory(before));
  bool defined = false;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    sheet.show();
    EXPECT_TRUE(sheet.SetActivePage(2));
    auto* events = dynamic_cast<CUsbRecOptionsEvents*>(sheet.GetPage(2));
    for (int i = 0; events != nullptr && i < events->GetGroupCount(); ++i) {
      if (events->ListText(i) != "Token Patterns") continue;
      events->SelectGroup(i);
      auto* combo = events->Group(i)->Item<QComboBox>(CTokenEventGroup::kPid[0]);
      combo->setCurrentIndex(1);  // IN
      emit combo->activated(1);
      defined = events->IsItemChecked(i);
    }
    sheet.ClickButton(platform::IDCANCEL);
    return platform::IDCANCEL;
  });
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdRecordingOptions));
  platform::PumpUiEvents();
  platform::Dialog::SetModalHandler(previous);
  EXPECT_TRUE(defined);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
  std::vector<std::uint8_t> after;
  ASSERT_TRUE(GetCurrentRecordingOptions()->Clone()->SaveToMemory(after));
  EXPECT_EQ(after, before);
}

// Status pane 2 names the channels' recording speeds of the current options
// while no recording runs: refreshed at once after the options sheet, else
// once in 101 updates of the options command.
TEST_F(RecordingOptionsCommand, TheSpeedPaneNamesTheRecordingSpeeds) {
  platform::RecordingMessageBoxes boxes;
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", SimulatedUnit::Settings{}, "", &error)) << error;
  SimulatedUnit unit(folder / "unit");
  DriverTransport* previousTransport = SetDriverTransport(&unit);
  {
    OptionsApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    ASSERT_NE(GetAnalyzerBoard(), nullptr);
    ASSERT_EQ(GetAnalyzerBoard()->GetBoardKind(), 2);
    frame->UpdateCommandUi();
    EXPECT_EQ(frame->GetPaneText(2), "Rec Speed  Ch0:Auto  Ch1:Auto");

    auto* options = dynamic_cast<CUsbRecOptions*>(GetCurrentRecordingOptions());
    ASSERT_NE(options, nullptr);
    options->SetAutoSpeed(0, false);
    options->SetSpeed(0, 1);
    options->SetAutoSpeed(1, false);
    options->SetSpeed(1, 2);
    // Closing the options sheet shows them at once.
    auto previous = platform::Dialog::SetModalHandler([](platform::Dialog&) { return platform::IDCANCEL; });
    EXPECT_TRUE(frame->OnCommand(kCmdRecordingOptions));
    platform::Dialog::SetModalHandler(previous);
    EXPECT_EQ(frame->GetPaneText(2), "Rec Speed  Ch0:Full  Ch1:Low");

    // Otherwise each update of the command counts down first.
    options->SetSpeed(1, 5);
    for (int i = 0; i < 100; ++i) frame->QueryCommandState(kCmdRecordingOptions);
    EXPECT_EQ(frame->GetPaneText(2), "Rec Speed  Ch0:Full  Ch1:Low");
    frame->QueryCommandState(kCmdRecordingOptions);
    EXPECT_EQ(frame->GetPaneText(2), "Rec Speed  Ch0:Full  Ch1:??");
  }
  // A unit as it comes, on the options as they start: the start and the
  // sheet's follow-up say nothing.
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  SetDriverTransport(previousTransport);
}

// The speed text by board kind: the card-bus kind 4 names channel 1, other
// kinds than 2 and 4 show nothing, one recorded channel names channel 0.
TEST(RecordingSpeedText, ByBoardKindAndChannels) {
  CUsbRecOptions options;
  options.SetAutoSpeed(0, false);
  options.SetSpeed(0, 0);
  options.SetAutoSpeed(1, false);
  options.SetSpeed(1, 2);
  EXPECT_EQ(CUsbMainFrame::RecordingSpeedText(4, 1, options), "Recording Speed: Low");
  EXPECT_EQ(CUsbMainFrame::RecordingSpeedText(2, 1, options), "Rec Speed  Ch0:Hi");
  EXPECT_EQ(CUsbMainFrame::RecordingSpeedText(2, 2, options), "Rec Speed  Ch0:Hi  Ch1:Low");
  EXPECT_EQ(CUsbMainFrame::RecordingSpeedText(1, 2, options), "");
  EXPECT_EQ(CUsbMainFrame::RecordingSpeedText(3, 1, options), "");
}

// The options cannot be changed while traffic is generated.
TEST_F(RecordingOptionsCommand, WaitsWhileTrafficIsGenerated) {
  platform::RecordingMessageBoxes boxes;
  testsupport::TestFolder folder;
  std::string error;
  SimulatedUnit::Settings settings;
  settings.slotB = 0x40;  // the host generator plug-in and its engine
  settings.engine = 0x1257;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", settings, "", &error)) << error;
  ASSERT_TRUE(SimulatedGenerator::Create(folder / "unit", 0x100000));
  SimulatedUnit unit(folder / "unit");
  DriverTransport* previousTransport = SetDriverTransport(&unit);
  {
    OptionsApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    const std::string script = folder / "idle.utg";
    std::ofstream(script) << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=ACK idle=0x4\n";
    ASSERT_NE(app.OpenDocumentFile(script), nullptr);
    EXPECT_TRUE(frame->QueryCommandState(kCmdRecordingOptions).enabled);
    ASSERT_TRUE(frame->OnCommand(kCmdGenerateStartStop));
    ASSERT_EQ(frame->Generation().State(), gen::kGenRunning) << ::testing::PrintToString(boxes.Texts());
    EXPECT_FALSE(frame->QueryCommandState(kCmdRecordingOptions).enabled);
    ASSERT_TRUE(frame->OnCommand(kCmdGenerateStart));
    EXPECT_EQ(frame->Generation().State(), gen::kGenIdle);
    EXPECT_TRUE(frame->QueryCommandState(kCmdRecordingOptions).enabled);
  }
  SetDriverTransport(previousTransport);
}

// After the sheet the board takes the options' emulation mode; a board
// that keeps another one (no generator plug-in for device emulation) says so.
TEST_F(RecordingOptionsCommand, ABoardThatKeepsItsEmulationModeSaysSo) {
  platform::RecordingMessageBoxes boxes;
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", SimulatedUnit::Settings{}, "", &error)) << error;
  SimulatedUnit unit(folder / "unit");
  DriverTransport* previousTransport = SetDriverTransport(&unit);
  {
    OptionsApp app;
    ASSERT_TRUE(app.InitInstance());
    auto* options = dynamic_cast<CUsbRecOptions*>(GetCurrentRecordingOptions());
    ASSERT_NE(options, nullptr);
    options->SetGeneratorMemoryDisabled(true);
    options->SetDeviceEmulationMode(1);
    boxes.Clear();
    auto previous = platform::Dialog::SetModalHandler([](platform::Dialog&) { return platform::IDCANCEL; });
    EXPECT_TRUE(app.Frame()->OnCommand(kCmdRecordingOptions));
    platform::Dialog::SetModalHandler(previous);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                                 "UsbMainFrame OnRecOptions DEBUG:: Can't set Emulation Mode to 1.  Remains 0."}));
    EXPECT_TRUE(GetAnalyzerBoard()->GetFullMemory());
  }
  SetDriverTransport(previousTransport);
}

// The sheet opens as large as its largest page needs and not much larger
// than the pages' templates: no page scrolls, the Misc page's number edits
// are as wide as their digits, and the Events page's list is as wide as its
// names, leaving the rest to the selected group's panel.
TEST_F(RecordingOptionsCommand, TheSheetFitsItsPagesAsTheirTemplatesSizeThem) {
  platform::RecordingMessageBoxes boxes;
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  std::vector<std::string> faults;
  bool opened = false;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    opened = true;
    sheet.show();
    platform::PumpUiEvents();
    // The Events page's 392 x 241 and the Misc page's 312 x 318 dialog units.
    const platform::Rect largest = sheet.GetPage(0)->MapDialogRect({0, 0, 392, 318});
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      sheet.SetActivePage(i);
      platform::PumpUiEvents();
      platform::PropertyPage& page = *sheet.GetPage(i);
      const std::string name = page.windowTitle().toStdString();
      const QSize needed = page.minimumSizeHint();
      const QSize shown = page.parentWidget()->size();  // the area the sheet gives it
      // (A page scrolls where the screen holds no larger sheet.)
      const QSize room = sheet.screen()->availableGeometry().size() - QSize(16, 40);
      if ((needed.width() > shown.width() && sheet.width() < room.width()) ||
          (needed.height() > shown.height() && sheet.height() < room.height()))
        faults.push_back(name + " scrolls");
      if (shown.width() > largest.Width() * 4 / 3 || shown.height() > largest.Height() * 4 / 3)
        faults.push_back(name + " shown at " + std::to_string(shown.width()) + "x" + std::to_string(shown.height()));
      if (page.TemplateId() == CUsbRecOptionsExtras::kTemplate) {
        const int digit = page.fontMetrics().horizontalAdvance(QLatin1Char('0'));
        for (std::uint32_t id : {CUsbRecOptionsExtras::kDivisor, CUsbRecOptionsExtras::kDelay,
                                 CUsbRecOptionsExtras::kResume, CUsbRecOptionsExtras::kChirp,
                                 CUsbRecOptionsExtras::kAddress, CUsbRecOptionsExtras::kMask}) {
          if (page.GetDlgItem(id)->width() > 12 * digit)
            faults.push_back("edit " + std::to_string(id) + " is " + std::to_string(page.GetDlgItem(id)->width()) +
                             " wide");
        }
      }
      if (page.TemplateId() == CUsbRecOptionsEvents::kTemplate) {
        auto* list = page.Item<QListWidget>(CUsbRecOptionsEvents::kList);
        if (list->width() > list->sizeHintForColumn(0) + 60)
          faults.push_back("the group list is " + std::to_string(list->width()) + " wide");
        // Each group's number edits (five digits at most) as wide as their digits.
        const int digit = page.fontMetrics().horizontalAdvance(QLatin1Char('0'));
        for (int row = 0; row < list->count(); ++row) {
          list->setCurrentRow(row);
          platform::PumpUiEvents();
          for (QLineEdit* edit : page.findChildren<QLineEdit*>()) {
            if (edit->isVisible() && edit->maxLength() <= 5 && edit->width() > 12 * digit)
              faults.push_back(list->item(row)->text().toStdString() + ": a " + std::to_string(edit->maxLength()) +
                               "-digit edit is " + std::to_string(edit->width()) + " wide");
          }
        }
      }
    }
    return platform::IDCANCEL;
  });
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdRecordingOptions));
  platform::Dialog::SetModalHandler(previous);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// The Events page reads as one in every state: the group list runs down
// the page, each group's panel stands at the top of its area, centred
// across it, and the group's description follows right under the panel's
// controls (it used to stand alone under the tallest group's room, with
// the lower half of the page empty).
TEST_F(RecordingOptionsCommand, TheEventsPageKeepsEachGroupsDescriptionUnderItsPanel) {
  platform::RecordingMessageBoxes boxes;
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  std::vector<std::string> faults;
  int groups = 0;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    sheet.show();
    platform::PumpUiEvents();
    auto* page = dynamic_cast<CUsbRecOptionsEvents*>(ClickTab(sheet, "Events"));
    if (page == nullptr) {
      faults.push_back("no Events tab");
      return platform::IDCANCEL;
    }
    const int line = page->fontMetrics().height();
    auto* list = page->Item<QListWidget>(CUsbRecOptionsEvents::kList);
    const QRect frame = InPage(list->parentWidget(), page);
    if (frame.bottom() < page->height() - 2 * line)
      faults.push_back("the group list ends at " + std::to_string(frame.bottom()) + " of " +
                       std::to_string(page->height()));
    auto* description = page->Item<QLabel>(CUsbRecOptionsEvents::kDescription);
    const QWidget* area = page->GetDlgItem(CUsbRecOptionsEvents::kPlace);
    for (int row = 0; row < list->count(); ++row, ++groups) {
      ClickRow(list, row);
      const std::string name = list->item(row)->text().toStdString();
      CRecEventGroupDlg* group = page->Group(row);
      if (!group->isVisible()) {
        faults.push_back(name + ": no panel");
        continue;
      }
      // The lowest control of the panel, and where the description's text starts.
      int lowest = 0;
      for (QWidget* w : group->findChildren<QWidget*>())
        if (w->isVisible() && w->parentWidget() == group) lowest = std::max(lowest, InPage(w, page).bottom());
      const int text = InPage(description, page).top();
      if (text < lowest || text > lowest + 2 * line)
        faults.push_back(name + ": the description starts at " + std::to_string(text) + ", the panel ends at " +
                         std::to_string(lowest));
      const QRect panel = InPage(group, page), room = InPage(area, page);
      if (panel.top() != room.top() || std::abs((panel.left() - room.left()) - (room.right() - panel.right())) > 2)
        faults.push_back(name + ": the panel is not centred at the top of its area");
    }
    return platform::IDCANCEL;
  });
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdRecordingOptions));
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(groups, 12);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// Each byte pattern typed whole on the Events page (Transactions' data,
// Data Pattern, both device requests) is shown whole in its edit, in upper
// case, with nothing scrolled out of sight.
TEST_F(RecordingOptionsCommand, TheEventsPagesPatternsShowWhole) {
  platform::RecordingMessageBoxes boxes;
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  struct Pattern {
    const char* group;
    std::uint32_t edit;
    const char* typed;
    std::string shown;
    bool whole = false;
  };
  std::vector<Pattern> patterns = {
      {"Transactions", CTransactionEventGroup::kData, "x0x1x2x3x4x5x6x7x8x9xaxbxcxdxexf"},
      {"Data Pattern", CDataPatternEventGroup::kEdit, "x0x1x2x3x4x5x6x7x8x9xaxbxcxdxexf"},
      {"Device Request", CDeviceRequestEventGroup::kEdit1, "xaxbxcxdxexfxxxx"},
      {"Device Request", CDeviceRequestEventGroup::kEdit2, "8x6x0x0x1xbcdxex"},
  };
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    sheet.show();
    platform::PumpUiEvents();
    auto* page = dynamic_cast<CUsbRecOptionsEvents*>(ClickTab(sheet, "Events"));
    if (page == nullptr) return platform::IDCANCEL;
    auto* list = page->Item<QListWidget>(CUsbRecOptionsEvents::kList);
    for (Pattern& p : patterns) {
      const QList<QListWidgetItem*> rows = list->findItems(p.group, Qt::MatchExactly);
      if (rows.isEmpty()) continue;
      ClickRow(list, list->row(rows.first()));
      auto* edit = page->Group(list->row(rows.first()))->Item<QLineEdit>(p.edit);
      if (edit == nullptr) continue;
      QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
      QTest::keyClicks(edit, p.typed);
      platform::PumpUiEvents();
      p.shown = edit->text().toStdString();
      // The room the edit gives its text (Qt keeps 2 pixels at each side).
      QStyleOptionFrame frame;
      frame.initFrom(edit);
      frame.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, edit);
      const QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &frame, edit);
      p.whole = edit->fontMetrics().horizontalAdvance(edit->text()) <= room.width() - 4;
    }
    return platform::IDCANCEL;
  });
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdRecordingOptions));
  platform::Dialog::SetModalHandler(previous);
  for (const Pattern& p : patterns) {
    EXPECT_EQ(p.shown, QString(p.typed).toUpper().toStdString()) << p.group;
    EXPECT_TRUE(p.whole) << p.group << " " << p.edit;
  }
}

// The Actions page's diagram: the name of a box with a menu button stands
// clear of the button, inside its box; the button keeps its square at the
// box's top-left corner.
TEST_F(RecordingOptionsCommand, TheDiagramsNamesStandClearOfTheirMenuButtons) {
  platform::RecordingMessageBoxes boxes;
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  std::vector<std::string> seen;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    sheet.show();
    platform::PumpUiEvents();
    platform::PropertyPage* page = ClickTab(sheet, "Actions");
    auto* diagram = page != nullptr ? page->Item<CRecActionsDiagram>(CRecOptionsActionsPage::kDiagram) : nullptr;
    if (diagram == nullptr) return platform::IDCANCEL;
    diagram->grab();  // paints the boxes
    for (const CDiagramNode* box : diagram->Boxes()) {
      if (!box->placed || !box->HasMenuButton()) continue;
      const QRect r = box->rect;
      const int side = box->tall ? (r.height() + 1) / 3 : (r.height() + 1) / 2;
      seen.push_back(box->caption + ": " +
                     (box->captionRect.isEmpty() || box->captionRect.intersects(box->menuButton) ? "covered" : "clear") +
                     (r.contains(box->captionRect) ? "" : ", outside its box") +
                     (box->menuButton == QRect(r.left(), r.top(), side, side) ? "" : ", button moved"));
    }
    return platform::IDCANCEL;
  });
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdRecordingOptions));
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(seen, (std::vector<std::string>{"Filter Out: clear", "Count1 (65535): clear", "Count2 (65535): clear"}));
}

// Data Pattern > Edit opens "Bit-by-bit" with its column captions whole.
TEST_F(RecordingOptionsCommand, BitByBitFromTheDataPatternShowsItsCaptionsWhole) {
  platform::RecordingMessageBoxes boxes;
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  std::vector<std::string> captions;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (auto* bits = dynamic_cast<CBitByBitDlg*>(&d)) {
      bits->show();
      platform::PumpUiEvents();
      for (std::uint32_t id : {CBitByBitDlg::kMsbCaption, CBitByBitDlg::kLsbCaption, CBitByBitDlg::kMaskCaption,
                               CBitByBitDlg::kMatchCaption}) {
        auto* label = bits->Item<QLabel>(id);
        if (label == nullptr) continue;
        const int need = label->fontMetrics().horizontalAdvance(label->text());
        captions.push_back(label->text().toStdString() + (need <= label->contentsRect().width() ? "" : " clipped"));
      }
      return platform::IDCANCEL;
    }
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    sheet.show();
    platform::PumpUiEvents();
    auto* page = dynamic_cast<CUsbRecOptionsEvents*>(ClickTab(sheet, "Events"));
    if (page == nullptr) return platform::IDCANCEL;
    auto* list = page->Item<QListWidget>(CUsbRecOptionsEvents::kList);
    for (int row = 0; row < list->count(); ++row) {
      if (list->item(row)->text() != "Data Pattern") continue;
      ClickRow(list, row);
      auto* edit = page->Group(row)->Item<QAbstractButton>(CDataPatternEventGroup::kEditButton);
      if (edit != nullptr) QTest::mouseClick(edit, Qt::LeftButton);
    }
    return platform::IDCANCEL;
  });
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdRecordingOptions));
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(captions, (std::vector<std::string>{"msb", "lsb", "Mask", "Match"}));
}
