#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "documents/CDocJobThread.h"
#include "graphs/CNavModel.h"
#include "trace/CTraceEntity.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "documents/tests/TestDocuments_p.h"
#include "tools/tracetool/TraceTool.h"
#include "trace/CTraPool.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"

namespace {

std::string TempPath(const std::string& name) { return testsupport::ProcessPath(name); }

// A document writing a new file, with its record stream open.
std::unique_ptr<CTestTraceFile> StreamingDocument(const std::string& name) {
  auto doc = std::make_unique<CTestTraceFile>(TempPath(name));
  doc->BeginRecordingFile(0, 1, 0);
  return doc;
}

// The record bytes on disk: what follows the header and the recording
// options the stream starts with.
std::uint64_t StreamedBytes(CTestTraceFile& doc) {
  auto guard = doc.LockFile();
  const auto options = static_cast<std::uint64_t>(doc.GetHeader()->GetSection(TraceSection::kRecordingOptions).length);
  return guard.file->GetLength() - 1024 - options;
}

TEST(CAnalyzerDocBuffer, ABufferFilledToTheBoundaryIsWrittenWhole) {
  auto doc = StreamingDocument("boundary.usb");
  std::vector<std::uint8_t> big(131071, 0);
  doc->AppendRecord(big.data(), 131071);
  EXPECT_EQ(doc->GetBufferedBytes(), 131071u);
  EXPECT_EQ(StreamedBytes(*doc), 0u);
  std::uint8_t one = 0;
  doc->AppendRecord(&one, 1);
  EXPECT_EQ(doc->GetBufferedBytes(), 0u);
  EXPECT_EQ(StreamedBytes(*doc), 131072u);
  EXPECT_EQ(doc->GetHeader()->GetItemCount(), 2u);
}

TEST(CAnalyzerDocBuffer, ALongRecordGoesOutInWholeBlocks) {
  auto doc = StreamingDocument("long.usb");
  std::vector<std::uint8_t> bytes(300000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> small(100, 0x55);
  doc->AppendRecord(small.data(), 100);
  doc->AppendRecord(bytes.data(), 300000);
  // 100 + 300000 = 2 x 131072 + 37956.
  EXPECT_EQ(StreamedBytes(*doc), 262144u);
  EXPECT_EQ(doc->GetBufferedBytes(), 37956u);
  // What is still buffered reads back like what is written.
  std::vector<std::uint8_t> back(300000);
  ASSERT_EQ(doc->ReadItemBytes(MakeItemId(0, 1), back.data(), 300000), 0u + 300000 - 0)
      << "record 1 spans the file and the buffer";
}

TEST(CAnalyzerDocBuffer, AnUnfinishedNewFileLeavesNothingBehind) {
  std::string path = TempPath("never-finished.usb");
  {
    auto doc = std::make_unique<CTestTraceFile>(path);
    doc->BeginRecordingFile(0, 1, 0);
    std::uint8_t rec[20] = {};
    doc->AppendRecord(rec, 20);
    EXPECT_FALSE(platform::FileExists(path));
  }
  EXPECT_FALSE(platform::FileExists(path));
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    EXPECT_EQ(entry.path().filename().string().find(".unfinished"), std::string::npos) << entry.path();
}

TEST(CAnalyzerDocItems, StepsAndRanges) {
  EXPECT_EQ(ItemIdStep(kNoItem, 1), kNoItem);
  EXPECT_EQ(ItemIdStep(MakeItemId(2, 0), -1), kNoItem);
  EXPECT_EQ(ItemIdStep(MakeItemId(2, 0x7FFFFFF), 1), kNoItem);
  EXPECT_EQ(ItemIdStep(MakeItemId(2, 5), 3), MakeItemId(2, 8));
  CTestTraceFile doc;
  EXPECT_EQ(doc.GetItemName(MakeItemId(1, 1207)), "Transaction # 1207");
  EXPECT_EQ(doc.GetUnknownItemName(0), "Packet # ???");
  EXPECT_EQ(doc.GetChannelName(3), "3");
  EXPECT_EQ(doc.GetMarkerNamePrefix(), "Marker #");
}

const char kSmallTrace[] =
    "SOF 1\nSETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n"
    "channel 1\nIN 1 1\nNAK\nchannel 0\nIN 1 1\nNAK\n";

std::unique_ptr<CTestTraceFile> OpenSmallTrace(const std::string& name) {
  std::string path = TempPath(name);
  std::string error;
  {
    CTestTraceFile writer(path);
    EXPECT_TRUE(WriteSynthTrace(kSmallTrace, writer, 0, &error)) << error;
  }
  auto doc = std::make_unique<CTestTraceFile>();
  EXPECT_TRUE(doc->OpenTraceFile(path));
  return doc;
}

TEST(CAnalyzerDocItems, ChannelsOfRanges) {
  auto doc = OpenSmallTrace("channels.usb");
  ASSERT_EQ(doc->GetLevelItemCount(0), 8u);
  EXPECT_EQ(doc->IsRangeOnOneChannel(5, 5), 0);
  EXPECT_EQ(doc->IsRangeOnOneChannel(4, 5), 1);
  EXPECT_EQ(doc->GetItemChannel(MakeItemId(0, 4)), 1);
  EXPECT_EQ(doc->IsRangeOnOneChannel(3, 6), 0);
  EXPECT_EQ(doc->IsRangeOnOneChannel(0, 3), 1);
  EXPECT_EQ(doc->GetChannelsPresent(), 3u);
}

TEST(CAnalyzerDocItems, FindItemAtTime) {
  auto doc = OpenSmallTrace("times.usb");
  std::unique_ptr<CTraceEntity> reader = doc->GetItemReader(MakeItemId(0, 3));
  CBusTimeStamp t3;
  reader->GetStartTime(t3);
  EXPECT_EQ(doc->FindItemAtTime(t3.Time(), true), MakeItemId(0, 3));
  EXPECT_EQ(doc->FindItemAtTime(t3.Time() + 1, false), MakeItemId(0, 3));
  EXPECT_EQ(doc->FindItemAtTime(t3.Time() + 1, true), MakeItemId(0, 4));
  CTestTraceFile empty;
  EXPECT_EQ(empty.FindItemAtTime(0, true), kNoItem);
}

class DecodeJobTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDocumentServices(&services); }
  void TearDown() override { SetDocumentServices(nullptr); }
  MainFrameServices services;
};

