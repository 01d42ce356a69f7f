// The VCD import over a dump of 100,000 full-speed packets (SOF, IN, DATA1
// with 8 bytes, ACK, with idle gaps): reports MB/s of dump read through both
// passes and the trace writer, and the process's peak resident memory, which
// must stay flat (the passes stream through their files). The dump is
// written once into the temporary folder.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "documents/VcdImport.h"
#include "documents/tests/VcdWriter_p.h"
#include "platform/core/MessageBox.h"

namespace {

constexpr int kPackets = 100'000;

const std::string& DumpPath() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "vcd-import-bench.vcd").string();
    std::ofstream out(p, std::ios::binary);
    vcdtest::VcdWriter w;
    const std::vector<std::vector<std::uint8_t>> cycle = {
        {0xA5, 0x2A, 0x3C}, {0x69, 0x82, 0x18}, {0x4B, 1, 2, 3, 4, 5, 6, 7, 8, 0x6D, 0x44}, {0xD2}};
    for (int i = 0; i < kPackets; ++i) {
      w.Packet(cycle[static_cast<std::size_t>(i) % cycle.size()]);
      w.Idle(20 * w.BitPs());
      if (w.Text().size() > (1u << 22)) {
        out << w.Text();
        w.Text().clear();
      }
    }
    out << w.Finish();
    return p;
  }();
  return path;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void RunImport(benchmark::State& state, bool texts) {
  const std::string vcd = DumpPath();
  const double megabytes = static_cast<double>(std::filesystem::file_size(vcd)) / 1e6;
  platform::RecordingMessageBoxes boxes;
  VcdImportParams params;
  params.keepIntermediateFiles = 0;
  params.bitstreamText = texts ? 1 : 0;
  params.packetText = texts ? 1 : 0;
  const long before = PeakRssKb();
  int records = 0;
  for (auto _ : state) {
    std::remove((vcd + ".usb").c_str());
    benchmark::DoNotOptimize(ImportVcdFile(vcd, params, &records));
  }
  state.counters["MB/s"] = benchmark::Counter(megabytes, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["dump MB"] = megabytes;
  state.counters["records"] = records;
  state.counters["peak RSS growth kB"] = static_cast<double>(PeakRssKb() - before);
  if (!boxes.Texts().empty()) state.SkipWithError(boxes.Texts().front().c_str());
}

void BM_VcdImport(benchmark::State& state) { RunImport(state, false); }
void BM_VcdImportWithTextFiles(benchmark::State& state) { RunImport(state, true); }

}  // namespace

BENCHMARK(BM_VcdImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VcdImportWithTextFiles)->Unit(benchmark::kMillisecond)->Iterations(1);
