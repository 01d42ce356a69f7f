// The older program's upload: a 128 MB recording memory of mixed traffic
// (SOFs, tokens, data packets, handshakes, bus events) converted chunk by
// chunk into a ".usb" trace, one 64000-byte chunk per timer tick. Target:
// under 1 ms per chunk on one core. The second benchmark runs the whole
// upload through the simulated unit (pipe reads included).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "device/DravoUSB.h"
#include "device/DriverTransport.h"
#include "device/SimulatedDravoUnit.h"
#include "legacy/DravoRecorder.h"
#include "documents/RecordingOptions.h"

namespace {

constexpr std::uint32_t kWords = 0x2000000;  // 128 MB
constexpr std::size_t kChunk = 64000;

// Mixed full-speed traffic in the recording engine's word form.
const std::vector<std::uint32_t>& Memory() {
  // Built on the first call and kept for the whole run, so both benchmarks convert identical words
  // and the cost of making them stays out of the timed loops.
  static const std::vector<std::uint32_t> memory = [] {
    std::vector<std::uint32_t> w;
    // The longest case pushes 42 words: 4 for the token, 3 + 33 for 64 data bytes and 2 for the
    // handshake. The overshoot past kWords therefore fits in the spare 64 and the vector never
    // reallocates.
    w.reserve(kWords + 64);
    std::uint32_t bit = 0, ms = 0, seed = 7;
    auto first = [&](int status, int byte) {
      // The position within the millisecond moves 97 bits per packet and wraps at 12000, the bit
      // times in a full-speed millisecond. A result below 97 can only follow a wrap, so that is
      // when ms advances. Both values stay below 0x4000 and so never reach the two tag bits: the
      // first call gives 0xC0610080.
      bit = (bit + 97) % 12000;
      if (bit < 97) ms = (ms + 1) % 1000;
      w.push_back(0xC0000000u | (bit << 16) | (status << 8) | byte);
    };
    auto second = [&](int byte) { w.push_back(0x80000000u | (ms << 16) | byte); };
    auto third = [&](int byte) { w.push_back(0x40000000u | byte); };
    while (w.size() < kWords) {
      // The fixed seed and unsigned wraparound give the same traffic on every run. The case is
      // picked from the higher bits because the low bits of such a generator repeat after a short
      // cycle.
      seed = seed * 1103515245u + 12345u;
      switch ((seed >> 16) % 6) {
        case 0:  // SOF
          // PID bytes are written bit-reversed throughout: IN, 0x69 in the USB standard, appears
          // below as 0x96, while SOF reads the same both ways.
          first(0, 0x80), second(0xA5), third(0x10), w.push_back(0x420);
          break;
        case 1:  // IN + DATA0 of 8..64 bytes + ACK
        case 2: {
          first(0, 0x80), second(0x96), third(0x80), w.push_back(0x458);
          const int n = 8 + static_cast<int>((seed >> 8) % 57);
          first(0, 0x80), second(0xC3), third(0x11);
          for (int k = 0; k + 1 < n + 2; k += 2) w.push_back(0x00330022u);
          first(0, 0x80), second(0x4B);
          break;
        }
        case 3:  // OUT + NAK
          first(0, 0x80), second(0x87), third(0x80), w.push_back(0x458);
          first(0, 0x80), second(0x5A);
          break;
        case 4:  // a bus event
          first(0x17, 0x20), second(0);
          break;
        default:  // SETUP + DATA0 (class request) + ACK
          first(0, 0x80), second(0xB4), third(0x80), w.push_back(0x400);
          first(0, 0x80), second(0xC3), third(0x84);
          for (int k = 0; k < 5; ++k) w.push_back(0x00110022u);
          first(0, 0x80), second(0x4B);
          break;
      }
    }
    // Cuts off what the last case pushed beyond kWords, possibly in the middle of a packet.
    w.resize(kWords);
    w.push_back(0xC0000080u);  // the word behind the memory closes the last packet
    return w;
  }();
  return memory;
}

struct NullHost : legacy::DravoRecorderHost {};

void BM_UploadChunk(benchmark::State& state) {
  const auto& memory = Memory();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(memory.data());
  const std::string path = "/tmp/dravo-upload-bench-" + std::to_string(::getpid()) + ".usb";
  legacy::RecordingOptions options;
  NullHost host;
  auto recorder = std::make_unique<legacy::DravoRecorder>(options, host);
  std::size_t at = 0;
  recorder->BeginConversion(path, kWords);
  for (auto _ : state) {
    // The memory is used up after 2098 chunks, so a fresh recorder starts over with the clock
    // stopped. The assignment destroys the old recorder before the same path is used again.
    if (at >= static_cast<std::size_t>(kWords) * 4) {
      state.PauseTiming();
      recorder = std::make_unique<legacy::DravoRecorder>(options, host);
      recorder->BeginConversion(path, kWords);
      at = 0;
      state.ResumeTiming();
    }
    // The last chunk is shorter: 134217728 bytes are 2097 full chunks and 9728 bytes.
    const std::size_t n = std::min(kChunk, static_cast<std::size_t>(kWords) * 4 - at);
    recorder->ConvertChunk(bytes + at, n + 64);
    at += n;
  }
  state.counters["packets"] = static_cast<double>(recorder->PacketCount());
  // The recorder must be gone before its file is removed.
  recorder.reset();
  std::remove(path.c_str());
}
BENCHMARK(BM_UploadChunk)->Unit(benchmark::kMicrosecond);

void BM_WholeUploadThroughTheSimulatedUnit(benchmark::State& state) {
  const auto& memory = Memory();
  const std::string folder = "/tmp/dravo-upload-bench-unit-" + std::to_string(::getpid());
  {
    SimulatedDravoUnit::Settings s;
    s.step = 0x400000;
    const std::string image = folder + ".dat";
    // The stream is a temporary, so the image is flushed and closed at the end of this statement,
    // before Create gets its path.
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(memory.data()), static_cast<std::streamsize>(kWords) * 4);
    SimulatedDravoUnit::Create(folder, s, image, nullptr);
    std::remove(image.c_str());
  }
  SimulatedDravoUnit unit(folder);
  // The unit is a local object, so the previous transport is put back before this function
  // returns.
  DriverTransport* previous = SetDriverTransport(&unit);
  std::size_t chunks = 0;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    legacy::RecordingOptions options;
    options.bufferSetting = 80;
    options.traceFileName = folder + "/t.usb";
    NullHost host;
    legacy::DravoRecorder recorder(options, host);
    if (recorder.StartRecording(true) != 0) state.SkipWithError("no start");
    // Ticks follow each other without waiting, so the time is that of the work and not of a timer.
    // State 2 is counted as one chunk per tick, and -1 ends the run.
    while (recorder.State() != -1) {
      if (recorder.State() == 2) ++chunks;
      recorder.OnTimer();
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  state.counters["chunks"] = static_cast<double>(chunks);
  // Divides the time of the whole run, including ticks in other states, by the chunks.
  state.counters["ms_per_chunk"] = chunks ? ms / static_cast<double>(chunks) : 0.0;
  SetDriverTransport(previous);
  std::remove((folder + "/t.usb").c_str());
  std::remove((folder + "/memory.dat").c_str());
  // The folder can only be removed once it is empty, hence the three removals before rmdir.
  std::remove((folder + "/dravo.ini").c_str());
  ::rmdir(folder.c_str());
}
BENCHMARK(BM_WholeUploadThroughTheSimulatedUnit)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
