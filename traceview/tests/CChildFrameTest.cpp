// The trace child frame: opening a trace in it through the document
// template, its broadcasts and their orders, the level commands, the panes
// kept in the profile, the title, the reload in place and a clean close.
#include "traceview/CChildFrame.h"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "controls/CCoreDockingControlBar.h"
#include "appservices/StartupChecks.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Messages.h"
#include "platform/core/Profile.h"
#include "platform/core/Version.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CSearchMethod.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "tools/tracetool/ToolTraceFile.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "documents/CUsbTraceFile.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "trace/LargeBlock.h"
#include "trace/CLevelDescriptor.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"
#include "traceview/CTraceViewRowFactory.h"
#include "traceview/CUsbChildFrame.h"

namespace {

// Groups the packets of the trace in threes: the transactions of the test.
class GroupingDecoder : public CLevelDecoderJob {
 public:
  explicit GroupingDecoder(CTraPool* store) : store_(store) {}
  void Run() override {
    const std::uint32_t packets = store_->GetItemCount(0);
    for (std::uint32_t first = 0; first + 3 <= packets; first += 3) {
      void* record = LargeBlockAppend(store_->GetRecordMemory(1), 8);
      const std::uint32_t index = store_->AddItem(1, MakeItemId(0, first), record);
      store_->AttachChildren(1, index, MakeItemId(0, first + 1), MakeItemId(0, first));
      store_->AttachChildren(1, index, MakeItemId(0, first + 2), MakeItemId(0, first + 1));
    }
  }

 private:
  CTraPool* store_;
};

class TestTraceFile : public CToolTraceFile {
 public:
  CTraceLine* CreateItemLine(LevelItemId item) override { return CreateUsbTraceRow(*this, item); }
  std::unique_ptr<CLevelDecoderJob> CreateDecoder(int level, std::uint32_t) override {
    if (level != 1) return nullptr;
    return std::make_unique<GroupingDecoder>(GetTraPool());
  }
};

// A trace document that, like the USB trace file, tells the user why it
// cannot open a file.
class TellingTraceFile : public TestTraceFile {
 public:
  bool OnOpenDocument(const std::string& path) override {
    if (TestTraceFile::OnOpenDocument(path)) return true;
    platform::MessageBox("Unable to open the file.");
    return false;
  }
};

// A generator document as the frame sees one.
class GeneratorTestFile : public TestTraceFile {
 public:
  bool IsGeneratorDocument() override { return true; }
};

// A window that records the view messages it receives.
class Recorder : public QWidget, public platform::Wnd {
 public:
  Recorder() : platform::Wnd(this) {}
  std::vector<std::uint32_t> Take(std::vector<std::uint32_t> only = {}) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t m : messages)
      if (only.empty() || std::find(only.begin(), only.end(), m) != only.end()) out.push_back(m);
    messages.clear();
    return out;
  }
  std::vector<std::uint32_t> messages;

 protected:
  platform::LRESULT WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override {
    if (message >= 0x8001 && message <= 0x800E) messages.push_back(message);
    return platform::Wnd::WindowProc(message, wParam, lParam);
  }
};

using Messages = std::vector<std::uint32_t>;

// A frame whose Traffic Summary pane has its report, so its command is
// enabled as it will be once the summary view exists.
class SummaryChildFrame : public CUsbChildFrame {
 public:
  bool HasTrafficSummary() const override { return true; }
};

class ChildFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEDA_DATA_DIR", ANALYZER_SOURCE_DIR "/data/", 1);
    platform::MarkUiThread();
    for (const char* section : {"BU", "Report", "Nav", "TimingCalc"}) platform::Profile::User().RemoveSection(section);
    folder_ = std::filesystem::temp_directory_path() / ("childframe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    app_ = new platform::Application;
    main_ = new platform::MdiFrameWnd;
    main_->resize(1000, 700);
    main_->show();
    app_->SetMainWnd(main_);
    app_->AddDocTemplate(new platform::DocTemplate(
        210, "\nUSBVantix\nUSBVantix\nTrace Files (*.usb)\n.usb\nUSBVantix.TraceDocument\nUSB trace file",
        {[] { return new TestTraceFile; },
         [this]() -> platform::MdiChildWnd* {
           if (withSummary_) return new SummaryChildFrame;
           return new CUsbChildFrame;
         },
         {}}));
    app_->AddDocTemplate(new platform::DocTemplate(
        211, "\nUSBTrace\nUSBTrace\nUSB Traces (*.usbt)\n.usbt\nUSBVantix.UsbTrace\nUSB trace",
        {[] { return new CUsbTraceFile; }, [] { return new CUsbChildFrame; }, {}}));
    path_ = (folder_ / "nine.usb").string();
    std::string text;
    for (int t = 0; t < 3; ++t) text += "IN 1 1\nDATA0 01 02\nACK\n";
    std::string error;
    ASSERT_TRUE(WriteSynthTrace(text, path_, 0, &error)) << error;
  }
  void TearDown() override {
    app_->CloseAllDocuments(true);
    platform::PumpUiEvents();
    delete main_;
    delete app_;
    platform::PumpUiEvents();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // Opens the trace and waits until its level model settled.
  CChildFrame* Open() {
    platform::Document* document = app_->OpenDocumentFile(path_);
    if (document == nullptr) return nullptr;
    auto* frame = dynamic_cast<CChildFrame*>(main_->MDIGetActive());
    if (frame != nullptr) Settle(frame);
    return frame;
  }
  // Lets posted messages and the level model's job run until nothing moves.
  void Settle(CChildFrame* frame) {
    // However slowly a loaded machine runs them: a job that never ends
    // fails the test rather than letting it go on in the wrong state.
    for (int i = 0; i < 5; ++i) {
      if (!platform::PumpingWaitUntil([&] { return !frame->GetViewSettings()->IsJobRunning(); }, 60000)) {
        ADD_FAILURE() << "the trace window's decoding never ended (waited 60 s)";
        return;
      }
      CAnalyzerDoc* document = frame->GetAnalyzerDoc();
      if (document != nullptr && document->GetJobThread() != nullptr &&
          !document->GetJobThread()->GetSlot(0).WaitIdle(60000)) {
        ADD_FAILURE() << "the document's job never ended (waited 60 s)";
        return;
      }
      platform::PumpUiEvents();
    }
  }
  // The view's rows as "Packet 3", "Transaction 0" ...
  std::vector<std::string> Rows(CChildFrame* frame) {
    std::vector<std::string> rows;
    auto* view = dynamic_cast<CTraceView*>(frame->GetTraceView());
    if (view == nullptr) return rows;
    const CLevelDescriptor& levels = GetActiveLevelDescriptor();
    for (int i = 0; i < view->GetRowCount() && i < 40; ++i) {
      const LevelItemId item = view->GetRow(i)->GetItem();
      rows.push_back(levels.shortNames[static_cast<std::size_t>(ItemLevel(item))] + " " +
                     std::to_string(ItemIndex(item)));
    }
    return rows;
  }
  // A recorder inside a pane (the pane floats when asked).
  Recorder* RecorderIn(CCoreDockingControlBar* pane, bool floating) {
    auto* recorder = new Recorder;
    pane->setWidget(recorder);
    pane->show();
    pane->setFloating(floating);
    return recorder;
  }

  std::filesystem::path folder_;
  std::string path_;
  bool withSummary_ = false;  // frames made with a Traffic Summary report
  platform::Application* app_ = nullptr;
  platform::MdiFrameWnd* main_ = nullptr;
};

TEST_F(ChildFrameTest, TraceOpensInItsFrameAndClosesCleanly) {
  CChildFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(dynamic_cast<CUsbChildFrame*>(frame), nullptr);
  auto* view = dynamic_cast<CTraceView*>(frame->GetTraceView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetDocument(), frame->GetAnalyzerDoc());
  EXPECT_EQ(frame->GetActiveView(), view);
  EXPECT_NE(frame->GetViewSettings()->GetDocument(), nullptr);
  // Packets shown; transactions decoded in the background for later.
  EXPECT_EQ(Rows(frame), (std::vector<std::string>{"Packet 0", "Packet 1", "Packet 2", "Packet 3", "Packet 4", "Packet 5",
                                                   "Packet 6", "Packet 7", "Packet 8"}));
  EXPECT_TRUE(frame->GetAnalyzerDoc()->GetCompleteLevels().Has(1));
  // Panes: created hidden with their captions and ids.
  EXPECT_EQ(frame->GetBusUtilizationPane()->windowTitle().toStdString(), "Bus Utilization");
  EXPECT_EQ(frame->GetTrafficSummaryPane()->windowTitle().toStdString(), "Traffic Summary");
  EXPECT_EQ(frame->GetNavigatorPane()->windowTitle().toStdString(), "Navigator");
  EXPECT_EQ(frame->GetBusUtilizationPane()->ControlId(), 59443);
  EXPECT_EQ(frame->GetNavigatorPane()->ControlId(), 59451);
  EXPECT_EQ(frame->GetScriptEditorPane(), nullptr);
  EXPECT_TRUE(frame->GetNavigatorPane()->isHidden());

  EXPECT_TRUE(frame->OnClose());
  platform::PumpUiEvents();
  EXPECT_TRUE(main_->ChildFrames().empty());
  EXPECT_TRUE(app_->DocTemplates().front()->Documents().empty());
}

