// Searching a trace by a field of a decoding script, as a user does it: a
// transaction-decoder script in the user's scripts folder builds its level
// when the level's button is pressed, is rebuilt or removed when the
// script changes or goes,
// and a script-field criterion (which no dialog page builds) finds exactly
// the items whose decoding read the field, with Find Next and Find All.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "app/tests/ScriptFieldFind_p.h"
#include "decoding/CScriptLevelDecoder.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "search/CScriptFieldSearch.h"
#include "search/CSearchOptions.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "trace/ProgressReporter.h"
#include "traceview/CChildFrame.h"
#include "traceview/CUsbTraceView.h"

namespace {

using Lines = std::vector<std::string>;

// Level 7 over transfers. The first data byte is field "Kind"; a transfer
// whose first byte is 1 also reads field "Payload"; one starting with 0xFF
// is rejected. Fields are numbered as first met: Kind 0, Payload 1.
const char kScript[] =
    "set ModuleType = \"Transaction Decoder\";\n"
    "set OutputType = \"Trans 7\";\n"
    "set InputType = \"Transfer\";\n"
    "set LevelName = \"Field Level\";\n"
    "ProcessData() {\n"
    "  kind = NextNBits(8, \"Kind\");\n"
    "  if (kind == 255) return Reject();\n"
    "  if (kind == 1) NextNBits(8, \"Payload\");\n"
    "  return Complete();\n"
    "}\n";

// Transfers of one transaction each, on five devices: data 01 AA, 02 BB,
// FF, 01 CC; the last one (03) is still open when the trace ends.
const char kTrace[] =
    "OUT 1 1\nDATA0 01 AA\nACK\n"
    "OUT 2 1\nDATA0 02 BB\nACK\n"
    "OUT 3 1\nDATA0 FF\nACK\n"
    "OUT 4 1\nDATA0 01 CC\nACK\n"
    "OUT 5 1\nDATA0 03\nACK\n";

constexpr int kScriptLevel = 7;
constexpr int kPayloadField = 1;

// The frame's reload of changed scripts, reached as an activation does.
class ScriptReloadFrame : public CUsbMainFrame {
 public:
  using CUsbMainFrame::OnScriptsMayHaveChanged;
};

class ScriptReloadApp : public apptest::TestAnalyzerApp {
 protected:
  CMainFrame* CreateMainFrame() override { return new ScriptReloadFrame; }
};

class ScriptFieldSearchTest : public apptest::UserScriptsTest {
 protected:
  void SetUp() override {
    apptest::UserScriptsTest::SetUp();
    std::ofstream(scripts_ / "fields.dec") << kScript;
    app_ = std::make_unique<ScriptReloadApp>();
    ASSERT_TRUE(app_->InitInstance());
    frame_ = app_->Frame();
    ASSERT_NE(frame_, nullptr);
  }
  void TearDown() override {
    app_.reset();
    apptest::UserScriptsTest::TearDown();
  }

  void Settle() { apptest::SettleChildFrame(child_); }
  // Opens the trace with its built-in levels.
  bool OpenTrace() {
    if (app_->OpenDocumentFile(apptest::MakeTrace("fields.usb", kTrace)) == nullptr) return false;
    child_ = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    if (child_ == nullptr) return false;
    Settle();
    view_ = dynamic_cast<CUsbTraceView*>(child_->GetTraceView());
    return view_ != nullptr;
  }
  // The level's button, as a click sends it.
  void PressScriptLevelButton() { frame_->OnCommand(kCmdFirstLevel + kScriptLevel); }
  bool ScriptLevelShown() const { return child_->GetViewSettings()->GetViewLevels().Has(kScriptLevel); }
  // Opens the trace and shows the script level through its button.
  bool OpenWithScriptLevel() {
    if (!OpenTrace()) return false;
    PressScriptLevelButton();
    Settle();
    return ScriptLevelShown();
  }
  // Runs Search > Find... for the Payload field of the script level.
  void Find(bool findAll) {
    apptest::FindScriptField(*frame_, kPayloadField, kScriptLevel, findAll);
    Settle();
  }
  LevelItemId Current() const { return view_->GetTopItem(); }
  // The script on disk now keeps only transfers whose first byte is 2.
  void EditScriptToKeepOnlyKind2() {
    std::string script = kScript;
    script.replace(script.find("kind == 255"), 11, "kind != 2");
    std::filesystem::remove(scripts_ / "fields.dec");
    std::ofstream(scripts_ / "fields.dec") << script;
  }

