// The USB trace view over real trace files opened in the USB child frame:
// its rows of USB cells on every level, quick hiding of SOFs, chirps and
// NAK'ed transactions, and the go-to commands with Find Next and their
// "not found" messages.
#include "traceview/CUsbTraceView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "documents/CUsbTraceFile.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/ResizableLayout.h"
#include "search/CMethodList.h"
#include "search/CSearchOptions.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "tools/tracetool/ScriptLevelCommands.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/ProgressReporter.h"
#include "trace/CViewSettings.h"
#include "trace/UsbCrc.h"
#include "traceview/CCell.h"
#include "traceview/CExportDataDlg.h"
#include "traceview/CPacketLine.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceViewServices.h"
#include "traceview/CUsbChildFrame.h"
#include "packetkinds/CFieldNameTable.h"
#include "packetkinds/UsbFieldNameData.h"
#include "traceview/CRawBitsCtrl.h"
#include "traceview/CRawBitsDlg.h"
#include "traceview/CRequestDecodeDlg.h"
#include "traceview/CCaptionMenu.h"
#include "decoding/CClassDecodingManager.h"
#include "decoding/CUsbClassDecoderRegistry.h"
#include "platform/core/Folders.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "tools/testsupport/TestFolder.h"
#include "traceview/CDecodedTransferCell.h"
#include "traceview/CRequestEndpointAssociation.h"
#include "traceview/CUsbDataCells.h"
#include "traceview/CUsbRequestCells.h"
#include "traceview/CViewRawDlg.h"
#include "traceview/CDataBlockDlg.h"
#include "traceview/CDataFieldCell.h"
#include "traceview/CSyncScrollEdit.h"
#include "traceview/DataBlockCommands.h"
#include "traceview/CTraceViewRowFactory.h"
#include "traceview/TraceRowExport.h"
#include "traceview/CRangeDlg.h"
#include "traceview/CTraceItemPicker.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Printing.h"
#include "tools/testsupport/OldFileKept.h"
#include "tools/testsupport/PdfText.h"

namespace {

using Rows = std::vector<std::string>;
using Texts = std::vector<std::string>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kEnumeration = ReadFile(ANALYZER_SOURCE_DIR "/traceview/tests/data/enumeration.txt");

// Packets of the enumeration trace.
constexpr std::uint32_t kChirpFirst = 1, kChirpLast = 4;
constexpr std::uint32_t kFirstSof = 5;
constexpr std::uint32_t kBulkIn = 39;     // IN 1 1
constexpr std::uint32_t kSetupAddr1 = 29; // SETUP 1 0
constexpr std::uint32_t kStartSplit = 46; // SPLIT 2 3 start
constexpr std::uint32_t kDescriptor = 15; // DATA1 of 18 bytes

class UsbTraceViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEDA_DATA_DIR", ANALYZER_SOURCE_DIR "/data/", 1);
    platform::MarkUiThread();
    folder_ = std::filesystem::temp_directory_path() / ("usbtraceview-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    app_ = new platform::Application;
    main_ = new platform::MdiFrameWnd;
    main_->resize(1000, 700);
    main_->show();
    app_->SetMainWnd(main_);
    app_->AddDocTemplate(new platform::DocTemplate(
        210, "\nUSBVantix\nUSBVantix\nTrace Files (*.usb)\n.usb\nUSBVantix.TraceDocument\nUSB trace file",
        {[] { return new CUsbTraceFile; }, [this] { return new CUsbChildFrame(&defaults_); }, {}}));
    search_ = GetTraceViewServices().GetSearchOptions();
    search_->Reset(0);
    // The field names the program installs at start-up.
    SetFieldNameTable(&UsbFieldNameTable());
  }
  void TearDown() override {
    SetFieldNameTable(nullptr);
    app_->CloseAllDocuments(true);
    platform::PumpUiEvents();
    // A closed trace window is deleted later, outside the loops that may
    // wait under it; the next test's first event loop would delete it,
    // and its windows would save their places over the next test's.
    platform::DeletePendingObjects();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete main_;
    delete app_;
    platform::PumpUiEvents();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  QWidget* OpenStandardRequestWindow(std::uint32_t& packet, std::vector<std::string>* entries, bool* mappingGrey);

  // Writes the trace text and opens it; the view after the decoders and
  // the level model have settled.
  CUsbTraceView* Open(const std::string& text, const std::string& name = "trace.usb") {
    const std::string path = (folder_ / name).string();
    std::string error;
    {
      // Written through the USB document, as a recording leaves a trace:
      // with the per-packet checks and their error marks.
      CUsbTraceFile writer(path);
      writer.SetAutoDelete(false);
      EXPECT_TRUE(WriteSynthTrace(text, writer, 0, &error)) << error;
      writer.OnCloseDocument();
    }
    if (app_->OpenDocumentFile(path) == nullptr) return nullptr;
    frame_ = dynamic_cast<CChildFrame*>(main_->MDIGetActive());
    if (frame_ == nullptr) return nullptr;
    Settle();
    view_ = dynamic_cast<CUsbTraceView*>(frame_->GetTraceView());
    return view_;
  }
  void Settle() {
    // However slowly a loaded machine runs them: a job that never ends
    // fails the test rather than letting it go on in the wrong state.
    for (int i = 0; i < 5; ++i) {
      if (!platform::PumpingWaitUntil([&] { return !frame_->GetViewSettings()->IsJobRunning(); }, 60000)) {
        ADD_FAILURE() << "the trace window's decoding never ended (waited 60 s)";
        return;
      }
      CAnalyzerDoc* document = frame_->GetAnalyzerDoc();
      if (document != nullptr && document->GetJobThread() != nullptr &&
          !document->GetJobThread()->GetSlot(0).WaitIdle(60000)) {
        ADD_FAILURE() << "the document's job never ended (waited 60 s)";
        return;
      }
      platform::PumpUiEvents();
    }
  }
  // Runs a command of the view and lets the model settle.
  void Command(std::uint32_t id) {
    view_->OnCmdMsg(id, nullptr);
    Settle();
  }
  // The middle of the value part of the first SETUP cell on a row of the
  // level, and the row; (-1, -1) when none is shown.
  QPoint SetupCellPoint(int level, CTraceLine** found = nullptr) {
    QPoint at(-1, -1);
    for (int i = 0; i < view_->GetRowCount() && at.x() < 0; ++i) {
      CTraceLine* row = view_->GetRow(i);
      if (row->GetLevel() != level) continue;
      row->ForEachCell([&](CCell& cell) {
        if (at.x() >= 0 || cell.CaptionText() != "SETUP") return;
        const platform::Rect& r = cell.ValueRect();
        at = QPoint((r.left + r.right) / 2 - view_->GetHorizontalScrollPosition(), (r.top + r.bottom) / 2);
        if (found != nullptr) *found = row;
      });
    }
    return at;
  }
  // Shows the levels up to and including `level` (the level button).
  void ShowLevelsUpTo(int level) {
    frame_->OnCommand(kCmdFirstLevel + static_cast<std::uint32_t>(level));
    Settle();
  }
  std::string Name(LevelItemId item) {
    return GetActiveLevelDescriptor().shortNames[static_cast<std::size_t>(ItemLevel(item))] + " " +
           std::to_string(ItemIndex(item));
  }
  Rows TopRows(int n) {
    Rows rows;
    for (int i = 0; i < view_->GetRowCount() && i < n; ++i) rows.push_back(Name(view_->GetRow(i)->GetItem()));
    return rows;
  }
  // The caption and value texts of a row's cells, "Caption=Value".
  Texts Cells(CTraceLine& row) {
    Texts cells;
    row.ForEachCell([&](CCell& cell) {
      std::string caption, value;
      caption = cell.CaptionText();
      cell.GetValueText(value);
      cells.push_back(caption + "=" + value);
    });
    return cells;
  }
  CTraceLine* RowOf(LevelItemId item) {
    for (int i = 0; i < view_->GetRowCount(); ++i)
      if (view_->GetRow(i)->GetItem() == item) return view_->GetRow(i);
    return nullptr;
  }
  bool Hidden(LevelItemId item) { return (frame_->GetViewSettings()->GetFlags(item) & ViewFlag::kHidExpl) != 0; }
  void GoTo(LevelItemId item) { view_->GoToItem(item, true); }
  CUsbDisplayOptions& Options() { return *view_->GetUsbDisplayOptions(); }

  std::filesystem::path folder_;
  platform::Application* app_ = nullptr;
  platform::MdiFrameWnd* main_ = nullptr;
  CChildFrame* frame_ = nullptr;
  CUsbTraceView* view_ = nullptr;
  CSearchOptions* search_ = nullptr;
  CUsbDisplayOptions defaults_;  // the options a new frame starts with
};

LevelItemId P(std::uint32_t i) { return MakeItemId(0, i); }

bool Contains(const Texts& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// ---- rows ---------------------------------------------------------------------------

TEST_F(UsbTraceViewTest, EnumerationShowsUsbRowsOnEveryLevel) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  // The packets of the first SETUP transaction, with the USB cells.
  GoTo(P(8));
  ASSERT_NE(RowOf(P(8)), nullptr);
  const Texts setup = Cells(*RowOf(P(8)));
  EXPECT_TRUE(Contains(setup, "SETUP=0xB4")) << ::testing::PrintToString(setup);
  EXPECT_TRUE(Contains(setup, "ADDR=0"));
  EXPECT_TRUE(Contains(setup, "ENDP=0"));

  // Transfers; opened, their transactions, split transactions and packets.
  ShowLevelsUpTo(3);
  EXPECT_EQ(frame_->GetViewSettings()->GetShownLevels(), LevelMask(0xF));
  GoTo(view_->GetFirstDisplayUnit());
  EXPECT_EQ(TopRows(12), (Rows{"Packet 0", "Packet 1", "Packet 2", "Packet 3", "Packet 4", "Packet 5", "Packet 6",
                               "Packet 7", "Transfer 0", "Packet 11", "Packet 20", "Transfer 1"}));
  ASSERT_NE(RowOf(MakeItemId(3, 0)), nullptr);
  const Texts transfer = Cells(*RowOf(MakeItemId(3, 0)));
  EXPECT_TRUE(Contains(transfer, "Transfer=0")) << ::testing::PrintToString(transfer);
  EXPECT_TRUE(Contains(transfer, "ADDR=0"));
  EXPECT_TRUE(Contains(transfer, "wLength=64"));
  frame_->GetViewSettings()->RequestExpand(MakeItemId(3, 0));
  frame_->GetViewSettings()->RequestExpand(MakeItemId(3, 3));
  Settle();
  GoTo(view_->GetFirstDisplayUnit());
  const Rows rows = TopRows(40);
  for (const char* expected : {"Transaction 0", "Transaction 1", "Packet 11", "Transfer 3", "Split Trans 0"}) {
    EXPECT_TRUE(Contains(rows, expected)) << expected << " in " << ::testing::PrintToString(rows);
  }
  const LevelItemId split = MakeItemId(2, 0);
  GoTo(split);
  ASSERT_NE(RowOf(split), nullptr);
  const Texts splitCells = Cells(*RowOf(split));
  EXPECT_TRUE(Contains(splitCells, "SETUP=0xB4")) << ::testing::PrintToString(splitCells);
  EXPECT_TRUE(Contains(splitCells, "ADDR=5"));
  EXPECT_TRUE(Contains(splitCells, "ACK=0x4B"));
}

// A packet number past the end of a USB trace (whose packets have an order
// chain) shows the last row instead of an empty view.
TEST_F(UsbTraceViewTest, GoingToAPacketPastTheEndShowsTheLastRow) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  const CViewSettings* model = frame_->GetViewSettings();
  for (int level : {0, 3}) {
    ShowLevelsUpTo(level);
    const LevelItemId last = model->GetLastShown();
    ASSERT_NE(last, kNoItem) << level;
    GoTo(P(100000));
    ASSERT_EQ(view_->GetRowCount(), 1) << level;
    EXPECT_EQ(view_->GetRow(0)->GetItem(), last) << level;
  }
}

// Rows built out of trace order (the top row after a jump to the end, the
// rows that Page Up adds above it) take the direction of DATA and ACK
// packets from their transaction, not "?".
TEST_F(UsbTraceViewTest, DataAndAckRowsReachedOutOfOrderTakeTheTransactionsDirection) {
  std::string text = "speed fs\n";
  for (int i = 0; i < 60; ++i) text += "IN 1 1\nDATA0 01 02\nACK\nOUT 1 2\nDATA1 03\nACK\n";
  ASSERT_NE(Open(text), nullptr);
  // Packets only: the transaction level (and what is built on it) hidden.
  if (frame_->GetViewSettings()->GetShownLevels().Has(1)) ShowLevelsUpTo(1);
  ASSERT_EQ(frame_->GetViewSettings()->GetShownLevels(), LevelMask::OfLevel(0));
  CPacketLine::ResetOriginState();
  GoTo(frame_->GetViewSettings()->GetLastShown());
  ASSERT_TRUE(view_->PageUp());
  ASSERT_TRUE(view_->PageUp());
  int checked = 0;
  for (int i = 0; i < view_->GetRowCount(); ++i) {
    CTraceLine* row = view_->GetRow(i);
    const Texts cells = Cells(*row);
    std::string direction;
    for (const std::string& cell : cells)
      if (direction.empty() && cell.rfind("Dir=", 0) == 0) direction = cell.substr(4);
    // Packets repeat in sixes: IN, DATA0 (device), ACK (host), OUT, DATA1
    // (host), ACK (device); the view writes "O" for host and "I" for device.
    const char* expected[] = {"O", "I", "O", "O", "O", "I"};
    const std::uint32_t index = ItemIndex(row->GetItem());
    EXPECT_EQ(direction, expected[index % 6]) << Name(row->GetItem()) << ::testing::PrintToString(cells);
    ++checked;
  }
  EXPECT_GT(checked, 6);
}

