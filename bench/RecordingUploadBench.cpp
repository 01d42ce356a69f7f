// A recording's upload: a full 512 MB recording memory of two channels'
// full-speed traffic read from the simulated unit through the recording
// pipe (the reader thread and its ring), split by channel and parsed into
// two channel trace files. Target: 60 MB/s on one core. Counters: MB/s and
// records/s of the whole upload.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/CUsbRecOptions.h"
#include "device/CUsbRecording.h"
#include "device/DriverTransport.h"
#include "device/SimulatedUnit.h"
#include "documents/RecordingChannelDocument.h"

namespace {

constexpr std::uint64_t kMemoryBytes = 512ull << 20;

// Tokens, data packets of 8 to 64 bytes and handshakes, alternating between
// the channels, in the unit's word order (each 32-bit half most
// significant byte first).
std::uint64_t WriteMemory(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint8_t> block;
  block.reserve(1 << 20);
  std::uint64_t written = 0, records = 0;
  std::uint32_t t = 0, seed = 7;
  auto word = [&](std::uint32_t w0, std::uint32_t w1) {
    for (std::uint32_t w : {w0, w1})
      for (int b = 3; b >= 0; --b) block.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  };
  auto start = [&](std::uint32_t ch) {
    t += 0x40;
    word(0xC0000000u | (t & 0xFFFF) | (((t >> 16) & 0x1FFF) << 16), (ch << 12) | (1u << 8) | 0x80);
    ++records;
  };
  auto data = [&](std::uint32_t ch, const std::uint8_t* bytes, int n) {
    for (int i = 0; i < n; i += 4) {
      const int k = std::min(4, n - i);
      std::uint32_t v = 0;
      for (int j = 0; j < k; ++j) v |= std::uint32_t{bytes[i + j]} << (8 * j);
      const bool last = i + k >= n;
      word((ch << 20) | (static_cast<std::uint32_t>(k - 1) << 16) | (last ? (1u << 29) | (2u << 24) : 0), v);
    }
  };
  std::uint8_t payload[80];
  for (int i = 0; i < 80; ++i) payload[i] = static_cast<std::uint8_t>(i * 37);
  while (written < kMemoryBytes) {
    for (std::uint32_t ch : {0u, 1u}) {
      seed = seed * 1103515245u + 12345u;
      const std::uint8_t in[3] = {0x69, 0x81, 0x58};
      start(ch), data(ch, in, 3);
      const int n = 8 + static_cast<int>((seed >> 8) % 57);
      payload[0] = 0xC3;
      start(ch), data(ch, payload, n + 3);
      const std::uint8_t ack[1] = {0x4B};
      start(ch), data(ch, ack, 1);
    }
    if (block.size() >= (1 << 20) - 1024) {
      const std::uint64_t n = std::min<std::uint64_t>(block.size(), kMemoryBytes - written);
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
      written += n;
      block.clear();
    }
  }
  return records;
}

class UnitDevice : public CUsbAnalyzerDevice {
 public:
  explicit UnitDevice(DriverTransport& t) : CUsbAnalyzerDevice(0) { SetTransport(&t); }
};

void BM_UploadIntoTwoChannelTraces(benchmark::State& state) {
  const std::string folder = "/tmp/rec-upload-bench-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::uint64_t records = WriteMemory(folder + "/mem.dat");
  std::string error;
  if (!SimulatedUnit::Create(folder + "/unit", SimulatedUnit::Settings{}, folder + "/mem.dat", &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::filesystem::remove(folder + "/mem.dat");
  SimulatedUnit unit(folder + "/unit");
  // The unit's clock runs a day ahead: the memory is full at once.
  unit.SetClock([] { return std::chrono::steady_clock::now() + std::chrono::hours(24); });
  UnitDevice device(unit);
  if (!device.Connect()) {
    state.SkipWithError("the simulated unit does not answer");
    return;
  }
  SetCurrentAnalyzerDevice(&device);
  CUsbRecOptions options;
  options.RecomputeMemoryUnits();
  options.SetPathField(folder + "/bus.usb");
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    CUsbRecording recording(options, device, 2);
    recording.SetTraceFactory(MakeRecordingDocumentFactory(&options, &device));
    if (!recording.Prepare() || !recording.Start()) {
      state.SkipWithError("the recording did not start");
      break;
    }
    while (recording.Poll()) {
    }
    if (recording.GetResultCode() != CRecording::kEnded || !recording.BeginUpload()) {
      state.SkipWithError("the upload did not start");
      break;
    }
    while (recording.DrainCollector()) {
    }
    if (!recording.GetUploadNote().empty()) {
      state.SkipWithError(recording.GetUploadNote().c_str());
      break;
    }
    bytes += kMemoryBytes;
    recording.Finish();
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / (1 << 20), benchmark::Counter::kIsRate);
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(records) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SetCurrentAnalyzerDevice(nullptr);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_UploadIntoTwoChannelTraces)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
