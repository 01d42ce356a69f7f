// The item data readers of the USB trace document and the tool's dumps of
// the decoded levels, over small synthesized traces written and opened as
// the program does.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "documents/CUsbTraceFile.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"
#include "trace/CUsbTransferDecoder.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbCrc.h"
#include "trace/UsbRequestData.h"
#include "tools/testsupport/TestFolder.h"

namespace {

std::string TempPath(const std::string& name) { return testsupport::ProcessPath(name); }

std::string Write(const std::string& name, const std::string& text) {
  const std::string path = TempPath(name);
  std::string error;
  EXPECT_TRUE(WriteUsbSynthTrace(text, path, 0, &error)) << error;
  return path;
}

int Tool(const std::vector<std::string>& args, std::string& out) {
  std::ostringstream o, e;
  const int rc = RunTraceTool(args, o, e);
  out = o.str() + e.str();
  return rc;
}

// count data bytes counting up from first, as synth data text.
std::string Bytes(int count, int first = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) text += platform::StrFormat(" %02x", (first + i) & 0xFF);
  return text;
}

// The trace decoded up to level.
std::unique_ptr<CUsbTraceFile> Decoded(const std::string& name, const std::string& text, int level) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(Write(name, text));
  EXPECT_TRUE(doc);
  if (doc) {
    EXPECT_TRUE(DecodeUsbLevels(*doc, level));
  }
  return doc;
}

std::vector<std::uint8_t> BusOrder(const std::uint8_t* stored, int n) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < n; ++i) out.push_back(ReverseByteBits(stored[i]));
  return out;
}

std::vector<std::uint8_t> Counting(int n, int first = 0) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(first + i));
  return out;
}

TEST(UsbItemData, TransactionDataIsCopiedUpToTheMaximumAndCountedWhole) {
  auto doc = Decoded("transaction.usb", "IN 1 1\nDATA0" + Bytes(64) + "\nACK\nIN 1 1\nNAK\n", 1);
  ASSERT_TRUE(doc);
  std::uint8_t buffer[64] = {};
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(doc->ReadItemData(MakeItemId(1, 0), buffer, 16, false), 64);
  EXPECT_EQ(BusOrder(buffer, 16), Counting(16));
  EXPECT_EQ(buffer[16], 0xEE);
  // No data packet: nothing.
  EXPECT_EQ(doc->ReadItemData(MakeItemId(1, 1), buffer, 16, false), 0);
  // Levels without data.
  EXPECT_EQ(doc->ReadItemData(MakeItemId(0, 1), buffer, 16, false), 0);
  EXPECT_EQ(doc->ReadItemData(kNoItem, buffer, 16, false), 0);

  // Without transfers there is no data stage to give.
  std::uint8_t data[8] = {};
  UsbRequestData request;
  request.packet = MakeItemId(0, 1);
  request.dataBuffer = data;
  request.dataLength = 8;
  EXPECT_FALSE(doc->GetRequestData(request));
  EXPECT_EQ(request.dataLength, 0);

  CUsbPacketEntity reader(doc.get());
  EXPECT_TRUE(doc->FindDataPacket(MakeItemId(1, 0), &reader));
  EXPECT_EQ(reader.GetHandle(), MakeItemId(0, 1));
  EXPECT_FALSE(doc->FindDataPacket(MakeItemId(1, 1), &reader));
}

TEST(UsbItemData, SplitTransactionDataComesFromItsHighSpeedTransactions) {
  // A SETUP whose data packet holds 9 bytes is read as 8.
  auto doc = Decoded("split.usb",
                     "speed hs\nSOF 1\n"
                     "SPLIT 2 3 start et=control\nSETUP 5 0\nDATA0" + Bytes(9, 0x80) + "\nACK\n"
                     "SPLIT 2 3 complete et=control\nSETUP 5 0\nACK\n"
                     "SPLIT 2 3 start et=bulk\nIN 5 1\nACK\n"
                     "SPLIT 2 3 complete et=bulk\nIN 5 1\nDATA1" + Bytes(20) + "\n",
                     2);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->GetStore()->GetItemCount(2), 2u);
  std::uint8_t buffer[32] = {};
  EXPECT_EQ(doc->ReadItemData(MakeItemId(2, 0), buffer, 32, false), 8);
  EXPECT_EQ(BusOrder(buffer, 8), Counting(8, 0x80));
  EXPECT_EQ(doc->ReadItemData(MakeItemId(2, 1), buffer, 32, false), 20);
  EXPECT_EQ(BusOrder(buffer, 20), Counting(20));
  // A limit stops it.
  EXPECT_EQ(doc->ReadItemData(MakeItemId(2, 1), buffer, 5, false), 5);

  // The setup of the request around a packet of the split transaction, in
  // bus order, with the device address of the split transaction.
  std::uint8_t setup[8] = {};
  UsbRequestData request;
  request.packet = MakeItemId(0, 6);   // the SETUP token of the complete split
  request.mode = 1;
  request.pidByte = UsbRequestData::kSetupPidByte;
  request.setupBuffer = setup;
  EXPECT_TRUE(doc->GetRequestData(request));
  EXPECT_EQ(std::vector<std::uint8_t>(setup, setup + 8), Counting(8, 0x80));
  EXPECT_EQ(request.addressByte >> 1, static_cast<int>(ReverseBits(5, 7)));
  EXPECT_EQ(request.hostRole, 0);
}

