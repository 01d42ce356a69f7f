// ".utg" generator text opened as a document.
#include <cstring>

#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "legacy/GeneratorTextReader.h"
#include "legacy/OlderRecord.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "tools/testsupport/TestFolder.h"
#include "trace/UsbCrc.h"

using namespace legacy;

namespace {

std::unique_ptr<CScrutanelDoc> Open(const testsupport::TestFolder& folder, const std::string& text,
                                    bool twoChannels = true) {
  legacytest::WriteFile(folder / "g.utg", text);
  auto doc = std::make_unique<CScrutanelDoc>();
  doc->defaultOptions.showTwoChannels = twoChannels;
  EXPECT_TRUE(doc->OnOpenDocument(folder / "g.utg"));
  return doc;
}

std::vector<std::uint8_t> Record(CScrutanelDoc& doc, std::uint32_t i) {
  std::vector<std::uint8_t> r;
  doc.ReadRecord(i, r);
  r.resize(doc.GetPayloadLength(i) + doc.GetRecordExtraSize(i));
  return r;
}

}  // namespace

TEST(GeneratorText, TokensDataAndCrcs) {
  testsupport::TestFolder folder;
  auto doc = Open(folder,
                  "pid=out addr=3 endp=1\n"
                  "pid=out addr=3 endp=1 crc=0\n"
                  "pid=data0 data=(01 02 03)\n"
                  "pid(in) addr=3 endp=1 ; a comment\n"
                  "pid=ack idle=010\n");
  ASSERT_EQ(doc->GetPacketCount(), 5u);
  EXPECT_TRUE(doc->generatorText);
  EXPECT_TRUE(doc->inMemory);
  EXPECT_EQ(doc->GetDisplayFileName(), "g.utg");
  auto out = Record(*doc, 0);
  ASSERT_EQ(out.size(), 12u);
  EXPECT_EQ(out[9], 0x87);
  EXPECT_TRUE(IsTokenCrc5Good(out.data() + 8));
  EXPECT_EQ(doc->GetTableEntry(0), 0x4004);
  EXPECT_EQ(Record(*doc, 1)[11] & 0x1F, 0);
  auto data = Record(*doc, 2);
  ASSERT_EQ(data.size(), 15u);
  EXPECT_EQ(data[10], 0x80);  // 01 bit-reversed
  EXPECT_TRUE(IsDataCrc16Good(data.data() + 8, 7));
  EXPECT_EQ(Record(*doc, 3)[9], 0x96);
  // The ACK follows the IN by the IN's length plus the idle of 8 (octal 010).
  const auto in = Record(*doc, 3), ack = Record(*doc, 4);
  const std::int64_t d = RecordTicks(ack.data()) - RecordTicks(in.data());
  EXPECT_EQ(d, (CountBitTimesWithStuffing(in.data() + 8, 4) + 3 - 8) + 10 + 8);
}

// A PID word the reader does not know makes a bare 8-byte record; its SYNC
// byte and a "sync" field are not written past it (AddressSanitizer saw a
// write one byte beyond such a record).
TEST(GeneratorText, UnknownPidWordMakesABareRecord) {
  testsupport::TestFolder folder;
  auto doc = Open(folder, "pid=bogus sync=3\npid=ack\n");
  ASSERT_EQ(doc->GetPacketCount(), 2u);
  std::vector<std::uint8_t> bare;
  doc->ReadRecord(0, bare);
  EXPECT_GE(bare.size(), 8u);
  EXPECT_EQ(Record(*doc, 1)[9], 0x4B);
}

TEST(GeneratorText, FramesSuspendAndChannels) {
  testsupport::TestFolder folder;
  auto doc = Open(folder,
                  "frame=auto\nframe=auto\nsuspend=2000\nsuspend=5000\nframe=auto\n"
                  "chan=s\nframe=7 marker (on the second channel)\n");
  ASSERT_EQ(doc->GetPacketCount(), 5u);
  EXPECT_EQ(doc->FirstSecondary(), 4u);
  auto f0 = Record(*doc, 0), f1 = Record(*doc, 1), suspend = Record(*doc, 2), f2 = Record(*doc, 3);
  EXPECT_EQ(f0[9], 0xA5);
  EXPECT_EQ(ReverseBits(((f1[10] << 8) | f1[11]) >> 5, 11), 1u);
  EXPECT_EQ(suspend[0], 0x20);
  EXPECT_EQ(RecordTicks(f2.data()) - RecordTicks(suspend.data()), 2 * 12000 + 8);
  ASSERT_EQ(doc->fileInfo->markers.size(), 1u);
  EXPECT_EQ(doc->fileInfo->markers[0].packet, 4);
  EXPECT_EQ(doc->fileInfo->markers[0].text, "on the second channel");
  // Without the two-channel display "chan" does nothing.
  auto one = Open(folder, "frame=auto\nchan=s\nframe=auto\n", false);
  EXPECT_FALSE(one->TwoChannels());
  EXPECT_EQ(one->GetPacketCount(), 2u);
}