  std::unique_ptr<ScriptReloadApp> app_;
  CUsbMainFrame* frame_ = nullptr;
  CChildFrame* child_ = nullptr;
  CUsbTraceView* view_ = nullptr;
};

TEST_F(ScriptFieldSearchTest, TheScriptLevelHoldsAnItemPerTransferNotRejectedWithItsFields) {
  ASSERT_TRUE(OpenWithScriptLevel());
  CTraPool* store = child_->GetAnalyzerDoc()->GetTraPool();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->IsComplete(kScriptLevel));
  ASSERT_EQ(store->GetItemCount(kScriptLevel), 3u);
  // Item, its transfer, its record (Kind is bit 4 of byte 0, Payload bit 5).
  const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> expected = {
      {0, {0x30, 0x00}}, {1, {0x10, 0x00}}, {3, {0x30, 0x00}}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const LevelItemId item = MakeItemId(kScriptLevel, i);
    EXPECT_EQ(store->GetFirstChild(item), MakeItemId(3, expected[i].first)) << i;
    const std::uint8_t* record = store->GetRecordAddress(item);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(record, record + 2), expected[i].second) << i;
  }
  // The rejected transfer stays where it was.
  EXPECT_FALSE(store->HasParent(MakeItemId(3, 2)));
}

// The level's progress window lets the program's events in while the level
// is built; the frame is activated once, as the user comes back to it.
ScriptReloadFrame* g_frameActivatedDuringBuild = nullptr;
class ActivatingReporter : public ProgressReporter {
 public:
  void Begin(const std::string&, bool, std::uint32_t, CJobThread*) override {}
  int Advance(std::uint32_t) override {
    if (ScriptReloadFrame* frame = std::exchange(g_frameActivatedDuringBuild, nullptr))
      frame->OnScriptsMayHaveChanged();
    return 0;
  }
  void End() override {}
  int IsCancelled() const override { return 0; }
};
std::unique_ptr<ProgressReporter> MakeActivatingReporter() { return std::make_unique<ActivatingReporter>(); }

TEST_F(ScriptFieldSearchTest, AScriptEditedWhileItsLevelIsBuiltIsReloadedAfterTheBuild) {
  ASSERT_TRUE(OpenTrace());
  EditScriptToKeepOnlyKind2();
  auto* frame = dynamic_cast<ScriptReloadFrame*>(frame_);
  g_frameActivatedDuringBuild = frame;
  const ProgressReporterFactory previous = SetProgressReporterFactory(&MakeActivatingReporter);
  PressScriptLevelButton();
  SetProgressReporterFactory(previous);
  g_frameActivatedDuringBuild = nullptr;
  Settle();
  // The build ran to its end with the script it began with.
  CTraPool* store = child_->GetAnalyzerDoc()->GetTraPool();
  ASSERT_TRUE(ScriptLevelShown());
  EXPECT_EQ(store->GetItemCount(kScriptLevel), 3u);
  // The next activation reloads the edited script and builds the level anew.
  frame->OnScriptsMayHaveChanged();
  Settle();
  EXPECT_TRUE(ScriptLevelShown());
  ASSERT_EQ(store->GetItemCount(kScriptLevel), 1u);
  EXPECT_EQ(store->GetFirstChild(MakeItemId(kScriptLevel, 0)), MakeItemId(3, 1));
}

TEST_F(ScriptFieldSearchTest, FindNextStepsThroughTheItemsThatReadTheField) {
  ASSERT_TRUE(OpenWithScriptLevel());
  platform::RecordingMessageBoxes boxes;
  Find(false);
  EXPECT_EQ(Current(), MakeItemId(kScriptLevel, 0));
  // Find Next goes on from the match; the item without the field is passed.
  frame_->OnCommand(kCmdFindNext);
  Settle();
  EXPECT_EQ(Current(), MakeItemId(kScriptLevel, 2));
  EXPECT_TRUE(boxes.Texts().empty());
  // At the end the search offers the other end; declined, it says it is done.
  boxes.QueueAnswer(platform::IDNO);
  frame_->OnCommand(kCmdFindNext);
  Settle();
  EXPECT_EQ(Current(), MakeItemId(kScriptLevel, 2));
  const Lines texts = boxes.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "Finished searching the trace.");
}