TEST_F(ChildFrameTest, ClosingWhileTheModelWorksIsClean) {
  platform::Document* document = app_->OpenDocumentFile(path_);
  ASSERT_NE(document, nullptr);
  auto* frame = dynamic_cast<CChildFrame*>(main_->MDIGetActive());
  ASSERT_NE(frame, nullptr);
  frame->GetViewSettings()->RequestRebuild();
  EXPECT_TRUE(frame->OnClose());
  platform::PumpUiEvents();
  EXPECT_TRUE(main_->ChildFrames().empty());
}

TEST_F(ChildFrameTest, BroadcastOrdersOfZoomWrapAndLevels) {
  CChildFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Recorder* docked = RecorderIn(frame->GetNavigatorPane(), false);
  Recorder* floating = RecorderIn(frame->GetTrafficSummaryPane(), true);
  CUsbDisplayOptions* options = frame->GetDisplayOptions();
  ASSERT_NE(options, nullptr);

  options->ZoomLevel = 9;
  EXPECT_TRUE(frame->QueryCommandState(kCmdZoomIn).enabled);
  frame->OnCommand(kCmdZoomIn);
  EXPECT_EQ(options->ZoomLevel, 10);
  const Messages zoom = {0x8002, 0x8001, 0x8007};
  EXPECT_EQ(docked->Take(), zoom);
  EXPECT_EQ(floating->Take(), zoom);  // a floating pane gets each broadcast once too
  // Zoom In at 10 and Zoom Out at 0 send nothing.
  EXPECT_FALSE(frame->QueryCommandState(kCmdZoomIn).enabled);
  frame->OnCommand(kCmdZoomIn);
  EXPECT_EQ(options->ZoomLevel, 10);
  EXPECT_TRUE(docked->Take().empty());
  options->ZoomLevel = 0;
  frame->OnCommand(kCmdZoomOut);
  EXPECT_EQ(options->ZoomLevel, 0);
  EXPECT_TRUE(docked->Take().empty());
  EXPECT_FALSE(frame->QueryCommandState(kCmdZoomOut).enabled);

  const int wrap = options->Wrap;
  frame->OnCommand(kCmdWrap);
  EXPECT_EQ(options->Wrap, wrap != 0 ? 0 : 1);
  EXPECT_EQ(docked->Take(), (Messages{0x8001, 0x8007}));
  EXPECT_EQ(frame->QueryCommandState(kCmdWrap).check, options->Wrap != 0 ? 1 : 0);

  frame->OnCommand(kCmdFirstLevel + 1);
  EXPECT_EQ(docked->Take({0x8006, 0x8001, 0x8007}), (Messages{0x8006, 0x8001, 0x8007}));
  floating->Take();
}

TEST_F(ChildFrameTest, LevelCommandsShowSourcesAndHideDerivedLevels) {
  CChildFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  CUsbDisplayOptions* options = frame->GetDisplayOptions();
  const auto press = [&](int level) {
    frame->OnCommand(kCmdFirstLevel + static_cast<std::uint32_t>(level));
    Settle(frame);
    return options->GetVisibleLevels();
  };
  EXPECT_EQ(options->GetVisibleLevels(), 1u);
  EXPECT_EQ(press(1), 0b11u);
  EXPECT_EQ(frame->GetViewSettings()->GetViewLevels().Bits(), 0b11u);
  EXPECT_EQ(Rows(frame), (std::vector<std::string>{"Transaction 0", "Transaction 1", "Transaction 2"}));
  EXPECT_EQ(frame->QueryCommandState(kCmdFirstLevel + 1).check, 1);
  EXPECT_EQ(press(3), 0b1111u);  // the transfer level brings what it is built from
  EXPECT_EQ(press(1), 0b1u);     // hiding transactions hides what is built from them
  EXPECT_EQ(Rows(frame).front(), "Packet 0");
  EXPECT_EQ(press(0), 0b1u);     // the only base level stays shown
  EXPECT_FALSE(frame->QueryCommandState(kCmdLastLevel).enabled);
}