// ---- quick hiding -------------------------------------------------------------------

const char kSofRuns[] =
    "speed fs\n"
    "SOF 1\nSOF 2\nSOF 3\n"
    "IN 1 1\nNAK\n"
    "SOF 4\n"
    "IN 1 1\nDATA0 01 02\nACK\n"
    "event se0 1us\n"
    "SOF 5\n";

TEST_F(UsbTraceViewTest, HideSofsStepsThroughTwoStagesAndKeepsTheLastSofOfEachRun) {
  ASSERT_NE(Open(kSofRuns), nullptr);
  Options().TwoStageSofHiding = 1;
  Command(32772);
  EXPECT_EQ(Options().HideSofPackets, 2);
  // Of the run SOF SOF SOF only the last stays; a lone SOF stays.
  EXPECT_TRUE(Hidden(P(0)));
  EXPECT_TRUE(Hidden(P(1)));
  EXPECT_FALSE(Hidden(P(2)));
  EXPECT_FALSE(Hidden(P(5)));
  EXPECT_FALSE(Hidden(P(10)));
  Command(32772);
  EXPECT_EQ(Options().HideSofPackets, 1);
  for (std::uint32_t sof : {0u, 1u, 2u, 5u, 10u}) EXPECT_TRUE(Hidden(P(sof))) << sof;
  EXPECT_FALSE(Hidden(P(3)));
  GoTo(P(0));
  EXPECT_EQ(TopRows(3), (Rows{"Packet 3", "Packet 4", "Packet 6"}));
  Command(32775);
  EXPECT_EQ(Options().HideSofPackets, 0);
  for (std::uint32_t sof : {0u, 1u, 2u, 5u, 10u}) EXPECT_FALSE(Hidden(P(sof))) << sof;

  // Without two stages: hidden, shown.
  Options().TwoStageSofHiding = 0;
  Command(32772);
  EXPECT_EQ(Options().HideSofPackets, 1);
  EXPECT_TRUE(Hidden(P(2)));
  Command(32772);
  EXPECT_EQ(Options().HideSofPackets, 0);
  EXPECT_FALSE(Hidden(P(2)));
}

TEST_F(UsbTraceViewTest, SE0FollowsItsOwnOptionWhateverTheSofState) {
  ASSERT_NE(Open(kSofRuns), nullptr);
  Options().HideSe0 = 1;
  Command(32772);  // SOFs hidden
  EXPECT_TRUE(Hidden(P(9)));
  Options().HideSe0 = 0;
  Command(32772);  // SOFs shown again
  EXPECT_FALSE(Hidden(P(9)));
  Options().HideSe0 = 1;
  view_->QuickHideSofs(0);
  EXPECT_TRUE(Hidden(P(9)));
  EXPECT_FALSE(Hidden(P(0)));
}

TEST_F(UsbTraceViewTest, HideSofsWithPacketRulesReappliesAllHiding) {
  ASSERT_NE(Open(kSofRuns), nullptr);
  // A packet rule of the hiding criteria: ACK packets.
  view_->GetHideItems()->AddSearchableThing(
      new CPacketSearchableThing(UsbCriterion::kPids, new CMMBYTE(0xFF, 0x4B, 0)));
  Command(32772);
  EXPECT_TRUE(Hidden(P(8)));  // the ACK, by the full pass
  EXPECT_TRUE(Hidden(P(0)));  // the SOFs, by the quick hiding at its end
  EXPECT_TRUE(Hidden(P(5)));
  EXPECT_FALSE(Hidden(P(3)));
}

TEST_F(UsbTraceViewTest, QuickHidingOfTheOptionsHoldsOnceTheTraceIsDecoded) {
  defaults_.HideSofPackets = 1;
  defaults_.HideChirp = 1;
  platform::RecordingMessageBoxes boxes;
  ASSERT_NE(Open(kEnumeration), nullptr);
  EXPECT_TRUE(Hidden(P(kFirstSof)));
  EXPECT_TRUE(Hidden(P(kChirpFirst)));
  EXPECT_FALSE(Hidden(P(8)));
  EXPECT_TRUE(boxes.Texts().empty());
}

// Holds the transaction decoder's analysis (and so the typing of the
// packets) until released.
std::atomic<bool> g_holdAnalysis{false};
class HoldingReporter : public ProgressReporter {
 public:
  void Begin(const std::string& caption, bool, std::uint32_t, CJobThread*) override {
    while (caption == "Analyzing Transactions..." && g_holdAnalysis.load()) std::this_thread::yield();
  }
  int Advance(std::uint32_t) override { return 0; }
  void End() override {}
  int IsCancelled() const override { return 0; }
};

// "Hide &Devices..." waits for the transactions' decoding: before, it says
// so and opens no popup.
TEST_F(UsbTraceViewTest, HideDevicesWaitsForTheDecoding) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  platform::RecordingMessageBoxes boxes;
  int popups = 0;
  const auto previousPopup = CUsbTraceView::SetHideDevicesHandler([&popups](CUsbTraceView&) { ++popups; });
  g_holdAnalysis = true;
  const ProgressReporterFactory previous =
      SetProgressReporterFactory([]() -> std::unique_ptr<ProgressReporter> { return std::make_unique<HoldingReporter>(); });
  view_->OnCmdMsg(33138, nullptr);  // "Refres&h Decoding"
  view_->OnCmdMsg(33000, nullptr);
  g_holdAnalysis = false;
  Settle();
  SetProgressReporterFactory(previous);
  EXPECT_EQ(popups, 0);
  EXPECT_EQ(boxes.Texts(), (Texts{"This function not available until Transaction Decoding has completed.\n\nPlease try "
                                  "again later."}));
  view_->OnCmdMsg(33000, nullptr);
  EXPECT_EQ(popups, 1);
  CUsbTraceView::SetHideDevicesHandler(previousPopup);
}

// "Hide SOF's" and "Hide &Chirps" refused while the transactions are being
// decoded leave their state (and check mark) as it was, so that trying again
// afterwards hides them.
TEST_F(UsbTraceViewTest, QuickHidingRefusedDuringDecodingKeepsItsState) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  platform::RecordingMessageBoxes boxes;
  g_holdAnalysis = true;
  const ProgressReporterFactory previous =
      SetProgressReporterFactory([]() -> std::unique_ptr<ProgressReporter> { return std::make_unique<HoldingReporter>(); });
  view_->OnCmdMsg(33138, nullptr);  // "Refres&h Decoding"
  view_->OnCmdMsg(32772, nullptr);
  view_->OnCmdMsg(32773, nullptr);
  platform::CmdUI sofs(32772), chirps(32773);
  view_->OnCmdMsg(32772, &sofs);
  view_->OnCmdMsg(32773, &chirps);
  g_holdAnalysis = false;
  Settle();
  SetProgressReporterFactory(previous);
  EXPECT_EQ(boxes.Texts(),
            (Texts{"Cannot hide/unhide SOF's yet.\nWait until transactions are finished\ndecoding and try again!",
                   "Cannot hide/unhide Chirpss yet.\nWait until transactions are finished\ndecoding and try again!"}));
  EXPECT_EQ(sofs.check, 0);
  EXPECT_EQ(chirps.check, 0);
  EXPECT_FALSE(Hidden(P(kFirstSof)));
  EXPECT_FALSE(Hidden(P(kChirpFirst)));
  // Tried again once decoded: hidden.
  Command(32772);
  Command(32773);
  EXPECT_TRUE(Hidden(P(kFirstSof)));
  EXPECT_TRUE(Hidden(P(kChirpFirst)));
}

TEST_F(UsbTraceViewTest, HideChirpsTogglesTheChirpsOnly) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  Command(32773);
  EXPECT_EQ(Options().HideChirp, 1);
  for (std::uint32_t i = kChirpFirst; i <= kChirpLast; ++i) EXPECT_TRUE(Hidden(P(i))) << i;
  EXPECT_FALSE(Hidden(P(0)));
  EXPECT_FALSE(Hidden(P(kFirstSof)));
  Command(32773);
  EXPECT_EQ(Options().HideChirp, 0);
  for (std::uint32_t i = kChirpFirst; i <= kChirpLast; ++i) EXPECT_FALSE(Hidden(P(i))) << i;
}

TEST_F(UsbTraceViewTest, HideNaksHidesNakedTransactionsAndTwiceLeavesNoCriterion) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  ShowLevelsUpTo(1);
  Command(32774);
  EXPECT_EQ(Options().HideNakTransactions, 1);
  EXPECT_NE(view_->GetHideItems()->FindTraThing(UsbCriterion::kTokenHandshake), nullptr);
  // Transactions 1 and 9-11 were NAK'ed; 0 and 2 were not.
  EXPECT_TRUE(Hidden(MakeItemId(1, 1)));
  EXPECT_TRUE(Hidden(MakeItemId(1, 9)));
  EXPECT_TRUE(Hidden(MakeItemId(1, 11)));
  EXPECT_FALSE(Hidden(MakeItemId(1, 0)));
  EXPECT_FALSE(Hidden(MakeItemId(1, 2)));
  Command(32774);
  EXPECT_EQ(Options().HideNakTransactions, 0);
  EXPECT_EQ(view_->GetHideItems()->FindTraThing(UsbCriterion::kTokenHandshake), nullptr);
  EXPECT_FALSE(Hidden(MakeItemId(1, 1)));
}

// ---- go to by packet type ---------------------------------------------------------------

TEST_F(UsbTraceViewTest, GoToSofScansTypesAndFindNextRepeatsItPassingHiddenSofs) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  platform::RecordingMessageBoxes boxes;
  GoTo(P(0));
  Command(32785);  // "SOF\t Shift+F"
  EXPECT_EQ(view_->GetTopItem(), P(kFirstSof));
  EXPECT_TRUE(view_->IsRepeatTypeGoTo());
  EXPECT_EQ(view_->GetRepeatCommand(), 32785u);
  frame_->GetViewSettings()->HideItem(P(6), ViewFlag::kHidExpl);
  Command(9011);  // "Find &Next \tF3"
  EXPECT_EQ(view_->GetTopItem(), P(7));
  EXPECT_TRUE(boxes.Texts().empty());

  // Past the last SOF: the scan's own message; the view stays.
  GoTo(P(56));
  Command(9011);
  EXPECT_EQ(view_->GetTopItem(), P(56));
  EXPECT_EQ(boxes.Texts(), (Texts{"Not found while searching Forward.\n(Verify that you didn't hide it earlier.)"}));
  EXPECT_EQ(boxes.Shown()[0].icon(), platform::MB_ICONWARNING);
}

TEST_F(UsbTraceViewTest, GoToDataxFindsAnyDataPidAndSearchesBackward) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  platform::RecordingMessageBoxes boxes;
  GoTo(P(10));
  Command(32796);  // "DATAx\t Shift+D"
  EXPECT_EQ(view_->GetTopItem(), P(kDescriptor));
  search_->Direction = 0;
  Command(32796);
  EXPECT_EQ(view_->GetTopItem(), P(9));
  Command(32796);
  EXPECT_EQ(boxes.Texts(), (Texts{"Not found while searching Backward.\n(Verify that you didn't hide it earlier.)"}));
}

// Find Next after the search direction was turned repeats the scan the
// other way, and its message says so.
TEST_F(UsbTraceViewTest, FindNextAfterTurningTheDirectionNamesTheNewDirection) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  platform::RecordingMessageBoxes boxes;
  GoTo(P(0));
  Command(32785);  // "SOF\t Shift+F"
  ASSERT_EQ(view_->GetTopItem(), P(kFirstSof));
  Command(9046);  // search backward
  Command(9011);
  EXPECT_EQ(view_->GetTopItem(), P(kFirstSof));
  EXPECT_EQ(boxes.Texts(), (Texts{"Not found while searching Backward.\n(Verify that you didn't hide it earlier.)"}));
}

TEST_F(UsbTraceViewTest, GoToResetAndSuspendUseTheTypeTable) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  platform::RecordingMessageBoxes boxes;
  search_->Direction = 0;
  GoTo(P(20));
  Command(32943);  // "&Reset\t Shift+T"
  EXPECT_EQ(view_->GetTopItem(), P(0));
  EXPECT_EQ(view_->GetRepeatCommand(), 32943u);
  search_->Direction = 1;
  Command(32944);  // "&Suspend\t Shift+U": none in the trace
  EXPECT_EQ(boxes.Texts(), (Texts{"Not found while searching Forward.\n(Verify that you didn't hide it earlier.)"}));
}

