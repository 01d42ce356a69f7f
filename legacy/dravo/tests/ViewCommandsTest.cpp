// The older trace view's commands as its child frame runs them: cell
// commands, searches and go-tos, Find All, and the hide commands.
#include <algorithm>
#include <fstream>
#include <iterator>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "controls/CHexEdit.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/DispOptsPSheetUsb.h"
#include "legacy/dravo/ReportDialogs.h"
#include "legacy/dravo/SearchDialogs.h"
#include "legacy/dravo/SmallDialogs.h"
#include "legacy/dravo/SearchHideDialogs.h"
#include "legacy/recopts/RequestPatternSheet.h"
#include "legacy/dravo/SearchSheet.h"
#include "legacy/view/CScrutanelView.h"
#include "legacy/view/CViewCell.h"
#include "legacy/view/CViewLine.h"
#include "legacy/view/ViewStrings.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/Input.h"

using namespace legacy;

namespace {

class ViewCommandsTest : public ::testing::Test {
 protected:
  void Open(const std::string& traffic, std::int32_t trigger = -1) {
    std::string error;
    ASSERT_TRUE(WriteDravoSynthTrace(traffic, folder_ / "a.usb", trigger, &error)) << error;
    ASSERT_TRUE(app_.InitInstance({"-dde", folder_ / "a.usb"}));
    frame_ = app_.MainFrame();
    child_ = frame_->ActiveChild();
    ASSERT_NE(child_, nullptr);
    view_ = child_->View();
    GlobalSearch() = GlobalSearchState{};
    GlobalPatternState() = SearchPatternState{};
  }
  void TearDown() override {
    platform::Dialog::SetModalHandler(nullptr);
    GlobalSearch() = GlobalSearchState{};
  }
  // The view laid out with `packet` on top; the row of `packet` hit at its
  // packet number cell.
  CPacketViewLine* HitNumberCell(std::int64_t packet) {
    view_->resize(900, 600);
    view_->GoToPacket(packet, true);
    view_->grab();
    for (const auto& line : view_->Lines()) {
      if (line->GetNumber() != packet || line->Cells().empty()) continue;
      const platform::Rect r = line->Cells().front()->CaptionRect();
      if (view_->HitAt({r.left + 1 - view_->HorizontalPosition(), r.top + 1})) return line.get();
    }
    return nullptr;
  }
  testsupport::TestFolder folder_;
  CDravoApp app_;
  CMainFrame* frame_ = nullptr;
  CChildFrame* child_ = nullptr;
  CScrutanelView* view_ = nullptr;
  platform::RecordingMessageBoxes boxes_;
};

std::string Sofs(int n, int from = 0) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "SOF " + std::to_string((from + i) % 2048) + "\n";
  return text;
}

TEST(ViewCommandTexts, RawBitsTitleAndExternalData) {
  EXPECT_EQ(RawBitsTitle(7, 8, false), "Packet # 7 - " + LoadViewString(2609));
  EXPECT_EQ(RawBitsTitle(7, 8, true), "USB Bus Condition!!!");
  const std::uint8_t bytes[] = {0xA5, 0xC0};
  EXPECT_EQ(ExternalDataText(bytes, 3, 0),
            "3 Nibbles.\r\n\r\nData Byte #\tInput (Hex)\r\n\r\n1\t\tA\r\n3\t\t5\r\nCRC16\t\tC\r\n");
  EXPECT_EQ(ExternalDataText(bytes, 3, 2),
            "3 Nibbles.\r\n\r\nData Byte #\tInput IN 3...0\r\n\r\n1\t\t1010\r\n3\t\t0101\r\nCRC16\t\t1100\r\n");
}

// Flush is the default button; the dialog ends with the id of the button.
TEST_F(ViewCommandsTest, AbortUploadDefaultsToFlushAndEndsWithTheButton) {
  CAbortUploadDlg dialog;
  auto* flush = dialog.Item<QPushButton>(7);
  auto* carryOn = dialog.Item<QPushButton>(platform::IDCANCEL);
  ASSERT_NE(flush, nullptr);
  ASSERT_NE(carryOn, nullptr);
  EXPECT_TRUE(flush->isDefault());
  EXPECT_FALSE(carryOn->isDefault());
  for (const int id : {6, 7}) {
    CAbortUploadDlg run;
    QTimer::singleShot(0, &run, [&run, id] { run.Item<QPushButton>(static_cast<std::uint32_t>(id))->click(); });
    EXPECT_EQ(run.DoModal(), id);
    EXPECT_EQ(run.choice, id);
  }
}

// Data exported to the screen keeps its header above the data.
TEST_F(ViewCommandsTest, ExportDataToScreenShowsTheHeaderAndTheData) {
  Open("SOF 1\nOUT 1 2\nDATA0 5A 6B\nACK\nSOF 2\n");
  ExportRequest settings;
  settings.address = 1;
  settings.endpoint = 2;
  settings.tokenMask = 0x80;
  std::string shown;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (auto* window = dynamic_cast<CReportTextWnd*>(&d)) shown = window->text;
    if (auto* export_ = dynamic_cast<CExportDataDlg*>(&d)) {
      export_->ClickButton(1390);  // to the screen
      export_->ClickButton(platform::IDOK);
    }
    return platform::IDOK;
  });
  child_->ExportData(settings, 0);
  EXPECT_EQ(shown.rfind("File ", 0), 0u) << shown;
  EXPECT_NE(shown.find("Data for Address 001 Endpoint 002 \nTokens included: OUT "), std::string::npos) << shown;
  EXPECT_NE(shown.find("5A 6B"), std::string::npos) << shown;
}

