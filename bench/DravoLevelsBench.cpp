// The older program's child frame switching transactions and transfers on
// for a trace of 10^6 two-channel packets: the memory check, decoding both
// levels, saving them into the file and marking them in the view. Each run
// starts from a fresh copy of the trace (saved levels would be read back).
// Then hiding the NAK'ed transactions while the transfers show, on 10^5 and
// 10^6 packets: the hiding pass, the levels dropped and read back from the
// file without the transactions it hides, and marked again (the time grows
// with the trace, no faster).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include <QApplication>

#include "bench/LegacyBenchTrace.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/view/CScrutanelView.h"

namespace {

// A child frame on a fresh copy of the trace of `packets` packets.
struct FrameOnCopy {
  std::string path;
  std::shared_ptr<legacy::CScrutanelDoc> doc;
  std::unique_ptr<legacy::CChildFrame> frame;

  explicit FrameOnCopy(std::uint32_t packets) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "DravoLevelsBench";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: the frames' windows need it alive.
    if (!QApplication::instance()) new QApplication(argc, argv);
    const std::string source = legacybench::TraceFile(packets);
    path = source + ".levels.usb";
    std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
    doc = std::make_shared<legacy::CScrutanelDoc>();
    if (!doc->OnOpenDocument(path)) throw std::runtime_error("cannot open " + path);
    static const legacy::ViewDisplayOptions defaults;
    frame = std::make_unique<legacy::CChildFrame>(doc, defaults);
  }
  ~FrameOnCopy() {
    frame.reset();
    doc.reset();
    std::filesystem::remove(path);
  }
  void ShowTransfers() {
    legacy::ViewDisplayOptions wanted = frame->DisplayOptions();
    wanted.showTransactions = wanted.showTransfers = true;
    frame->SetDisplayOptions(wanted);
    if (!doc->Transfers() || !frame->DisplayOptions().showTransfers) throw std::runtime_error("no transfers");
  }
};

void BM_SwitchDecodedLevelsOn(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<FrameOnCopy>(legacybench::kPackets);
    state.ResumeTiming();
    copy->ShowTransfers();
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  state.counters["packets"] = legacybench::kPackets;
}
BENCHMARK(BM_SwitchDecodedLevelsOn)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HideNaksAtTransfers(benchmark::State& state) {
  const auto packets = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<FrameOnCopy>(packets);
    copy->ShowTransfers();
    const std::size_t before = copy->doc->Transactions()->Count();
    state.ResumeTiming();
    copy->frame->OnCommand(legacy::kCmdHideNak);
    state.PauseTiming();
    if (!copy->doc->Transfers() || copy->doc->Transactions()->Count() >= before) throw std::runtime_error("none hidden");
    copy.reset();
    state.ResumeTiming();
  }
  state.counters["packets"] = packets;
}
BENCHMARK(BM_HideNaksAtTransfers)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