TEST_F(UsbTraceViewTest, AnyErrorScansTheRecordsAndFindNextRepeatsIt) {
  const std::string text =
      "speed fs\nIN 1 1\nNAK\nIN 1 1 crc5=0x00\nNAK\nOUT 1 2\nDATA0 01 crc16=0x0000\nACK\nIN 1 1\nNAK\n";
  ASSERT_NE(Open(text), nullptr);
  platform::RecordingMessageBoxes boxes;
  GoTo(P(0));
  Command(32824);  // "ANY &Error\t Shift+E"
  EXPECT_EQ(view_->GetTopItem(), P(2));
  EXPECT_TRUE(view_->IsRepeatAnyError());
  EXPECT_FALSE(view_->IsRepeatTypeGoTo());
  Command(9011);
  EXPECT_EQ(view_->GetTopItem(), P(5));
  Command(9011);
  EXPECT_EQ(view_->GetTopItem(), P(5));
  EXPECT_EQ(boxes.Texts(), (Texts{"Not found.\n\n(If transactions are not finished decoding,\ntry again later)"}));
  // A criterion search ends the repetition of the scan.
  Command(32810);  // Specific Errors, "CRC&5"
  EXPECT_FALSE(view_->IsRepeatAnyError());
}

// An error packet the user hid is passed over in either direction: the go-to
// lands on the next shown error, and going back does not stop on the row
// after the hidden one.
TEST_F(UsbTraceViewTest, AnyErrorPassesOverHiddenErrorPackets) {
  const std::string text =
      "speed fs\nIN 1 1\nNAK\nIN 1 1 crc5=0x00\nNAK\nOUT 1 2\nDATA0 01 crc16=0x0000\nACK\nIN 1 1\nNAK\n";
  ASSERT_NE(Open(text), nullptr);
  platform::RecordingMessageBoxes boxes;
  frame_->GetViewSettings()->HideItem(P(2), ViewFlag::kHidExpl);
  frame_->GetViewSettings()->RequestRebuild();
  Settle();
  GoTo(P(0));
  Command(32824);  // "ANY &Error\t Shift+E"
  EXPECT_EQ(view_->GetTopItem(), P(5));
  search_->Direction = 0;
  Command(9011);
  EXPECT_EQ(view_->GetTopItem(), P(5));
  EXPECT_EQ(boxes.Texts(), (Texts{"Not found.\n\n(If transactions are not finished decoding,\ntry again later)"}));
}

TEST_F(UsbTraceViewTest, AnyErrorOnATraceOfTwoItemsDoesNothing) {
  ASSERT_NE(Open("speed fs\nIN 1 1 crc5=0x00\nNAK\n"), nullptr);
  platform::RecordingMessageBoxes boxes;
  const LevelItemId top = view_->GetTopItem();
  Command(32824);
  EXPECT_EQ(view_->GetTopItem(), top);
  EXPECT_TRUE(boxes.Texts().empty());
}

// ---- criterion searches ---------------------------------------------------------------

TEST_F(UsbTraceViewTest, ChirpAndKeepAliveAlwaysSearchByCriterion) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  platform::RecordingMessageBoxes boxes;
  GoTo(P(0));
  Command(32946);  // "&Chirp\t Shift+C"
  EXPECT_EQ(view_->GetTopItem(), P(kChirpFirst));
  EXPECT_FALSE(view_->IsRepeatTypeGoTo());
  ASSERT_NE(search_->FindPacketThing(UsbCriterion::kBusConditions), nullptr);
  // No keep-alive: the search reaches the end, wraps on Yes and finishes.
  Command(32942);  // "Keep &Alive\t Shift+5"
  EXPECT_EQ(boxes.Texts(),
            (Texts{"The search has reached the end of the file.  Do you want to resume from the beginning of the file?",
                   "Finished searching the trace."}));
}

TEST_F(UsbTraceViewTest, SpecificErrorSearchesTheErrorIndex) {
  const std::string text = "speed fs\nSOF 1\nSOF 2\nIN 1 1 crc5=0x00\nNAK\nSOF 3\n";
  ASSERT_NE(Open(text), nullptr);
  platform::RecordingMessageBoxes boxes;
  GoTo(P(0));
  Command(32810);  // "CRC&5"
  EXPECT_EQ(view_->GetTopItem(), P(2));
  auto* thing = search_->FindPacketThing(UsbCriterion::kErrors);
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(static_cast<CUsbErrorSearchMethod*>(thing->Method)->ErrorMask, 2u);
  boxes.QueueAnswer(platform::IDNO);
  Command(32811);  // "CRC&16": none
  EXPECT_EQ(boxes.Texts().back(), "Finished searching the trace.");
}

TEST_F(UsbTraceViewTest, ChannelGoToOnAOneChannelTraceDoesNothing) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  platform::RecordingMessageBoxes boxes;
  GoTo(P(3));
  Command(32972);
  Command(32973);
  EXPECT_EQ(view_->GetTopItem(), P(3));
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(search_->FindPacketThing(UsbCriterion::kChannel), nullptr);
}

TEST_F(UsbTraceViewTest, AddressAndEndpointBuildOnePatternPerToken) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  platform::RecordingMessageBoxes boxes;
  GoTo(P(0));
  // Address 1, endpoint 1, IN: one pattern, the bulk IN token.
  view_->SearchAddrEndp(1 | (1 << 8) | (3 << 13));
  EXPECT_EQ(view_->GetTopItem(), P(kBulkIn));
  auto* thing = search_->FindPacketThing(UsbCriterion::kAddrEndp);
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(static_cast<CMethodListCTraDataPatternSearchMethod*>(thing->Method)->Items.size(), 1u);
  // Address 1, endpoint 0, control: SETUP, IN, OUT and PING.
  GoTo(P(0));
  view_->SearchAddrEndp(1 | (0 << 8) | (4 << 13));
  EXPECT_EQ(view_->GetTopItem(), P(kSetupAddr1));
  thing = search_->FindPacketThing(UsbCriterion::kAddrEndp);
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(static_cast<CMethodListCTraDataPatternSearchMethod*>(thing->Method)->Items.size(), 4u);
  Command(9011);  // the search again: the IN of the data stage
  EXPECT_EQ(view_->GetTopItem(), P(32));
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(UsbTraceViewTest, SplitHubAndPortFindsTheSplitToken) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  GoTo(P(0));
  view_->SearchHubPort(2 | (3 << 8));
  EXPECT_EQ(view_->GetTopItem(), P(kStartSplit));
  Command(9011);  // the complete split matches too (SC is not compared)
  EXPECT_EQ(view_->GetTopItem(), P(50));
}

TEST_F(UsbTraceViewTest, DataLengthSearchesTheHighestShownLevel) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  GoTo(P(0));
  view_->SearchDataLength(18);
  EXPECT_EQ(view_->GetTopItem(), P(kDescriptor));
  EXPECT_EQ(search_->LevelMask, 1u);
  ShowLevelsUpTo(1);
  GoTo(MakeItemId(1, 0));
  view_->SearchDataLength(9);
  EXPECT_EQ(search_->LevelMask, 2u);
  EXPECT_EQ(view_->GetTopItem(), MakeItemId(1, 7));
}

// The search options the program's main frame hands to its views: the USB
// ones, which tell the view the matched span of a data pattern.
struct UsbSearchServices : CTraceViewServices {
  UsbSearchServices() { SetTraceViewServices(this); }
  ~UsbSearchServices() override { SetTraceViewServices(nullptr); }
  CSearchOptions* GetSearchOptions() override { return &options; }
  CUsbSearchOptions options;
};

// A data pattern found inside a transfer opens the transfer's data block with
// the matched bytes selected. A control transfer's block starts with its 8
// request bytes, which a note says the first time only.
TEST_F(UsbTraceViewTest, ADataPatternFoundInATransferOpensItsDataBlock) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  UsbSearchServices services;
  ShowLevelsUpTo(3);
  CDataBlockDlg::SharedOptions() = DataBlockOptions();
  platform::RecordingMessageBoxes boxes;
  // "34 12 78 56" (idVendor, idProduct) in the device descriptor that the
  // first GET_DESCRIPTOR reads: data bytes 8-11, block bytes 16-19.
  CSearchOptions& search = services.options;
  search.Reset(1);
  search.LevelMask = 1u << 3;
  const std::uint8_t masks[] = {0xFF, 0xFF, 0xFF, 0xFF};
  const std::uint8_t values[] = {ReverseByteBits(0x34), ReverseByteBits(0x12), ReverseByteBits(0x78),
                                 ReverseByteBits(0x56)};
  const std::int32_t positions[] = {0, 1, 2, 3};
  search.AddSearchableThing(new CTraSearchableThing(
      UsbCriterion::kTraDataPattern, new CTraDataPatternSearchMethod(1 << 3, 4, masks, values, positions)));
  struct Shown {
    LevelItemId top = kNoItem;
    std::int64_t bytes = 0, first = -1, end = -1;
  };
  std::vector<Shown> shown;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* block = dynamic_cast<CDataBlockDlg*>(&d);
    if (block == nullptr) return platform::IDCANCEL;
    Shown s;
    s.top = view_->GetTopItem();
    s.bytes = block->Text().ByteOfPosition(block->Text().TextLength());
    std::int64_t start = 0, end = 0;
    block->DataEdit()->GetSel(start, end);
    s.first = block->Text().ByteOfPosition(start);
    s.end = block->Text().ByteOfPosition(end);
    shown.push_back(s);
    return platform::IDCANCEL;
  });
  GoTo(view_->GetFirstDisplayUnit());
  Command(9011);  // "Find &Next \tF3"
  GoTo(view_->GetFirstDisplayUnit());
  Command(9011);
  platform::Dialog::SetModalHandler(previous);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].top, MakeItemId(3, 0));
  EXPECT_EQ(shown[0].bytes, 26);  // 8 request bytes and the 18-byte descriptor
  EXPECT_EQ(shown[0].first, 16);
  EXPECT_EQ(shown[0].end, 20);
  EXPECT_EQ(boxes.Texts(), (Texts{"Note: Pattern matching  on Control Transfers\nincludes the 8 Request Bytes\nThese "
                                  "will appear as the first 8 bytes in\n the Data Block Dialog that follows."}));
}

TEST_F(UsbTraceViewTest, HnpInAPacketsOnlyViewSwitchesToTransactionsAndSaysSoOnce) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDOK);
  boxes.QueueAnswer(platform::IDNO);
  Command(32955);  // "H&NP\t Shift+H"
  EXPECT_EQ(frame_->GetViewSettings()->GetShownLevels(), LevelMask(0x3));
  EXPECT_EQ(search_->LevelMask, 2u);
  ASSERT_FALSE(boxes.Texts().empty());
  EXPECT_EQ(boxes.Texts()[0], "Switching to Transaction View to allow searching for OTG transactions.");
  ShowLevelsUpTo(1);  // packets only again
  EXPECT_EQ(frame_->GetViewSettings()->GetShownLevels(), LevelMask(0x1));
  boxes.Clear();
  boxes.QueueAnswer(platform::IDNO);
  Command(32956);  // "SR&P\t Shift+Q"
  EXPECT_EQ(frame_->GetViewSettings()->GetShownLevels(), LevelMask(0x3));
  for (const std::string& text : boxes.Texts()) EXPECT_EQ(text.find("Switching"), std::string::npos);
}

// "&Decode Standard Request" in a SETUP cell's menu opens the request
// window on that request: active (it takes the keys), at its first opening
// wide enough for both panes' lines to show whole (up to the screen's
// width: the test screen is 800 pixels wide), and closed by Esc as by
// "&Done". WindowsOnXServer sees its lines whole on a wider screen.
// The request window that "&Decode Standard Request" in the first SETUP
// cell's menu of the enumeration opens (null when none showed); packet:
// the SETUP packet. The menu's entries and whether the mapping sheet's
// item was grey come back too.
QWidget* UsbTraceViewTest::OpenStandardRequestWindow(std::uint32_t& packet, std::vector<std::string>* entries,
                                                     bool* mappingGrey) {
  if (Open(kEnumeration) == nullptr) return nullptr;
  ShowLevelsUpTo(1);
  CTraceLine* setupRow = nullptr;
  const QPoint at = SetupCellPoint(1, &setupRow);
  if (at.x() < 0) return nullptr;
  packet = ItemIndex(frame_->GetAnalyzerDoc()->GetTraPool()->GetFirstChild(setupRow->GetItem()));
  auto previous = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
    QAction* chosen = nullptr;
    for (QAction* a : menu.actions()) {
      if (entries != nullptr) entries->push_back(a->text().toStdString());
      if (MenuCommandId(a) == kCmdFirstRequestDecoder) chosen = a;
      // The mapping sheet's item is offered.
      if (MenuCommandId(a) == kCmdAssignDecodes && mappingGrey != nullptr) *mappingGrey = !a->isEnabled();
    }
    return chosen;
  });
  view_->OnLButtonDown(0, at.x(), at.y());
  CTraceView::SetPopupMenuHandler(previous);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<CRequestDecodeDlg*>(w) != nullptr && w->isVisible()) return w;
  return nullptr;
}