TEST(UsbItemData, RequestSetupModeAnswersWhetherTheTransactionCarriedData) {
  auto doc = Decoded("setupmode.usb",
                     "speed hs\nSOF 1\n"
                     "IN 3 1\nNAK\n"                                  // 1-2
                     "IN 3 1\nDATA0 01 02\nACK\n"                     // 3-5
                     "SPLIT 2 3 start et=iso\nIN 4 2\n"               // 6-7
                     "SPLIT 2 3 complete et=iso\nIN 4 2\nDATA0 01\n"  // 8-10
                     "SPLIT 2 3 start et=bulk\nIN 4 1\nACK\n"         // 11-13
                     "SPLIT 2 3 complete et=bulk\nIN 4 1\nNAK\n",     // 14-16
                     2);
  ASSERT_TRUE(doc);
  struct Case {
    std::int32_t packet;
    bool answer;
  };
  // A NAKed IN, an IN with data, both ends of an isochronous split
  // transaction with data, a NAKed bulk split transaction, an SOF.
  const Case cases[] = {{2, false}, {3, true}, {6, true}, {10, true}, {15, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    UsbRequestData request;
    request.packet = MakeItemId(0, static_cast<std::uint32_t>(c.packet));
    request.mode = 1;
    request.pidByte = 0x96;   // IN
    EXPECT_EQ(doc->GetRequestData(request), c.answer);
  }
}

TEST(UsbItemData, RecordHeaderFromRecordingWords) {
  CUsbTraceFile doc;
  doc.SetAutoDelete(false);
  std::uint8_t record[10];
  std::memset(record, 0xFF, sizeof record);
  doc.SetRecordHeader(record, 0x1ABC1234u, 0xBEEF0C00u);
  EXPECT_EQ(record[0], 0xD0 | 0x04 | 0x08 | 0x20);   // k = 12: bits 0-2 4, bus condition, bit 5
  EXPECT_EQ(record[4], 0xBC);
  EXPECT_EQ(record[5], 0x1A);
  EXPECT_EQ(record[6], 0xEF);
  EXPECT_EQ(record[7], 0xBE);
  EXPECT_EQ(record[8], 0x30);   // bit 2 cleared
  EXPECT_EQ(record[9], 0x12);
  std::memset(record, 0, sizeof record);
  doc.SetRecordHeader(record, 0, 0x00000300u);
  EXPECT_EQ(record[0], 0x03);
}

// A bulk IN split transaction of n data bytes counting up from first.
std::string BulkInSplit(int n, int first, const char* pid) {
  return "SPLIT 2 3 start et=bulk\nIN 5 1\nACK\nSPLIT 2 3 complete et=bulk\nIN 5 1\n" + std::string(pid) +
         Bytes(n, first) + "\n";
}

TEST(UsbItemData, TransferDataIsReadBackInBusOrder) {
  auto doc = Decoded("transfer.usb",
                     "speed hs\nSOF 1\n" + BulkInSplit(64, 0, "DATA0") + BulkInSplit(64, 64, "DATA1") +
                         BulkInSplit(10, 128, "DATA0"),
                     3);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->GetStore()->GetItemCount(3), 1u);
  std::vector<std::uint8_t> buffer(200);
  EXPECT_EQ(doc->ReadItemData(MakeItemId(3, 0), buffer.data(), 200, false), 138);
  EXPECT_EQ(BusOrder(buffer.data(), 138), Counting(138));
  // A limit of 100 takes 64 + 36 bytes and stops.
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  EXPECT_EQ(doc->ReadItemData(MakeItemId(3, 0), buffer.data(), 100, false), 100);
  EXPECT_EQ(BusOrder(buffer.data(), 100), Counting(100));
  EXPECT_EQ(buffer[100], 0xEE);

  // The data stage of the request around any packet of the transfer.
  std::uint8_t data[200] = {};
  UsbRequestData request;
  request.packet = MakeItemId(0, 12);
  request.dataBuffer = data;
  request.dataLength = 200;
  EXPECT_TRUE(doc->GetRequestData(request));
  EXPECT_EQ(request.dataLength, 138);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 138), Counting(138));
  // The SOF belongs to no transfer.
  request.packet = MakeItemId(0, 0);
  request.dataLength = 200;
  EXPECT_FALSE(doc->GetRequestData(request));
  EXPECT_EQ(request.dataLength, 0);
}