// A level too large to link is refused on the job thread while it holds the
// store lock. The user interface answers a message box on its own thread
// (the caller waits), and that thread takes the store lock to draw rows: a
// box shown by the job would leave the two threads waiting on each other.
// The handler here waits like the user interface's (at most 2 s), and the
// user-interface side takes the store lock while the job runs: it must get
// it, and the message comes when the user-interface thread asks for it.
TEST_F(DecodeJobTest, ARefusedLevelEndsTheJobAndItsMessageWaitsForTheUserInterface) {
  auto doc = OpenSmallTrace("refused.usb");
  doc->GetHeader()->SetItemCount(CTraPool::kMaxLinkedItems + 1);
  CTraPool* store = doc->EnsureTraPool();
  const std::thread::id uiThread = std::this_thread::get_id();
  std::atomic<bool> uiDrew{false};
  std::vector<std::string> texts;
  std::vector<std::thread::id> threads;
  std::mutex seen;
  testsupport::HookGuard boxes(
      platform::SetMessageBoxHandler, platform::MessageBoxHandler([&](const platform::MessageBoxRequest& r) {
        {
          std::lock_guard<std::mutex> guard(seen);
          texts.push_back(r.text);
          threads.push_back(std::this_thread::get_id());
        }
        for (int i = 0; i < 200 && std::this_thread::get_id() != uiThread && !uiDrew; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return platform::IDOK;
      }));
  doc->PostDecodeJob(LevelMask::OfLevel(1));
  // The user-interface thread draws rows: it needs the store lock.
  bool locked = false;
  for (int i = 0; i < 100 && !locked; ++i) {
    locked = store->Lock().TryLock();
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(locked) << "the job held the store lock while it waited for the user-interface thread";
  uiDrew = true;
  store->Lock().Unlock();
  ASSERT_TRUE(doc->GetJobThread()->GetSlot(CDocJobThread::kDecodeSlot).WaitIdle(5000));
  EXPECT_FALSE(doc->GetCompleteLevels().Has(1));
  EXPECT_TRUE(doc->decoderRuns.empty());
  {
    std::lock_guard<std::mutex> guard(seen);
    EXPECT_TRUE(texts.empty()) << "the job thread showed a message box";
  }
  EXPECT_EQ(doc->RefusedLevelCount(), 1u);

  // The user-interface thread shows it, once.
  doc->ShowRefusedLevels();
  doc->ShowRefusedLevels();
  std::lock_guard<std::mutex> guard(seen);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(threads[0], uiThread);
  EXPECT_EQ(texts[0],
            "Too many items to build the Transaction level!\n\n"
            "The Packet level holds 33554433 items, but at most 33554432 items of a level can be "
            "grouped into higher levels.\n\nThe Transaction level is not built.");
}

TEST_F(DecodeJobTest, LevelsAreBuiltOnTheJobThreadAndTheViewsToldInOrder) {
  auto doc = OpenSmallTrace("decode.usb");
  QueueView view;
  doc->AddView(&view);
  doc->EnsureTraPool();
  doc->PostDecodeJob(LevelMask(0xE));
  EXPECT_EQ(doc->WaitForLevels(LevelMask(0xE)), 1);
  EXPECT_EQ(doc->GetCompleteLevels().Bits() & 0xF, 0xFu);
  doc->GetJobThread()->GetSlot(CDocJobThread::kDecodeSlot).WaitIdle(5000);

  ASSERT_EQ(doc->decoderRuns.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(doc->decoderRuns[i].first, i + 1);
    EXPECT_NE(doc->decoderRuns[i].second, std::this_thread::get_id());
  }
  // Per level: the update hint 31 from the job thread, then 0x800A; at the
  // end 0x8006 and 0x8007.
  std::vector<platform::Message> m = view.Drain();
  for (int tries = 0; m.size() < 8 && tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const auto& more : view.Drain()) m.push_back(more);
  }
  ASSERT_EQ(m.size(), 8u);
  const std::uint32_t expected[] = {0x8009, 0x800A, 0x8009, 0x800A, 0x8009, 0x800A, 0x8006, 0x8007};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m[i].message, expected[i]) << i;
  EXPECT_EQ(m[0].wParam, 31u);
  EXPECT_EQ(m[1].wParam, 0u);
  EXPECT_EQ(m[3].wParam, 0u);
  EXPECT_EQ(m[5].wParam, 1u);
  EXPECT_EQ(m[5].lParam & 0xF, 0xF);
  // The main frame hears from the job slot.
  platform::Message n;
  bool sawNotify = false;
  while (services.frame.queue().Peek(n, true)) sawNotify = sawNotify || n.message == 0x8068;
  EXPECT_TRUE(sawNotify);
  // The priority flag is cleared once nobody waits.
  EXPECT_FALSE(doc->GetJobThread()->GetSlot(CDocJobThread::kDecodeSlot).GetPriorityFlag());

  // Asking again for built levels builds nothing and tells nobody.
  doc->PostDecodeJob(LevelMask(0xE));
  EXPECT_EQ(doc->WaitForLevels(LevelMask(0xE)), 1);
  doc->GetJobThread()->GetSlot(CDocJobThread::kDecodeSlot).WaitIdle(5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(view.Drain().empty());
  EXPECT_EQ(doc->decoderRuns.size(), 3u);
  doc->RemoveView(&view);
  doc->OnCloseDocument();
  doc->OnCloseDocument();
  // Once closing, no job starts the stopped thread again.
  doc->PostDecodeJob(LevelMask(0x2));
  doc->PostNavigatorJob();
  EXPECT_FALSE(doc->GetJobThread()->IsStarted());
}

TEST_F(DecodeJobTest, ResettingLevelsSendsTheHintsInOrder) {
  auto doc = OpenSmallTrace("reset.usb");
  QueueView view;
  doc->AddView(&view);
  doc->EnsureTraPool();
  doc->PostDecodeJob(LevelMask(0x2));
  ASSERT_EQ(doc->WaitForLevels(LevelMask(0x2)), 1);
  doc->GetJobThread()->GetSlot(CDocJobThread::kDecodeSlot).WaitIdle(5000);
  view.hints.clear();
  doc->ResetLevels(LevelMask(0xE), LevelMask(0));
  EXPECT_EQ(view.hints, (std::vector<int>{32, 34, 36, 35, 37, 31, 33, 38, 29}));
  EXPECT_EQ(doc->GetCompleteLevels().Bits() & 0xE, 0u);
  doc->RemoveView(&view);
}

TEST_F(DecodeJobTest, TheNavigatorJobBuildsTheTriggerAndErrorPanes) {
  auto doc = OpenSmallTrace("nav.usb");
  QueueView view;
  doc->AddView(&view);
  doc->PostNavigatorJob();
  doc->GetJobThread()->GetSlot(CDocJobThread::kNavigatorSlot).WaitIdle(5000);
  for (int tries = 0; tries < 100 && view.target.queue().Size() == 0; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<platform::Message> m = view.Drain();
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back().message, 0x800Cu);
  CNavModel* nav = doc->GetNavModel();
  ASSERT_NE(nav, nullptr);
  CNavPane* trigger = nav->FindPane(0);
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->name, "Pre/Post Trigger");
  // No trigger item: every column is pre-trigger.
  EXPECT_EQ(trigger->samples[0], 1u);
  EXPECT_EQ(trigger->samples[2999], 1u);
  // Post-trigger outranks pre-trigger as built, not only as a preset.
  ASSERT_NE(trigger->FindGroup(1), nullptr);
  EXPECT_EQ(trigger->FindGroup(0)->priority, 0);
  EXPECT_EQ(trigger->FindGroup(1)->priority, 1);
  CNavPane* errors = nav->FindPane(1);
  ASSERT_NE(errors, nullptr);
  // Items 0, 3 and 6 of 8 are in the test index: columns 0, 1125 and 2250.
  EXPECT_EQ(errors->samples[0], 1u);
  EXPECT_EQ(errors->samples[1125], 1u);
  EXPECT_EQ(errors->samples[2250], 1u);
  EXPECT_EQ(errors->samples[1], 0u);
  doc->RemoveView(&view);
}