TEST_F(UsbTraceViewTest, DecodeStandardRequestFromASetupCellOpensTheRequestWindow) {
  platform::Profile::User().RemoveKey("WindowPlacements", "IDD_REQUEST_DECODE");
  CClassDecodingManager manager;
  manager.SetDefinitionFolder(std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/");
  SetClassDecodingManager(&manager);
  std::uint32_t packet = 0;
  std::vector<std::string> entries;
  bool mappingGrey = false;
  QWidget* window = OpenStandardRequestWindow(packet, &entries, &mappingGrey);
  EXPECT_TRUE(Contains(entries, "&Decode Standard Request"));
  EXPECT_FALSE(mappingGrey);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle().toStdString(), "Standard Request (packet #" + std::to_string(packet) + ")");
  platform::PumpUiEvents();
  EXPECT_EQ(QApplication::activeWindow(), window);
  auto* dialog = static_cast<CRequestDecodeDlg*>(window);
  const bool screenWide = window->width() >= window->screen()->availableGeometry().width();
  for (std::uint32_t id : {CRequestDecodeDlg::kSetupEditId, CRequestDecodeDlg::kDataEditId}) {
    auto* edit = dialog->Item<QPlainTextEdit>(id);
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->toPlainText().isEmpty()) << id;
    EXPECT_TRUE(screenWide || edit->horizontalScrollBar()->maximum() == 0)
        << id << " cuts its lines at width " << edit->width();
  }
  QWidget* keys = QApplication::focusWidget();
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->window(), window);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(keys, &escape);
  EXPECT_FALSE(window->isVisible());
  SetClassDecodingManager(nullptr);
}

// The request window opens where an earlier run left it from its first
// opening in a run.
TEST_F(UsbTraceViewTest, TheRequestWindowOpensWhereAnEarlierRunLeftIt) {
  platform::CResizableLayout::PlacementNames().clear();
  platform::Profile::User().WriteString("WindowPlacements", "IDD_REQUEST_DECODE", "40,50,840,650,1,0");
  CClassDecodingManager manager;
  manager.SetDefinitionFolder(std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/");
  SetClassDecodingManager(&manager);
  std::uint32_t packet = 0;
  QWidget* window = OpenStandardRequestWindow(packet, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->geometry(), QRect(40, 50, 800, 600));
  window->close();
  platform::Profile::User().RemoveKey("WindowPlacements", "IDD_REQUEST_DECODE");
  SetClassDecodingManager(nullptr);
}

// A SETUP packet's cell at the packet level offers the decoding of its
// request as the transaction's does.
TEST_F(UsbTraceViewTest, ASetupPacketCellOffersItsRequestDecoding) {
  CClassDecodingManager manager;
  manager.SetDefinitionFolder(std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/");
  SetClassDecodingManager(&manager);
  ASSERT_NE(Open(kEnumeration), nullptr);
  ShowLevelsUpTo(0);
  const QPoint at = SetupCellPoint(0);
  ASSERT_GE(at.x(), 0);
  std::vector<std::string> entries;
  auto previous = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
    for (QAction* a : menu.actions()) entries.push_back(a->text().toStdString());
    return nullptr;
  });
  view_->OnLButtonDown(0, at.x(), at.y());
  CTraceView::SetPopupMenuHandler(previous);
  SetClassDecodingManager(nullptr);
  EXPECT_TRUE(Contains(entries, "USB Device Request")) << ::testing::PrintToString(entries);
  EXPECT_TRUE(Contains(entries, "&Decode Standard Request")) << ::testing::PrintToString(entries);
}

// "Next" and "Previous" of the request window step by requests, from the
// first SETUP of the trace on: the split SETUP at packet 46 is one request,
// its complete split (packet 50, no setup bytes of its own) is not a second.
TEST_F(UsbTraceViewTest, RequestWindowStepsOverTheCompleteSplitOfASplitRequest) {
  CClassDecodingManager manager;
  manager.SetDefinitionFolder(std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/");
  SetClassDecodingManager(&manager);
  ASSERT_NE(Open(kEnumeration), nullptr);
  ShowLevelsUpTo(1);
  const QPoint at = SetupCellPoint(1);
  ASSERT_GE(at.x(), 0);
  auto previous = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
    for (QAction* a : menu.actions())
      if (MenuCommandId(a) == kCmdFirstRequestDecoder) return a;
    return nullptr;
  });
  view_->OnLButtonDown(0, at.x(), at.y());
  CTraceView::SetPopupMenuHandler(previous);
  CRequestDecodeDlg* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<CRequestDecodeDlg*>(w); d != nullptr && d->isVisible()) window = d;
  ASSERT_NE(window, nullptr);
  auto title = [&] { return window->windowTitle().toStdString(); };
  EXPECT_EQ(title(), "Standard Request (packet #8)");
  platform::RecordingMessageBoxes boxes;
  for (const char* packet : {"21", "29", "46"}) {
    window->ClickButton(CRequestDecodeDlg::kNextId);
    EXPECT_EQ(title(), std::string("Standard Request (packet #") + packet + ")");
  }
  window->ClickButton(CRequestDecodeDlg::kNextId);
  EXPECT_EQ(title(), "Standard Request (packet #46)");
  EXPECT_EQ(boxes.Texts(), (Texts{"No more requests:\n\nThere are no more USB device requests recorded\nin the "
                                  "remaining portion of the trace file."}));
  window->ClickButton(CRequestDecodeDlg::kPreviousId);
  EXPECT_EQ(title(), "Standard Request (packet #29)");
  window->close();
  SetClassDecodingManager(nullptr);
}

TEST_F(UsbTraceViewTest, FindRequestStepsToTheNextSetup) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  GoTo(P(9));
  EXPECT_EQ(view_->FindRequest(1), 21);
  GoTo(P(29));
  EXPECT_EQ(view_->FindRequest(0), 21);
}

}  // namespace

// The raw packet and raw-bits dialogs on the packets of a trace, stepping
// with the view's selection.
TEST_F(UsbTraceViewTest, RawDialogsStepThroughThePackets) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  GoTo(MakeItemId(0, kDescriptor));
  CTraceLine* row = view_->GetSelectedLine();
  ASSERT_NE(row, nullptr);
  CViewRawDlg::SharedShow() = 2;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& raw = static_cast<CViewRawDlg&>(d);
    EXPECT_EQ(raw.windowTitle().toStdString(), "View Raw Packet # 15 (Data is 18 bytes)");
    EXPECT_TRUE(raw.GetDlgItem(CViewRawDlg::kDataOnlyId)->isEnabled());
    EXPECT_EQ(raw.GetDlgItemText(CViewRawDlg::kWholePacketId), "Whole Packet");
    raw.ClickButton(CViewRawDlg::kNextId);  // the ACK: no data part
    EXPECT_EQ(raw.GetItem(), MakeItemId(0, kDescriptor + 1));
    EXPECT_EQ(raw.windowTitle().toStdString(), "View Raw Packet # 16");
    EXPECT_FALSE(raw.GetDlgItem(CViewRawDlg::kDataOnlyId)->isEnabled());
    EXPECT_EQ(view_->GetSelectedLine()->GetItem(), MakeItemId(0, kDescriptor + 1));
    return platform::IDCANCEL;
  });
  CViewRawDlg(view_, *view_, *frame_->GetAnalyzerDoc(), *row).DoModal();

  GoTo(MakeItemId(0, kDescriptor));
  row = view_->GetSelectedLine();
  CRawBitsDlg::ShowStuffBits() = false;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& bits = static_cast<CRawBitsDlg&>(d);
    EXPECT_EQ(bits.windowTitle().toStdString(), "Raw Bits display for Packet # 15");
    EXPECT_GT(bits.Wave()->GetBitCount(), 18 * 8);
    EXPECT_GT(bits.Wave()->GetLabelCount(), 0);
    EXPECT_FALSE(bits.GetDlgItem(CRawBitsDlg::kPrevStuffErrorId)->isEnabled());
    EXPECT_FALSE(bits.GetDlgItem(CRawBitsDlg::kNextStuffErrorId)->isEnabled());
    EXPECT_FALSE(bits.GetDlgItem(CRawBitsDlg::kNextStuffId)->isEnabled());
    EXPECT_TRUE(bits.GetDlgItem(CRawBitsDlg::kPrevPacketId)->isEnabled());
    // As it opens, the scroll bar spans the bits' width under them.
    bits.show();
    platform::PumpUiEvents();
    const QWidget* scroll = bits.GetDlgItem(CRawBitsDlg::kScrollId);
    EXPECT_GE(scroll->width(), bits.Wave()->width() * 9 / 10);
    EXPECT_GE(scroll->y(), bits.Wave()->geometry().bottom());
    if (const char* shot = std::getenv("RAW_BITS_SCREENSHOT")) {
      bits.resize(900, 420);
      bits.show();
      platform::PumpUiEvents();
      bits.grab().save(shot);
    }
    return platform::IDCANCEL;
  });
  CRawBitsDlg(view_, *view_, *frame_->GetAnalyzerDoc(), *row).DoModal();

  // The bus reset at packet 0: no raw bits, no step back.
  GoTo(MakeItemId(0, 0));
  row = view_->GetSelectedLine();
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& bits = static_cast<CRawBitsDlg&>(d);
    EXPECT_EQ(bits.windowTitle().toStdString(), "Packet # 0 is a Bus Condition: No Raw Bits view.");
    EXPECT_EQ(bits.Wave()->GetBitCount(), 0);
    EXPECT_FALSE(bits.GetDlgItem(CRawBitsDlg::kPrevPacketId)->isEnabled());
    bits.ClickButton(CRawBitsDlg::kNextPacketId);
    EXPECT_EQ(bits.GetPacketNumber(), 1);
    EXPECT_TRUE(bits.GetDlgItem(CRawBitsDlg::kPrevPacketId)->isEnabled());
    return platform::IDCANCEL;
  });
  CRawBitsDlg(view_, *view_, *frame_->GetAnalyzerDoc(), *row).DoModal();
  platform::Dialog::SetModalHandler(previous);
}

// The data block of a row's data field shows the bytes it was opened with,
// even when the row's bytes are rebuilt while it is open.
TEST_F(UsbTraceViewTest, DataBlockOfAFieldKeepsTheBytesItOpenedWith) {
  ASSERT_NE(Open(kEnumeration), nullptr);
  std::vector<std::uint8_t> rowBytes = {0x12, 0x34};
  CDataFieldCell cell(0, nullptr, rowBytes.data(), 2, 1, false, 0, DataFieldFormat(), -1, 2, 2);
  CDataBlockDlg::SharedOptions() = DataBlockOptions();
  std::string shown;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& block = static_cast<CDataBlockDlg&>(d);
    rowBytes.assign(2, 0xFF);  // the row rebuilt, its bytes reused
    shown = block.DataEdit()->selectionText(0, 100);
    return platform::IDCANCEL;
  });
  RunCellDataBlockDialog(*view_, cell);
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(shown, "48 2C ");  // MSB: each stored byte bit-reversed
}

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(TracePrinting, BaseUnitByResolutionAndZoom) {
  struct Case {
    int dots, zoom, unit;
  } cases[] = {{4800, 0, 39}, {4800, 3, 47}, {4800, 6, 80}, {4800, 10, 141}};
  for (const Case& c : cases) EXPECT_EQ(PrintBaseUnit(c.dots, c.zoom), c.unit) << c.dots << " " << c.zoom;
}

// ---- printing ---------------------------------------------------------------------

namespace {

using testsupport::HoldsWords;
using testsupport::PrintedRows;
using testsupport::ReadPrintedRows;
using testsupport::Squeezed;
using testsupport::Words;

// Bulk IN traffic of n packets: SOF, IN, DATA with eight bytes that name
// their packet, ACK, over and over.
std::string BulkTraffic(std::uint32_t packets) {
  std::string text = "speed hs\n";
  for (std::uint32_t i = 0; i < packets; ++i) {
    switch (i % 4) {
      case 0: text += "SOF " + std::to_string(i / 4) + "\n"; break;
      case 1: text += "IN 3 1\n"; break;
      case 2:
        text += platform::StrFormat("DATA%d c0 de %02x %02x 11 22 33 44\n", (i / 4) % 2, (i >> 8) & 0xFF, i & 0xFF);
        break;
      default: text += "ACK\n"; break;
    }
  }
  return text;
}

// A row as the text export writes it: each cell's caption and value.
using ExportedRow = std::vector<std::pair<std::string, std::string>>;

std::vector<ExportedRow> ParseTextExport(const std::string& text) {
  std::vector<ExportedRow> rows;
  const std::string separator = kTextExportSeparator;
  std::size_t at = text.find(separator);  // the header's line
  while (at != std::string::npos) {
    const std::size_t start = at + separator.size();
    at = text.find(separator, start);
    std::string row = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
    for (std::size_t wrap; (wrap = row.find("\n_______| ")) != std::string::npos;) row.replace(wrap, 10, " ");
    ExportedRow cells = testsupport::TextRowCells(row);
    if (!cells.empty()) rows.push_back(cells);
  }
  return rows;
}

}  // namespace

