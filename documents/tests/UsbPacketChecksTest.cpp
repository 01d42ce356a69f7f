// The per-packet checks of the USB document on synthesized recordings: the
// error bits each appended packet gets, the status bits written into the
// stored records, the error search and the error counts of the tool; and
// the On-The-Go settings of the recording options reaching the decoder.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <list>
#include <sstream>

#include "documents/CUsbErrorIndex.h"
#include "documents/CUsbTraceFile.h"
#include "tools/tracesynth/TraceSynth.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbTransactionRecord.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// Runs short synthesized USB traces through the trace document and compares which packets end up
// under which error bit. The tests up to the error search build a Recording from a text script:
// its constructor appends the records one by one, then Items() gives the indexes of the packets in
// error and Stored() the bytes left in the buffers. Indexes count from 0, and a bus condition such
// as a resume takes one too. The last two tests write a trace file instead and read it back
// through the error-count tool or the level decoder.
std::string TempPath(const std::string& name) { return testsupport::ProcessPath(name); }

// A recording of the synth text appended record by record to a USB trace
// document, as the recording writer does; repeat: a record index whose
// record is appended twice.
class Recording {
 public:
  explicit Recording(const std::string& text, int productType = 0, int repeat = -1, std::uint32_t origin = 3) {
    tracesynth::SynthOptions options;
    if (productType > 0) options.productType = productType;
    std::string error;
    trace_ = tracesynth::SynthesizeTrace(text, &error, options);
    EXPECT_TRUE(trace_) << error;
    // The running number gives each recording in the process a file name of its own, so two
    // recordings in one test don't share a file.
    static int n = 0;
    doc_ = std::make_unique<CUsbTraceFile>(TempPath("rec" + std::to_string(++n) + ".usb"));
    doc_->SetAutoDelete(false);
    std::uint32_t channels = 0;
    // Bits 13 and 14 of the word hold the channel: records on channels 0 and 1 give the mask 1 | 2
    // = 3. An empty trace falls back to channel 0.
    for (const auto& r : trace_->Records()) channels |= 1u << ((r.wordBits >> 13) & 3);
    doc_->BeginRecordingFile(0, channels ? channels : 1, 0);
    // Product type and origin must be set before the first append, because the checks made during
    // appending depend on them.
    doc_->GetHeader()->SetU8(TraceHeaderField::kProductType, static_cast<std::uint8_t>(options.productType));
    doc_->SetOrigin(origin);
    int index = 0;
    for (auto& r : trace_->Records()) {
      records_.push_back(r.bytes);
      doc_->AppendRecord(records_.back().data(), static_cast<std::uint32_t>(records_.back().size()));
      // The default of -1 never matches. With repeat 1 the second record is stored at indexes 1
      // and 2, and later records move up by one.
      if (index++ == repeat) {
        records_.push_back(r.bytes);
        doc_->AppendRecord(records_.back().data(), static_cast<std::uint32_t>(records_.back().size()));
      }
    }
  }
  // The packets entered under an error type.
  std::vector<std::int32_t> Items(std::uint32_t errorBit) {
    // The index hands back item ids; ItemIndex reduces them to plain packet indexes. With a count
    // of 0 the pointer is not read.
    std::uint32_t count = 0;
    const std::int32_t* items = doc_->GetUsbErrorIndex()->GetSortedItems(errorBit, count);
    std::vector<std::int32_t> out;
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(ItemIndex(static_cast<LevelItemId>(items[i])));
    return out;
  }
  // The record as it was stored.
  const std::vector<std::uint8_t>& Stored(std::size_t i) const { return records_[i]; }
  CUsbTraceFile& Doc() { return *doc_; }

 private:
  std::unique_ptr<tracesynth::SynthTrace> trace_;
  // A deque leaves its elements in place as it grows. Members are destroyed in reverse order, so
  // the document goes before these buffers.
  std::deque<std::vector<std::uint8_t>> records_;
  std::unique_ptr<CUsbTraceFile> doc_;
};

using Items = std::vector<std::int32_t>;
constexpr std::uint32_t kBadEop = 32, kBabbleStart = 64, kBabbleEnd = 128, kBadFrameLength = 256,
                        kInternal = 1024, kBadFrameNumber = 4096, kBadLength = 8, kBadCrc5 = 2;

