// The hand-off of a HID report descriptor to the plug-in: the caller copies
// the stored (bit-reversed) bytes, calls f3 of the loaded libhiddecoder.so
// and copies the text out. Target: at most 100 us per descriptor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hiddecoder/HidDecoderApi.h"
#include "platform/core/DynamicLibrary.h"

namespace {

std::vector<std::uint8_t> Stored(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size() + 1; i += 3) {
    auto b = static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    std::uint8_t r = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (b & (1u << bit)) r |= static_cast<std::uint8_t>(0x80u >> bit);
    bytes.push_back(r);
  }
  return bytes;
}

// A boot mouse (50 bytes), a boot keyboard with LEDs (63 bytes), and the
// mouse with two Unit items (the units table is then looked up).
const char kMouse[] =
    "05 01 09 02 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01 "
    "75 05 81 01 05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 C0 C0";
const char kKeyboard[] =
    "05 01 09 06 A1 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01 "
    "95 05 75 01 05 08 19 01 29 05 91 02 95 01 75 03 91 01 95 06 75 08 15 00 25 65 05 07 "
    "19 00 29 65 81 00 C0";

const char kMouseWithUnits[] =
    "05 01 09 02 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01 "
    "75 05 81 01 05 01 09 30 09 31 15 81 25 7F 75 08 95 02 67 21 D1 F0 00 66 01 10 81 06 C0 C0";

HidF3 LoadF3(platform::DynamicLibrary& library) {
  if (!library.Load(HID_DECODER_LIBRARY)) {
    std::fprintf(stderr, "%s\n", library.Error().c_str());
    std::abort();
  }
  return library.SymbolAs<HidF3>("f3");
}

void HandOff(benchmark::State& state, const char* hex) {
  platform::DynamicLibrary library;
  const HidF3 f3 = LoadF3(library);
  const std::vector<std::uint8_t> stored = Stored(hex);
  const std::uint8_t setup[8] = {0x81, 0x06, 0x00, 0x22, 0x00, 0x00,
                                 static_cast<std::uint8_t>(stored.size()), 0x00};
  std::size_t textBytes = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> copy = stored;  // f3 reverses the bits in place
    HidDataRecord record;
    record.length = static_cast<std::uint32_t>(copy.size());
    record.setup = setup;
    record.data = copy.data();
    f3(&record);
    std::string text(record.text);
    textBytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_bytes"] = static_cast<double>(textBytes);
}

void BM_HidReportHandOffMouse(benchmark::State& state) { HandOff(state, kMouse); }
void BM_HidReportHandOffKeyboard(benchmark::State& state) { HandOff(state, kKeyboard); }
void BM_HidReportHandOffUnits(benchmark::State& state) { HandOff(state, kMouseWithUnits); }

}  // namespace

BENCHMARK(BM_HidReportHandOffMouse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HidReportHandOffKeyboard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HidReportHandOffUnits)->Unit(benchmark::kMicrosecond);