class TracePrintingTest : public UsbTraceViewTest {
 protected:
  // File > Print as a user runs it on a machine without a printer: the
  // range dialog answered with first..last, the PDF file named (an earlier
  // one removed first unless kept). The text of each printed page.
  std::vector<std::string> PrintFromMenu(LevelItemId first, LevelItemId last, std::uint32_t command = kCmdFilePrint,
                                         std::string pdf = {}, bool keepOld = false) {
    if (pdf.empty()) pdf = (folder_ / "printed.pdf").string();
    if (!keepOld) std::filesystem::remove(pdf);
    std::string caption, filter;
    auto dialogs = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      caption = d.windowTitle().toStdString();
      if (auto* range = dynamic_cast<CRangeDlg*>(&d)) {
        range->FromPicker()->SetItem(first);
        range->ToPicker()->SetItem(last);
        d.ClickButton(platform::IDOK);
      }
      return platform::IDCANCEL;
    });
    auto files = platform::SetFileDialogHandler([&](platform::FileDialogRequest& request) {
      filter = request.filter;
      return std::vector<std::string>{pdf};
    });
    main_->OnCommand(command);
    platform::SetFileDialogHandler(files);
    platform::Dialog::SetModalHandler(dialogs);
    EXPECT_EQ(caption, "Print Packets/Transactions/Transfers");
    EXPECT_EQ(filter, "PDF Files (*.pdf)|*.pdf|");
    return testsupport::PdfPageTexts(pdf);
  }
  // The rows of first..last as the view's text export writes them.
  std::vector<ExportedRow> ExportedRows(LevelItemId first, LevelItemId last) {
    const std::string path = (folder_ / "rows.txt").string();
    view_->ExportRange(path, first, last);
    return ParseTextExport(FileBytes(path));
  }
  // Every exported row is printed once, in order, with each of its cells'
  // values (the last cell's too: no row is cut).
  void ExpectRowsPrinted(const std::vector<ExportedRow>& expected, const PrintedRows& printed) {
    ASSERT_EQ(printed.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const ExportedRow& row = expected[i];
      const std::vector<std::string>& lines = printed.rows[i];
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(Words(lines[0])[0], Words(row.front().first)[0]) << "row " << i;
      EXPECT_EQ(Words(lines[1])[0], row.front().second) << "row " << i;
      for (const auto& [caption, value] : row) {
        EXPECT_TRUE(HoldsWords(lines, caption)) << caption << " of row " << i << "\n" << ::testing::PrintToString(lines);
        EXPECT_TRUE(HoldsWords(lines, value)) << caption << "=" << value << " of row " << i << "\n"
                                              << ::testing::PrintToString(lines);
      }
    }
  }
};

// Packets print as the view shows them: the numbers of the range once and
// in order, each row with its PID and its data bytes (data fields opened)
// and its last cell; each page under the header that names the file; a
// longer range takes more pages.
TEST_F(TracePrintingTest, PacketsPrintWithEveryCellUnderTheFileHeader) {
  defaults_.ExpandDataFields = 1;
  ASSERT_NE(Open(BulkTraffic(200), "bulk.usb"), nullptr);
  const int screenRowHeight = view_->GetRowHeight();
  const std::vector<std::string> short20 = PrintFromMenu(P(0), P(19));
  PrintedRows printed = ReadPrintedRows(short20, {"Packet"});
  ExpectRowsPrinted(ExportedRows(P(0), P(19)), printed);
  ASSERT_FALSE(printed.rows.empty());
  const std::vector<std::string>& data = printed.rows[2];
  EXPECT_TRUE(HoldsWords(data, "DATA0")) << ::testing::PrintToString(data);
  EXPECT_TRUE(HoldsWords(data, "0xC3"));
  EXPECT_TRUE(HoldsWords(data, "c0 de 00 02 11 22 33 44") || HoldsWords(data, "C0 DE 00 02 11 22 33 44"))
      << ::testing::PrintToString(data);
  for (std::size_t page = 0; page < printed.headers.size(); ++page) {
    EXPECT_EQ(printed.headers[page],
              "File bulk.usb, from Packet # 0 to Packet # 19, page " + std::to_string(page + 1));
  }

  const std::vector<std::string> long200 = PrintFromMenu(P(0), P(199));
  printed = ReadPrintedRows(long200, {"Packet"});
  ExpectRowsPrinted(ExportedRows(P(0), P(199)), printed);
  EXPECT_GT(long200.size(), short20.size());
  EXPECT_EQ(printed.headers.size(), long200.size());
  EXPECT_EQ(printed.headers.back(),
            "File bulk.usb, from Packet # 0 to Packet # 199, page " + std::to_string(long200.size()));
  // The screen's rows come back after printing.
  EXPECT_EQ(view_->GetRowHeight(), screenRowHeight);
}

// Transactions print with the packets between them (SOFs) as the view
// shows them, each with its cells; the print command without a dialog
// prints the same way.
TEST_F(TracePrintingTest, TransactionsPrintAsTheViewShowsThem) {
  ASSERT_NE(Open(kEnumeration, "enumeration.usb"), nullptr);
  ShowLevelsUpTo(1);
  const LevelItemId first = MakeItemId(1, 0), last = MakeItemId(1, 12);
  const std::vector<std::string> pages = PrintFromMenu(first, last, kCmdFilePrintDirect);
  const PrintedRows printed = ReadPrintedRows(pages, {"Packet", "Transaction"});
  const std::vector<ExportedRow> rows = ExportedRows(first, last);
  ExpectRowsPrinted(rows, printed);
  ASSERT_FALSE(printed.headers.empty());
  EXPECT_EQ(printed.headers[0], "File enumeration.usb, from Transaction # 0 to Transaction # 12, page 1");
  // The split transaction's row is wider than the page: its handshake goes
  // on below, on a line of its own.
  const auto split = std::find_if(printed.rows.begin(), printed.rows.end(), [](const std::vector<std::string>& r) {
    return Words(r[0])[0] == "Transaction" && Words(r[1])[0] == "12";
  });
  ASSERT_NE(split, printed.rows.end());
  EXPECT_EQ(split->size(), 4u) << ::testing::PrintToString(*split);
}

// A long data block prints every byte: its lines are narrowed to the page
// where the screen's lines would run past the page's edge.
TEST_F(TracePrintingTest, LongDataBlocksPrintEveryByteWithinThePage) {
  defaults_.ExpandDataFields = 1;
  std::string text = "speed hs\nIN 3 1\nDATA0";
  std::vector<std::string> bytes;
  for (int i = 0; i < 512; ++i) {
    bytes.push_back(platform::StrFormat("%02X", i & 0xFF));
    text += " " + bytes.back();
  }
  ASSERT_NE(Open(text + "\nACK\n", "long.usb"), nullptr);
  for (int zoom : {5, 10}) {
    Options().ZoomLevel = zoom;
    const PrintedRows printed = ReadPrintedRows(PrintFromMenu(P(0), P(2)), {"Packet"});
    ASSERT_EQ(printed.rows.size(), 3u) << "zoom " << zoom;
    // The data row's byte words (below its captions; no other cell's value
    // is two hexadecimal digits).
    std::vector<std::string> shown;
    const std::vector<std::string>& lines = printed.rows[1];
    for (std::size_t i = 1; i < lines.size(); ++i)
      for (const std::string& w : Words(lines[i]))
        if (w.size() == 2 && std::isxdigit(static_cast<unsigned char>(w[0])) &&
            std::isxdigit(static_cast<unsigned char>(w[1])))
          shown.push_back(w);
    EXPECT_EQ(shown, bytes) << "zoom " << zoom << "\n" << ::testing::PrintToString(lines);
  }
}

// A range to the trace's last transaction prints to its last row, as the
// default range of a trace that ends in a transaction does.
TEST_F(TracePrintingTest, ARangeToTheLastTransactionPrintsItsRows) {
  ASSERT_NE(Open(BulkTraffic(20), "ends.usb"), nullptr);
  ShowLevelsUpTo(1);
  const LevelItemId first = MakeItemId(1, 0), last = MakeItemId(1, 4);
  ASSERT_EQ(frame_->GetViewSettings()->GetLastShown(), last);
  const std::vector<ExportedRow> rows = ExportedRows(first, last);
  ASSERT_EQ(rows.size(), 9u);
  ExpectRowsPrinted(rows, ReadPrintedRows(PrintFromMenu(first, last), {"Packet", "Transaction"}));
}

// A PDF file that cannot be written is reported with the file's error, not
// passed over as printed.
TEST_F(TracePrintingTest, APdfFileThatCannotBeWrittenIsReported) {
  ASSERT_NE(Open(kEnumeration, "unwritten.usb"), nullptr);
  const std::string pdf = (folder_ / "no such folder" / "printed.pdf").string();
  platform::RecordingMessageBoxes boxes;
  EXPECT_TRUE(PrintFromMenu(P(0), P(3), kCmdFilePrint, pdf).empty());
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{pdf + " was not found. (No such file or directory)"});
  EXPECT_FALSE(std::filesystem::exists(pdf));
  // One that may not be replaced (read-only, on a full disk) stays as it was.
  const std::string kept = (folder_ / "kept.pdf").string();
  testsupport::ExpectOldFileKept(kept, [&](testsupport::WriteObstacle) {
    platform::RecordingMessageBoxes failed;
    PrintFromMenu(P(0), P(3), kCmdFilePrint, kept, true);
    return testsupport::Joined(failed.Texts());
  });
}

#ifdef TRACETOOL_PROGRAM
// tracetool's print writes the pages the program prints.
TEST_F(TracePrintingTest, TheToolPrintsWhatTheProgramPrints) {
  ASSERT_NE(Open(kEnumeration, "tool.usb"), nullptr);
  ShowLevelsUpTo(1);
  const std::vector<std::string> printed = PrintFromMenu(MakeItemId(1, 2), MakeItemId(1, 12));
  const std::string pdf = (folder_ / "tool.pdf").string();
  // fileSizeLimit above 0: no file the tool writes may grow past it, as on
  // a full disk.
  // The tool runs with settings and data folders of its own, in which it
  // writes no file (looking its data files up may make their folder): it
  // writes only the file it was told to write.
  const std::filesystem::path settings = folder_ / "tool-settings", data = folder_ / "tool-data";
  std::filesystem::create_directories(settings);
  std::filesystem::create_directories(data);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(settings.string()));
  environment.insert("XDG_DATA_HOME", QString::fromStdString(data.string()));
  auto written = [&] {
    std::vector<std::string> files;
    for (const auto& place : {settings, data})
      for (const auto& entry : std::filesystem::recursive_directory_iterator(place))
        if (!entry.is_directory()) files.push_back(entry.path().string());
    return files;
  };
  auto run = [&](const QStringList& args, std::uint64_t fileSizeLimit = 0) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    if (fileSizeLimit > 0) tool.setChildProcessModifier([fileSizeLimit] { testsupport::LimitFileSize(fileSizeLimit); });
    tool.start(TRACETOOL_PROGRAM, args);
    EXPECT_TRUE(tool.waitForFinished(60000));
    return std::make_pair(tool.exitCode(), tool.readAllStandardError().toStdString());
  };
  const QString trace = QString::fromStdString((folder_ / "tool.usb").string());
  const auto done = run({"print", trace, "--from", "1:2", "--to", "1:12", "--level", "1", "-o", QString::fromStdString(pdf)});
  EXPECT_EQ(done.first, 0) << done.second;
  EXPECT_EQ(testsupport::PdfPageTexts(pdf), printed);
  EXPECT_EQ(written(), std::vector<std::string>{});
  // A range outside the trace and a command without its file are refused.
  const auto outside = run({"print", trace, "--from", "0", "--to", "900", "-o", QString::fromStdString(pdf)});
  EXPECT_EQ(outside.first, 1);
  EXPECT_NE(outside.second.find("Item 900 is outside the trace"), std::string::npos) << outside.second;
  EXPECT_EQ(run({"print", trace, "--from", "0", "--to", "9"}).first, 2);
  // A target it may not replace stays as it was, and the tool fails saying
  // why: a read-only file, a full disk, a device (as save-range refuses it).
  const std::string kept = (folder_ / "kept.pdf").string();
  testsupport::ExpectOldFileKept(kept, [&](testsupport::WriteObstacle obstacle) {
    const auto failed = run({"print", trace, "--from", "0", "--to", "9", "-o", QString::fromStdString(kept)},
                            obstacle == testsupport::WriteObstacle::kFullDisk ? 64 : 0);
    EXPECT_EQ(failed.first, 1);
    return failed.second;
  });
  const auto device = run({"print", trace, "--from", "0", "--to", "9", "-o", "/dev/full"});
  EXPECT_EQ(device.first, 1);
  EXPECT_EQ(device.second, "File /dev/full cannot be created: Access to /dev/full was denied.\n");
}

