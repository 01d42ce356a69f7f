// The CSV export of a trace of 1 million packets (SOF, IN, DATA0 with two
// bytes, ACK) as tracetool's csv writes it with the default display
// options: one row per packet, 34 columns. Reports rows/s of the whole
// command (opening the trace and its transaction decoding included); the
// trace is written once into the temporary folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/core/Folders.h"
#include "platform/core/Text.h"
#include "tools/tracetool/ScriptLevelCommands.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

constexpr int kPackets = 1'000'000;

const std::string& TracePath() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "csv-export-bench.usb").string();
    std::string text;
    text.reserve(static_cast<std::size_t>(kPackets) * 12);
    for (int i = 0; i < kPackets / 4; ++i)
      text += platform::StrFormat("SOF %d\nIN 1 1\nDATA0 01 02\nACK\n", (i + 1) & 0x7FF);
    std::string error;
    if (!WriteUsbSynthTrace(text, p, 0, &error)) return std::string();
    return p;
  }();
  return path;
}

void BM_CsvExportPackets(benchmark::State& state) {
  platform::InitProgram("USBVantix");
  const std::string trace = TracePath();
  if (trace.empty()) {
    state.SkipWithError("the trace could not be written");
    return;
  }
  const std::string out = trace + ".csv";
  for (auto _ : state) {
    std::ostringstream o, e;
    if (RunTraceToolWithScriptLevels({"csv", trace, "-o", out}, o, e) != 0) {
      state.SkipWithError(e.str().c_str());
      break;
    }
  }
  state.counters["rows/s"] = benchmark::Counter(kPackets, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["csv MB"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
  std::filesystem::remove(out);
}

}  // namespace

BENCHMARK(BM_CsvExportPackets)->Unit(benchmark::kMillisecond)->Iterations(1);
