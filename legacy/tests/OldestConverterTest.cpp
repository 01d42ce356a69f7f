// The oldest-format converter: versions, trigger, index positions and the
// records it rebuilds from raw bus bits.
#include <cstring>

#include <gtest/gtest.h>

#include "documents/OldestBitRoutines.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/OldestConverter.h"
#include "legacy/OlderRecord.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

// Builds an oldest-format file: text block, index, raw bits.
class OldestFile {
 public:
  explicit OldestFile(const char* head, std::uint32_t trigger = 0x20202020u) : text_(100, ' ') {
    std::memcpy(&text_[0], head, std::strlen(head));
    std::memcpy(&text_[50], "comment", 8);
    std::memcpy(&text_[42], &trigger, 4);
  }
  // Appends raw bits (a string of '0' and '1') and ends a packet there.
  void Packet(const std::string& bits, std::uint8_t flags = 0) {
    bits_ += bits;
    const std::uint64_t byte = bits_.size() / 8;
    const std::uint8_t entry[4] = {static_cast<std::uint8_t>(bits_.size() % 8),
                                   static_cast<std::uint8_t>(((byte / 65535) & 0x1F) | flags),
                                   static_cast<std::uint8_t>(byte % 65535), static_cast<std::uint8_t>((byte % 65535) >> 8)};
    index_.append(reinterpret_cast<const char*>(entry), 4);
  }
  void Idle(std::size_t bytes) { bits_ += std::string(bytes * 8, '1'); }
  std::string Bytes() const {
    std::string out = text_;
    const std::uint32_t n = static_cast<std::uint32_t>(index_.size() / 4);
    std::memcpy(&out[46], &n, 4);
    out += index_;
    std::string padded = bits_;
    while (padded.size() % 8) padded += '1';
    padded += std::string(64, '1');
    for (std::size_t i = 0; i < padded.size(); i += 8)
      out.push_back(static_cast<char>(std::stoi(padded.substr(i, 8), nullptr, 2)));
    return out;
  }

 private:
  std::string text_, index_, bits_;
};

// Bits of stored bytes, MSB first, with USB bit stuffing added.
std::string Stuffed(const std::vector<std::uint8_t>& bytes) {
  std::string bits;
  int ones = 0;
  for (std::uint8_t b : bytes) {
    for (int k = 7; k >= 0; --k) {
      const bool one = b & (1 << k);
      bits += one ? '1' : '0';
      ones = one ? ones + 1 : 0;
      if (ones == 6) {
        bits += '0';
        ones = 0;
      }
    }
  }
  return bits;
}

std::unique_ptr<CScrutanelDoc> Convert(const testsupport::TestFolder& folder, const OldestFile& file) {
  legacytest::WriteFile(folder / "old.dat", file.Bytes());
  EXPECT_TRUE(ConvertOldTrace(folder / "old.dat", folder / "convert.usb"));
  auto doc = std::make_unique<CScrutanelDoc>();
  EXPECT_TRUE(doc->OnOpenDocument(folder / "convert.usb"));
  return doc;
}

const std::string kSync = "00000001";

}  // namespace

TEST(OldestConverter, VersionsTriggerAndComment) {
  testsupport::TestFolder folder;
  struct Case {
    const char* head;
    std::uint32_t trigger;
    std::uint16_t version;
    std::int32_t docTrigger;
    int oldest;
  };
  const Case cases[] = {
      {"ZEDAUSBKQ1.25,0,011 ", 0x20202020u, 0x125, -1, 1},
      {"ZEDAUSBKQ1.25,0,011 ", 0, 0x090, 0, 0},
      {"ZEDAUSBKQ1.5,0,011 ", 0, 0x150, 0, 0},
      {"ZEDAUSBKQ0.9,0,011 ", 0x20202020u, 0x090, -1, 1},
      // Numbers no version has wrap in the stored word.
      {"ZEDAUSBKQ1.2000000000,0,011 ", 0, 0x2100, 0, 0},
      {"ZEDAUSBKQ1.-2000000000,0,011 ", 0, 0xC100, 0, 0},
  };
  for (const Case& c : cases) {
    OldestFile file(c.head, c.trigger);
    file.Idle(2);
    file.Packet(kSync + Stuffed({0x4B}));  // ACK
    auto doc = Convert(folder, file);
    EXPECT_EQ(doc->fileInfo->applicationVersion, c.version) << c.head;
    EXPECT_EQ(doc->trigger, c.docTrigger) << c.head;
    EXPECT_EQ(doc->fileInfo->oldestVariant, c.oldest) << c.head;
    EXPECT_EQ(doc->fileInfo->comment.substr(0, 8), "comment ");
    EXPECT_EQ(doc->fileInfo->triggerKind, 0);
    EXPECT_EQ(doc->fileInfo->noIdleState, 1);
    EXPECT_EQ(doc->fileInfo->fullSpeedBranch, 1);
  }
  legacytest::WriteFile(folder / "not.dat", std::string(200, 'x'));
  EXPECT_FALSE(ConvertOldTrace(folder / "not.dat", folder / "never.usb"));
  EXPECT_FALSE(platform::FileExists(folder / "never.usb"));
}

