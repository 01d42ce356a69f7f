// The older trace view on a file of 10^6 two-channel packets: building and
// painting the 30-row window at the start, middle and end, a line step, and
// a thumb jump through the secondary-channel index.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include "bench/LegacyBenchTrace.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/view/CScrutanelView.h"
#include "tools/dravotool/DravoTool.h"

namespace {

using legacybench::kPackets;
using legacybench::TraceFile;

// One document and view for every benchmark (offscreen).
struct ViewBench {
  ViewBench() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "LegacyViewBench";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) application = std::make_unique<QApplication>(argc, argv);
    if (!doc.OnOpenDocument(TraceFile())) throw std::runtime_error("cannot open");
    view = std::make_unique<legacy::CScrutanelView>(&doc, &options, nullptr, 1024);
    view->resize(1000, 800);
    view->OnInitialUpdate();
  }
  void Paint() { view->render(&image); }
  // What a line step repaints: the rows (the scroll bars repaint themselves
  // only when their thumb moves).
  void PaintRows() { view->render(&image, QPoint(), QRegion(view->RowsRect())); }
  std::unique_ptr<QApplication> application;
  legacy::CScrutanelDoc doc;
  legacy::ViewDisplayOptions options;
  std::unique_ptr<legacy::CScrutanelView> view;
  QImage image{1000, 800, QImage::Format_RGB32};
};

ViewBench& Bench() {
  static ViewBench bench;
  return bench;
}

// Rebuilds the window at a packet and paints it: start, middle, end.
void BM_BuildAndPaint(benchmark::State& state) {
  ViewBench& b = Bench();
  // Middle and end in time order (the channels interleave): the index's
  // middle slot, and 29 rows before the last one, so that 30 rows show.
  std::int64_t packet = 0;
  if (state.range(0) == 1) packet = b.view->SecondaryIndex()[400];
  if (state.range(0) == 2) {
    packet = b.view->SecondaryIndex()[799];
    for (int i = 0; i < 29; ++i) packet = b.doc.PreviousPacket(packet);
  }
  for (auto _ : state) {
    b.view->RebuildAt(packet, true);
    b.Paint();
  }
  state.counters["lines"] = static_cast<double>(b.view->Lines().size());
}
BENCHMARK(BM_BuildAndPaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One row down (build one line, drop one), without and with the repaint of
// the rows.
void BM_LineStep(benchmark::State& state) {
  ViewBench& b = Bench();
  b.view->RebuildAt(kPackets / 4, true);
  for (auto _ : state) {
    if (!b.view->StepLine(false)) b.view->RebuildAt(kPackets / 4, true);
    if (state.range(0)) b.PaintRows();
  }
}
BENCHMARK(BM_LineStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A thumb jump to the middle of the range, with the repaint.
void BM_ThumbJump(benchmark::State& state) {
  ViewBench& b = Bench();
  int position = 1000;
  for (auto _ : state) {
    b.view->ScrollBy(5, position);
    b.Paint();
    position = (position + 7919) % 32000;
  }
}
BENCHMARK(BM_ThumbJump)->Unit(benchmark::kMillisecond);

}  // namespace
