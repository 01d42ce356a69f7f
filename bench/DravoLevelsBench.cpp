// The older program's child frame switching transactions and transfers on
// for a trace of 10^6 two-channel packets: the memory check, decoding both
// levels, saving them into the file and marking them in the view. Each run
// starts from a fresh copy of the trace (saved levels would be read back).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include <QApplication>

#include "bench/LegacyBenchTrace.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/view/CScrutanelView.h"

namespace {

void BM_SwitchDecodedLevelsOn(benchmark::State& state) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "DravoLevelsBench";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: the frames' windows need it alive.
  if (!QApplication::instance()) new QApplication(argc, argv);
  const std::string source = legacybench::TraceFile();
  const std::string path = source + ".levels.usb";
  legacy::ViewDisplayOptions defaults;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    auto doc = std::make_shared<legacy::CScrutanelDoc>();
    if (!doc->OnOpenDocument(path)) throw std::runtime_error("cannot open " + path);
    auto frame = std::make_unique<legacy::CChildFrame>(doc, defaults);
    legacy::ViewDisplayOptions wanted = frame->DisplayOptions();
    wanted.showTransactions = wanted.showTransfers = true;
    state.ResumeTiming();
    frame->SetDisplayOptions(wanted);
    state.PauseTiming();
    if (!doc->Transfers() || !frame->DisplayOptions().showTransfers) throw std::runtime_error("no transfers");
    frame.reset();
    doc.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  state.counters["packets"] = legacybench::kPackets;
}
BENCHMARK(BM_SwitchDecodedLevelsOn)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