// A file of the oldest format cut short, opened and converted as the
// program offers: the file is named and said to be short, and nothing is
// written; one of another kind keeps the format message.
TEST(OldestConverter, AFileCutShortIsNamedAndSaidToBeShort) {
  testsupport::TestFolder folder;
  OldestFile file("ZEDAUSBKQ1.40,0,001 ");
  file.Packet(kSync + Stuffed({0xA5, 0x80, 0x1D}));
  file.Idle(20);
  file.Packet(kSync + Stuffed({0xA5, 0x81, 0x1D}));
  const std::string whole = file.Bytes();
  const std::size_t cuts[] = {60, 102, 100 + 8 + 1};  // the text block, the index, the bits
  for (const std::size_t cut : cuts) {
    legacytest::WriteFile(folder / "old.usb", whole.substr(0, cut));
    platform::RecordingMessageBoxes boxes;
    boxes.QueueAnswer(platform::IDYES);  // convert it
    CScrutanelDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(folder / "old.usb")) << cut;
    ASSERT_EQ(boxes.Texts().size(), 2u) << cut;
    EXPECT_EQ(boxes.Texts()[1], "Unable to open file " + folder / "old.usb" +
                                    " (the file is shorter than its header says; it ends after " + std::to_string(cut) +
                                    " bytes)")
        << cut;
    EXPECT_FALSE(platform::FileExists(folder / "convert.usb")) << cut;
  }
  bool cutShort = true;
  legacytest::WriteFile(folder / "not.dat", std::string(200, 'x'));
  EXPECT_FALSE(ConvertOldTrace(folder / "not.dat", folder / "never.usb", &cutShort));
  EXPECT_FALSE(cutShort);
}