TEST_F(ChildFrameTest, PanesOpenAgainAsTheyWereLeft) {
  withSummary_ = true;
  CChildFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  frame->OnCommand(kCmdNavigator);
  ASSERT_TRUE(frame->QueryCommandState(kCmdTrafficSummary).enabled);
  frame->OnCommand(kCmdTrafficSummary);
  EXPECT_FALSE(frame->GetNavigatorPane()->isHidden());
  EXPECT_FALSE(frame->GetTrafficSummaryPane()->isHidden());
  EXPECT_EQ(frame->QueryCommandState(kCmdNavigator).check, 1);
  EXPECT_TRUE(frame->OnClose());
  platform::PumpUiEvents();
  platform::Profile& profile = platform::Profile::User();
  EXPECT_EQ(profile.GetInt("Nav", "Visible", -1), 1);
  EXPECT_EQ(profile.GetInt("Report", "Visible", -1), 1);
  EXPECT_EQ(profile.GetInt("BU", "Visible", -1), 0);

  frame = Open();
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->GetNavigatorPane()->isHidden());
  EXPECT_FALSE(frame->GetTrafficSummaryPane()->isHidden());
  EXPECT_TRUE(frame->GetBusUtilizationPane()->isHidden());
  // A pane closed by the user stays closed.
  frame->OnCommand(kCmdNavigator);
  EXPECT_TRUE(frame->OnClose());
  platform::PumpUiEvents();
  frame = Open();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->GetNavigatorPane()->isHidden());
  EXPECT_FALSE(frame->GetTrafficSummaryPane()->isHidden());
}

TEST_F(ChildFrameTest, ErrorSummaryShowsTheErrorReportAndClosesWithIt) {
  CChildFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  CCoreDockingControlBar* pane = frame->GetTrafficSummaryPane();
  frame->OnCommand(kCmdErrorSummary);
  EXPECT_FALSE(pane->isHidden());
  EXPECT_EQ(frame->QueryCommandState(kCmdErrorSummary).check, 1);
  EXPECT_EQ(platform::Profile::User().GetInt("Report", "ErrorVisible", 0), 1);
  frame->OnCommand(kCmdErrorSummary);
  EXPECT_TRUE(pane->isHidden());
  EXPECT_EQ(frame->QueryCommandState(kCmdErrorSummary).check, 0);
  frame->OnCommand(kCmdErrorSummary);
  EXPECT_FALSE(pane->isHidden());
}

TEST_F(ChildFrameTest, BroadcastPostedFromAnotherThread) {
  CChildFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Recorder* recorder = RecorderIn(frame->GetNavigatorPane(), false);
  std::thread poster([frame] { frame->PostBroadcast(0x800B, 0, 0); });
  poster.join();
  EXPECT_TRUE(recorder->Take({0x800B}).empty());  // not before the user-interface thread runs
  platform::PumpUiEvents();
  EXPECT_EQ(recorder->Take({0x800B}), (Messages{0x800B}));
}