// File > Export > Data to the screen, from the keyboard, for one token
// kind: an IN followed directly by an OUT token is exported with the INs,
// as the transaction it is; the OUT token is the next transaction's.
TEST_F(ViewCommandsTest, ExportDataTakesEachTransactionsOwnKind) {
  Open("IN 4 1\nDATA0 01 02\nACK\nOUT 4 1\nDATA0 05\nACK\nIN 4 1\nDATA1 03\nACK\nSOF 1\n");
  frame_->show();
  struct Case {
    std::uint32_t box;  // "&In" or "&Out"
    std::string data;
  };
  const Case cases[] = {
      {1255, "Transaction @ Packet #3, 1 bytes.  OUT:ACKed\n05 \n\n"},
      {1354, "Transaction @ Packet #0, 2 bytes.  IN:ACKed\n01 02 \n\n"
             "Transaction @ Packet #6, 1 bytes.  IN:ACKed\n03 \n\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      d.show();
      if (auto* settings = dynamic_cast<CExportDataDlg*>(&d)) {
        for (std::uint32_t edit : {1356u, 1357u}) {
          auto* field = settings->Item<QLineEdit>(edit);
          QTest::mouseClick(field, Qt::LeftButton);
          QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
          QTest::keyClicks(field, edit == 1356 ? "4" : "1");
        }
        for (std::uint32_t box : {1355u, 1354u, 1255u})
          testsupport::ClickToCheck(settings->Item<QCheckBox>(box), box == c.box);
        testsupport::ClickToCheck(settings->Item<QCheckBox>(1390));  // To Screen
      }
      if (auto* window = dynamic_cast<CReportTextWnd*>(&d)) shown = window->text;
      else QTest::mouseClick(d.GetDlgItem(platform::IDOK), Qt::LeftButton);
      return platform::IDOK;
    });
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
    QMenu* file = testsupport::OpenMenuByKey(frame_, Qt::Key_F);
    ASSERT_NE(file, nullptr);
    // "&Export" and "&Edit Comment..." share their key: it steps between
    // them, and the arrow opens the one reached.
    for (int i = 0; i < 2 && (file->activeAction() == nullptr || file->activeAction()->menu() == nullptr); ++i)
      QTest::keyClick(file, Qt::Key_E);
    QTest::keyClick(file, Qt::Key_Right);
    QTest::qWait(10);
    auto* exports = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(exports, nullptr);
    EXPECT_EQ(exports->title(), "&Export");
    QTest::keyClick(exports, Qt::Key_D);
    platform::Dialog::SetModalHandler(nullptr);
    const std::size_t data = shown.find("Transaction @");
    ASSERT_NE(data, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(data), c.data) << c.box;
  }
}

TEST_F(ViewCommandsTest, DoubleClickOnAStallOpensItsRawBits) {
  Open("SOF 1\nIN 3 1\nSTALL\nSOF 2\n");
  CPacketViewLine* line = HitNumberCell(2);
  ASSERT_NE(line, nullptr);
  const platform::Rect r = line->Cells().front()->CaptionRect();
  const int command = view_->DoubleClickCommand({r.left + 1 - view_->HorizontalPosition(), r.top + 1});
  EXPECT_EQ(command, 2025);
  std::string title;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    title = d.windowTitle().toStdString();
    return platform::IDOK;
  });
  child_->OnCellCommand(command);
  EXPECT_EQ(title, "Packet # 2 - " + LoadViewString(2609));
}

TEST_F(ViewCommandsTest, TimeFromTriggerHandsTheRangeInOrder) {
  Open(Sofs(1000), 100);
  ASSERT_EQ(child_->Document()->trigger, 100);
  ASSERT_NE(HitNumberCell(900), nullptr);
  TimingRequest handed;
  int calls = 0;
  child_->openTimingCalculator = [&](const TimingRequest* r) {
    ASSERT_NE(r, nullptr);
    handed = *r;
    ++calls;
  };
  child_->OnCellCommand(2015);
  ASSERT_EQ(calls, 1);
  EXPECT_EQ(handed.startPacket, 100u);
  EXPECT_EQ(handed.endPacket, 900u);
  EXPECT_EQ(handed.channel, 1);
  EXPECT_FALSE(handed.global || handed.lowSpeed || handed.fullSpeed || handed.transactions || handed.device);
}

TEST_F(ViewCommandsTest, SettingAMarkerWithCancelLeavesThePacketUnmarked) {
  Open(Sofs(20));
  ASSERT_NE(HitNumberCell(5), nullptr);
  platform::Dialog::SetModalHandler([](platform::Dialog&) { return platform::IDCANCEL; });
  child_->OnCellCommand(2002);
  EXPECT_FALSE(child_->Document()->fileInfo->HasMarker(5));
  platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    d.SetDlgItemText(1058, "here");
    d.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  ASSERT_NE(HitNumberCell(5), nullptr);
  child_->OnCellCommand(2002);
  std::string text;
  child_->Document()->fileInfo->GetMarkerText(5, text);
  EXPECT_EQ(text, "here");
  // Clearing asks nothing.
  platform::Dialog::SetModalHandler([](platform::Dialog&) -> int { ADD_FAILURE() << "no dialog expected"; return 0; });
  ASSERT_NE(HitNumberCell(5), nullptr);
  child_->OnCellCommand(2002);
  EXPECT_FALSE(child_->Document()->fileInfo->HasMarker(5));
}