// Killed while it prints, the tool leaves the old file as it was and no
// part of the new one.
TEST_F(TracePrintingTest, AToolKilledWhilePrintingLeavesTheOldFile) {
  ASSERT_NE(Open(BulkTraffic(3000), "long.usb"), nullptr);
  const std::string pdf = (folder_ / "long.pdf").string();
  const std::string old = "the old file\n";
  std::ofstream(pdf) << old;
  QProcess tool;
  tool.start(TRACETOOL_PROGRAM, {QString::fromStdString("print"), QString::fromStdString((folder_ / "long.usb").string()),
                                 "--from", "0", "--to", "2999", "-o", QString::fromStdString(pdf)});
  ASSERT_TRUE(tool.waitForStarted(10000));
  // Killed once its pages are on their way: the new file the tool holds
  // open beside the target (the printer's output) holds bytes, or the
  // target changed.
  const std::string fds = "/proc/" + std::to_string(tool.processId()) + "/fd";
  const std::string beside = folder_.string() + "/";
  auto printing = [&] {
    if (FileBytes(pdf) != old) return true;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
      const std::string name = std::filesystem::read_symlink(fd.path(), ec).string();
      if (name.rfind(beside, 0) == 0 && name != pdf && name.find("long.usb") == std::string::npos &&
          std::filesystem::file_size(fd.path(), ec) > 4096)
        return true;
    }
    return false;
  };
  for (int i = 0; i < 6000 && tool.state() == QProcess::Running && !printing(); ++i) QThread::msleep(5);
  ASSERT_EQ(tool.state(), QProcess::Running) << "the print ended before it could be killed";
  ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
  ASSERT_TRUE(tool.waitForFinished(10000));
  EXPECT_EQ(FileBytes(pdf), old);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"long.pdf", "long.usb"}));
}
#endif

// Print Preview: the message, then one sample page from the top row with
// the rows a printed page holds.
TEST_F(TracePrintingTest, PreviewShowsOnePageFromTheTopRow) {
  defaults_.ExpandDataFields = 1;
  ASSERT_NE(Open(BulkTraffic(200), "preview.usb"), nullptr);
  GoTo(P(8));
  const std::string pdf = (folder_ / "preview.pdf").string();
  platform::RecordingMessageBoxes boxes;
  auto previous = platform::SetQtDialogHandler([&](QDialog& dialog) {
    auto* preview = dynamic_cast<QPrintPreviewDialog*>(&dialog);
    if (preview == nullptr) return 0;
    QPrinter printer(QPrinter::HighResolution);
    platform::PdfOutput output(printer, pdf);
    emit preview->paintRequested(&printer);
    output.Commit();
    return 0;
  });
  main_->OnCommand(kCmdFilePrintPreview);
  platform::SetQtDialogHandler(previous);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Print preview\r\n\r\nPrint preview will show you one sample page, "
                                                    "starting with Packet # 8.\nYou can use Zoom In and Zoom Out "
                                                    "buttons to adjust the image"});
  const std::vector<std::string> pages = testsupport::PdfPageTexts(pdf);
  ASSERT_EQ(pages.size(), 1u);
  const PrintedRows shown = ReadPrintedRows(pages, {"Packet"});
  const PrintedRows printed = ReadPrintedRows(PrintFromMenu(P(8), P(199)), {"Packet"});
  ASSERT_FALSE(shown.rows.empty());
  EXPECT_EQ(shown.headers[0], "File preview.usb, from Packet # 8 to Packet # 199, page 1");
  ASSERT_GE(printed.rows.size(), shown.rows.size());
  for (std::size_t i = 0; i < shown.rows.size(); ++i) EXPECT_EQ(shown.rows[i], printed.rows[i]);
}

// A row that runs past the page bottom goes on below the next page's header
// (a preview ends there); printed rows are laid out across the page,
// however narrow the window.
TEST_F(UsbTraceViewTest, PrintedRowsTakeThePageWidthAndBreakInsideARow) {
  std::string text;
  for (int i = 1; i <= 12; ++i) text += "SOF " + std::to_string(i) + "\n";
  text += "OUT 5 1\nDATA0";
  for (int i = 0; i < 64; ++i) text += platform::StrFormat(" %02x", i);
  text += "\nACK\n";
  ASSERT_NE(Open(text, "pages.usb"), nullptr);
  const std::string pdf = (folder_ / "pages.pdf").string();
  auto print = [&](LevelItemId first, LevelItemId last, int pageMm, bool preview,
                   platform::PrintProgress* progress = nullptr) {
    QPrinter printer(QPrinter::HighResolution);
    platform::PdfOutput output(printer, pdf);
    printer.setPageSize(QPageSize(QSizeF(210, pageMm), QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    const int pages = view_->PrintRows(printer, first, last, preview, progress);
    output.Commit();
    return pages;
  };
  view_->resize(40, view_->height());
  EXPECT_EQ(print(P(0), P(11), 297, false), 1);
  const PrintedRows sofs = ReadPrintedRows(testsupport::PdfPageTexts(pdf), {"Packet"});
  ASSERT_EQ(sofs.rows.size(), 12u);
  EXPECT_TRUE(HoldsWords(sofs.rows[11], "Time Stamp")) << ::testing::PrintToString(sofs.rows[11]);
  // Large cells: the OUT token's row wraps and runs over a short page.
  Options().ZoomLevel = 10;
  EXPECT_EQ(print(P(12), P(12), 297, false), 1);
  EXPECT_EQ(print(P(12), P(12), 40, false), 2);
  const std::vector<std::string> pages = testsupport::PdfPageTexts(pdf);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(Squeezed(testsupport::Lines(pages[1]).front()), "File pages.usb, from Packet # 12 to Packet # 12, page 2");
  EXPECT_NE(Squeezed(pages[1]).find("Time Stamp"), std::string::npos) << pages[1];
  EXPECT_EQ(print(P(12), P(12), 40, true), 1);
  // The progress window shows the page being printed; cancelled, the print
  // stops at the next page break, also within a row.
  {
    platform::PrintProgress progress("pages.usb");
    EXPECT_EQ(print(P(12), P(12), 40, false, &progress), 2);
    EXPECT_EQ(progress.Page(), 2);
  }
  platform::PrintProgress cancelled("pages.usb");
  EXPECT_EQ(platform::PrintProgress::CancelRunning(), 1);
  EXPECT_EQ(print(P(12), P(12), 40, false, &cancelled), 1);
  EXPECT_EQ(cancelled.Page(), 1);
}

// What the text export's progress window was told.
struct ExportProgress {
  std::string caption;
  bool cancellable = false;
  std::uint32_t total = 0;
  std::uint32_t steps = 0;
  bool ended = false;
} g_exportProgress;

class ExportProgressReporter : public ProgressReporter {
 public:
  void Begin(const std::string& caption, bool cancellable, std::uint32_t total, CJobThread*) override {
    mine_ = caption == "Exporting to text...";
    if (mine_) g_exportProgress = {caption, cancellable, total, 0, false};
  }
  int Advance(std::uint32_t units) override {
    if (mine_) g_exportProgress.steps += units;
    return 0;
  }
  void End() override {
    if (mine_) g_exportProgress.ended = true;
  }
  int IsCancelled() const override { return 0; }

 private:
  bool mine_ = false;
};

// The text export shows its progress ("Exporting to text...", with a
// Cancel: of a large trace it runs for minutes) over the level model's
// items, one step between two rows.
TEST_F(UsbTraceViewTest, TextExportShowsItsProgress) {
  ASSERT_NE(Open(kEnumeration, "progress.usb"), nullptr);
  Settle();
  const ProgressReporterFactory previous = SetProgressReporterFactory(
      []() -> std::unique_ptr<ProgressReporter> { return std::make_unique<ExportProgressReporter>(); });
  g_exportProgress = {};
  const std::string path = (folder_ / "progress.txt").string();
  view_->ExportRange(path, P(0), P(5));
  SetProgressReporterFactory(previous);
  const std::vector<ExportedRow> rows = ParseTextExport(FileBytes(path));
  EXPECT_EQ(g_exportProgress.caption, "Exporting to text...");
  EXPECT_TRUE(g_exportProgress.cancellable);
  EXPECT_EQ(g_exportProgress.total, static_cast<std::uint32_t>(view_->GetViewSettings()->GetTotalItemCount()));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(g_exportProgress.steps, rows.size() - 1);
  EXPECT_TRUE(g_exportProgress.ended);
}

TEST_F(UsbTraceViewTest, TextExportStopsWhenTheFrameClosesBetweenRows) {
  ASSERT_NE(Open(kEnumeration, "closing.usb"), nullptr);
  const std::string text = (folder_ / "closing.txt").string();
  const std::uint32_t packets = view_->GetTraceDocument()->GetHeader()->GetItemCount();
  ASSERT_GT(packets, 2u);
  // Events other than the user's run between rows: a frame closed there
  // (as an automation client's Close does) takes the document with it.
  CChildFrame* frame = frame_;
  QTimer::singleShot(0, [frame] { frame->DestroyFrame(); });
  view_->ExportRange(text, P(0), P(packets - 1));
  const std::string written = FileBytes(text);
  EXPECT_EQ(written.rfind("  File ", 0), 0u);
  // The first row, then nothing: no row is read from the closed document.
  const std::string separator = kTextExportSeparator + 1;  // the line without its line end
  std::size_t rows = 0;
  for (std::size_t at = written.find(separator); at != std::string::npos; at = written.find(separator, at + 1))
    ++rows;
  EXPECT_EQ(rows, 2u);  // the header's separator and the first row's
  frame_ = nullptr;
  view_ = nullptr;
}

TEST_F(UsbTraceViewTest, TextExportThatCannotBeWrittenThrows) {
  ASSERT_NE(Open(kEnumeration, "full.usb"), nullptr);
  // The automation's Export answers an error for this, not success.
  EXPECT_THROW(view_->ExportRange("/dev/full", P(0), P(kDescriptor)), platform::FileException);
  EXPECT_THROW(view_->ExportRange((folder_ / "no-such-folder" / "x.txt").string(), P(0), P(1)),
               platform::FileException);
}

namespace {

// ---- data export --------------------------------------------------------------------

TEST_F(UsbTraceViewTest, DataExportNeedsTheTransferLevelAndPresetsFromATokenRow) {
  ASSERT_NE(Open("IN 5 3\nDATA0 01 02\nACK\n"), nullptr);
  ShowLevelsUpTo(1);
  platform::RecordingMessageBoxes boxes;
  Command(kCmdExportData);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Your viewing level must be set to \nTransfer Level to use the "
                                                    "Export function.\n\nGo hit the \"Xfr\" button and try again!"});
  ShowLevelsUpTo(0);
  CTraceLine* in = RowOf(P(0));
  CTraceLine* data = RowOf(P(1));
  ASSERT_TRUE(in != nullptr && data != nullptr);
  ExportDataSettings settings;
  view_->PresetDataExport(settings, in);
  EXPECT_EQ(settings.valid, 1);
  EXPECT_EQ(settings.token, 0x40);
  EXPECT_EQ(settings.direction, 3);
  EXPECT_EQ(settings.address, 5);
  EXPECT_EQ(settings.endpoint, 3);
  EXPECT_EQ(settings.fixedBlock, 2048);
  view_->PresetDataExport(settings, data);
  EXPECT_EQ(settings.valid, 0);
  EXPECT_EQ(settings.token, 0);
  EXPECT_EQ(settings.direction, 1);
  EXPECT_EQ(settings.address, 0);
}

TEST_F(UsbTraceViewTest, DataExportHeaderLinesNameTheRangeDeviceAndLimit) {
  ASSERT_NE(Open("IN 5 3\nDATA0 01 02\nACK\n", "header.usb"), nullptr);
  ExportDataSettings settings;
  settings.address = 5;
  settings.endpoint = 128;
  settings.direction = 3;
  settings.sizeLimit = 4 * 1024;
  const std::string path = view_->GetTraceDocument()->GetPathName();
  EXPECT_EQ(view_->DataExportHeader(settings, MakeItemId(3, 0), MakeItemId(3, 7)),
            "File " + path + ".\nTransfer from 0 to 7.\nExport   Data for Address 005 All Endpoints "
            "(Direction:IN)\nSize limit 4096 bytes.\n\n");
  settings.endpoint = 2;
  settings.direction = 2;
  settings.sizeLimit = -1;
  settings.otg = 1;
  settings.channel = 1;
  EXPECT_EQ(view_->DataExportHeader(settings, MakeItemId(1, 2), MakeItemId(1, 2)),
            "File " + path + ".\nTransaction from 2 to 2.\nExport   OTG Host: B   Data for Address 005 Endpoint 02   "
            "(Direction:OUT)\n");
}

}  // namespace

