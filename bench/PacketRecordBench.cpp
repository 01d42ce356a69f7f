// Record accessor and CRC speed: loading a packet record by item handle and
// reading its payload length and stuffed bit view (ns per record), and the
// data CRC16 over 1024-byte payloads (bytes per second).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "tools/tracesynth/TraceSynth.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbCrc.h"
#include "packetkinds/CPacketKind.h"

namespace {

// A trace of frames of control and bulk traffic at one speed: SOF, SETUP,
// DATA0 (8 bytes), ACK, IN, DATA1 (64 bytes), ACK, OUT, DATA0 (512 bytes at
// high speed, 64 otherwise), NAK.
std::unique_ptr<tracesynth::SynthTrace> MakeTrace(const char* speed, int frames) {
  std::mt19937 rng(7);
  auto bytes = [&](int n) {
    std::string text;
    char hex[4];
    for (int i = 0; i < n; ++i) {
      std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned>(rng() & 0xFF));
      text += hex;
    }
    return text;
  };
  const bool hs = std::string(speed) == "hs";
  std::string text = std::string("speed ") + speed + "\n";
  for (int f = 0; f < frames; ++f) {
    text += "SOF " + std::to_string(f % 2048) + "\n";
    text += "SETUP 3 0\nDATA0" + bytes(8) + "\nACK\n";
    text += "IN 3 1\nDATA1" + bytes(64) + "\nACK\n";
    text += "OUT 3 2\nDATA0" + bytes(hs ? 512 : 64) + "\nNAK\n";
  }
  std::string error;
  auto trace = tracesynth::SynthesizeTrace(text, &error);
  if (!trace) std::fprintf(stderr, "%s\n", error.c_str());
  return trace;
}

void RecordLoad(benchmark::State& state, const char* speed, bool withFields) {
  InstallPacketKindFieldDeclarer();
  auto trace = MakeTrace(speed, 200);
  const std::uint32_t count = trace->RecordCount();
  CUsbPacketEntity entity(trace.get());
  std::uint32_t i = 0;
  std::uint64_t sum = 0;
  for (auto _ : state) {
    entity.LoadRecord(i);
    sum += entity.GetPayloadLength();
    sum += entity.GetStuffedView(withFields)->BitCount();
    if (++i == count) i = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_LoadRecordFullSpeed(benchmark::State& state) { RecordLoad(state, "fs", false); }
void BM_LoadRecordHighSpeed(benchmark::State& state) { RecordLoad(state, "hs", false); }
void BM_LoadRecordFullSpeedWithFields(benchmark::State& state) { RecordLoad(state, "fs", true); }

void BM_DataCrc16(benchmark::State& state) {
  const int dataBytes = static_cast<int>(state.range(0));
  std::vector<std::uint8_t> packet(static_cast<std::size_t>(dataBytes) + 3);
  std::mt19937 rng(11);
  for (auto& b : packet) b = static_cast<std::uint8_t>(rng());
  for (auto _ : state) {
    benchmark::DoNotOptimize(UsbDataCrc16(packet.data(), static_cast<int>(packet.size())));
  }
  state.SetBytesProcessed(state.iterations() * dataBytes);
}

}  // namespace

BENCHMARK(BM_LoadRecordFullSpeed);
BENCHMARK(BM_LoadRecordHighSpeed);
BENCHMARK(BM_LoadRecordFullSpeedWithFields);
BENCHMARK(BM_DataCrc16)->Arg(1024);