// Find Next from the top without a match: the plain message at the start
// of the channel, the wrap question elsewhere; Wrap searches from the start.
TEST_F(ViewCommandsTest, NotFoundVersusTheWrapQuestion) {
  Open(Sofs(3) + "IN 3 1\nNAK\n" + Sofs(30, 3));
  CSearchOptions& g = GlobalSearch().definition;
  view_->GoToPacket(0, true);
  frame_->OnCommand(kCmdGoToOut + 3);  // SETUP: none in the trace
  ASSERT_EQ(boxes_.Texts(), std::vector<std::string>{"Specified event not found !"});
  EXPECT_EQ(boxes_.Shown()[0].caption, "Search");

  boxes_.Clear();
  g.SelectAllEvents(false);
  int questions = 0;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    EXPECT_EQ(d.TemplateId(), 234u);
    ++questions;
    d.ClickButton(1369);  // Wrap Search
    return platform::IDCANCEL;
  });
  view_->GoToPacket(10, true);
  frame_->OnCommand(kCmdGoToOut + 1);  // IN, at packet 3 only
  EXPECT_EQ(questions, 1);
  EXPECT_TRUE(boxes_.Texts().empty());
  EXPECT_EQ(child_->LastFound(), 3);
  EXPECT_EQ(view_->Top(), 3);

  // Nothing anywhere: after Wrap the second message.
  view_->GoToPacket(10, true);
  frame_->OnCommand(kCmdGoToOut + 8);  // STALL
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Specified event STILL not found !"});
}

TEST_F(ViewCommandsTest, OriginStartOfFileContinuesFromTheMatch) {
  Open("SOF 1\nIN 3 1\nNAK\nSOF 2\nIN 3 1\nNAK\nSOF 3\n");
  CSearchOptions& g = GlobalSearch().definition;
  g.SelectAllEvents(false);
  g.intersection = 1;
  g.pidOn = 1;
  CMaskMatch in;
  in.mask = 0xFF;
  in.value = 0x96;
  in.offset = 9;
  g.pidList.items.assign(1, in);
  g.origin = 3;
  view_->GoToPacket(5, true);
  EXPECT_EQ(child_->SearchNext(g), 1);
  EXPECT_EQ(g.origin, 2);
  EXPECT_TRUE(frame_->OnCommand(kCmdFindNext));
  EXPECT_EQ(child_->LastFound(), 4);
  EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(ViewCommandsTest, ShiftLettersSearchOnlyInTheFocusedView) {
  Open("SOF 1\nOUT 3 1\nDATA0 01\nACK\nSOF 2\nIN 3 1\nNAK\nSOF 3\nIN 3 1\nNAK\n");
  view_->GoToPacket(0, true);
  QTest::keyClick(frame_, Qt::Key_O, Qt::ShiftModifier);  // another window has the key
  EXPECT_EQ(view_->Top(), 0);
  QTest::keyClick(view_, Qt::Key_O, Qt::ShiftModifier);
  EXPECT_EQ(view_->Top(), 1);
  QTest::keyClick(view_, Qt::Key_I, Qt::ShiftModifier);
  EXPECT_EQ(view_->Top(), 5);
  EXPECT_TRUE(frame_->OnCommand(kCmdFindNext));  // F3 repeats it
  EXPECT_EQ(view_->Top(), 8);
}

TEST_F(ViewCommandsTest, GoToSecondaryPacketIsLimitedToTheChannel) {
  Open("channel 0\n" + Sofs(1000) + "channel 1\n" + Sofs(500));
  ASSERT_TRUE(child_->Document()->TwoChannels());
  ASSERT_EQ(child_->Document()->FirstSecondary(), 1000u);
  GlobalSearch().searchSecondary = 1;
  for (auto [typed, expected] : {std::pair{"5", 1005}, std::pair{"700", 1499}}) {
    platform::Dialog::SetModalHandler([typed = typed](platform::Dialog& d) {
      d.SetDlgItemText(1109, typed);
      d.ClickButton(platform::IDOK);
      return platform::IDOK;
    });
    EXPECT_TRUE(frame_->OnCommand(kCmdGoToPacket));
    EXPECT_EQ(view_->Top(), expected) << typed;
  }
}

TEST_F(ViewCommandsTest, FindAllWithoutAMatchClosesItsWindow) {
  Open(Sofs(20));
  frame_->show();
  QCoreApplication::processEvents();
  QMdiSubWindow* source = frame_->MdiArea()->activeSubWindow();
  ASSERT_NE(source, nullptr);
  const QRect workspace = source->geometry();
  // Find All of STALL packets through the Find command and its sheet.
  child_->runFindSheet = [](CSearchSheet& sheet) {
    sheet.general.OnInitDialog();
    sheet.general.ClickButton(CSearchGeneralPage::kFindAll);
    sheet.general.Apply();
    sheet.events.OnInitDialog();
    auto* pids = sheet.events.Item<QListWidget>(CSearchUsbOptionsPage::kPidList);
    pids->item(9)->setSelected(true);  // STALL
    sheet.events.Apply();
    return true;
  };
  EXPECT_TRUE(frame_->OnCommand(kCmdFind));
  QCoreApplication::processEvents();
  EXPECT_EQ(frame_->MdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"No packets found!"});
  EXPECT_EQ(boxes_.Shown()[0].caption, "Find All");
  // The trace window stays in front, filling the workspace.
  EXPECT_EQ(frame_->MdiArea()->activeSubWindow(), source);
  EXPECT_TRUE(source->isMaximized());
  EXPECT_FALSE(source->isMinimized());
  EXPECT_EQ(source->geometry(), workspace);
  EXPECT_EQ(frame_->ActiveChild(), child_);
  child_->runFindSheet = nullptr;

  CSearchOptions d;
  d.SelectAllEvents(false);
  d.pidOn = 1;
  d.intersection = 1;
  CMaskMatch stall;
  stall.mask = 0xFF;
  stall.value = 0x78;
  stall.offset = 9;
  d.pidList.items.assign(1, stall);
  // With matches: a second window of the matches, marked in its title.
  d.pidList.items[0].value = 0xA5;
  ASSERT_TRUE(child_->FindAll(d));
  CChildFrame* results = frame_->ActiveChild();
  ASSERT_NE(results, child_);
  EXPECT_EQ(results->View()->RowCount(), 20u);
  EXPECT_NE(results->windowTitle().toStdString().find(" -- \"Find All\" results"), std::string::npos);
}