TEST_F(ChildFrameTest, TitleShowsPathRangeAndState) {
  CChildFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->BuildTitle(4000), path_);
  // Half of a narrow window: leading folders give way to "...".
  const std::string narrow = frame->BuildTitle(300);
  EXPECT_NE(narrow.find("..."), std::string::npos) << narrow;
  EXPECT_EQ(narrow.substr(narrow.size() - 8), "nine.usb") << narrow;
  frame->GetViewSettings()->SetRange(MakeItemId(0, 2), MakeItemId(0, 5));
  frame->SetFindAllResults(true);
  frame->SetWindowNumber(2);
  frame->GetActiveDocument()->SetModifiedFlag(true);
  EXPECT_EQ(frame->BuildTitle(4000), path_ + " - \"Find All\" results - Range from Packet 2 to Packet 5:2 *");
  // The tab: the file name with the same additions, the path as its tip.
  frame->OnUpdateFrameTitle();
  const std::string name = std::filesystem::path(path_).filename().string();
  EXPECT_EQ(frame->SubWindow()->windowTitle().toStdString(),
            name + " - \"Find All\" results - Range from Packet 2 to Packet 5:2 *");
  QTabBar* tabs = frame->GetMdiFrame()->MdiArea()->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 1);
  EXPECT_EQ(tabs->tabText(0).toStdString(), frame->SubWindow()->windowTitle().toStdString());
  EXPECT_EQ(tabs->tabToolTip(0).toStdString(), path_);
  // Only the tab: a tip of the whole window would cover the cells' tips.
  EXPECT_TRUE(frame->SubWindow()->toolTip().isEmpty());
  frame->GetActiveDocument()->SetModifiedFlag(false);
}

TEST_F(ChildFrameTest, FindAllOpensTheMatchesInANewFrame) {
  // A USB trace document: its packets are searched by PID.
  path_ = (folder_ / "find.usb").string();
  std::string text, error;
  for (int t = 0; t < 3; ++t) text += "IN 1 1\nDATA0 01 02\nACK\n";
  ASSERT_TRUE(WriteUsbSynthTrace(text, path_, 0, &error)) << error;
  ASSERT_NE(app_->DocTemplates().at(1)->OpenDocumentFile(path_), nullptr);
  auto* source = dynamic_cast<CChildFrame*>(main_->MDIGetActive());
  ASSERT_NE(source, nullptr);
  Settle(source);
  ASSERT_NE(dynamic_cast<CUsbTraceFile*>(source->GetAnalyzerDoc()), nullptr);
  // The source view hides the second IN token: it stays hidden in the
  // results unless hidden items are searched too.
  source->GetViewSettings()->HideItem(MakeItemId(0, 3), ViewFlag::kHidExpl);
  source->BroadcastToPanes(0x8007, 0, 0);
  Settle(source);
  for (int inHidden : {0, 1}) {
    CUsbSearchOptions criteria;
    criteria.LevelMask = 1;
    criteria.FindAll = 1;
    criteria.SearchInHidden = inHidden;
    auto* pids = new CMethodListCMM_BYTE;
    pids->Add(new CMMBYTE(0xFF, 0x96, 0));  // IN, as stored
    criteria.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, pids));

    CChildFrame* results = source->OpenFindAllFrame(criteria);
    ASSERT_NE(results, nullptr);
    Settle(results);
    EXPECT_EQ(main_->MDIGetActive(), results);
    EXPECT_EQ(results->GetSourceFrame(), source);
    EXPECT_EQ(results->GetActiveDocument(), source->GetActiveDocument());
    EXPECT_EQ(results->BuildTitle(4000), path_ + " - \"Find All\" results");
    EXPECT_EQ(results->GetDisplayOptions()->GetVisibleLevels(), 1u);
    EXPECT_EQ(Rows(results), inHidden ? (std::vector<std::string>{"Packet 0", "Packet 3", "Packet 6"})
                                      : (std::vector<std::string>{"Packet 0", "Packet 6"}))
        << "search in hidden " << inHidden;
    // The source frame keeps its own view.
    EXPECT_FALSE(source->IsFindAllResults());
    EXPECT_EQ(Rows(source).size(), 8u);
    EXPECT_TRUE(results->OnClose());
    platform::PumpUiEvents();
    EXPECT_EQ(main_->ChildFrames().size(), 1u);
  }
}