TEST_F(ScriptFieldSearchTest, FindAllShowsOnlyTheItemsThatReadTheField) {
  ASSERT_TRUE(OpenWithScriptLevel());
  const std::size_t framesBefore = frame_->ChildFrames().size();
  Find(true);
  auto* results = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
  ASSERT_NE(results, nullptr);
  ASSERT_NE(results, child_);
  EXPECT_EQ(frame_->ChildFrames().size(), framesBefore + 1);
  child_ = results;
  Settle();
  CViewSettings* model = results->GetViewSettings();
  Lines shown;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const LevelItemId item = MakeItemId(kScriptLevel, i);
    if ((model->GetFlags(item) & (ViewFlag::kHidFindAll | ViewFlag::kHidExpl | ViewFlag::kHidHid)) == 0)
      shown.push_back(std::to_string(i));
  }
  EXPECT_EQ(shown, (Lines{"0", "2"}));
}

TEST_F(ScriptFieldSearchTest, ADeletedScriptTakesItsLevelAndItsSearchFromTheOpenTrace) {
  ASSERT_TRUE(OpenWithScriptLevel());
  apptest::SetScriptFieldSearch(*frame_->GetSearchOptions(), kPayloadField, kScriptLevel, false);
  ASSERT_TRUE(frame_->GetSearchOptions()->HasTraItems(0));
  std::filesystem::remove(scripts_ / "fields.dec");
  dynamic_cast<ScriptReloadFrame*>(frame_)->OnScriptsMayHaveChanged();
  Settle();
  CTraPool* store = child_->GetAnalyzerDoc()->GetTraPool();
  EXPECT_EQ(store->GetItemCount(kScriptLevel), 0u);
  EXPECT_FALSE(store->HasParent(MakeItemId(3, 0)));
  EXPECT_FALSE(child_->GetViewSettings()->GetShownLevels().Has(kScriptLevel));
  EXPECT_FALSE(frame_->GetSearchOptions()->HasTraItems(0));
}

TEST_F(ScriptFieldSearchTest, AnEditedScriptBuildsItsLevelAgain) {
  ASSERT_TRUE(OpenWithScriptLevel());
  EditScriptToKeepOnlyKind2();
  dynamic_cast<ScriptReloadFrame*>(frame_)->OnScriptsMayHaveChanged();
  Settle();
  CTraPool* store = child_->GetAnalyzerDoc()->GetTraPool();
  EXPECT_TRUE(child_->GetViewSettings()->GetViewLevels().Has(kScriptLevel));
  ASSERT_EQ(store->GetItemCount(kScriptLevel), 1u);
  EXPECT_EQ(store->GetFirstChild(MakeItemId(kScriptLevel, 0)), MakeItemId(3, 1));
}

TEST(ScriptLevelRecords, FieldsBecomeBitsBehindTheLength) {
  struct Case {
    std::vector<int> fields;
    std::vector<std::uint8_t> record;
  } cases[] = {
      {{}, {0x00, 0x00}},
      {{0}, {0x10, 0x00}},
      {{4}, {0x00, 0x01}},
      {{0, 12}, {0x11, 0x00, 0x01}},  // a 3-byte record: length bits 1
      {{131}, {0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {{132, -1}, {0x00, 0x00}},  // fields a record cannot hold are left out
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> record = CScriptLevelDecoder::MakeFieldRecord(c.fields);
    EXPECT_EQ(record, c.record);
    for (int field : c.fields)
      if (field >= 0 && field < CScriptLevelDecoder::kMaxFields)
        EXPECT_EQ(TestRecordBit(record.data(), field, static_cast<std::uint32_t>(record.size())), 1) << field;
  }
}

}  // namespace