TEST(GeneratorText, LowSpeedFramesAreKeepAlives) {
  testsupport::TestFolder folder;
  auto doc = Open(folder, "file_speed=low\nframe=auto\nframe=keep_alive\npid=in addr=1 endp=1\n");
  ASSERT_EQ(doc->GetPacketCount(), 3u);
  auto keepAlive = Record(*doc, 0);
  EXPECT_EQ(keepAlive[0], 0x84);
  double quarters = 0;
  std::memcpy(&quarters, keepAlive.data() + 8, 8);
  EXPECT_EQ(quarters, 64);
  EXPECT_TRUE(doc->lowSpeedClock);
}

// A low-speed channel counts event lengths in low-speed bit times (1500 to
// the millisecond) and advances the ticks eight per bit time.
TEST(GeneratorText, LowSpeedEventsAdvanceInLowSpeedBitTimes) {
  testsupport::TestFolder folder;
  auto doc = Open(folder, "file_speed=low\nframe=auto\nframe=auto\nreset=1000\npid=in addr=1 endp=1\n");
  ASSERT_EQ(doc->GetPacketCount(), 4u);
  const auto first = Record(*doc, 0), second = Record(*doc, 1), reset = Record(*doc, 2), in = Record(*doc, 3);
  // A keep-alive of 64 units is 2 bit times, then the idle of 10.
  EXPECT_EQ(RecordTicks(second.data()) - RecordTicks(first.data()), (2 + 10) * 8);
  // A reset of 1000 us is 1500 bit times: a whole millisecond, then the
  // idle and the 64 ticks before a low-speed packet.
  EXPECT_EQ(RecordTicks(in.data()) - RecordTicks(reset.data()), 12000 + 10 * 8 + 64);
}

// The reader's limits hold without overflow: a long keyword, value or list
// is cut at its limit; a list or marker before any packet is ignored.
TEST(GeneratorText, LimitsCutAndOrphansAreIgnored) {
  testsupport::TestFolder folder;
  std::string list;
  for (int i = 0; i < 5000; ++i) list += "5a ";
  const std::string longKeyword(150, 'k');
  auto doc = Open(folder, "data=(01 02)\nmarker(\"nobody\")\n" + longKeyword + "=1\n" +
                              "pid=data0 data=(" + list + ")\n"
                              "pid=ack marker=(" + std::string(40000, 'm') + ")\n");
  ASSERT_EQ(doc->GetPacketCount(), 2u);
  // The list stops at 4096 bytes, the record where its 11-bit length word
  // ends: SYNC, PID, 2043 bytes and the CRC.
  EXPECT_EQ(doc->GetPayloadLength(0), 2047);
  auto data = Record(*doc, 0);
  EXPECT_TRUE(IsDataCrc16Good(data.data() + 8, 2047));
  EXPECT_EQ(doc->GetPayloadLength(1), 2);
  ASSERT_EQ(doc->fileInfo->markers.size(), 1u);
  EXPECT_EQ(doc->fileInfo->markers[0].packet, 1);
  EXPECT_EQ(doc->fileInfo->markers[0].text.size(), 29999u);
}

// "wrap" records where the generator starts over: channel 0's time in
// ticks and its packet count at that point.
TEST(GeneratorText, WrapPointAndEndTime) {
  testsupport::TestFolder folder;
  legacytest::WriteFile(folder / "w.utg", "frame=auto\npid=ack idle=to_eof\nframe=auto\nwrap=1\npid=nak\n");
  GeneratorTextReader reader(folder / "w.utg");
  ASSERT_TRUE(reader.Opened());
  EXPECT_EQ(reader.WrapPacket(), 3);
  // The second frame starts 1 ms after the first (8 ticks in), the wrap
  // event after the SOF's 8 ticks, its length and idle.
  EXPECT_GT(reader.WrapTicks(), 12000);
  EXPECT_LT(reader.WrapTicks(), 12200);
  EXPECT_EQ(reader.EndTimeMs(), 1);
  EXPECT_EQ(reader.Records(0).size(), 5u);
}