TEST(OldestConverter, PacketsEventsAndStuffingErrors) {
  testsupport::TestFolder folder;
  OldestFile file("ZEDAUSBKQ1.40,0,001 ");  // idle state kept: packets are timed
  file.Idle(1);
  file.Packet(kSync + Stuffed({0xA5, 0x80, 0x1D}));  // 0: SOF
  file.Idle(1);
  // 1: a DATA0 of 8 data bytes and its CRC with seven ones in a row.
  std::string data = kSync + Stuffed({0xC3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  data += "1111111" + std::string(17, '0');
  file.Packet(data);
  file.Idle(1);
  file.Packet(kSync + Stuffed({0x3C}) + "11111111" + std::string(7 * 8, '0') + std::string(8, '1') +
              [] {
                std::string low;
                for (char b : Stuffed({0x96, 0x80, 0x1D})) low += std::string(8, b);
                return low;
              }());  // 2-3: PRE and a low-speed IN
  auto doc = Convert(folder, file);
  ASSERT_EQ(doc->GetPacketCount(), 4u);
  std::vector<std::uint8_t> r;
  ASSERT_TRUE(doc->ReadRecord(0, r));
  EXPECT_EQ(r[8], 0x01);
  EXPECT_EQ(r[9], 0xA5);
  EXPECT_EQ(doc->GetTableEntry(0), 0x2000 | 4);
  EXPECT_NEAR(RecordTimeNs(r.data()), (8 + 8) * rec::kTickNs, 1);  // one idle byte, then 8 SYNC bit times
  // The stuffing error: 10-byte payload, 9 appended bytes, a 27-byte record.
  ASSERT_TRUE(doc->ReadRecord(1, r));
  EXPECT_EQ(doc->GetPayloadLength(1), 10);
  EXPECT_EQ(doc->GetPayloadLength(1) + doc->GetRecordExtraSize(1), 27);
  EXPECT_EQ(r[1] & 0x80, 0x80);
  EXPECT_EQ(doc->GetTableEntry(1) & 0x8000, 0x8000);
  // The PRE opens the transaction of the low-speed IN behind it.
  ASSERT_TRUE(doc->ReadRecord(2, r));
  EXPECT_EQ(r[9], 0x3C);
  EXPECT_EQ(doc->GetTableEntry(2) & 0x4000, 0x4000);
  ASSERT_TRUE(doc->ReadRecord(3, r));
  EXPECT_EQ(r[0] & 0x04, 0x04);
  EXPECT_EQ(r[9], 0x96);
}

TEST(OldestConverter, IdleRegionWithAGlitchBecomesEvents) {
  testsupport::TestFolder folder;
  OldestFile file("ZEDAUSBKQ1.40,0,011 ");
  file.Packet(kSync + Stuffed({0x4B}));
  file.Idle(500);
  file.Packet("11101111" + std::string(1011 * 8, '1'));  // 1511 bytes, one glitch
  auto doc = Convert(folder, file);
  ASSERT_EQ(doc->GetPacketCount(), 4u);  // ACK, suspend, resume, SE0
  std::vector<std::uint8_t> r;
  doc->ReadRecord(1, r);
  EXPECT_EQ(r[0], 0x20);
  doc->ReadRecord(2, r);
  EXPECT_EQ(r[0], 0x10);
  doc->ReadRecord(3, r);
  EXPECT_EQ(r[0], 0x84);
  double quarters = 0;
  std::memcpy(&quarters, r.data() + 8, 8);
  EXPECT_EQ(quarters, 64);
}

TEST(OldestConverter, DamagedIndexIsRefused) {
  testsupport::TestFolder folder;
  OldestFile file("ZEDAUSBKQ1.40,0,011 ");
  file.Packet(kSync + Stuffed({0x4B}));
  std::string bytes = file.Bytes();
  bytes[100 + 1] = 0x1F;  // a position far beyond the file
  legacytest::WriteFile(folder / "bad.dat", bytes);
  EXPECT_FALSE(ConvertOldTrace(folder / "bad.dat", folder / "convert.usb"));
  // A count beyond the file as well.
  bytes = file.Bytes();
  const std::uint32_t n = 0x10000000;
  std::memcpy(&bytes[46], &n, 4);
  legacytest::WriteFile(folder / "bad.dat", bytes);
  EXPECT_FALSE(ConvertOldTrace(folder / "bad.dat", folder / "convert.usb"));
  EXPECT_FALSE(platform::FileExists(folder / "convert.usb"));
}

TEST(OldestBitRoutines, LeadingBitsReductionAndUnstuffing) {
  EXPECT_EQ(oldestbits::CountLeadingOnes(0xE7), 3);
  EXPECT_EQ(oldestbits::CountLeadingOnes(0xFF), 8);
  EXPECT_EQ(oldestbits::CountLeadingOnes(0x7F, 6), 7);
  EXPECT_EQ(oldestbits::CountLeadingZeros(0x01), 7);
  const std::vector<std::uint8_t> eight = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(oldestbits::ReduceEightToOne(eight), (std::vector<std::uint8_t>{0, 1, 1, 0}));
  int error = 0;
  EXPECT_EQ(oldestbits::RemoveBitStuffing({1, 1, 1, 1, 1, 1, 0, 1}, &error), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(error, -1);
  EXPECT_EQ(oldestbits::RemoveBitStuffing({0, 1, 1, 1, 1, 1, 1, 1, 0}, &error).size(), 7u);
  EXPECT_EQ(error, 7);
  // An index entry with high part 1 and low part 0 is byte 65535.
  EXPECT_EQ(oldestbits::PackBits({1, 0, 1, 0, 0, 1, 0, 1}), std::vector<std::uint8_t>{0xA5});
}

TEST(OldestConverter, OverlongPacketKeepsLaterRecordsInStep) {
  // A source packet whose bits run on for 3000 bytes without a stuffing
  // error: the record is cut to the 2047 bytes a table entry can state,
  // and the packet behind it still reads back.
  testsupport::TestFolder folder;
  OldestFile file("ZEDAUSBKQ1.40,0,011 ");
  file.Packet(kSync + Stuffed({0x4B}));
  std::string babble = "11111111" + kSync;
  for (int i = 0; i < 3000; ++i) babble += "01010101";
  file.Packet(babble);
  file.Idle(2);
  file.Packet(kSync + Stuffed({0x5A}));  // NAK
  auto doc = Convert(folder, file);
  ASSERT_EQ(doc->GetPacketCount(), 3u);
  EXPECT_EQ(doc->GetPayloadLength(1), 2047);
  std::vector<std::uint8_t> r;
  ASSERT_TRUE(doc->ReadRecord(2, r));
  EXPECT_EQ(r[8], 0x01);
  EXPECT_EQ(r[9], 0x5A);
}