TEST(UsbPacketChecks, FullSpeedFrameNumbers) {
  // Frame numbers have 11 bits, so 0 rightly follows 2047.
  Recording wraps("SOF 2047\ngap 997us\nSOF 0\n");
  EXPECT_EQ(wraps.Items(kBadFrameNumber), Items{});
  Recording jumps("SOF 2047\ngap 997us\nSOF 1\ngap 997us\nSOF 2\n");
  // Only the jump from 2047 to 1 counts. SOF 2 is compared with the SOF before it, so one gap
  // gives one error.
  EXPECT_EQ(jumps.Items(kBadFrameNumber), Items{1});
  // A bus condition forgets the frame number.
  Recording reset("SOF 10\nevent reset 10ms\nSOF 40\n");
  EXPECT_EQ(reset.Items(kBadFrameNumber), Items{});
}

TEST(UsbPacketChecks, HighSpeedMicroframes) {
  std::string nine = "speed hs\nSOF 5\n";
  for (int i = 0; i < 9; ++i) nine += "SOF 6\n";
  Recording tooMany(nine);
  // A high-speed frame has eight microframes: SOF 6 fills indexes 1 to 8, and the ninth, at index
  // 9, is one too many.
  EXPECT_EQ(tooMany.Items(kBadFrameNumber), Items{9});
  // The first frame is not counted: its SOFs keep state 14.
  EXPECT_EQ(tooMany.Stored(0)[3] & 0x0F, 14);
  EXPECT_EQ(tooMany.Stored(1)[3] & 0x0F, 1);
  EXPECT_EQ(tooMany.Stored(8)[3] & 0x0F, 8);

  std::string six = "speed hs\nSOF 5\nSOF 5\n";
  for (int i = 0; i < 6; ++i) six += "SOF 6\n";
  six += "SOF 7\n";
  Recording tooFew(six);
  // Frame 6 has only six SOFs, at indexes 2 to 7. That shows when the number changes, so the error
  // falls on SOF 7 at index 8.
  EXPECT_EQ(tooFew.Items(kBadFrameNumber), Items{8});
  EXPECT_EQ(tooFew.Stored(1)[3] & 0x0F, 14);
}

TEST(UsbPacketChecks, CrcStatusAndResumeMarks) {
  // The resume is record 0 on channel 1. The channel 0 packets at 1 and 2 leave its mark pending;
  // the IN at 3 takes it, and the NAK at 4 no longer gets it.
  Recording r("channel 1\nevent resume 20ms\nchannel 0\nIN 1 1\nNAK\nchannel 1\nIN 1 1 crc5=0x00\nNAK\n");
  EXPECT_EQ(r.Stored(1)[2] & UsbRecord::kAfterResumeBit, 0);
  EXPECT_EQ(r.Stored(3)[2] & UsbRecord::kAfterResumeBit, UsbRecord::kAfterResumeBit);
  EXPECT_EQ(r.Stored(4)[2] & UsbRecord::kAfterResumeBit, 0);
  EXPECT_EQ(r.Stored(1)[3] & UsbRecord::kCrcResultMask, UsbRecord::kCrcGood);
  EXPECT_EQ(r.Stored(3)[3] & UsbRecord::kCrcResultMask, UsbRecord::kCrc5Bad);
  EXPECT_EQ(r.Items(kBadCrc5), Items{3});
}

TEST(UsbPacketChecks, EndOfPacket) {
  // Units that store the EOP pattern (product type 13).
  Recording patterns("speed hs\nIN 1 1 eop=1\nIN 1 1 eop=0\nIN 1 1 eop=5\nSOF 3 eop=1\nSOF 3 eop=5\n", 13);
  // An EOP value of 1 passes for an IN but fails for a SOF, which needs the longer one; 5 passes
  // for both.
  EXPECT_EQ(patterns.Items(kBadEop), (Items{1, 3}));
  // Units that measure the packet length (product type 12).
  Recording lengths("speed hs\nIN 1 1 count=5\nIN 1 1 count=4\nIN 1 1 count=14\n", 12);
  EXPECT_EQ(lengths.Items(kBadLength), (Items{1, 2}));
  // Full speed: 5 to 20 EOP ticks.
  Recording full("IN 1 1 eop=4\nIN 1 1 eop=5\nIN 1 1 eop=20\nIN 1 1 eop=21\n");
  EXPECT_EQ(full.Items(kBadEop), (Items{0, 3}));
}

