#include "documents/CUsbErrorIndex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "documents/CDocJobThread.h"
#include "documents/CUsbTraceFile.h"
#include "documents/SectionStream.h"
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

// The transactions as the decode dump lists them.
std::vector<std::string> TransactionLines(CUsbTraceFile& doc) {
  std::vector<std::string> lines;
  const std::uint32_t count = doc.GetWalkableItemCount(1);
  for (std::uint32_t i = 0; i < count; ++i) lines.push_back(FormatTransactionLine(doc, MakeItemId(1, i)));
  return lines;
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
  std::vector<std::string> firstDecoding;
  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE(session);
    std::unique_ptr<CUsbTraceFile> doc = OpenAndDecode(path);
    ASSERT_TRUE(doc);
    expectOnce(*doc);
    // The stored entry is not taken for an error of the packet itself.
    if (session == 0) firstDecoding = TransactionLines(*doc);
    EXPECT_EQ(TransactionLines(*doc), firstDecoding);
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

// A row's block takes its room with its first value and holds no more than
// its capacity; a reset empties it and a cleared block fills again.
TEST(UsbErrorIndex, ARowBlockHoldsItsCapacity) {
  CGrowableIntBlock block(3);
  EXPECT_EQ(block.Count(), 0u);
  EXPECT_EQ(block.Values(), nullptr);
  for (std::int32_t v : {7, 8, 9}) EXPECT_TRUE(block.Append(v));
  EXPECT_FALSE(block.Append(10));
  ASSERT_EQ(block.Count(), 3u);
  EXPECT_EQ(std::vector<std::int32_t>(block.Values(), block.Values() + 3), (std::vector<std::int32_t>{7, 8, 9}));
  block.Clear();
  EXPECT_TRUE(block.Append(11));
  EXPECT_EQ(block[0], 11);
  block.Reset(0);
  EXPECT_FALSE(block.Append(12));
  EXPECT_EQ(block.Count(), 0u);
}

// Two full-speed bulk INs whose DATA0 carry 65 bytes: the transaction
// decoder enters their data packets (2 and 6) under "Bad Packet Length"
// (the last SOF closes the second transaction).
std::string TwoTooLongTransactions() {
  std::string data;
  for (int i = 0; i < 65; ++i) data += " 5A";
  return "SOF 1\nIN 6 3\nDATA0" + data + "\nACK\nSOF 2\nIN 6 3\nDATA1" + data + "\nACK\nSOF 3\n";
}

// The packet pass fills the row first; the decoder adds its entries after
// them. Once the level is built the row is in item order again, so that each
// packet's row finds its error.
TEST(UsbErrorIndex, TheDecodersLengthErrorsAreFoundBesideThePacketPassOnes) {
  platform::RecordingMessageBoxes boxes;
  const std::string path = testsupport::ProcessPath("sorted.usb");
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(TwoTooLongTransactions(), path, 0, &error)) << error;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  CUsbErrorIndex* index = doc->GetUsbErrorIndex();
  ASSERT_NE(index, nullptr);
  index->AddItemToType(UsbErrorBit::kBadPacketLength, MakeItemId(0, 7), 0);  // as the packet pass enters it
  ASSERT_TRUE(DecodeUsbLevels(*doc, 1));
  for (std::uint32_t packet : {2u, 6u, 7u}) {
    EXPECT_TRUE(index->ContainsItem(UsbErrorBit::kBadPacketLength, MakeItemId(0, packet))) << packet;
  }
  EXPECT_FALSE(index->ContainsItem(UsbErrorBit::kBadPacketLength, MakeItemId(0, 3)));
  EXPECT_EQ(index->GetOccurrenceCount(UsbErrorBit::kBadPacketLength, 0), 3);
}

// An index that cancels the decoding once the decoder entered a length error.
class CCancellingUsbErrorIndex : public CUsbErrorIndex {
 public:
  void AddBadPacketLength(LevelItemId item) override {
    CUsbErrorIndex::AddBadPacketLength(item);
    if (slot != nullptr) slot->Cancel(false);
  }
  CJobSlot* slot = nullptr;
};