TEST(UsbItemData, ControlRequestDataFollowsTheSetupBytes) {
  auto doc = Decoded("control.usb",
                     "SETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
                     "IN 1 0\nDATA1" + Bytes(18, 0x40) + "\nACK\nOUT 1 0\nDATA1\nACK\n",
                     3);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->GetStore()->GetItemCount(3), 1u);
  std::uint8_t data[64] = {};
  UsbRequestData request;
  request.packet = MakeItemId(0, 3);
  request.dataBuffer = data;
  request.dataLength = 64;
  EXPECT_TRUE(doc->GetRequestData(request));
  EXPECT_EQ(request.dataLength, 18);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 18), Counting(18, 0x40));
  // A smaller buffer takes what fits.
  request.dataLength = 5;
  EXPECT_TRUE(doc->GetRequestData(request));
  EXPECT_EQ(request.dataLength, 5);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 5), Counting(5, 0x40));
  // The whole transfer: setup bytes first, then the data stage.
  std::uint8_t all[64] = {};
  EXPECT_EQ(doc->ReadItemData(MakeItemId(3, 0), all, 64, false), 26);
  EXPECT_EQ(ReverseByteBits(all[0]), 0x80);
  EXPECT_EQ(ReverseByteBits(all[8]), 0x40);
}

// A trace document whose transfer decoder knows an endpoint decoding script
// at transfer level with the command byte at position 15 (the bulk-only
// command block wrapper).
class MassStorageTraceFile : public CUsbTraceFile {
 public:
  class Decoder : public CUsbTransferDecoder {
   public:
    using CUsbTransferDecoder::CUsbTransferDecoder;
    int GetTransferScriptInfoPosition(const std::uint8_t*) override { return 15; }
  };
  std::unique_ptr<CLevelDecoderJob> CreateDecoder(int level, std::uint32_t value) override {
    if (level != 3) return CUsbTraceFile::CreateDecoder(level, value);
    return std::make_unique<Decoder>(this, EnsureTraPool(), EnsureTraPool()->GetRecordMemory(3));
  }
};

TEST(UsbItemData, MassStorageDataTransfersTakeTheCommandCode) {
  // Command block wrapper (INQUIRY, 0x12), 36 bytes of data, 13 bytes of
  // status; each split transaction is a transfer by itself.
  const std::string cbw = " 55 53 42 43 01 00 00 00 24 00 00 00 80 00 06 12 00 00 00 24 00" + Bytes(10);
  const std::string path = Write("massstorage.usb",
                                 "speed hs\nSOF 1\n"
                                 "SPLIT 2 3 start et=bulk\nOUT 5 2\nDATA0" + cbw + "\nACK\n"
                                 "SPLIT 2 3 complete et=bulk\nOUT 5 2\nACK\n" +
                                     BulkInSplit(36, 0, "DATA0") + BulkInSplit(13, 0, "DATA1"));
  {
    MassStorageTraceFile doc;
    doc.SetAutoDelete(false);
    ASSERT_TRUE(doc.OpenTraceFile(path));
    ASSERT_TRUE(DecodeUsbLevels(doc, 3));
    ASSERT_EQ(doc.GetStore()->GetItemCount(3), 3u);
    const int codes[] = {0, 0x12, 0};
    const std::uint32_t lengths[] = {31, 36, 13};
    for (std::uint32_t i = 0; i < 3; ++i) {
      const std::uint8_t* r = doc.GetStore()->GetRecordAddress(MakeItemId(3, i));
      EXPECT_EQ(r[3], codes[i]) << i;
      EXPECT_EQ(r[4], lengths[i]) << i;
    }
    EXPECT_EQ(doc.GetTransfersDecoded(), 1);
  }

  // Without a script at transfer level nothing is linked.
  auto plain = OpenUsbTrace(path);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(DecodeUsbLevels(*plain, 3));
  EXPECT_EQ(plain->GetStore()->GetRecordAddress(MakeItemId(3, 1))[3], 0);
}

TEST(TraceToolDump, LevelThreeListsTransfers) {
  const std::string path = Write("dump3.usb",
                                 "SETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
                                 "IN 1 0\nDATA1" + Bytes(18) + "\nACK\nOUT 1 0\nDATA1\nACK\n");
  std::string out;
  ASSERT_EQ(Tool({"decode", path, "--dump", "3"}, out), 0) << out;
  EXPECT_EQ(out,
            "0\t0\t8\ttype=control\taddress=1\tendpoint=0\tdirection=in\tspeed=fs\tchannel=0\thost=0\tcomplete=1"
            "\tstall=0\tbadstatus=0\tsplit=0\tcommand=0\tlength=18\n");
}

TEST(TraceToolDump, LevelTwoListsSplitTransactions) {
  const std::string path = Write("dump2.usb",
                                 "speed hs\nSOF 3\n"
                                 "SPLIT 2 3 start et=bulk\nOUT 1 1\nDATA0 01 02\nACK\n"
                                 "SPLIT 2 3 complete et=bulk\nOUT 1 1\nSTALL\n");
  std::string out;
  ASSERT_EQ(Tool({"decode", path, "--dump", "2"}, out), 0) << out;
  EXPECT_EQ(out,
            "0\t1\t7\taddress=1\tendpoint=1\ttoken=OUT\tspeed=fs\tchannel=0\thost=0\thandshake=STALL\tmarks=0"
            "\terror=0\tlength=2\tdata=DATA0\ttype=bulk\thub=2\tport=3\tstallerr=1\tnoresponse=0\n");
}

}  // namespace
