// Opening, indexing and decoding (level 1) of traces of 1 and 10 million
// packets of a realistic high-speed mix: an SOF every microframe, bulk IN
// with NAK retries, bulk OUT, and a control transfer every frame. Reports
// ns per packet for each stage and the memory per packet.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/tracesynth/TraceSynth.h"
#include "trace/CRecordReadCache.h"
#include "trace/CRecordSizeTable.h"
#include "trace/CTraPool.h"
#include "trace/CTraPoolOwner.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CTraceRecordSource.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbTraceData.h"
#include "trace/CUsbTransactionDecoder.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"

namespace {

// One millisecond of high-speed traffic (97 packets); the frame number of
// its SOFs is patched per period.
const char* kPeriod =
    "speed hs\n"
    "SOF 0\n"
    "SETUP 3 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
    "IN 3 0\nDATA1 12 01 00 02 00 00 00 40 34 12 78 56 00 01 01 02 03 01\nACK\n"
    "OUT 3 0\nDATA1\nACK\n"
    "IN 3 1\nNAK\nIN 3 1\nNAK\n"
    "IN 3 1\nDATA0 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\nACK\n"
    "OUT 3 2\nDATA0 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\nACK\n";
const char* kMicroframe =
    "gap 20us\nSOF 0\n"
    "IN 3 1\nNAK\nIN 3 1\nNAK\n"
    "IN 3 1\nDATA1 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\nACK\n"
    "OUT 3 2\nDATA1 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\nACK\n";

// A trace of n packets as one record stream with its size words.
struct GeneratedTrace {
  std::vector<std::uint8_t> stream;
  std::vector<std::uint16_t> lengths;
  std::vector<std::uint16_t> words;
  std::uint32_t count = 0;
};

std::unique_ptr<GeneratedTrace> Generate(std::uint32_t n) {
  std::string text = kPeriod;
  for (int m = 1; m < 8; ++m) text += kMicroframe;
  auto period = tracesynth::SynthesizeTrace(text);
  auto trace = std::make_unique<GeneratedTrace>();
  trace->lengths.reserve(n);
  trace->words.reserve(n);
  std::uint32_t frame = 0;
  for (std::uint64_t p = 0; trace->count < n; ++p, frame = (frame + 1) & 0x7FF) {
    BusPosition offset;
    offset.secondsLow = static_cast<std::uint32_t>(p / 1000) | (static_cast<std::uint32_t>((p % 1000) * 8) << 19);
    offset.Normalise();
    for (const auto& r : period->Records()) {
      if (trace->count == n) break;
      const std::size_t at = trace->stream.size();
      trace->stream.insert(trace->stream.end(), r.bytes.begin(), r.bytes.end());
      std::uint8_t* record = trace->stream.data() + at;
      OffsetRecordBusPosition(record, offset);
      if (!IsUsbEventRecord(record) && (record[10] & 0x0F) == 5) {
        const std::uint32_t v = ReverseBits(frame, 11);
        record[11] = static_cast<std::uint8_t>(v >> 3);
        record[12] = static_cast<std::uint8_t>((v & 7) << 5);
        record[12] |= UsbTokenCrc5(record + 10, 0);
      }
      trace->lengths.push_back(static_cast<std::uint16_t>(r.bytes.size()));
      trace->words.push_back(r.wordBits);
      ++trace->count;
    }
  }
  trace->stream.resize(trace->stream.size() + 10);
  return trace;
}

GeneratedTrace& TraceOf(std::uint32_t n) {
  static std::map<std::uint32_t, std::unique_ptr<GeneratedTrace>> traces;
  auto& slot = traces[n];
  if (!slot) slot = Generate(n);
  return *slot;
}

// The parts of the USB layer the transaction decoder writes.
class BenchUsbData : public CUsbTraceData {
 public:
  std::int32_t FindErrorItem(LevelItemId, bool, CViewSettings*) override { return -1; }
  bool GetRequestData(UsbRequestData&) override { return false; }
  void FillGoToMenu(CMenuRef*, std::uint32_t) override {}
  std::int32_t GetDataLengthForCommand(std::uint32_t) override { return 0; }
  std::int32_t GetTransferLengthForCommand(std::uint32_t) override { return 0; }
  std::uint32_t GetAddrEndpForCommand(std::uint32_t) override { return 0; }
  std::uint32_t GetSplitPortForCommand(std::uint32_t) override { return 0; }
  void CollectRequestRecipients() override {}
  void SaveRecentDecodings(bool) override {}
  std::uint32_t GetPacketErrors() override { return 0; }
  void SetPacketErrors(std::uint32_t) override {}
  std::int32_t ReadItemData(LevelItemId, std::uint8_t*, std::int32_t, bool) override { return 0; }
  bool ExportData(LevelItemId, LevelItemId, const UsbExportOptions&, std::string&) override { return false; }
  int GetHardwareFamily() override { return 2; }
  int GetSlowClockDivider() override { return 0; }
  void FillAddrEndpList(CListBoxRef*) override {}
  void FillSplitPortList(CListBoxRef*) override {}
  CTraceLine* CreatePacketLine(CTraceView*, CTraceEntity*, CTraceEntity*, int, int, int) override { return nullptr; }
  CTraceLine* CreateTraLine(CTraceView*, int, int, int) override { return nullptr; }
  void SetHardwareFamily(int) override {}
  void SetOrigin(std::uint32_t) override {}
  bool FindDataPacket(LevelItemId, CTraceEntity*) override { return false; }
  bool ReadTransactionData(CTraceEntity*, std::uint8_t*, const std::uint8_t*, std::int32_t&, std::int32_t,
                           std::int32_t&) override {
    return false;
  }
  bool IsClassicSpeed(CTraceEntity*) override { return false; }
  void SetRecordHeader(std::uint8_t*, std::uint32_t, std::uint32_t) override {}
  void CheckPacketTiming(std::int32_t, std::uint8_t*, CTraceEntity*, int) override {}
  bool NeedsReindex() override { return false; }
  void SetDecodingTable(const UsbDecodingTableBlock&) override {}
  int ToleratesStatusCodes() override { return 0; }
  bool IsOtgSetup() override { return false; }
  bool HasTwoDualRoleDevices() override { return false; }
  std::int32_t GetOtgNotice1() override { return 0; }
  std::int32_t GetOtgNotice2() override { return 0; }
  std::int32_t GetOtgNotice3() override { return 0; }
  std::int32_t GetOtgNotice4() override { return 0; }
  void SetItemMark(std::int32_t, std::uint8_t) override {}
  int GetItemMark(std::int32_t) override { return 0; }
  bool AreItemMarksOn() override { return false; }
  void SetItemMarksOn(std::int32_t) override {}
  std::string& GetDualRoleDeviceName(std::string& out, int) override { return out; }
  CAnalyzerDoc* GetDocument() override { return nullptr; }
  void SetPacketClass(std::int32_t index, std::uint8_t value) override { classes[index] = value; }
  std::uint8_t GetPacketClass(std::int32_t index) override { return classes[index]; }
  void SetTransfersDecoded(std::int32_t) override {}
  std::int32_t GetTransfersDecoded() override { return 0; }
  bool HasPacketClasses() override { return !classes.empty(); }
  std::int32_t CreatePacketClasses(std::int32_t count) override {
    classes.assign(static_cast<std::size_t>(count) + 4, 0xFF);
    return -1;
  }
  void WriteTimeSegments() override {}
  int EnsureWorkBuffer(std::int64_t) override { return 0; }
  std::uint8_t* GetWorkBuffer() override { return nullptr; }
  void SetFrameCount(std::int32_t count) override { frames = count; }
  std::int32_t GetFrameCount() override { return frames; }
  void SetOtgNotice(int, std::int32_t) override {}