// A find-all on transactions shows the matching ones with their packets and
// nothing else; a packet criterion flagged to match every packet is tested
// for real, as the Find dialog's working copy is before a find-all.
TEST_F(ChildFrameTest, FindAllFrameShowsOnlyRealMatches) {
  path_ = (folder_ / "mixed.usb").string();
  std::string error;
  // Packets: 0 IN, 1 NAK, 2 OUT, 3 DATA0, 4 ACK, 5 IN, 6 NAK.
  ASSERT_TRUE(WriteUsbSynthTrace("IN 1 1\nNAK\nOUT 1 1\nDATA0 00\nACK\nIN 2 1\nNAK\n", path_, 0, &error)) << error;
  ASSERT_NE(app_->DocTemplates().at(1)->OpenDocumentFile(path_), nullptr);
  auto* source = dynamic_cast<CChildFrame*>(main_->MDIGetActive());
  ASSERT_NE(source, nullptr);
  Settle(source);
  ASSERT_TRUE(source->GetAnalyzerDoc()->GetCompleteLevels().Has(1));

  {
    CUsbSearchOptions criteria;
    criteria.LevelMask = 2;
    criteria.FindAll = 1;
    criteria.AddSearchableThing(new CUsbTra0AckSearchableThing(7, -1));  // OUT token
    CChildFrame* results = source->OpenFindAllFrame(criteria);
    ASSERT_NE(results, nullptr);
    Settle(results);
    CViewSettings* model = results->GetViewSettings();
    std::vector<std::string> shown;
    for (const LevelItemId item : {MakeItemId(1, 0), MakeItemId(1, 1), MakeItemId(1, 2), MakeItemId(0, 0),
                                   MakeItemId(0, 1), MakeItemId(0, 2), MakeItemId(0, 3), MakeItemId(0, 4),
                                   MakeItemId(0, 5), MakeItemId(0, 6)})
      if ((model->GetFlags(item) & (ViewFlag::kHidFindAll | ViewFlag::kHidExpl | ViewFlag::kHidHid)) == 0)
        shown.push_back(std::to_string(ItemLevel(item)) + ":" + std::to_string(ItemIndex(item)));
    EXPECT_EQ(shown, (std::vector<std::string>{"1:1", "0:2", "0:3", "0:4"}));
    EXPECT_EQ(results->GetDisplayOptions()->GetVisibleLevels(), 3u);
    const std::vector<std::string> rows = Rows(results);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "Transaction 1");
    for (const std::string& row : rows)
      EXPECT_TRUE(row == "Transaction 1" || row == "Packet 2" || row == "Packet 3" || row == "Packet 4") << row;
    EXPECT_TRUE(results->OnClose());
    platform::PumpUiEvents();
  }
  {
    CUsbSearchOptions criteria;
    criteria.LevelMask = 1;
    criteria.FindAll = 1;
    auto* pids = new CMethodListCMM_BYTE;
    pids->Add(new CMMBYTE(0xFF, 0x87, 0));  // OUT, as stored
    pids->Flags |= SearchFlags::kMatchesAlways;
    criteria.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, pids));
    CChildFrame* results = source->OpenFindAllFrame(criteria);
    ASSERT_NE(results, nullptr);
    Settle(results);
    EXPECT_EQ(Rows(results), (std::vector<std::string>{"Packet 2"}));
    EXPECT_TRUE(results->OnClose());
    platform::PumpUiEvents();
  }
}

TEST_F(ChildFrameTest, ReloadReopensTheDocumentInPlace) {
  CChildFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Recorder* recorder = RecorderIn(frame->GetNavigatorPane(), false);
  platform::Document* old = frame->GetActiveDocument();

  // Another document's reload is not this frame's business.
  TestTraceFile stranger;
  frame->Send(kMsgReloadDocument, reinterpret_cast<platform::WPARAM>(&stranger), 0);
  EXPECT_EQ(frame->GetActiveDocument(), old);
  EXPECT_TRUE(recorder->Take().empty());

  frame->Send(kMsgReloadDocument, reinterpret_cast<platform::WPARAM>(old), 0);
  platform::Document* fresh = frame->GetActiveDocument();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(dynamic_cast<TestTraceFile*>(fresh), nullptr);
  EXPECT_EQ(fresh->GetPathName(), path_);
  EXPECT_EQ(recorder->Take({0x800E, 0x8006, 0x8003, 0x8002, 0x800C, 0x8001, 0x8007}),
            (Messages{0x800E, 0x8006, 0x8003, 0x8002, 0x800C, 0x8001, 0x8007}));
  Settle(frame);
  EXPECT_EQ(frame->GetViewSettings()->GetDocument() != nullptr, true);
  EXPECT_EQ(Rows(frame).size(), 9u);

  // A file that is gone closes the window.
  platform::RecordingMessageBoxes boxes;
  std::filesystem::remove(path_);
  frame->Send(kMsgReloadDocument, reinterpret_cast<platform::WPARAM>(fresh), 0);
  platform::PumpUiEvents();
  EXPECT_TRUE(main_->ChildFrames().empty());
}