// Exclusion finds the packets that do not match: the result window shows
// the IN and NAK, not the SOFs the definition names.
TEST_F(ViewCommandsTest, FindAllWithExclusionShowsTheOtherPackets) {
  Open("SOF 1\nIN 3 1\nNAK\nSOF 2\nIN 3 1\nNAK\nSOF 3\n");
  CSearchOptions d;
  d.SelectAllEvents(false);
  d.pidOn = 1;
  d.intersection = 1;
  d.exclusion = 1;
  CMaskMatch sof;
  sof.mask = 0xFF;
  sof.value = 0xA5;
  sof.offset = 9;
  d.pidList.items.assign(1, sof);
  ASSERT_TRUE(child_->FindAll(d));
  CChildFrame* results = frame_->ActiveChild();
  ASSERT_NE(results, child_);
  EXPECT_EQ(results->View()->RowCount(), 4u);
  const TraceViewState& state = results->View()->State();
  for (std::uint32_t p : {0u, 3u, 6u}) EXPECT_TRUE(state.flags[p] & vf::kHidden) << p;
  for (std::uint32_t p : {1u, 2u, 4u, 5u}) EXPECT_FALSE(state.flags[p] & vf::kHidden) << p;
}

TEST_F(ViewCommandsTest, HideSofTwiceRestoresTheView) {
  Open("SOF 1\nIN 3 1\nNAK\nSOF 2\nIN 3 1\nNAK\n");
  const std::uint32_t rows = view_->RowCount();
  EXPECT_TRUE(frame_->OnCommand(kCmdHideSof));
  EXPECT_TRUE(child_->DisplayOptions().hideSof);
  EXPECT_TRUE(frame_->Action(kCmdHideSof)->isChecked());
  EXPECT_EQ(view_->RowCount(), rows - 2);
  EXPECT_TRUE(frame_->OnCommand(kCmdHideSof));
  EXPECT_FALSE(child_->DisplayOptions().hideSof);
  EXPECT_FALSE(frame_->Action(kCmdHideSof)->isChecked());
  EXPECT_EQ(view_->RowCount(), rows);
}

TEST_F(ViewCommandsTest, UserHideWithNothingDefinedAsksFirst) {
  Open(Sofs(5));
  boxes_.QueueAnswer(platform::IDCANCEL);
  EXPECT_TRUE(frame_->OnCommand(kCmdUserHide));
  EXPECT_FALSE(child_->DisplayOptions().userHide);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].caption, "User-Defined Hide");
}

TEST_F(ViewCommandsTest, HidingTwoEndpointsOfOneDevice) {
  Open("SOF 1\nOUT 5 3\nDATA0 01\nACK\nOUT 5 0\nDATA0 02\nACK\nIN 6 1\nNAK\n");
  CScrutanelDoc* doc = child_->Document();
  ASSERT_TRUE(doc->BuildDeviceLists());
  int index3 = -1, index0 = -1;
  for (std::size_t i = 0; i < doc->DeviceList().size(); ++i) {
    const std::uint16_t e = doc->DeviceList()[i];
    if (((e >> 8) & 0x7F) == 5 && !(e & 0x80) && (e & 0xF) == 3) index3 = static_cast<int>(i);
    if (((e >> 8) & 0x7F) == 5 && !(e & 0x80) && (e & 0xF) == 0) index0 = static_cast<int>(i);
  }
  ASSERT_GE(index3, 0);
  ASSERT_GE(index0, 0);
  EXPECT_TRUE(frame_->OnCommand(kCmdHideDevicesFirst + index3));
  EXPECT_TRUE(frame_->OnCommand(kCmdHideDevicesFirst + index0));
  const CSearchOptions& f = child_->DisplayOptions().hideFilter;
  EXPECT_EQ(f.hiddenEndpoints[5], 0x9);
  EXPECT_EQ(f.tokenList.items.size(), 2u);
  EXPECT_EQ(f.tokenList.items[0].wideMask, 0xE0FFCCu);
  EXPECT_TRUE(child_->DisplayOptions().userHide);
  // Show All Devices forgets them.
  EXPECT_TRUE(frame_->OnCommand(kCmdShowAllDevices));
  EXPECT_EQ(child_->DisplayOptions().hideFilter.hiddenEndpoints[5], 0);
  EXPECT_TRUE(child_->DisplayOptions().hideFilter.tokenList.items.empty());
}

