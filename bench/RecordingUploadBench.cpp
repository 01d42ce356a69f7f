// A recording's upload: a full 512 MB recording memory of two channels'
// full-speed traffic read through a recording pipe (the collector's reader
// thread and its ring of blocks), split by channel as the recording splits
// it and parsed into two channel trace files. Target: 60 MB/s on one core.
// Counters: MB/s and records/s of the whole upload. The second benchmark
// records the same memory on the simulated unit as Start, Poll and Stop do
// (a snapshot of the largest buffer, the unit's clock moved on so that it
// is over at once) and uploads it through the unit's pipe.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "appservices/AnalyzerAppServices.h"
#include "device/CUsbAnalyzerDevice.h"
#include "device/CUsbRecOptions.h"
#include "device/CUsbRecording.h"
#include "device/DriverTransport.h"
#include "device/CRecordingCollector.h"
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

// The recording pipe of a unit whose memory is the given bytes.
class MemoryPipe : public RecordingPipeSource {
 public:
  explicit MemoryPipe(const std::vector<std::uint8_t>& memory) : memory_(memory) {}
  bool OpenPipe() override { return true; }
  long ReadPipe(std::uint8_t* buffer, long length) override {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), memory_.size() - at_);
    std::memcpy(buffer, memory_.data() + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }
  void ClosePipe() override {}

 private:
  const std::vector<std::uint8_t>& memory_;
  std::size_t at_ = 0;
};

void BM_UploadIntoTwoChannelTraces(benchmark::State& state) {
  const std::string folder = "/tmp/rec-upload-bench-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::uint64_t records = WriteMemory(folder + "/mem.dat");
  std::vector<std::uint8_t> memory(kMemoryBytes);
  {
    std::ifstream in(folder + "/mem.dat", std::ios::binary);
    in.read(reinterpret_cast<char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
  }
  std::filesystem::remove(folder + "/mem.dat");
  CUsbRecOptions options;
  std::uint64_t bytes = 0;
  std::vector<std::uint8_t> channel[2];
  for (auto& c : channel) c.reserve(CRecordingCollector::kBlockSize);
  for (auto _ : state) {
    RecordingChannelDocument traces[2] = {{folder + "/bus_0.usb", &options, nullptr},
                                          {folder + "/bus_1.usb", &options, nullptr}};
    for (int c = 0; c < 2; ++c) traces[c].BeginRecording(c, 3, 1);
    MemoryPipe pipe(memory);
    CRecordingCollector collector(pipe, kMemoryBytes, true);
    collector.Start();
    const std::uint8_t* data;
    std::size_t size;
    while (collector.TakeBlock(&data, &size)) {
      // Split by channel as the recording does.
      std::size_t filled[2] = {0, 0};
      for (auto& c : channel)
        if (c.size() < size) c.resize(size);
      for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint8_t* r = data + i;
        const std::uint32_t first = std::uint32_t{r[0]} << 24 | r[1] << 16 | r[2] << 8 | r[3];
        const std::uint32_t second = std::uint32_t{r[4]} << 24 | r[5] << 16 | r[6] << 8 | r[7];
        const int c = (((first >> 30) == 3 ? second >> 12 : first >> 20) & 3) == 1 ? 1 : 0;
        std::memcpy(channel[c].data() + filled[c], r, 8);
        filled[c] += 8;
      }
      for (int c = 0; c < 2; ++c) traces[c].AppendRawData(channel[c].data(), filled[c]);
      collector.ReleaseBlock();
    }
    std::string error;
    for (auto& t : traces) t.EndRecording(&error);
    if (!collector.EndedEarly().empty()) {
      state.SkipWithError(collector.EndedEarly().c_str());
      break;
    }
    bytes += kMemoryBytes;
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / (1 << 20), benchmark::Counter::kIsRate);
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(records) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_UploadIntoTwoChannelTraces)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();

void BM_UploadThroughSimulatedUnit(benchmark::State& state) {
  const std::string folder = "/tmp/rec-unit-bench-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::uint64_t records = WriteMemory(folder + "/mem.dat");
  std::string error;
  if (!SimulatedUnit::Create(folder + "/unit", SimulatedUnit::Settings{}, folder + "/mem.dat", &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::filesystem::remove(folder + "/mem.dat");
  SimulatedUnit unit(folder + "/unit");
  // The unit records 400 units a millisecond: a full buffer would take 80 s
  // of waiting. Its clock runs an hour on at every look, so the recording
  // is over (the snapshot's buffer recorded) at the first poll.
  auto now = std::chrono::steady_clock::now();
  unit.SetClock([&now] { return now += std::chrono::hours(1); });
  DriverTransport* previous = SetDriverTransport(&unit);
  std::uint64_t bytes = 0;
  {
    CUsbAnalyzerDevice device(0);
    SetCurrentAnalyzerDevice(&device);
    CUsbRecOptions options;
    if (!device.Connect()) {
      state.SkipWithError("the simulated unit does not answer");
    } else {
      options.RecomputeMemoryUnits();
      options.SetPathField(folder + "/bus.usb");
      // The highest buffer step: the whole memory less the 16 KB the unit
      // keeps for itself (a snapshot stops there).
      options.SetBufferStep(80);
      for (auto _ : state) {
        CUsbRecording recording(options, device, 2);
        recording.SetTraceFactory(MakeRecordingDocumentFactory(&options, &device));
        bool ok = recording.Prepare() && recording.Start();
        while (ok && recording.Poll()) {
        }
        ok = ok && recording.GetResultCode() == CRecording::kEnded && recording.BeginUpload();
        if (!ok) {
          const std::string why = "the recording failed (code " + std::to_string(recording.GetResultCode()) + ")";
          state.SkipWithError(why.c_str());
          break;
        }
        while (recording.DrainCollector()) {
        }
        if (!recording.GetUploadNote().empty()) {
          state.SkipWithError(recording.GetUploadNote().c_str());
          break;
        }
        bytes += recording.GetUploadBytes();
        recording.Finish();
      }
    }
    SetCurrentAnalyzerDevice(nullptr);
  }
  SetDriverTransport(previous);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / (1 << 20), benchmark::Counter::kIsRate);
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(records) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_UploadThroughSimulatedUnit)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();

}  // namespace