TEST(UsbPacketChecks, BabbleAndFrameLength) {
  // Measured from the end of the packet before to the SOF's time stamp.
  struct Case {
    const char* gap;
    Items start, end;
  };
  // The SOF is packet 1. A gap of 100 ns counts as babble at the frame end, 1 us as babble at the
  // start, and 3 us as neither.
  const Case cases[] = {{"100ns", {}, {1}}, {"1us", {1}, {}}, {"3us", {}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    Recording r(std::string("IN 1 1\ngap ") + c.gap + "\nSOF 1\n");
    EXPECT_EQ(r.Items(kBabbleStart), c.start);
    EXPECT_EQ(r.Items(kBabbleEnd), c.end);
  }
  // A full-speed SOF itself lasts about 3 us, so a gap of 997 us makes a 1 ms frame, while 1001.5
  // us makes one of over 1004 us.
  Recording frames("SOF 1\ngap 1001500ns\nSOF 2\ngap 997us\nSOF 3\n");
  EXPECT_EQ(frames.Items(kBadFrameLength), Items{1});
  // Without timing checks (traces converted from the oldest formats).
  Recording unchecked("SOF 1\ngap 1001500ns\nSOF 2\n", 0, -1, 1);
  EXPECT_EQ(unchecked.Items(kBadFrameLength), Items{});
}

TEST(UsbPacketChecks, RepeatedTimeStampsAreInternalErrors) {
  Recording r("IN 1 1\nNAK\nIN 1 1\nNAK\n", 0, 1);
  // The copy of the NAK at index 1 has the same time stamp and lands at index 2, where the error
  // is entered.
  EXPECT_EQ(r.Items(kInternal), Items{2});
}

TEST(UsbPacketChecks, ErrorSearchBothWays) {
  Recording r("IN 1 1\nNAK\nIN 1 1 crc5=0x00\nNAK\nIN 1 1 pid=0x5a\nNAK\nIN 1 1\n");
  CUsbTraceFile& doc = r.Doc();
  doc.FinishRecordingFile();
  // Packets 2 and 4 have the errors. The search leaves out the item it starts from, doesn't wrap
  // around, and gives -1 when nothing is left in its direction.
  EXPECT_EQ(doc.FindErrorItem(kNoItem, true, nullptr), 2);
  EXPECT_EQ(doc.FindErrorItem(MakeItemId(0, 2), true, nullptr), 4);
  EXPECT_EQ(doc.FindErrorItem(MakeItemId(0, 4), true, nullptr), -1);
  EXPECT_EQ(doc.FindErrorItem(MakeItemId(0, 6), false, nullptr), 4);
  EXPECT_EQ(doc.FindErrorItem(MakeItemId(0, 2), false, nullptr), -1);
}

TEST(UsbPacketChecks, ToolErrorCountsShowThePerPacketErrors) {
  const std::string path = TempPath("counts.usb");
  std::string error;
  // The second OUT repeats DATA0 after an ACK, where DATA1 was due: one toggle error beside the
  // one frame number error.
  ASSERT_TRUE(WriteUsbSynthTrace("SOF 2047\ngap 997us\nSOF 1\nOUT 3 1\nDATA0 01\nACK\nOUT 3 1\nDATA0 02\nACK\n", path,
                                 0, &error))
      << error;
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"errors", path}, out, err), 0) << err.str();
  const std::string text = out.str();
  // The tab and line end pin the whole number, so a count of 11 would not pass for 1.
  EXPECT_NE(text.find("Bad Frame/uFrame Number\t1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Bad Data Toggle\t1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Bad EOP\t0\n"), std::string::npos) << text;
}

TEST(UsbOtgDecoding, TheRecordingOptionsSwitchOnTheGoDecodingOn) {
  const std::string path = TempPath("otg.usb");
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace("SOF 1\nIN 1 1\nNAK\nevent suspend 5ms\nevent se0 2ms\ngap 100us\nevent se0 20ms\n"
                                 "SOF 5\nIN 2 1\nNAK\n",
                                 path, 0, &error))
      << error;
  for (bool otg : {false, true}) {
    SCOPED_TRACE(otg);
    // Opened anew for each pass, so the options and decoded levels of the first don't reach the
    // second.
    std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->GetRecordingOptions());
    auto* options = dynamic_cast<CUsbRecOptions*>(doc->GetRecordingOptions());
    ASSERT_TRUE(options);
    // Both options must be set before decoding, which reads them.
    options->SetOtgSrp(otg);
    options->SetTwoDrds(otg);
    ASSERT_TRUE(DecodeUsbLevels(*doc, 1));
    CTraPool& store = *doc->GetStore();
    // The two INs give two transactions; with On-The-Go decoding the bus conditions between them
    // add a third, and the last IN then has the other host role.
    ASSERT_EQ(store.GetItemCount(1), otg ? 3u : 2u);
    const CUsbTransactionRecord last{store.GetRecordAddress(MakeItemId(1, store.GetItemCount(1) - 1))};
    EXPECT_EQ(last.GetHostRole(), otg ? 1 : 0);
    EXPECT_EQ(doc->GetOtgNotice1(), otg ? 1 : 0);
  }
}

}  // namespace
