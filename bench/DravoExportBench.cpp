// The older trace view's exports and searches on the shared file of 10^6
// two-channel packets: the generator text of the whole trace, the packet
// view text of a range, and Find Next over a channel without a match.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <QApplication>

#include "bench/LegacyBenchTrace.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/view/PacketExport.h"
#include "legacy/view/RowHost.h"
#include "legacy/view/ViewDisplayOptions.h"

namespace {

using legacybench::kPackets;
using legacybench::TraceFile;

class Host : public legacy::RowHost {
 public:
  Host(legacy::CScrutanelDoc* doc, int mode) : doc_(doc), mode_(mode) {}
  const legacy::ViewDisplayOptions* GetDisplayOptions() const override { return &options_; }
  legacy::CScrutanelDoc* GetDocument() const override { return doc_; }
  int LineHeight() const override { return 20; }
  int ExportMode() const override { return mode_; }

 private:
  legacy::ViewDisplayOptions options_;
  legacy::CScrutanelDoc* doc_;
  int mode_;
};

legacy::CScrutanelDoc& Doc() {
  static legacy::CScrutanelDoc doc;
  static bool open = false;
  if (!open) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "DravoExportBench";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    if (!doc.OnOpenDocument(TraceFile())) throw std::runtime_error("cannot open the trace");
    open = true;
  }
  return doc;
}

std::string OutPath(const char* name) { return std::string("/tmp/DravoExportBench-") + name; }

// Generator text of every record of the trace (both channels, file order).
void BM_GeneratorText(benchmark::State& state) {
  legacy::CScrutanelDoc& doc = Doc();
  Host host(&doc, 1);
  legacy::PacketExportArgs args;
  args.mode = 1;
  args.path = OutPath("all.utg");
  args.first = 0;
  args.last = kPackets - 1;
  for (auto _ : state) {
    if (legacy::WritePacketExportFile(doc, host, nullptr, args) != legacy::exportresult::kWritten)
      state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(state.iterations() * kPackets);
  std::remove(args.path.c_str());
}
BENCHMARK(BM_GeneratorText)->Unit(benchmark::kMillisecond);

// Packet view text of 100 000 rows (time order over both channels).
void BM_PacketViewText(benchmark::State& state) {
  legacy::CScrutanelDoc& doc = Doc();
  Host host(&doc, 0);
  legacy::PacketExportArgs args;
  args.mode = 0;
  args.path = OutPath("rows.txt");
  args.first = 0;
  // The 100 000th packet in time order from the first.
  std::int64_t p = 0;
  for (int n = 1; n < 100000; ++n) p = doc.NextPacket(p);
  args.last = static_cast<std::uint32_t>(p);
  for (auto _ : state) {
    if (legacy::WritePacketExportFile(doc, host, nullptr, args) != legacy::exportresult::kWritten)
      state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  std::remove(args.path.c_str());
}
BENCHMARK(BM_PacketViewText)->Unit(benchmark::kMillisecond);

// Find Next of a PID the trace lacks (STALL) over the primary channel.
void BM_FindNextWithoutMatch(benchmark::State& state) {
  legacy::CScrutanelDoc& doc = Doc();
  legacy::CSearchOptions d;
  d.SelectAllEvents(false);
  d.pidOn = 1;
  d.intersection = 1;
  legacy::CMaskMatch stall;
  stall.mask = 0xFF;
  stall.value = 0x78;
  stall.offset = 9;
  d.pidList.items.assign(1, stall);
  d.forward = true;
  for (auto _ : state) {
    if (doc.SearchPackets(0, d, nullptr, true) != -1) state.SkipWithError("unexpected match");
  }
  state.SetItemsProcessed(state.iterations() * doc.FirstSecondary());
}
BENCHMARK(BM_FindNextWithoutMatch)->Unit(benchmark::kMillisecond);

}  // namespace
