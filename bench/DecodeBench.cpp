// Opening, indexing and decoding (levels 1 to 3) of traces of 1 and 10
// million packets of two realistic mixes. The high-speed mix: an SOF every
// microframe, bulk IN with NAK retries, bulk OUT, a control transfer every
// frame, and a control read of a full-speed device behind a hub in start and
// complete splits every frame. The full-speed mix: an SOF every frame, a
// control transfer every frame and bulk IN with NAK retries and 64-byte data.
// Reports ns per packet for each stage and the memory per packet.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "documents/CDocJobThread.h"
#include "documents/CUsbTraceFile.h"
#include "platform/core/Folders.h"
#include "tools/tracesynth/MemoryUsbData.h"
#include "tools/tracesynth/TraceSynth.h"
#include "trace/CRecordReadCache.h"
#include "trace/CRecordSizeTable.h"
#include "trace/CTraPool.h"
#include "trace/CTraPoolOwner.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CTraceRecordSource.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/CUsbTraceData.h"
#include "trace/LargeBlock.h"
#include "trace/CUsbSplitDecoder.h"
#include "trace/CUsbTransactionDecoder.h"
#include "trace/CUsbTransferDecoder.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"

namespace {

// One millisecond of high-speed traffic (117 packets); the frame number of
// its SOFs is patched per period.
const char* kPeriod =
    "speed hs\n"
    "SOF 0\n"
    "SETUP 3 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
    "IN 3 0\nDATA1 12 01 00 02 00 00 00 40 34 12 78 56 00 01 01 02 03 01\nACK\n"
    "OUT 3 0\nDATA1\nACK\n"
    "IN 3 1\nNAK\nIN 3 1\nNAK\n"
    "IN 3 1\nDATA0 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\nACK\n"
    "OUT 3 2\nDATA0 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\nACK\n"
    "SPLIT 4 1 start et=control\nSETUP 7 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
    "SPLIT 4 1 complete et=control\nSETUP 7 0\nACK\n"
    "SPLIT 4 1 start et=control\nIN 7 0\nACK\n"
    "SPLIT 4 1 complete et=control\nIN 7 0\nDATA1 12 01 00 02 00 00 00 40 34 12 78 56 00 01 01 02 03 01\n"
    "SPLIT 4 1 start et=control\nOUT 7 0\nDATA1\nACK\n"
    "SPLIT 4 1 complete et=control\nOUT 7 0\nACK\n";
const char* kMicroframe =
    "gap 20us\nSOF 0\n"
    "IN 3 1\nNAK\nIN 3 1\nNAK\n"
    "IN 3 1\nDATA1 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\nACK\n"
    "OUT 3 2\nDATA1 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\nACK\n";

// One frame of full-speed traffic (38 packets): a control read, then four
// bulk IN packets of 64 bytes each after two NAKs, their data PIDs
// alternating (an even count, so every frame starts with DATA0).
const char* kFullSpeedFrame =
    "speed fs\n"
    "SOF 0\n"
    "SETUP 3 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
    "IN 3 0\nDATA1 12 01 10 01 00 00 00 40 34 12 78 56 00 01 01 02 03 01\nACK\n"
    "OUT 3 0\nDATA1\nACK\n";

std::string FullSpeedText() {
  std::string text = kFullSpeedFrame;
  std::string data;
  char hex[4];
  for (int i = 0; i < 64; ++i) {
    std::snprintf(hex, sizeof hex, " %02x", (i * 37 + 11) & 0xFF);
    data += hex;
  }
  for (int k = 0; k < 4; ++k) {
    text += "IN 3 1\nNAK\nIN 3 1\nNAK\n";
    text += std::string("IN 3 1\n") + (k % 2 == 0 ? "DATA0" : "DATA1") + data + "\nACK\n";
  }
  return text;
}

std::string HighSpeedText() {
  std::string text = kPeriod;
  // The data PIDs of the bulk endpoints alternate from one microframe to
  // the next (DATA0 in the first).
  for (int m = 1; m < 8; ++m) {
    std::string microframe = kMicroframe;
    if (m % 2 == 0) {
      for (std::size_t at = microframe.find("DATA1"); at != std::string::npos; at = microframe.find("DATA1", at)) {
        microframe.replace(at, 5, "DATA0");
      }
    }
    text += microframe;
  }
  return text;
}

enum class Mix { kHighSpeed, kFullSpeed };

// The speed code of channel 0 in each mix (0 high, 1 full).
int SpeedCodeOf(Mix mix) { return mix == Mix::kHighSpeed ? 0 : 1; }

// A trace of n packets as one record stream with its size words.
struct GeneratedTrace {
  std::vector<std::uint8_t> stream;
  std::vector<std::uint16_t> lengths;
  std::vector<std::uint16_t> words;
  std::uint32_t count = 0;
};

// One period of the mix is one millisecond, repeated with its SOF frame
// numbers patched.
std::unique_ptr<GeneratedTrace> Generate(std::uint32_t n, Mix mix) {
  auto period = tracesynth::SynthesizeTrace(mix == Mix::kHighSpeed ? HighSpeedText() : FullSpeedText());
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

GeneratedTrace& TraceOf(std::uint32_t n, Mix mix = Mix::kHighSpeed) {
  static std::map<std::pair<std::uint32_t, Mix>, std::unique_ptr<GeneratedTrace>> traces;
  auto& slot = traces[{n, mix}];
  if (!slot) slot = Generate(n, mix);
  return *slot;
}

// The generated records in memory as a document's record source.
class MemoryDocument : public CTraceDocumentAccess,
                       public CRecordReadSource,
                       public CTraceRecordSource,
                       public CTraPoolOwner {
 public:
  explicit MemoryDocument(GeneratedTrace& trace, Mix mix = Mix::kHighSpeed) : trace_(trace), speed0_(SpeedCodeOf(mix)) {
    sizes_ = std::make_unique<CRecordSizeTable>(CRecordSizeTable::kRecordsPerBlock, CRecordSizeTable::kSizeMask, 0);
    sizes_->SetChannelBits(CRecordSizeTable::kChannelMask, CRecordSizeTable::kChannelShift);
    offsets_.reserve(trace.count);
    std::uint64_t offset = 0;
    for (std::uint32_t i = 0; i < trace.count; ++i) {
      sizes_->Append(trace.lengths[i], trace.words[i]);
      offsets_.push_back(offset);
      offset += trace.lengths[i];
    }
    store_ = std::make_unique<CTraPool>(this, trace.count);
  }

  CTraPool* GetStore() override { return store_.get(); }
  std::uint32_t GetPacketCount() override { return trace_.count; }
  std::unique_ptr<CTraceEntity> CreateLevelReader(int) override { return std::make_unique<CUsbPacketEntity>(this); }
  CRecordReadSource* GetRecordReadSource() override { return this; }
  CTraceRecordSource* GetRecordSource() override { return this; }
  CJobThread* GetProgressThread() override { return nullptr; }
  CUsbTraceData* GetUsbTraceData() override { return &usb_; }
  int GetChannelSpeedCode(int channel) override { return channel == 0 ? speed0_ : 3; }

  const CRecordSizeTable* GetRecordSizeTable(int level) override { return level == 0 ? sizes_.get() : nullptr; }
  std::uint32_t ReadItemBytes(LevelItemId item, void* buffer, std::uint32_t count) override {
    // Offsets from a table of their own: these benchmarks measure the
    // decoders, not the size table's offset search.
    const std::uint64_t from = offsets_[static_cast<std::uint32_t>(ItemIndex(item))];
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
  int speed0_;
  std::unique_ptr<CRecordSizeTable> sizes_;
  std::vector<std::uint64_t> offsets_;
  std::unique_ptr<CTraPool> store_;
  MemoryUsbData usb_;
};

void PerPacket(benchmark::State& state, std::uint32_t n) {
  state.counters["ns_per_packet"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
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

// Committed bytes of what the decoded levels add to the store: the tables
// and records of levels 1 to 3 and the link table that level 0 gets as
// their source.
std::size_t DecodedLevelBytes(const CTraPool& store) {
  std::size_t bytes = store.Level(0).nextOrParent.CommittedBytes();
  for (int level = 1; level <= 3; ++level) {
    const CTraPoolLevel& lv = store.Level(level);
    bytes += lv.firstChild.CommittedBytes() + lv.nextOrParent.CommittedBytes() + lv.records.CommittedBytes() +
             lv.unitStart.CommittedBytes();
    if (lv.recordMemory) bytes += lv.recordMemory->committed;
  }
  return bytes;
}

// Levels 1 to 3 over records served from memory, each level set up over its
// sources as the document's level builder does.
void Levels123FromMemory(benchmark::State& state, Mix mix) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  GeneratedTrace& trace = TraceOf(n, mix);
  std::size_t levelBytes = 0;
  std::uint32_t counts[4] = {};
  double levelNs[3] = {};
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<MemoryDocument>(trace, mix);
    state.ResumeTiming();
    CTraPool& store = *doc->GetStore();
    const auto t0 = std::chrono::steady_clock::now();
    store.InitLevelTables(0, 1);
    store.SetupDerivedLevel(1, n);
    CUsbTransactionDecoder(doc.get(), &store, store.GetRecordMemory(1)).Run();
    store.MarkLevelComplete(1);
    const auto t1 = std::chrono::steady_clock::now();
    store.InitLevelTables(1, 2);
    store.SetupDerivedLevel(2, store.GetItemCount(1));
    CUsbSplitDecoder(doc.get(), &store, store.GetRecordMemory(2)).Run();
    store.MarkLevelComplete(2);
    const auto t2 = std::chrono::steady_clock::now();
    store.InitLevelTables(1, 3);
    store.InitLevelTables(2, 3);
    store.SetupDerivedLevel(3, std::int64_t{store.GetItemCount(1)} + store.GetItemCount(2));
    CUsbTransferDecoder(doc.get(), &store, store.GetRecordMemory(3)).Run();
    store.MarkLevelComplete(3);
    const auto t3 = std::chrono::steady_clock::now();
    levelNs[0] += std::chrono::duration<double, std::nano>(t1 - t0).count();
    levelNs[1] += std::chrono::duration<double, std::nano>(t2 - t1).count();
    levelNs[2] += std::chrono::duration<double, std::nano>(t3 - t2).count();
    ++runs;
    for (int level = 1; level <= 3; ++level) counts[level] = store.GetItemCount(level);
    levelBytes = DecodedLevelBytes(store);
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  PerPacket(state, n);
  state.counters["transactions"] = counts[1];
  state.counters["split_transactions"] = counts[2];
  state.counters["transfers"] = counts[3];
  state.counters["level_bytes_per_packet"] = static_cast<double>(levelBytes) / n;
  for (int level = 1; level <= 3; ++level) {
    state.counters["level" + std::to_string(level) + "_ns_per_packet"] = runs ? levelNs[level - 1] / runs / n : 0;
  }
}
void BM_Levels123FromMemory(benchmark::State& state) { Levels123FromMemory(state, Mix::kHighSpeed); }
void BM_Levels123FromMemoryFullSpeed(benchmark::State& state) { Levels123FromMemory(state, Mix::kFullSpeed); }
BENCHMARK(BM_Levels123FromMemoryFullSpeed)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Levels123FromMemory)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- through the trace file ----

// The trace document that writes the generated records: the unit reports
// channel 0 at the mix's speed.
class BenchWriter : public CUsbTraceFile {
 public:
  BenchWriter(const std::string& path, Mix mix) : CUsbTraceFile(path), mix_(mix) { SetAutoDelete(false); }
  void FillInfoBlockFromBoard() override {
    CUsbTraceFile::FillInfoBlockFromBoard();
    GetInfoBlock()->channelSpeed[0] = static_cast<std::uint32_t>(SpeedCodeOf(mix_));
  }

 private:
  Mix mix_;
};

// Writes the trace of n packets once (kept in the temporary folder between
// runs) through the program's writer, and answers its path.
std::string TraceFileOf(std::uint32_t n, Mix mix = Mix::kHighSpeed) {
  const std::string path =
      std::string(mix == Mix::kHighSpeed ? "/tmp/decodebench-mix3-" : "/tmp/decodebench-fsmix1-") + std::to_string(n) +
      ".usb";
  if (std::ifstream(path).good()) return path;
  GeneratedTrace& trace = TraceOf(n, mix);
  {
    BenchWriter doc(path + ".part", mix);
    doc.BeginRecordingFile(0, 1, 0);
    doc.GetHeader()->SetU8(TraceHeaderField::kProductType, 12);
    const std::uint8_t* at = trace.stream.data();
    for (std::uint32_t i = 0; i < n; ++i) {
      doc.AppendRecord(at, trace.lengths[i]);
      at += trace.lengths[i];
    }
    doc.FinishRecordingFile();
  }
  std::rename((path + ".part").c_str(), path.c_str());
  return path;
}

std::unique_ptr<CUsbTraceFile> Open(const std::string& path) {
  auto doc = std::make_unique<CUsbTraceFile>();
  doc->SetAutoDelete(false);
  if (!doc->OpenTraceFile(path)) return nullptr;
  return doc;
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

// Opening: header, signature, sections, the level-0 index and the stored
// error index.
void BM_Open(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::string path = TraceFileOf(n);
  for (auto _ : state) {
    auto doc = Open(path);
    if (!doc) state.SkipWithError("open failed");
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  PerPacket(state, n);
}
BENCHMARK(BM_Open)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Indexing: the information pass that rebuilds the error index from every
// record (what an open does when the stored index cannot be used).
void Index(benchmark::State& state, Mix mix) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::string path = TraceFileOf(n, mix);
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = Open(path);
    state.ResumeTiming();
    doc->CollectFileInformation(true, false, true, 0);
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  PerPacket(state, n);
}
void BM_Index(benchmark::State& state) { Index(state, Mix::kHighSpeed); }
void BM_IndexFullSpeed(benchmark::State& state) { Index(state, Mix::kFullSpeed); }
BENCHMARK(BM_IndexFullSpeed)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Index)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Level 1 on the document's job thread, as a view's request builds it.
void BM_Level1(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::string path = TraceFileOf(n);
  std::uint32_t transactions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = Open(path);
    doc->EnsureTraPool();
    state.ResumeTiming();
    doc->PostDecodeJob(LevelMask::OfLevel(1));
    if (!doc->WaitForLevels(LevelMask::OfLevel(1))) state.SkipWithError("level 1 not built");
    transactions = doc->GetStore()->GetItemCount(1);
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  PerPacket(state, n);
  state.counters["transactions"] = transactions;
}
BENCHMARK(BM_Level1)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The whole: open and level 1, with the memory the document then holds.
void BM_OpenAndLevel1(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::string path = TraceFileOf(n);
  double bytesPerPacket = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::size_t before = ResidentBytes();
    state.ResumeTiming();
    auto doc = Open(path);
    doc->EnsureTraPool();
    doc->PostDecodeJob(LevelMask::OfLevel(1));
    if (!doc->WaitForLevels(LevelMask::OfLevel(1))) state.SkipWithError("level 1 not built");
    state.PauseTiming();
    const std::size_t after = ResidentBytes();
    bytesPerPacket = after > before ? static_cast<double>(after - before) / n : 0;
    doc.reset();
    state.ResumeTiming();
  }
  PerPacket(state, n);
  state.counters["rss_bytes_per_packet"] = bytesPerPacket;
}
BENCHMARK(BM_OpenAndLevel1)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The whole of opening a trace: open, then levels 1 to 3 on the document's
// job thread, with the memory the levels take and the resident memory the
// document then holds.
void OpenAndLevels123(benchmark::State& state, Mix mix) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::string path = TraceFileOf(n, mix);
  const LevelMask levels = LevelMask::OfLevel(1) | LevelMask::OfLevel(2) | LevelMask::OfLevel(3);
  double residentPerPacket = 0;
  double levelPerPacket = 0;
  std::uint32_t transfers = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::size_t before = ResidentBytes();
    state.ResumeTiming();
    auto doc = Open(path);
    doc->EnsureTraPool();
    doc->PostDecodeJob(levels);
    if (!doc->WaitForLevels(levels)) state.SkipWithError("levels 1-3 not built");
    state.PauseTiming();
    const std::size_t after = ResidentBytes();
    residentPerPacket = after > before ? static_cast<double>(after - before) / n : 0;
    levelPerPacket = static_cast<double>(DecodedLevelBytes(*doc->GetStore())) / n;
    transfers = doc->GetStore()->GetItemCount(3);
    doc.reset();
    state.ResumeTiming();
  }
  PerPacket(state, n);
  state.counters["transfers"] = transfers;
  state.counters["level_bytes_per_packet"] = levelPerPacket;
  state.counters["rss_bytes_per_packet"] = residentPerPacket;
}
void BM_OpenAndLevels123(benchmark::State& state) { OpenAndLevels123(state, Mix::kHighSpeed); }
void BM_OpenAndLevels123FullSpeed(benchmark::State& state) { OpenAndLevels123(state, Mix::kFullSpeed); }
BENCHMARK(BM_OpenAndLevels123FullSpeed)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OpenAndLevels123)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