// The job thread writes the markers with the trailing sections under the
// file lock: a marker the user adds meanwhile waits for that lock before it
// changes the list.
TEST(CAnalyzerDocMarkers, AMarkerChangesOnlyUnderTheFileLock) {
  CTestTraceFile doc;
  std::thread adder;
  {
    platform::LockGuard writing(doc.FileLock());
    adder = std::thread([&doc] { doc.AddMarker(MakeItemId(0, 3), "three", 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(doc.GetMarkerCount(), 0);
  }
  adder.join();
  EXPECT_EQ(doc.GetMarkerCount(), 1);
  EXPECT_EQ(doc.GetMarkerText(MakeItemId(0, 3)), "three");
}

TEST(CAnalyzerDocClosing, AutomationAsksBeforeClosing) {
  platform::RecordingMessageBoxes boxes;
  CTestTraceFile doc;
  doc.SetEmbedded(true);
  boxes.QueueAnswer(platform::IDNO);
  EXPECT_FALSE(doc.SaveModified());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0],
            "Automation client is connected to this trace, closing it will result in loss of data. Would you like "
            "to close it anyway?");
  EXPECT_EQ(boxes.Shown()[0].type, platform::MB_YESNO | platform::MB_ICONINFORMATION);
  boxes.QueueAnswer(platform::IDYES);
  EXPECT_TRUE(doc.SaveModified());
}

}  // namespace