// The old document goes before the new one opens: the view's rows, which read
// their packets through the old document, go with it, so that the view
// repaints nothing of it while the open's message box is up.
TEST_F(ChildFrameTest, AReloadDropsTheRowsOfTheOldDocumentBeforeDeletingIt) {
  app_->AddDocTemplate(new platform::DocTemplate(
      212, "\nUSBVantix\nUSBVantix\nTold Files (*.tld)\n.tld\nUSBVantix.ToldDocument\nTold trace file",
      {[] { return new TellingTraceFile; }, [] { return new CUsbChildFrame; }, {}}));
  const std::string told = (folder_ / "told.tld").string();
  std::filesystem::copy_file(path_, told);
  path_ = told;
  ASSERT_NE(app_->OpenDocumentFile(told), nullptr);
  auto* frame = dynamic_cast<CChildFrame*>(main_->MDIGetActive());
  ASSERT_NE(frame, nullptr);
  Settle(frame);
  auto* view = dynamic_cast<CTraceView*>(frame->GetTraceView());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(Rows(frame).size(), 9u);
  std::filesystem::remove(path_);
  std::vector<int> rowsWhileShown;
  const platform::MessageBoxHandler previous =
      platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest&) {
        rowsWhileShown.push_back(view->GetRowCount());
        view->Grab();  // a shown box lets the window repaint
        return platform::IDOK;
      });
  frame->Send(kMsgReloadDocument, reinterpret_cast<platform::WPARAM>(frame->GetActiveDocument()), 0);
  platform::SetMessageBoxHandler(previous);
  platform::PumpUiEvents();
  ASSERT_FALSE(rowsWhileShown.empty());
  EXPECT_EQ(rowsWhileShown, std::vector<int>(rowsWhileShown.size(), 0));
  EXPECT_TRUE(main_->ChildFrames().empty());
}

TEST_F(ChildFrameTest, AGeneratorDocumentShowsItsScriptEditorTheFirstTime) {
  const std::string layout =
      startup::RegistryBase(platform::kProgramVersion, platform::kProgramBuild) + "\\DockingManager-211";
  platform::Profile::User().RemoveSection(layout);
  platform::Profile::User().WriteInt("Nav", "Visible", 1);
  platform::Profile::User().WriteInt("Report", "Visible", 1);
  app_->AddDocTemplate(new platform::DocTemplate(
      211, "\nUSBVantix\nUSBVantix\nGenerator Files (*.utg)\n.utg\nUSBVantix.GenDocument\nUSB generation file",
      {[] { return new GeneratorTestFile; }, [] { return new CUsbChildFrame; }, {}}));
  const std::string script = (folder_ / "script.utg").string();
  std::filesystem::copy_file(path_, script);
  ASSERT_NE(app_->OpenDocumentFile(script), nullptr);
  auto* frame = dynamic_cast<CChildFrame*>(main_->MDIGetActive());
  ASSERT_NE(frame, nullptr);
  Settle(frame);
  ASSERT_NE(frame->GetScriptEditorPane(), nullptr);
  EXPECT_EQ(frame->GetScriptEditorPane()->windowTitle().toStdString(), "Generation Script Editor");
  EXPECT_EQ(frame->GetScriptEditorPane()->ControlId(), 59459);
  EXPECT_FALSE(frame->GetScriptEditorPane()->isHidden());
  // No navigator and no reopened panes for a generator document.
  EXPECT_TRUE(frame->GetNavigatorPane()->isHidden());
  EXPECT_TRUE(frame->GetTrafficSummaryPane()->isHidden());
  EXPECT_FALSE(frame->QueryCommandState(kCmdNavigator).enabled);
  EXPECT_FALSE(frame->QueryCommandState(kCmdDisplayOptions).enabled);
  // Edit as text hides the shown editor and shows it again, checked while shown.
  EXPECT_EQ(frame->QueryCommandState(kCmdEditAsText).check, 1);
  frame->OnCommand(kCmdEditAsText);
  EXPECT_TRUE(frame->GetScriptEditorPane()->isHidden());
  EXPECT_EQ(frame->QueryCommandState(kCmdEditAsText).check, 0);
  frame->OnCommand(kCmdEditAsText);
  EXPECT_FALSE(frame->GetScriptEditorPane()->isHidden());
}

}  // namespace