namespace {

int Tool(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::ostringstream o, e;
  const int rc = RunTraceToolWithScriptLevels(args, o, e);
  out = o.str();
  err = e.str();
  return rc;
}

TEST(TraceToolDataExport, TextOrBinaryOfTheChosenEndpoint) {
  const std::string trace = (std::filesystem::temp_directory_path() /
                             ("export-tool-" + std::to_string(::getpid()) + ".usb")).string();
  const std::string binary = trace + ".dat";
  std::string error;
  // Address 5: bulk IN on endpoint 1, bulk OUT on endpoint 2; address 6:
  // bulk IN on endpoint 1.
  ASSERT_TRUE(WriteUsbSynthTrace("IN 5 1\nDATA0 00 01\nACK\nOUT 5 2\nDATA0 a0 a1 a2 a3\nACK\n"
                                 "IN 6 1\nDATA0 70 71 72\nACK\nSOF 9\n",
                                 trace, 0, &error))
      << error;
  std::string out, err;
  ASSERT_EQ(Tool({"export-data", trace, "--from", "3:0", "--to", "3:2", "--address", "5", "--endpoint", "2"}, out, err),
            0)
      << err;
  EXPECT_EQ(out, "Data @ Transfer #1, 4 bytes Out.\nA0 A1 A2 A3 \r\n\r\n");
  ASSERT_EQ(Tool({"export-data", trace, "--from", "3:2", "--to", "3:0", "--address", "6", "--binary", "-o", binary},
                 out, err),
            0)
      << err;
  std::ifstream in(binary, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\x70\x71\x72");
  // A range below the transfer level is refused with the program's message,
  // on the tool's error output.
  EXPECT_EQ(Tool({"export-data", trace, "--from", "1:0", "--to", "1:2", "--address", "5"}, out, err), 1);
  EXPECT_EQ(err.rfind("Only transfer level exports supported in this release.", 0), 0u) << err;
  EXPECT_EQ(Tool({"export-data", trace, "--from", "3:0", "--to", "3:1", "--binary"}, out, err), 2);
  std::filesystem::remove(trace);
  std::filesystem::remove(binary);
}

// The tool's exports go through the same replacement: a full disk fails
// with the reason and keeps the old file, a read-only target is refused,
// an empty range leaves no file.
TEST(TraceToolExports, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  testsupport::TestFolder folder;
  const std::string trace = folder / "t.usb";
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace("IN 5 1\nDATA0 00 01\nACK\nOUT 5 2\nDATA0 a0 a1 a2 a3\nACK\nSOF 9\n", trace, 0, &error))
      << error;
  const std::string old = "an earlier export";
  const std::string full = folder / "full.out", readOnly = folder / "readonly.out";
  std::ofstream(full) << old;
  std::ofstream(readOnly) << old;
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
  auto commands = [&](const std::string& out) {
    return std::vector<std::vector<std::string>>{
        {"csv", trace, "-o", out},
        {"csv", trace, "-o", out, "--transactions"},
        {"export-text", trace, "-o", out},
        {"export-data", trace, "--from", "3:0", "--to", "3:1", "--address", "5", "--endpoint", "2", "-o", out},
    };
  };
  std::string out, err;
  for (const auto& args : commands(full)) {
    SCOPED_TRACE(args[0]);
    platform::SimulatedFullDisk disk(folder.path(), 10);
    EXPECT_EQ(Tool(args, out, err), 1);
    EXPECT_EQ(err.rfind("The disk is full while accessing " + full, 0), 0u) << err;
    EXPECT_EQ(FileBytes(full), old);
  }
  for (const auto& args : commands(readOnly)) {
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(Tool(args, out, err), 1);
    EXPECT_EQ(err.rfind("File " + readOnly + " cannot be created: Access to " + readOnly + " was denied.", 0), 0u)
        << err;
    EXPECT_EQ(FileBytes(readOnly), old);
  }
  // A range without packets writes nothing.
  const std::string empty = folder / "empty.csv";
  EXPECT_EQ(Tool({"csv", trace, "-o", empty, "--from", "0:50", "--to", "0:60"}, out, err), 1);
  EXPECT_EQ(err, "Specified range is empty\n");
  EXPECT_FALSE(std::filesystem::exists(empty));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 3);
}

}  // namespace

namespace {

// The CSV and text exports of the menu write a new file beside the old one:
// on a full disk the old export stays and the message says why; a target
// the user may not write is refused.
TEST_F(UsbTraceViewTest, ExportsOnAFullDiskOrOverAReadOnlyFileKeepTheOldFile) {
  ASSERT_NE(Open(kEnumeration, "exported.usb"), nullptr);
  std::string target;
  auto files = platform::SetFileDialogHandler([&](platform::FileDialogRequest&) {
    return std::vector<std::string>{target};
  });
  auto modal = platform::Dialog::SetModalHandler([](platform::Dialog&) { return platform::IDOK; });
  const std::string old = "the export of an earlier day";
  for (const std::uint32_t command : {kCmdExportPacketsCsv, kCmdExportPacketsText}) {
    SCOPED_TRACE(command);
    const std::string dir = (folder_ / ("full" + std::to_string(command))).string();
    std::filesystem::create_directories(dir);
    target = dir + "/rows.txt";
    std::ofstream(target) << old;
    {
      platform::SimulatedFullDisk disk(dir, 100);
      platform::RecordingMessageBoxes boxes;
      Command(command);
      ASSERT_EQ(boxes.Texts().size(), 1u);
      EXPECT_EQ(boxes.Texts()[0].rfind("The disk is full while accessing " + target, 0), 0u) << boxes.Texts()[0];
    }
    EXPECT_EQ(FileBytes(target), old);
    target = dir + "/readonly.txt";
    std::ofstream(target) << old;
    std::filesystem::permissions(target, std::filesystem::perms::owner_read);
    {
      platform::RecordingMessageBoxes boxes;
      Command(command);
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File " + target + " cannot be created"});
    }
    EXPECT_EQ(FileBytes(target), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
    // With room the export replaces the old file.
    target = dir + "/rows.txt";
    Command(command);
    EXPECT_NE(FileBytes(target), old);
  }
  platform::Dialog::SetModalHandler(modal);
  platform::SetFileDialogHandler(files);
}

// File > Export > Packets to .CSV and the tool's csv write the same file:
// every cell of the packet rows, the Sync and EOP of full-speed packets
// among them, as the user's saved default display options show them (here
// the Sync in hexadecimal, most significant bit first).
TEST_F(UsbTraceViewTest, TheToolsCsvIsTheMenusCsv) {
  const char* was = std::getenv("XDG_DATA_HOME");
  const std::string previousHome = was != nullptr ? was : "";
  setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  struct RestoreHome {
    const char* was;
    std::string home;
    ~RestoreHome() {
      if (was != nullptr) setenv("XDG_DATA_HOME", home.c_str(), 1);
      else unsetenv("XDG_DATA_HOME");
    }
  } restore{was, previousHome};
  // The program's main window starts from "default.opt"; its trace windows
  // copy those options.
  defaults_.SetCellFormat(UsbCellKind::kSync, 1);
  defaults_.SetCellBitOrder(UsbCellKind::kSync, 1);
  std::string message;
  ASSERT_EQ(defaults_.SaveAsDefault(&message), 1) << message;
  const std::string trace = (folder_ / "fs.usb").string();
  ASSERT_NE(Open("speed fs\nSOF 7\nIN 1 1\nNAK\nOUT 2 3\nDATA0 01 02\nACK\n", "fs.usb"), nullptr);
  const std::string menu = (folder_ / "menu.csv").string(), tool = (folder_ / "tool.csv").string();
  auto files = platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{menu}; });
  auto modal = platform::Dialog::SetModalHandler([](platform::Dialog&) { return platform::IDOK; });
  Command(kCmdExportPacketsCsv);
  platform::Dialog::SetModalHandler(modal);
  platform::SetFileDialogHandler(files);
  // The tool runs as a process of its own: a copy of the trace (the
  // program holds its file open for writing), nothing the program
  // installed (the cells' names).
  const std::string copy = (folder_ / "fs-copy.usb").string();
  std::filesystem::copy_file(trace, copy);
  const CFieldNameTable* installed = GetFieldNameTable();
  SetFieldNameTable(nullptr);
  std::string out, err;
  const int result = Tool({"csv", copy, "-o", tool}, out, err);
  SetFieldNameTable(installed);
  ASSERT_EQ(result, 0) << err;
  const std::string written = FileBytes(menu);
  EXPECT_NE(written.find(",F,0x80,0xA5,7,"), std::string::npos) << written;
  EXPECT_NE(written.find(",250.000 ns,"), std::string::npos) << written;
  EXPECT_EQ(FileBytes(tool), written);
}

// With transactions shown, a range that starts inside a transaction writes
// the transaction once, and packets outside transactions as packet rows.
TEST_F(UsbTraceViewTest, CsvWithTransactionsWritesEachTransactionOnce) {
  ASSERT_NE(Open("SOF 1\nIN 5 1\nDATA0 01\nACK\nSOF 2\n", "csv.usb"), nullptr);
  ShowLevelsUpTo(1);
  CAnalyzerDoc* document = view_->GetTraceDocument();
  ASSERT_NE(document->GetTraPool(), nullptr);
  const std::string path = (folder_ / "rows.csv").string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const ExportRowMaker makeRow = [&](LevelItemId item) {
    std::unique_ptr<CTraceLine> row(CreateUsbTraceRow(*document, item));
    if (row) row->SetView(view_);
    return row;
  };
  EXPECT_EQ(WriteTransactionRowsCsv(file, *document->GetTraPool(), 2, 4, makeRow, {}, nullptr), 2);
  std::fclose(file);
  std::istringstream lines(FileBytes(path));
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].rfind("Transaction,Packet,Ch,Time Stamp,", 0), 0u);
  for (const std::string& row : rows) EXPECT_EQ(std::count(row.begin(), row.end(), ','), 26) << row;
  EXPECT_EQ(rows[1].rfind("0,", 0), 0u);   // transaction 0
  EXPECT_EQ(rows[2].rfind(",4,", 0), 0u);  // packet 4, in no transaction
}

}  // namespace

// ---- request and endpoint decoders in rows and the association sheet ----------------