  std::vector<std::uint8_t> classes;
  std::int32_t frames = 0;
};

// The generated records in memory as a document's record source.
class MemoryDocument : public CTraceDocumentAccess,
                       public CRecordReadSource,
                       public CTraceRecordSource,
                       public CTraPoolOwner {
 public:
  explicit MemoryDocument(GeneratedTrace& trace) : trace_(trace) {
    sizes_ = std::make_unique<CRecordSizeTable>(CRecordSizeTable::kRecordsPerBlock, CRecordSizeTable::kSizeMask, 0);
    sizes_->SetChannelBits(CRecordSizeTable::kChannelMask, CRecordSizeTable::kChannelShift);
    for (std::uint32_t i = 0; i < trace.count; ++i) sizes_->Append(trace.lengths[i], trace.words[i]);
    store_ = std::make_unique<CTraPool>(this, trace.count);
  }

  CTraPool* GetStore() override { return store_.get(); }
  std::uint32_t GetPacketCount() override { return trace_.count; }
  std::unique_ptr<CTraceEntity> CreateLevelReader(int) override { return std::make_unique<CUsbPacketEntity>(this); }
  CRecordReadSource* GetRecordReadSource() override { return this; }
  CTraceRecordSource* GetRecordSource() override { return this; }
  CJobThread* GetProgressThread() override { return nullptr; }
  CUsbTraceData* GetUsbTraceData() override { return &usb_; }
  int GetChannelSpeedCode(int channel) override { return channel == 0 ? 0 : 3; }

  const CRecordSizeTable* GetRecordSizeTable(int level) override { return level == 0 ? sizes_.get() : nullptr; }
  std::uint32_t ReadItemBytes(LevelItemId item, void* buffer, std::uint32_t count) override {
    const std::uint64_t from = sizes_->GetRecordOffset(static_cast<std::uint32_t>(ItemIndex(item)));
    const std::uint64_t n = std::min<std::uint64_t>(count, trace_.stream.size() - from);
    std::memcpy(buffer, trace_.stream.data() + from, n);
    return static_cast<std::uint32_t>(n);
  }

  std::uint32_t GetRecordLength(LevelItemId item) override { return sizes_->GetValue(ItemIndex(item)); }
  std::uint16_t GetRecordWordBits(LevelItemId item) override { return sizes_->GetWordBits(ItemIndex(item)); }
  std::uint32_t ReadRecordBytes(LevelItemId item, std::uint8_t* buffer, std::uint32_t count) override {
    return ReadItemBytes(item, buffer, count);
  }
  int GetChannelSpeed(int channel) override { return GetChannelSpeedCode(channel); }

  std::size_t GetRecordMemorySize(int, std::uint32_t planned) override { return std::size_t{planned} * 13; }

  std::size_t MemoryBytes() const { return store_->MemoryBytes() + usb_.classes.size() + trace_.count * 2; }

 private:
  GeneratedTrace& trace_;
  std::unique_ptr<CRecordSizeTable> sizes_;
  std::unique_ptr<CTraPool> store_;
  BenchUsbData usb_;
};

void PerPacket(benchmark::State& state, std::uint32_t n) {
  state.counters["ns_per_packet"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
  state.counters["ns_per_packet"].value *= 1.0;
}

// Level 1 over records served from memory (no file, no index).
void BM_Level1FromMemory(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  GeneratedTrace& trace = TraceOf(n);
  std::size_t bytes = 0;
  std::uint32_t transactions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<MemoryDocument>(trace);
    state.ResumeTiming();
    CTraPool& store = *doc->GetStore();
    store.InitLevelTables(0, 1);
    store.SetupDerivedLevel(1, n);
    CUsbTransactionDecoder decoder(doc.get(), &store, store.GetRecordMemory(1));
    decoder.Run();
    store.MarkLevelComplete(1);
    transactions = store.GetItemCount(1);
    bytes = doc->MemoryBytes();
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  PerPacket(state, n);
  state.counters["transactions"] = transactions;
  state.counters["bytes_per_packet"] = static_cast<double>(bytes) / n;
}
BENCHMARK(BM_Level1FromMemory)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