TEST_F(ViewCommandsTest, AllMarkersGoesToTheChosenMarker) {
  Open(Sofs(50));
  CScrutanelDoc* doc = child_->Document();
  doc->SetMarker(10, "ten", false);
  doc->SetMarker(40, "forty", false);
  platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    EXPECT_EQ(d.TemplateId(), 183u);
    auto* list = d.Item<QListWidget>(1187);
    EXPECT_EQ(list->count(), 2);
    list->setCurrentRow(1);
    d.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  EXPECT_TRUE(frame_->OnCommand(kCmdAllMarkers));
  EXPECT_EQ(view_->Top(), 40);
}

}  // namespace

namespace {

TEST(DataPattern, TypedTextGivesItsBytes) {
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"3A 45 77 34", {0x3A, 0x45, 0x77, 0x34}},
      {"3A4", {0x3A, 0x04}},
      {"x1-ff", {0x01, 0xFF}},
      {"01 02 03 04 05 06 07 08 09 0A 0B 0C", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"", {}},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(ParseDataPattern(text), bytes) << text;
}

TEST_F(ViewCommandsTest, HideMoreMarksWhatIsHiddenAndHidesIt) {
  Open("SOF 1\nOUT 5 3\nDATA0 01\nACK\nIN 6 1\nNAK\n");
  const std::uint32_t rows = view_->RowCount();
  auto choose = [](int row) {
    platform::Dialog::SetModalHandler([row](platform::Dialog& d) {
      EXPECT_EQ(d.TemplateId(), 243u);
      d.Item<QListWidget>(1171)->item(row)->setSelected(true);
      d.ClickButton(platform::IDOK);
      return platform::IDOK;
    });
  };
  choose(0);
  EXPECT_TRUE(frame_->OnCommand(kCmdHideDevicesMore));
  EXPECT_TRUE(child_->DisplayOptions().userHide);
  EXPECT_LT(view_->RowCount(), rows);
  std::string shown;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    shown = d.Item<QListWidget>(1171)->item(0)->text().toStdString();
    return platform::IDCANCEL;
  });
  frame_->OnCommand(kCmdHideDevicesMore);
  EXPECT_NE(shown.find("HIDDEN"), std::string::npos) << shown;
}

}  // namespace

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The decoded items as text: the Export menu offers them while the view
// shows them; the range dialog counts items; each item is one row.
TEST_F(ViewCommandsTest, DecodedItemsExportAsTextRows) {
  Open("SOF 1\nSETUP 2 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 2 0\nDATA1 12 01\nACK\n"
       "OUT 2 0\nDATA1\nACK\nIN 3 1\nSOF 2\n");
  frame_->UpdateCommands();
  EXPECT_FALSE(frame_->Action(kCmdExportDecoded)->isVisible());
  EXPECT_EQ(child_->ExportDecodedItemsText(), nullptr);
  for (bool transfers : {false, true}) {
    ViewDisplayOptions wanted = child_->DisplayOptions();
    wanted.showTransactions = !transfers;
    wanted.showTransfers = transfers;
    child_->SetDisplayOptions(wanted);
    ASSERT_NE(child_->Document()->Transactions(), nullptr);
    frame_->UpdateCommands();
    QAction* item = frame_->Action(kCmdExportDecoded);
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->text().toStdString(), transfers ? "&Transfers to text" : "&Transactions to text");
    const std::string path = folder_ / (transfers ? "transfers.txt" : "transactions.txt");
    std::string title;
    platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
      title = r.title;
      return std::vector<std::string>{path};
    });
    platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      EXPECT_EQ(d.TemplateId(), 155u);
      EXPECT_EQ(d.windowTitle().toStdString(), transfers ? "Save transfers in text format" : "Save transactions in text format");
      EXPECT_EQ(d.GetDlgItemText(1112), "0");
      EXPECT_EQ(d.GetDlgItemText(1113), transfers ? "0" : "3");
      EXPECT_TRUE(d.GetDlgItem(1393)->isHidden());
      d.ClickButton(platform::IDOK);
      return platform::IDOK;
    });
    // Switching transfers on while transactions are shown keeps them.
    ASSERT_EQ(child_->Document()->Transactions()->Count(), 4u);
    if (transfers) ASSERT_EQ(child_->Document()->Transfers()->Count(), 1u);
    EXPECT_TRUE(frame_->OnCommand(kCmdExportDecoded));
    platform::SetFileDialogHandler(nullptr);
    EXPECT_EQ(title, transfers ? "Save transfers 0 to 0 in text format..." : "Save transactions 0 to 3 in text format...");
    const std::string text = Slurp(path);
    const std::string head = std::string("  File ") + child_->Document()->GetPathName() + ".\r\n  " +
                             (transfers ? "Transfers 0 to 0." : "Transactions 0 to 3.") + "\r\n\r\n" +
                             (transfers ? "Transfer#" : "Transaction#") + "\r\n_______|";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_EQ(text.find("\n\n"), std::string::npos);  // every line ends in CR LF
    if (transfers) {
      EXPECT_NE(text.find("0______| "), std::string::npos) << text;
      EXPECT_NE(text.find("Control(GET)"), std::string::npos) << text;
      // The request and its data stage decoded by the shipped definitions.
      EXPECT_NE(text.find("bRequest(GET_DESCRIPTOR)"), std::string::npos) << text;
      EXPECT_NE(text.find("Descriptors(DEVICE descriptor)"), std::string::npos) << text;
      EXPECT_EQ(text.find("1______| "), std::string::npos) << text;
    } else {
      for (const char* row : {"0______| ", "1______| ", "2______| ", "3______| "})
        EXPECT_NE(text.find(row), std::string::npos) << row;
      EXPECT_NE(text.find("wLength(18)"), std::string::npos) << text;
      EXPECT_NE(text.find("Cplt(NO)"), std::string::npos) << text;  // the unanswered IN
    }
  }
}

}  // namespace

