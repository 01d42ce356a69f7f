#include "documents/CUsbErrorIndex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "documents/CUsbTraceFile.h"
#include "documents/UsbErrorTypes.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

// An IN token without any response: one "Bad Turnaround/Timeout" that the
// transaction decoder enters on the token packet (a level-0 item).
const char kMissingResponse[] = "SOF 1\nIN 6 3\ngap 3us\nSOF 2\nIN 6 3\nDATA0 01\nACK\n";

std::unique_ptr<CUsbTraceFile> OpenAndDecode(const std::string& path) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  EXPECT_TRUE(doc);
  if (doc) {
    EXPECT_TRUE(DecodeUsbLevels(*doc, 1));
  }
  return doc;
}

// The decoders enter their errors again after every open; the stored index
// keeps the user's endpoint types. Storing, reopening and decoding any number
// of times counts each error once and keeps a stream that reads back.
TEST(UsbErrorIndex, DecoderErrorsSurviveRepeatedStoreAndReopen) {
  platform::RecordingMessageBoxes boxes;
  const std::string path = testsupport::ProcessPath("reopened.usb");
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(kMissingResponse, path, 0, &error)) << error;
  const int key = ((0 * 2 + 0) * 128 + 6) * 16 + 3;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<CUsbTraceFile> doc = OpenAndDecode(path);
    ASSERT_TRUE(doc);
    CUsbErrorIndex* index = doc->GetUsbErrorIndex();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetOccurrenceCount(UsbErrorBit::kBadTurnaround, 0), 1);
    EXPECT_EQ(index->GetEntryCount(UsbErrorBit::kBadTurnaround, 0), 1u);
    // The type the user gave the endpoint in the round before is still there.
    EXPECT_EQ(index->GetAssignedEndpointType(key), round == 0 ? 0xFF : 0x3F);
    index->SetAssignedEndpointType(0, 0, 6, 3, 1, 3);
    ASSERT_TRUE(doc->RewriteTrailingSections(kSectionErrorIndex));
  }
  EXPECT_TRUE(boxes.Texts().empty());
}

// Rebuilding the decoded levels (the trace view's "refresh decoding")
// decodes the packets again: the errors the decoders enter are counted once.
TEST(UsbErrorIndex, DecoderErrorsCountOnceAfterTheLevelsAreRebuilt) {
  const std::string path = testsupport::ProcessPath("rebuilt.usb");
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(kMissingResponse, path, 0, &error)) << error;
  std::unique_ptr<CUsbTraceFile> doc = OpenAndDecode(path);
  ASSERT_TRUE(doc);
  const LevelMask decoded = LevelMask::OfLevel(1) | LevelMask::OfLevel(2) | LevelMask::OfLevel(3);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(DecodeUsbLevels(*doc, 3));
    CUsbErrorIndex* index = doc->GetUsbErrorIndex();
    EXPECT_EQ(index->GetOccurrenceCount(UsbErrorBit::kBadTurnaround, 0), 1);
    EXPECT_EQ(index->GetEntryCount(UsbErrorBit::kBadTurnaround, 0), 1u);
    doc->ResetLevels(decoded, LevelMask());
  }
}

