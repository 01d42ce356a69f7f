// Generation speeds: a 128 MB image downloaded to a simulated unit with a
// generator engine (target 100 MB/s: the 64,000-byte chunks with their
// 8-byte groups reversed, through the device's generator pipe into the
// unit's generator memory file), and a 100,000-statement script opened as
// rows (target 200,000 statements/s).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "device/CUsbAnalyzerDevice.h"
#include "device/SimulatedGenerator.h"
#include "device/SimulatedUnit.h"
#include "generator/CGenerationControl.h"
#include "generator/CUsbGenFile.h"
#include "platform/core/MessageBox.h"

namespace {

class UnitDevice : public CUsbAnalyzerDevice {
 public:
  explicit UnitDevice(DriverTransport& t) : CUsbAnalyzerDevice(0) { SetTransport(&t); }
};

std::string Folder(const char* name) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path.string();
}

void BM_DownloadImage(benchmark::State& state) {
  // 128,000,000 bytes: within the generator memory's 0x7FFFFF units.
  const std::size_t bytes = 128000000;
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) { return platform::DefaultAnswer(r.type); });
  const std::string folder = Folder("genbench_unit");
  SimulatedUnit::Settings s;
  s.slotB = 0x40;
  s.engine = 0x1257;
  SimulatedUnit::Create(folder, s, "", nullptr);
  SimulatedGenerator::Create(folder, 0x1000);
  SimulatedUnit unit(folder);
  UnitDevice device(unit);
  device.Connect();
  gen::CGenerationControl control(&device);
  std::vector<std::uint8_t> image(bytes);
  for (std::size_t i = 0; i < bytes; ++i) image[i] = static_cast<std::uint8_t>(i * 131);
  for (auto _ : state) {
    // The control takes the image over; the copy for each run is not timed.
    state.PauseTiming();
    std::vector<std::uint8_t> copy = image;
    state.ResumeTiming();
    if (control.WriteImage(0, std::move(copy), 0) != 0) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DownloadImage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OpenScriptAsRows(benchmark::State& state) {
  const int statements = 100000;
  const std::string folder = Folder("genbench_rows");
  const std::string path = folder + "/rows.utg";
  {
    std::ofstream out(path);
    out << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\n";
    for (int i = 0; i < statements / 4; ++i)
      out << "frame=AUTO { }\npid=OUT addr=3 endp=2\npid=DATA0 { data=(01 02 03 04 05 06 07 08) }\npid=ACK\n";
  }
  for (auto _ : state) {
    gen::CUsbGenFile doc;
    doc.BuildRowsFromScript(path);
    benchmark::DoNotOptimize(doc.Records().Count());
  }
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * statements, benchmark::Counter::kIsRate);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OpenScriptAsRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