namespace {

// A bulk OUT transfer to endpoint 2 of device 3, and a class request to
// its interface 1.
const char kGadgetTrace[] =
    "speed fs\nSOF 10\nOUT 3 2\nDATA0 5A 01 02\nACK\nSOF 11\n"
    "SETUP 3 0\nDATA0 21 0A 00 00 01 00 00 00\nACK\nIN 3 0\nDATA1\nACK\nSOF 12\n";

class UsbDecodingRowsTest : public UsbTraceViewTest {
 protected:
  void SetUp() override {
    UsbTraceViewTest::SetUp();
    std::filesystem::create_directories(folder_ / "scripts");
    std::ofstream(folder_ / "scripts/gadget.dec", std::ios::binary)
        << "set ModuleType = \"DataBlock Decoder\";\nset OutputType = \"Gadget\";\n"
           "set UsbDecodeType = \"Endpoint\";\nset UsbEndpDir = \"Out\";\nset UsbVendorId = 4660;\n"
           "set UsbEndpId = 1;\n"
           "ProcessData() { AddCell(\"Cmd\", Format(\"%02X\", NextNBits(8)), \"\", 0, \"USBBulkHeader\");"
           " out.Decoded = 1; return Complete(); }\n";
    registry_.SetFolder((folder_ / "scripts/").string(), false);
    registry_.LoadNewModules();
    manager_.SetRegistry(&registry_);
    manager_.SetDefinitionFolder(std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/");
    SetClassDecodingManager(&manager_);
  }
  void TearDown() override {
    UsbTraceViewTest::TearDown();
    SetClassDecodingManager(nullptr);
  }
  CDecoderAssociationSet* Associations() { return frame_->GetAnalyzerDoc()->GetDecoderAssociations(); }
  CTraceLine* FirstRowOfLevel(int level) {
    for (int i = 0; i < view_->GetRowCount(); ++i)
      if (view_->GetRow(i)->GetLevel() == level) return view_->GetRow(i);
    return nullptr;
  }

  platform::RecordingMessageBoxes boxes_;
  CUsbClassDecoderRegistry registry_;
  CClassDecodingManager manager_;
};

// With the endpoint given the script's decoder, the transfer row shows the
// script's cell (a transfer head folded by the transfer flag) and the bytes
// it left; its menu offers the decoder's fields.
TEST_F(UsbDecodingRowsTest, AnAssociatedEndpointScriptDecodesTheTransferRow) {
  ASSERT_NE(Open(kGadgetTrace), nullptr);
  ShowLevelsUpTo(3);
  CTraceLine* row = FirstRowOfLevel(3);
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(Contains(Cells(*row), "Cmd=5A"));  // no decoder assigned yet

  AssociationEntry* entry = nullptr;
  for (const AssociationEntry& e : Associations()->Endpoints())
    if (e[1] == 3 && e[4] == 0x02) entry = const_cast<AssociationEntry*>(&e);
  ASSERT_NE(entry, nullptr);
  (*entry)[3] = 1;
  (*entry)[6] = 0x34;
  (*entry)[7] = 0x12;
  ShowLevelsUpTo(1);
  ShowLevelsUpTo(3);
  row = FirstRowOfLevel(3);
  ASSERT_NE(row, nullptr);
  const Texts cells = Cells(*row);
  ASSERT_TRUE(Contains(cells, "Cmd=5A")) << ::testing::PrintToString(cells);
  CDecodedTransferCell* head = nullptr;
  bool restShown = false;
  row->ForEachCell([&](CCell& cell) {
    if (cell.CaptionText() == "Cmd") head = dynamic_cast<CDecodedTransferCell*>(&cell);
    if (auto* data = dynamic_cast<CUsbDataCell*>(&cell)) restShown = data->GetLength() == 2;
  });
  ASSERT_NE(head, nullptr);
  EXPECT_TRUE(restShown);
  const bool expanded = (view_->GetItemFlagWord(row->GetItem()) & 256) != 0;
  EXPECT_EQ(head->GetGlyph(), expanded ? CCell::kGlyphLeft : CCell::kGlyphRight);
  EXPECT_EQ(head->GetToggleCommand(), expanded ? 4020 : 4019);
  EXPECT_EQ(head->GetValueColor(), head->GetCaptionColor());
  QMenu menu;
  head->BuildContextMenu(menu);
  const auto gadget = registry_.ScriptDecoders().front();
  bool offered = false;
  for (QAction* a : menu.actions())
    offered |= a->text() == "View Decoded &Fields" &&
               MenuCommandId(a) == static_cast<std::uint32_t>(registry_.GetCommandId(gadget.get()));
  EXPECT_TRUE(offered);
}

// The sheet lists the trace's recipients and endpoints; choosing a decoder
// and OK give the document's entries its key, keep the mapping across
// recordings when asked, and store it as the most recent decodings.
TEST_F(UsbDecodingRowsTest, TheAssociationSheetAssignsDecoders) {
  const char* was = std::getenv("XDG_DATA_HOME");
  const std::string previousHome = was != nullptr ? was : "";
  setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  ASSERT_NE(Open(kGadgetTrace), nullptr);
  ASSERT_FALSE(Associations()->Requests().empty());
  Texts requestLines, endpointLines, offered;
  std::string caption;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& dialog) {
    auto& sheet = dynamic_cast<CRequestEndpointAssociation&>(dialog);
    caption = sheet.windowTitle().toStdString();
    EXPECT_EQ(sheet.GetActiveIndex(), 1);  // opened on the endpoint page
    auto* list = sheet.EndpointPage().Item<QListWidget>(CAssociationPage::kListId);
    auto* combo = sheet.EndpointPage().Item<QComboBox>(CAssociationPage::kComboId);
    for (int i = 0; i < list->count(); ++i) endpointLines.push_back(list->item(i)->text().toStdString());
    for (int i = 0; i < combo->count(); ++i) offered.push_back(combo->itemText(i).toStdString());
    combo->setCurrentIndex(1);
    sheet.EndpointPage().AssignSelection();
    sheet.SetActivePage(0);
    auto* requests = sheet.RequestPage().Item<QListWidget>(CAssociationPage::kListId);
    for (int i = 0; i < requests->count(); ++i) requestLines.push_back(requests->item(i)->text().toStdString());
    sheet.ClickButton(CRequestEndpointAssociation::kKeepId);  // on
    sheet.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  view_->OnCmdMsg(kCmdMapEndpoints, nullptr);
  platform::Dialog::SetModalHandler(previous);
  Settle();
  EXPECT_EQ(caption, "Request Recipients and Endpoints <=> Class/Vendor Decoding");
  EXPECT_EQ(endpointLines, (Texts{"Address 0x03, Endpoint 0x02, OUT "}));
  EXPECT_EQ(offered, (Texts{"---- No Decoding ----", "Gadget"}));
  EXPECT_EQ(requestLines, (Texts{"Address 0x03 (Class), Interface 1 "}));
  ASSERT_EQ(Associations()->Endpoints().size(), 1u);
  const AssociationEntry& e = Associations()->Endpoints().front();
  EXPECT_EQ(e[3], 1);
  EXPECT_EQ(e[6], 0x34);
  EXPECT_EQ(e[7], 0x12);
  EXPECT_TRUE(manager_.GetKeepAcrossRecordings());
  EXPECT_EQ(manager_.KeptMapping().Endpoints().front()[6], 0x34);
  EXPECT_TRUE(std::filesystem::exists(platform::UserDataPath("MostRecentDecodings.dat")));

  // "---- No Decoding ----" clears the key again; Cancel changes nothing.
  previous = platform::Dialog::SetModalHandler([&](platform::Dialog& dialog) {
    auto& sheet = dynamic_cast<CRequestEndpointAssociation&>(dialog);
    auto* combo = sheet.EndpointPage().Item<QComboBox>(CAssociationPage::kComboId);
    EXPECT_EQ(combo->currentIndex(), 1);  // the entry's decoder is the one shown
    combo->setCurrentIndex(0);
    sheet.EndpointPage().AssignSelection();
    return platform::IDCANCEL;
  });
  view_->OnCmdMsg(kCmdMapEndpoints, nullptr);
  EXPECT_EQ(Associations()->Endpoints().front()[6], 0x34);
  platform::Dialog::SetModalHandler([&](platform::Dialog& dialog) {
    auto& sheet = dynamic_cast<CRequestEndpointAssociation&>(dialog);
    sheet.EndpointPage().Item<QComboBox>(CAssociationPage::kComboId)->setCurrentIndex(0);
    sheet.EndpointPage().AssignSelection();
    sheet.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  view_->OnCmdMsg(kCmdMapEndpoints, nullptr);
  platform::Dialog::SetModalHandler(previous);
  const AssociationEntry& cleared = Associations()->Endpoints().front();
  EXPECT_TRUE(std::all_of(cleared.begin() + 3, cleared.begin() + 4, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(cleared.begin() + 5, cleared.end(), [](std::uint8_t b) { return b == 0; }));
  if (was != nullptr) setenv("XDG_DATA_HOME", previousHome.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

// Mass-storage devices: the data transfer after a command block carries the
// command's code (what a decoding script's decode header passes on), the
// status transfer after it none. The command block comes on the bulk OUT
// endpoint (bulk-only transport: "USBC", INQUIRY 0x12 at byte 15) or as a
// class request to interface 0 with 12 bytes (control/bulk/interrupt
// transport: INQUIRY at byte 8 of setup and command).
const char kBulkOnlyTrace[] =
    "speed fs\nSOF 10\nOUT 3 2\n"
    "DATA0 55 53 42 43 01 00 00 00 24 00 00 00 80 00 06 12 00 00 00 24 00 00 00 00 00 00 00 00 00 00 00\nACK\n"
    "IN 3 1\nDATA0 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F"
    " 20 21 22 23\nACK\n"
    "IN 3 1\nDATA1 55 53 42 53 01 00 00 00 00 00 00 00 00\nACK\nSOF 11\n";
const char kControlBulkInterruptTrace[] =
    "speed fs\nSOF 10\nSETUP 3 0\nDATA0 21 00 00 00 00 00 0C 00\nACK\n"
    "OUT 3 0\nDATA1 12 00 00 00 24 00 00 00 00 00 00 00\nACK\nIN 3 0\nDATA1\nACK\n"
    "IN 3 1\nDATA0 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F"
    " 20 21 22 23\nACK\n"
    "IN 3 1\nDATA1 00 01 02 03 04 05 06 07 08 09 0A 0B 0C\nACK\nSOF 11\n";

TEST_F(UsbDecodingRowsTest, AMassStorageDataTransferCarriesTheCodeOfItsCommand) {
  std::ofstream(folder_ / "scripts/msc.dec", std::ios::binary)
      << "set ModuleType = \"DataBlock Decoder\";\nset OutputType = \"Bulk Only\";\n"
         "set UsbDecodeType = \"Endpoint\";\nset UsbEndpDir = \"Out\";\nset UsbEndpType = \"Bulk\";\n"
         "set UsbClassCode = 8;\nset UsbEndpId = 2;\nset UsbDecodeLevel = \"Transfer\";\n"
         "set UsbDecExtraInfoBytePos = 15;\n"
         "ProcessData() { out.Decoded = 1; return Complete(); }\n";
  std::ofstream(folder_ / "scripts/cbi.dec", std::ios::binary)
      << "set ModuleType = \"DataBlock Decoder\";\nset OutputType = \"Cbi\";\n"
         "set UsbDecodeType = \"Request\";\nset UsbReqType = \"Class\";\nset UsbClassCode = 8;\n"
         "set UsbDecExtraInfoBytePos = 8;\n"
         "ProcessData() { out.Decoded = 1; return Complete(); }\n";
  registry_.LoadNewModules();
  struct Case {
    const char* trace;
    const char* file;
    bool endpointPage;
    const char* line;
    const char* decoder;
    std::vector<int> codes;  // byte 3 of each transfer
  };
  const Case cases[] = {
      {kBulkOnlyTrace, "bulkonly.usb", true, "Address 0x03, Endpoint 0x02", "Bulk Only", {0, 0x12, 0}},
      {kControlBulkInterruptTrace, "cbi.usb", false, "Address 0x03 (Class), Interface 0", "Cbi", {0, 0x12, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(Open(c.trace, c.file), nullptr) << c.decoder;
    ShowLevelsUpTo(3);
    // The user gives the command's endpoint or recipient the script.
    auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& dialog) {
      auto& sheet = dynamic_cast<CRequestEndpointAssociation&>(dialog);
      CAssociationPage& page = c.endpointPage ? static_cast<CAssociationPage&>(sheet.EndpointPage())
                                              : static_cast<CAssociationPage&>(sheet.RequestPage());
      sheet.SetActivePage(c.endpointPage ? 1 : 0);
      auto* list = page.Item<QListWidget>(CAssociationPage::kListId);
      auto* combo = page.Item<QComboBox>(CAssociationPage::kComboId);
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(c.line)) list->setCurrentRow(i);
      combo->setCurrentIndex(combo->findText(c.decoder));
      page.AssignSelection();
      sheet.ClickButton(platform::IDOK);
      return platform::IDOK;
    });
    view_->OnCmdMsg(kCmdMapEndpoints, nullptr);
    platform::Dialog::SetModalHandler(previous);
    // A new mass-storage association has the levels decoded again.
    frame_->GetAnalyzerDoc()->WaitForLevels(LevelMask(0xE));
    Settle();
    CTraPool* store = frame_->GetAnalyzerDoc()->GetTraPool();
    ASSERT_EQ(store->GetItemCount(3), c.codes.size()) << c.decoder;
    for (std::uint32_t i = 0; i < c.codes.size(); ++i)
      EXPECT_EQ(store->GetRecordAddress(MakeItemId(3, i))[3], c.codes[i]) << c.decoder << " " << i;
  }
}

// The request cells a transfer row shows for a descriptor list and for a
// request script's outputs are the row's own request cells, with the
// texts they were given.
TEST_F(UsbDecodingRowsTest, DescriptorsAndScriptOutputsBecomeRequestCells) {
  // GET_DESCRIPTOR of a configuration: the data stage holds the
  // configuration and an interface descriptor. A vendor request to
  // interface 1 of the same device.
  const char trace[] =
      "speed fs\nSOF 10\nSETUP 3 0\nDATA0 80 06 00 02 00 00 12 00\nACK\n"
      "IN 3 0\nDATA1 09 02 12 00 01 01 00 A0 32 09 04 00 00 01 03 01 02 00\nACK\nOUT 3 0\nDATA1\nACK\nSOF 11\n"
      "SETUP 3 0\nDATA0 41 0A 00 00 01 00 00 00\nACK\nIN 3 0\nDATA1\nACK\nSOF 12\n";
  std::ofstream(folder_ / "scripts/poke.dec", std::ios::binary)
      << "set ModuleType = \"DataBlock Decoder\";\nset OutputType = \"Poke\";\n"
         "set UsbDecodeType = \"Request\";\nset UsbReqType = \"Vendor\";\nset UsbVendorId = 4660;\n"
         "ProcessData() { AddCell(\"bRequest\", \"POKE\", \"\", 0); AddCell(\"wLength\", \"0x0000\", \"none\", 0);"
         " AddCell(\"Descriptors\", \"Two\", \"tip\", 0); out.Decoded = 8; return Complete(); }\n";
  registry_.LoadNewModules();
  ASSERT_NE(Open(trace), nullptr);
  for (const AssociationEntry& e : Associations()->Requests()) {
    auto& entry = const_cast<AssociationEntry&>(e);
    entry[6] = 0x34;
    entry[7] = 0x12;
  }
  ShowLevelsUpTo(3);
  std::vector<CTraceLine*> transfers;
  for (int i = 0; i < view_->GetRowCount(); ++i)
    if (view_->GetRow(i)->GetLevel() == 3) transfers.push_back(view_->GetRow(i));
  ASSERT_EQ(transfers.size(), 2u);

  CUsbDescriptorsCell* summary = nullptr;
  transfers[0]->ForEachCell([&](CCell& cell) {
    if (auto* d = dynamic_cast<CUsbDescriptorsCell*>(&cell)) summary = d;
  });
  ASSERT_NE(summary, nullptr) << ::testing::PrintToString(Cells(*transfers[0]));
  std::string value;
  summary->GetValueText(value);
  EXPECT_EQ(value, "2 descriptors");
  const std::string tip = summary->CaptionDescription();
  EXPECT_TRUE(tip.rfind("(LEFT CLICK ON DESCRIPTORS FIELD", 0) == 0 ||
              tip.rfind("(RIGHT CLICK ON DESCRIPTORS FIELD", 0) == 0)
      << tip;

  const Texts cells = Cells(*transfers[1]);
  EXPECT_TRUE(Contains(cells, "bRequest=POKE")) << ::testing::PrintToString(cells);
  EXPECT_TRUE(Contains(cells, "wLength=0x0000"));
  EXPECT_TRUE(Contains(cells, "Descriptors=Two"));
  EXPECT_FALSE(Contains(cells, "wValue=Two"));
}

}  // namespace