// A full-speed bulk IN whose DATA0 carries 65 bytes, one more than the
// endpoint may: the transaction decoder enters packet 2 under "Bad Packet
// Length". Decoding anew, after a refresh or after storing and reopening,
// lists and counts it once, as the first decoding did.
TEST(UsbErrorIndex, BadPacketLengthIsListedOnceHoweverOftenTheTraceIsDecoded) {
  platform::RecordingMessageBoxes boxes;
  const std::string path = testsupport::ProcessPath("toolong.usb");
  std::string text = "SOF 1\nIN 6 3\nDATA0";
  for (int i = 0; i < 65; ++i) text += " 5A";
  text += "\nACK\nSOF 2\n";
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(text, path, 0, &error)) << error;
  auto expectOnce = [](CUsbTraceFile& doc) {
    CUsbErrorIndex* index = doc.GetUsbErrorIndex();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetOccurrenceCount(UsbErrorBit::kBadPacketLength, 0), 1);
    const CGrowableIntBlock& entries = index->FindEntry(UsbErrorBit::kBadPacketLength, 0);
    ASSERT_EQ(entries.Count(), 1u);
    EXPECT_EQ(entries[0], static_cast<std::int32_t>(MakeItemId(0, 2)));
  };
  const LevelMask decoded = LevelMask::OfLevel(1) | LevelMask::OfLevel(2) | LevelMask::OfLevel(3);
  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE(session);
    std::unique_ptr<CUsbTraceFile> doc = OpenAndDecode(path);
    ASSERT_TRUE(doc);
    expectOnce(*doc);
    // "Refresh decoding": the levels are rebuilt and decoded again.
    doc->ResetLevels(decoded, LevelMask());
    ASSERT_TRUE(DecodeUsbLevels(*doc, 1));
    expectOnce(*doc);
    ASSERT_TRUE(doc->RewriteTrailingSections(kSectionErrorIndex));
  }
  EXPECT_TRUE(boxes.Texts().empty());
}

// The row is shared with the packet pass: only the decoders' entries leave
// it before they run again.
TEST(UsbErrorIndex, ResettingTheDecodersKeepsThePacketPassLengthErrors) {
  CUsbErrorIndex index;
  index.Attach(nullptr);
  index.AddItemToType(UsbErrorBit::kBadPacketLength, MakeItemId(0, 7), 0);  // as the packet pass enters it
  index.AddBadPacketLength(MakeItemId(0, 3));
  index.AddBadPacketLength(MakeItemId(0, 12));
  EXPECT_EQ(index.GetOccurrenceCount(UsbErrorBit::kBadPacketLength, 0), 3);
  index.ClearDecoderRows();
  EXPECT_EQ(index.GetOccurrenceCount(UsbErrorBit::kBadPacketLength, 0), 1);
  const CGrowableIntBlock& entries = index.FindEntry(UsbErrorBit::kBadPacketLength, 0);
  ASSERT_EQ(entries.Count(), 1u);
  EXPECT_EQ(entries[0], static_cast<std::int32_t>(MakeItemId(0, 7)));
  index.AddBadPacketLength(MakeItemId(0, 3));
  EXPECT_EQ(index.GetOccurrenceCount(UsbErrorBit::kBadPacketLength, 0), 2);
  EXPECT_EQ(entries.Count(), 2u);
}

// The stream counts exactly the entries it holds: a row that the decoders
// fill is emptied on reading and filled again before it is stored once more,
// and the stream stored then reads back to its end.
TEST(UsbErrorIndex, TheStreamCountsTheEntriesItHolds) {
  const std::string path = testsupport::ProcessPath("counted.idx");
  CUsbErrorIndex first;
  first.Attach(nullptr);
  first.AddBadTurnaround(MakeItemId(0, 4), false);
  first.AddBadTurnaround(MakeItemId(0, 9), false);
  {
    platform::File f(path, platform::File::modeCreate | platform::File::modeReadWrite);
    first.Write(f);
  }
  CUsbErrorIndex second;
  second.Attach(nullptr);
  {
    platform::File f(path, platform::File::modeRead);
    second.Read(f, f.GetLength());
  }
  EXPECT_EQ(second.GetEntryCount(UsbErrorBit::kBadTurnaround, 0), 0u);
  second.AddBadTurnaround(MakeItemId(0, 9), false);
  second.SetRoleSwapFlag(1);
  {
    platform::File f(path, platform::File::modeCreate | platform::File::modeReadWrite);
    second.Write(f);
  }
  CUsbErrorIndex third;
  third.Attach(nullptr);
  {
    platform::File f(path, platform::File::modeRead);
    third.Read(f, f.GetLength());
    EXPECT_EQ(f.GetPosition(), f.GetLength());
  }
  EXPECT_EQ(third.GetRoleSwapFlag(), 1u);
}

}  // namespace