namespace {

// Find runs the "User-Defined Find" sheet on a copy of the global
// definition: an empty one is refused, a PID choice finds its packet.
TEST_F(ViewCommandsTest, FindRunsTheSheetThenTheSearch) {
  Open(Sofs(2) + "IN 1 1\nNAK\nOUT 1 1\nDATA0 01\nACK\n");
  std::string caption;
  child_->runFindSheet = [&](CSearchSheet& sheet) {
    caption = sheet.windowTitle().toStdString();
    return true;  // OK with nothing chosen
  };
  EXPECT_TRUE(frame_->OnCommand(kCmdFind));
  EXPECT_EQ(caption, "User-Defined Find");
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"No search event specified!"});
  EXPECT_EQ(boxes_.Shown()[0].caption, "User-Defined Find");
  boxes_.Clear();
  child_->runFindSheet = [](CSearchSheet& sheet) {
    sheet.events.OnInitDialog();
    auto* pids = sheet.events.Item<QListWidget>(CSearchUsbOptionsPage::kPidList);
    pids->item(7)->setSelected(true);  // ACK
    sheet.events.Apply();
    return true;
  };
  EXPECT_TRUE(frame_->OnCommand(kCmdFind));
  EXPECT_TRUE(boxes_.Texts().empty());
  EXPECT_EQ(child_->LastFound(), 6);
  EXPECT_EQ(GlobalSearch().definition.pidOn, 1);
}

// The quick searches that were grey: a bus condition, a speed, a device
// request.
TEST_F(ViewCommandsTest, BusSpeedAndRequestSearches) {
  Open(Sofs(1) + "event reset 10ms\nSETUP 1 0\nDATA0 80 06 00 01 00 00 40 00\nACK\nspeed ls\nIN 2 1\nNAK\n");
  EXPECT_TRUE(frame_->OnCommand(kCmdGoToBusFirst));  // USB Reset
  EXPECT_EQ(child_->LastFound(), 1);
  EXPECT_TRUE(frame_->OnCommand(kCmdGoLowSpeed));
  EXPECT_EQ(child_->LastFound(), 5);
  platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    auto* sheet = dynamic_cast<CSetRequestSheet*>(&d);
    if (!sheet) return platform::IDCANCEL;
    sheet->page.mask[0] = 0x00;  // any request type, bRequest 6
    sheet->page.mask[1] = 0xFF;
    sheet->page.match[1] = 0x06;
    return platform::IDOK;
  });
  GlobalSearch().definition.origin = 3;
  EXPECT_TRUE(frame_->OnCommand(kCmdDeviceRequest));
  EXPECT_EQ(child_->LastFound(), 2);
}

// Search > Device Request..., typed: a match byte holds only the bits its
// mask keeps, and its field shows what is held (typing over its digits
// goes on as before).
TEST_F(ViewCommandsTest, RequestPatternMatchShowsWhatTheMaskKeeps) {
  Open(Sofs(1) + "SETUP 1 0\nDATA0 00 09 05 01 00 00 00 00\nACK\n");
  frame_->show();
  frame_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
  QMenuBar* bar = frame_->menuBar();
  QAction* searchMenu = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == "&Search") searchMenu = a;
  ASSERT_NE(searchMenu, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(searchMenu).center());
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  GlobalSearch().definition.origin = 3;
  std::vector<std::string> seen;
  bool ran = false;
  QTimer::singleShot(0, [&] {
    auto* sheet = qobject_cast<CSetRequestSheet*>(QApplication::activeModalWidget());
    if (!sheet) return;
    ran = true;
    CRequestSetPage& page = sheet->page;
    auto type = [](QLineEdit* field, const char* text) {
      QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(3, field->height() / 2));
      QTest::keyClick(field, Qt::Key_Home);
      QTest::keyClicks(field, text);
    };
    auto row = [&page] {
      std::string bits;
      for (int b = 16; b < 24; ++b) bits += page.BitField(b)->text().toStdString();
      return page.MaskField(2)->text().toStdString() + " " + page.MatchField(2)->text().toStdString() + " " + bits;
    };
    type(page.MatchField(2), "FF");  // wValue, mask 00
    seen.push_back(row());
    type(page.MaskField(2), "0F");
    seen.push_back(row());
    type(page.MatchField(2), "F5");
    seen.push_back(row());
    QTest::mouseClick(sheet->GetDlgItem(platform::IDOK), Qt::LeftButton);
  });
  QTest::keyClick(menu, Qt::Key_R);
  ASSERT_TRUE(ran);
  EXPECT_EQ(seen, (std::vector<std::string>{"00 00 XXXXXXXX", "0F 00 XXXX0000", "0F 05 XXXX0101"}));
  EXPECT_EQ(GlobalPatternState().requestMask[2], 0x0F);
  EXPECT_EQ(GlobalPatternState().requestValue[2], 0x05);
  EXPECT_EQ(child_->LastFound(), 1);  // the SETUP (a host-to-device request) whose wValue ends in 5
}

}  // namespace