// A cancelled decoding leaves nothing behind: the next one enters each error
// once, and its transactions are those of a decoding that was never stopped
// (the length errors it left would otherwise read as the packets' own).
TEST(UsbErrorIndex, ACancelledDecodingLeavesNoErrorsBehind) {
  platform::RecordingMessageBoxes boxes;
  const std::string path = testsupport::ProcessPath("cancelled.usb");
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(TwoTooLongTransactions(), path, 0, &error)) << error;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  auto owned = std::make_unique<CCancellingUsbErrorIndex>();
  CCancellingUsbErrorIndex* index = owned.get();
  doc->SetErrorIndex(std::move(owned));
  CJobSlot& slot = doc->GetJobThread()->GetSlot(CDocJobThread::kDecodeSlot);
  index->slot = &slot;
  doc->EnsureTraPool();
  slot.Prepare();
  doc->DecodeLevels(LevelMask::OfLevel(1));
  ASSERT_FALSE(doc->GetCompleteLevels().Has(1));
  index->slot = nullptr;
  ASSERT_TRUE(DecodeUsbLevels(*doc, 1));
  EXPECT_EQ(index->GetOccurrenceCount(UsbErrorBit::kBadPacketLength, 0), 2);
  const CGrowableIntBlock& entries = index->FindEntry(UsbErrorBit::kBadPacketLength, 0);
  ASSERT_EQ(entries.Count(), 2u);
  EXPECT_EQ(entries[0], static_cast<std::int32_t>(MakeItemId(0, 2)));
  EXPECT_EQ(entries[1], static_cast<std::int32_t>(MakeItemId(0, 6)));
  const std::string copy = testsupport::ProcessPath("uninterrupted.usb");
  ASSERT_TRUE(WriteUsbSynthTrace(TwoTooLongTransactions(), copy, 0, &error)) << error;
  std::unique_ptr<CUsbTraceFile> uninterrupted = OpenAndDecode(copy);
  ASSERT_TRUE(uninterrupted);
  EXPECT_EQ(TransactionLines(*doc), TransactionLines(*uninterrupted));
}

// The On-The-Go endpoint list is made at the end of each decoding of the
// transactions: decoding again lists each endpoint once.
TEST(UsbErrorIndex, DecodingAgainListsEachOtgEndpointOnce) {
  CUsbErrorIndex index;
  index.Attach(nullptr);
  index.RegisterOtgEndpoint(0x05u | (0x81u << 8) | (0x12u << 16));
  index.RegisterOtgEndpoint(0x07u | (0x82u << 8) | (0x14u << 16) | (1u << 22));
  index.BuildOtgEndpointList();
  const std::vector<std::uint32_t> once = index.GetOtgEndpointList();
  ASSERT_FALSE(once.empty());
  index.BuildOtgEndpointList();
  EXPECT_EQ(index.GetOtgEndpointList(), once);
}

}  // namespace

// A stored index larger than the stream reader's read-ahead buffer (two rows
// of 10,000 entries) reads back whole; cut short anywhere, it is refused.
TEST(UsbErrorIndex, AStoredIndexLargerThanTheReadBufferReadsBackAndACutOneIsRefused) {
  platform::RecordingMessageBoxes boxes;
  std::string text = "speed fs\n";
  for (int i = 0; i < 10500; ++i) text += "IN 3 1 crc5=0\n";
  for (int i = 0; i < 8000; ++i) text += "ACK pid=0x5b\n";
  const std::string path = testsupport::ProcessPath("large-index.usb");
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(text, path, 0, &error)) << error;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  CUsbErrorIndex* index = doc->GetUsbErrorIndex();
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->GetEntryCount(UsbErrorBit::kBadCrc5, 0), 10000u);
  ASSERT_EQ(index->GetEntryCount(UsbErrorBit::kBadPid, 0), 8000u);
  const std::string stream = testsupport::ProcessPath("large-index.idx");
  std::uint64_t length = 0;
  {
    platform::File f(stream, platform::File::modeCreate | platform::File::modeReadWrite);
    index->Write(f);
    length = f.GetLength();
  }
  ASSERT_GT(length, std::uint64_t{SectionReader::kBufferSize});

  CUsbErrorIndex whole;
  whole.Attach(nullptr);
  {
    platform::File f(stream, platform::File::modeRead);
    whole.Read(f, length);
    EXPECT_EQ(f.GetPosition(), length);
  }
  for (std::uint32_t key : {UsbErrorBit::kBadCrc5, UsbErrorBit::kBadPid}) {
    EXPECT_EQ(whole.GetOccurrenceCount(key, 0), index->GetOccurrenceCount(key, 0)) << key;
    const CGrowableIntBlock& read = whole.FindEntry(key, 0);
    const CGrowableIntBlock& held = index->FindEntry(key, 0);
    ASSERT_EQ(read.Count(), held.Count()) << key;
    for (std::uint32_t i = 0; i < held.Count(); ++i) ASSERT_EQ(read[i], held[i]) << key << " " << i;
  }
  EXPECT_EQ(whole.GetPidMask(), index->GetPidMask());

  for (std::uint64_t cut : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{24}, std::uint64_t{40001},
                            std::uint64_t{SectionReader::kBufferSize}, std::uint64_t{SectionReader::kBufferSize} + 1,
                            length - 8193, length - 4, length - 1}) {
    CUsbErrorIndex cutShort;
    cutShort.Attach(nullptr);
    platform::File f(stream, platform::File::modeRead);
    EXPECT_THROW(cutShort.Read(f, cut), platform::FileException) << cut;
  }
}
