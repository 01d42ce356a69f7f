// Packet-level search speed: the Find's walk over 10 million stored packet
// records with a PID criterion (DATA0 or DATA1) and a 4-byte data pattern
// in the packets' data fields, all criteria to hold. Reports packets per
// second of the search itself (the records are in memory; the accessor is
// pointed at each in turn, as the document's walk does with its read cache).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "search/UsbSearchRecord.h"
#include "tools/tracesynth/TraceSynth.h"
#include "trace/CTraceRecordSource.h"
#include "trace/CUsbPacketEntity.h"

namespace {

constexpr std::uint32_t kPackets = 10'000'000;

// A block of full-speed frames from the trace builder, repeated to 10 million
// records back to back (with the 10 bytes that follow the last one).
class TiledTrace : public CTraceRecordSource {
 public:
  explicit TiledTrace(std::uint32_t packets) {
    std::mt19937 rng(3);
    auto bytes = [&](int n, bool marked) {
      std::string text;
      static const unsigned kMark[] = {0xDE, 0xEF, 0x00, 0x11};  // the pattern, in one packet of the block
      char hex[8];
      for (int i = 0; i < n; ++i) {
        unsigned value = rng() & 0xFF;
        if (marked && i >= 20 && i < 24) value = kMark[i - 20];
        std::snprintf(hex, sizeof hex, " %02x", value);
        text += hex;
      }
      return text;
    };
    std::string text = "speed fs\n";
    for (int f = 0; f < 1000; ++f) {
      text += "SOF " + std::to_string(f % 2048) + "\n";
      text += "IN 3 1\nDATA1" + bytes(64, f == 500) + "\nACK\n";
      text += "OUT 3 2\nDATA0" + bytes(64, false) + "\nNAK\n";
      text += "SETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n";
    }
    std::string error;
    block_ = tracesynth::SynthesizeTrace(text, &error);
    if (!block_) throw std::runtime_error(error);
    const auto& records = block_->Records();
    offsets_.reserve(packets + 1);
    while (offsets_.size() < packets) {
      for (const auto& record : records) {
        if (offsets_.size() == packets) break;
        offsets_.push_back(stream_.size());
        words_.push_back(record.wordBits);
        stream_.insert(stream_.end(), record.bytes.begin(), record.bytes.end());
      }
    }
    offsets_.push_back(stream_.size());
    stream_.insert(stream_.end(), 10, 0);
  }

  std::uint32_t Count() const { return static_cast<std::uint32_t>(offsets_.size() - 1); }
  const std::uint8_t* Bytes(std::uint32_t i) const { return stream_.data() + offsets_[i]; }
  std::uint32_t Length(std::uint32_t i) const { return static_cast<std::uint32_t>(offsets_[i + 1] - offsets_[i]); }

  std::uint32_t GetRecordLength(LevelItemId item) override { return Length(ItemIndex(item)); }
  std::uint16_t GetRecordWordBits(LevelItemId item) override { return words_[ItemIndex(item)]; }
  std::uint32_t ReadRecordBytes(LevelItemId item, std::uint8_t* buffer, std::uint32_t count) override {
    std::copy(Bytes(ItemIndex(item)), Bytes(ItemIndex(item)) + count, buffer);
    return count;
  }
  int GetHardwareFamily() override { return block_->GetHardwareFamily(); }
  int GetChannelSpeed(int channel) override { return block_->GetChannelSpeed(channel); }

 private:
  std::unique_ptr<tracesynth::SynthTrace> block_;
  std::vector<std::uint8_t> stream_;
  std::vector<std::uint64_t> offsets_;
  std::vector<std::uint16_t> words_;
};

// The document's search services as its Find uses them: the data field is
// read from the record's payload (the bytes after the PID, without the
// CRC16), as the trace document's search trace gives it; like that trace,
// it declares this rule, so the search works the field out inline.
class WalkTrace : public SearchTrace {
 public:
  WalkTrace() { usbPacketDataField_ = true; }
  bool GetPacketDataField(const SearchRecord& record, PacketDataField* field) override {
    return GetUsbPacketDataField(record, field);
  }
};

std::uint8_t Reversed(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

void BM_PacketSearchPidAndDataPattern(benchmark::State& state) {
  static TiledTrace trace(kPackets);
  CUsbPacketEntity entity(&trace);
  WalkTrace walk;

  CUsbSearchOptions options;
  auto* pids = new CMethodListCMM_BYTE;
  pids->Add(new CMMBYTE(0xFF, 0xC3, 0));  // DATA0, stored
  pids->Add(new CMMBYTE(0xFF, 0xD2, 0));  // DATA1, stored
  options.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, pids));
  const std::uint8_t masks[] = {0xFF, 0xFF, 0xFF, 0xFF};
  const std::uint8_t values[] = {Reversed(0xDE), Reversed(0xEF), Reversed(0x00), Reversed(0x11)};
  options.AddSearchableThing(
      new CPacketSearchableThing(UsbCriterion::kPacketDataPattern, new CMMDataPatternBYTE(4, masks, values, nullptr)));

  std::uint64_t matches = 0;
  for (auto _ : state) {
    const std::uint32_t count = trace.Count();
    for (std::uint32_t i = 0; i < count; ++i) {
      entity.AttachRecord(trace.Bytes(i), trace.Length(i), MakeItemId(0, i));
      std::int32_t index = static_cast<std::int32_t>(i);
      matches += options.MatchPacketRecord(&index, MakeSearchRecord(entity, &walk), nullptr);
    }
  }
  benchmark::DoNotOptimize(matches);
  state.counters["packets/s"] =
      benchmark::Counter(static_cast<double>(trace.Count()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["matches"] = static_cast<double>(matches / state.iterations());
}

}  // namespace

BENCHMARK(BM_PacketSearchPidAndDataPattern)->Unit(benchmark::kMillisecond)->Iterations(3);