namespace {

// The bytes of the top row's data field that show lit in a picture of the
// view, as a user reads them: the field's text is found line by line as
// dark columns, split into its words at the widest gaps (a line of n bytes
// shows n words, after its offset label when the field has several
// lines), and a byte is lit when the highlight's colour fills the
// background around its characters ("~N": in part only).
std::string LitBytes(CScrutanelView& view) {
  const QImage image = view.grab().toImage();
  if (view.Lines().empty()) return "no row";
  const CViewLine& row = *view.Lines().front();
  const CDataCell* cell = nullptr;
  for (const auto& c : row.Cells())
    if (auto* data = dynamic_cast<const CDataCell*>(c.get())) cell = data;
  if (cell == nullptr) return "no data field";
  const platform::Rect caption = cell->CaptionRect();
  const int left = caption.left - view.HorizontalPosition() + 2, right = caption.right - view.HorizontalPosition() - 2;
  const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 110; };
  // The text lines: rows with ink that are not a frame's line.
  std::vector<std::pair<int, int>> bands;
  for (int y = caption.bottom + 1; y < std::min(row.Height(), image.height()); ++y) {
    int ink = 0;
    for (int x = left; x < right; ++x) ink += dark(x, y);
    const bool text = ink > 0 && ink < (right - left) * 6 / 10;
    if (text && !bands.empty() && bands.back().second >= y - 2) bands.back().second = y;
    else if (text) bands.push_back({y, y});
  }
  const int count = cell->GetDataLength(), perLine = std::max(cell->BytesPerLine(), 1);
  const int label = cell->IsMultiLine() ? 1 : 0;
  std::string lit;
  for (std::size_t line = 0; line < bands.size(); ++line) {
    const auto [top, bottom] = bands[line];
    const int first = static_cast<int>(line) * perLine, words = std::min(perLine, count - first) + label;
    if (words <= label) break;
    // Ink columns (a frame's upright line, dark from top to bottom, is none).
    std::vector<std::pair<int, int>> runs;
    for (int x = left; x < right; ++x) {
      int ink = 0;
      for (int y = top; y <= bottom; ++y) ink += dark(x, y);
      if (ink == 0 || ink > (bottom - top + 1) * 9 / 10) continue;
      if (!runs.empty() && runs.back().second == x - 1) runs.back().second = x;
      else runs.push_back({x, x});
    }
    if (static_cast<int>(runs.size()) < words) return "line " + std::to_string(line) + ": too few words";
    std::vector<int> gaps;
    for (std::size_t i = 1; i < runs.size(); ++i) gaps.push_back(runs[i].first - runs[i - 1].second);
    std::vector<int> sorted = gaps;
    std::sort(sorted.rbegin(), sorted.rend());
    const int cut = sorted[static_cast<std::size_t>(words - 2)];
    if (words < static_cast<int>(runs.size()) && sorted[static_cast<std::size_t>(words - 1)] >= cut)
      return "line " + std::to_string(line) + ": words not told apart";
    int word = 0, from = runs.front().first;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const bool ends = i + 1 == runs.size() || gaps[i] >= cut;
      if (!ends) continue;
      if (word >= label) {
        int orange = 0, white = 0;
        for (int x = from; x <= runs[i].second; ++x)
          for (int y = top; y <= bottom; ++y) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) > 150 && qGreen(p) < 235 && qBlue(p) < 140) ++orange;
            else if (qRed(p) > 235 && qGreen(p) > 235 && qBlue(p) > 235) ++white;
          }
        const int byte = first + word - label;
        if (orange > 0 && orange * 10 > (orange + white) * 6) lit += " " + std::to_string(byte);
        else if (orange * 10 > (orange + white)) lit += " ~" + std::to_string(byte);
      }
      ++word;
      if (i + 1 < runs.size()) from = runs[i + 1].first;
    }
  }
  return lit.empty() ? lit : lit.substr(1);
}

// A data pattern search lands on the packet and lights the matched bytes
// of its data, in a field of one line and across the lines of a longer
// one; another kind of search lights nothing.
TEST_F(ViewCommandsTest, DataPatternMatchIsHighlighted) {
  std::string forty = "DATA1";
  for (int i = 0; i < 40; ++i) forty += " " + QString::asprintf("%02X", i).toStdString();
  Open(Sofs(2) + "OUT 1 1\nDATA0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA\nACK\nOUT 1 1\n" + forty + "\nACK\n");
  view_->resize(900, 600);
  // Each search from the top of the trace.
  auto find = [this](const char* pattern) {
    view_->GoToPacket(0, true);
    platform::Dialog::SetModalHandler([pattern](platform::Dialog& d) {
      EXPECT_EQ(d.TemplateId(), 227u);
      d.SetDlgItemText(1276, pattern);
      d.ClickButton(platform::IDOK);
      return platform::IDOK;
    });
    EXPECT_TRUE(frame_->OnCommand(kCmdDataPattern));
    return child_->LastFound();
  };
  auto selection = [this] {
    view_->grab();
    for (const auto& cell : view_->Lines().front()->Cells())
      if (auto* data = dynamic_cast<CDataCell*>(cell.get())) return std::pair{data->SelectionFirst(), data->SelectionLast()};
    return std::pair{-2, -2};
  };
  EXPECT_EQ(find("A3 A4"), 3);
  EXPECT_EQ(view_->Top(), 3);
  EXPECT_EQ(selection(), std::pair(2, 3));
  EXPECT_EQ(LitBytes(*view_), "2 3");
  EXPECT_EQ(find("A8 A9 AA"), 3);
  EXPECT_EQ(LitBytes(*view_), "7 8 9");
  EXPECT_EQ(find("1F 20 21"), 6);
  EXPECT_EQ(LitBytes(*view_), "31 32 33");
  EXPECT_EQ(find("25 26 27"), 6);
  EXPECT_EQ(LitBytes(*view_), "37 38 39");
  // Go to DATA0 finds the first packet without a highlight.
  view_->GoToPacket(0, true);
  EXPECT_TRUE(frame_->OnCommand(kCmdGoToOut + 4));
  EXPECT_EQ(child_->LastFound(), 3);
  EXPECT_EQ(selection(), std::pair(-1, -1));
  EXPECT_EQ(LitBytes(*view_), "");
}

}  // namespace

namespace {

// File > Export's generator text and data take one channel's packets: on a
// two-channel trace the items are grey and the commands open nothing and
// write nothing (the automation's export writes both channels' packets).
TEST_F(ViewCommandsTest, TwoChannelTraceRefusesGeneratorTextAndDataExports) {
  Open("SOF 1\nOUT 1 1\nDATA0 01\nACK\nchannel 1\nSOF 1\nIN 2 1\nDATA1 05\nACK\n");
  ASSERT_TRUE(child_->Document()->TwoChannels());
  frame_->UpdateCommands();
  EXPECT_FALSE(frame_->Action(kCmdExportGeneratorText)->isEnabled());
  EXPECT_FALSE(frame_->Action(kCmdExportData)->isEnabled());
  EXPECT_TRUE(frame_->Action(kCmdExportPacketText)->isEnabled());
  std::vector<std::uint32_t> opened;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    opened.push_back(d.TemplateId());
    return platform::IDCANCEL;
  });
  bool chooser = false;
  platform::SetFileDialogHandler([&](platform::FileDialogRequest&) {
    chooser = true;
    return std::vector<std::string>{};
  });
  view_->GoToPacket(0, true);
  EXPECT_FALSE(frame_->OnCommand(kCmdExportGeneratorText));
  EXPECT_FALSE(frame_->OnCommand(kCmdExportData));
  platform::SetFileDialogHandler(nullptr);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(chooser);
}

}  // namespace

namespace {

// Switching user-defined hiding on with nothing defined leads to the
// display options sheet; whether or not the user ticks "Use&r Defined"
// there, hiding ends switched on, the button checked and the defined
// packets hidden.
class UserHideSheetTest : public ViewCommandsTest {
 protected:
  void Run(bool tickedInTheSheet) {
    Open(Sofs(3) + "IN 1 1\nNAK\n");
    ASSERT_FALSE(child_->DisplayOptions().userHide);
    const std::uint32_t rows = view_->RowCount();
    boxes_.QueueAnswer(platform::IDOK);
    bool sheetShown = false;
    platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      auto* sheet = dynamic_cast<DispOptsPSheetUsb*>(&d);
      if (!sheet) return platform::IDCANCEL;  // the filter editor it opens
      sheetShown = true;
      sheet->OnInitDialog();
      EXPECT_EQ(sheet->GetActiveIndex(), 3);
      // The editor defines the SOFs as the packets to hide.
      CSearchOptions& f = child_->DisplayOptions().hideFilter;
      f.SelectAllEvents(false);
      f.pidOn = 1;
      f.intersection = 1;
      CMaskMatch sof;
      sof.mask = 0xFF;
      sof.value = 0xA5;
      sof.offset = 9;
      f.pidList.items.assign(1, sof);
      if (tickedInTheSheet) sheet->Filters()->ClickButton(1108);
      sheet->ClickButton(platform::IDOK);
      return platform::IDOK;
    });
    EXPECT_TRUE(frame_->OnCommand(kCmdUserHide));
    platform::Dialog::SetModalHandler(nullptr);
    EXPECT_TRUE(sheetShown);
    EXPECT_TRUE(child_->DisplayOptions().userHide);
    EXPECT_TRUE(child_->UpdateCommand(kCmdUserHide).checked);
    EXPECT_EQ(view_->RowCount(), rows - 3);
  }
};

TEST_F(UserHideSheetTest, LeftUntickedInTheSheet) { Run(false); }
TEST_F(UserHideSheetTest, TickedInTheSheet) { Run(true); }

}  // namespace

namespace {

// A device hidden from the Hide Devices menu is part of the user-defined
// hiding: switching that off shows the device again, on hides it again.
TEST_F(ViewCommandsTest, HiddenDeviceFollowsTheUserDefinedHideSwitch) {
  Open("SOF 1\nOUT 5 3\nDATA0 01\nACK\nIN 6 1\nNAK\n");
  const std::uint32_t rows = view_->RowCount();
  ASSERT_TRUE(child_->Document()->BuildDeviceLists());
  ASSERT_EQ(child_->Document()->DeviceList().front() >> 8, 5);
  EXPECT_TRUE(frame_->OnCommand(kCmdHideDevicesFirst));
  EXPECT_TRUE(child_->DisplayOptions().userHide);
  EXPECT_EQ(view_->RowCount(), rows - 3);
  EXPECT_TRUE(frame_->OnCommand(kCmdUserHide));
  EXPECT_FALSE(child_->DisplayOptions().userHide);
  EXPECT_EQ(view_->RowCount(), rows);
  EXPECT_TRUE(frame_->OnCommand(kCmdUserHide));
  EXPECT_EQ(view_->RowCount(), rows - 3);
}

}  // namespace
