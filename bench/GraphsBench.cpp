// The bus-utilisation graphs of a USB trace of ten million packets: the
// three default graphs computed in one walk (nanoseconds per packet, ring
// bytes per sample), three areas at 1920x1080 painted from their rasters,
// a full-range raster of the packet-length graph (nanoseconds per sample),
// and a page zoomed to 1 % of the trace rastered and painted. The trace is
// a block of full-speed frames repeated with its times moved on, written
// once to a temporary file by the program's writer and kept for later runs.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "documents/CUsbTraceFile.h"
#include "documents/TraceFileHeader.h"
#include "graphs/CBUFrame.h"
#include "graphs/CBUView.h"
#include "graphs/GraphRaster.h"
#include "graphs/draw/GraphDraw.h"
#include "graphs/usb/CTraceBUGraphManager.h"
#include "graphs/usb/UsbGraphRegistration.h"
#include "platform/core/Folders.h"
#include "platform/ui/QtSupport.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"

namespace {

constexpr std::uint32_t kPackets = 10'000'000;

// 1000 full-speed frames of 14 packets.
std::string BlockText() {
  std::string text = "speed fs\n";
  for (int f = 0; f < 1000; ++f) {
    text += "gap 940us\nSOF " + std::to_string(f % 2048) + "\n";
    text += "IN 3 1\nNAK\nIN 3 1\nDATA1 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13\nACK\n";
    text += "OUT 3 2\nDATA0 00 01 02 03 04 05 06 07 08 09 0a 0b\nACK\n";
    text += "SETUP 3 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 4 1\nDATA2 01\n";
  }
  return text;
}

std::string TracePath() { return (std::filesystem::temp_directory_path() / "GraphsBench-10M.usb").string(); }

void WriteTrace(const std::string& path) {
  std::string error;
  if (!WriteRepeatedUsbSynthTrace(BlockText(), kPackets, path + ".part", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  std::filesystem::rename(path + ".part", path);
}

// The opened trace with its registered graphs, computed once.
struct Bench {
  std::unique_ptr<CUsbTraceFile> doc;
  CBUFrame frame;
  GraphList defaults;
};

Bench& TheBench() {
  static Bench* bench = [] {
    platform::InitProgram("GraphsBench");
    platform::EnsureQtApplication();
    const std::string path = TracePath();
    if (!std::filesystem::exists(path)) WriteTrace(path);
    auto* b = new Bench;
    b->doc = OpenUsbTrace(path);
    if (!b->doc) std::abort();
    b->doc->EnsureTraPool();
    b->frame.SetGraphManager(std::make_unique<CTraceBUGraphManager>(*b->doc));
    RegisterGraphs(*b->doc, b->frame);
    for (int a = 0; a < 3; ++a)
      for (const auto& g : b->frame.Areas()[a]->Graphs()) b->defaults.push_back(g.get());
    return b;
  }();
  return *bench;
}

void ComputeDefaults(Bench& b) {
  for (CBUGraph* g : b.defaults) g->Reset(nullptr, 0);
  if (b.frame.GetGraphManager()->Compute(b.defaults, 0) == 0) std::abort();
  for (int a = 0; a < 3; ++a) b.frame.Areas()[a]->UpdateExtents();
}

// Recomputation: the rings have held the samples once (their pages are
// committed), as after "Reset graphs" or a new range.
void BM_ComputeThreeDefaultGraphs(benchmark::State& state) {
  Bench& b = TheBench();
  ComputeDefaults(b);
  for (auto _ : state) ComputeDefaults(b);
  const std::uint32_t packets = b.doc->GetHeader()->GetItemCount();
  state.counters["ns_per_packet"] = benchmark::Counter(
      packets / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  double bytes = 0, samples = 0;
  for (CBUGraph* g : b.defaults) {
    bytes += static_cast<double>(g->Ring().Committed()) * g->Ring().SampleSize();
    samples += static_cast<double>(g->GetSampleCount());
  }
  state.counters["ring_bytes_per_sample"] = bytes / samples;
  state.counters["samples"] = samples;
}
BENCHMARK(BM_ComputeThreeDefaultGraphs)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first computation into new rings (each page of the rings is touched
// for the first time).
void BM_FirstComputation(benchmark::State& state) {
  Bench& b = TheBench();
  std::unique_ptr<CBUFrame> frame;
  for (auto _ : state) {
    state.PauseTiming();
    frame = std::make_unique<CBUFrame>();
    frame->SetGraphManager(std::make_unique<CTraceBUGraphManager>(*b.doc));
    RegisterGraphs(*b.doc, *frame);
    GraphList graphs;
    for (int a = 0; a < 3; ++a)
      for (const auto& g : frame->Areas()[a]->Graphs()) graphs.push_back(g.get());
    state.ResumeTiming();
    if (frame->GetGraphManager()->Compute(graphs, 0) == 0) std::abort();
  }
  state.counters["ns_per_packet"] = benchmark::Counter(
      b.doc->GetHeader()->GetItemCount() / 1e9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstComputation)->Unit(benchmark::kMillisecond)->Iterations(2);

void EnsureComputed(Bench& b) {
  static bool done = [&b] {
    ComputeDefaults(b);
    // Only the three default areas are shown.
    for (std::size_t a = 0; a < b.frame.Areas().size(); ++a) b.frame.Areas()[a]->visible = a < 3;
    b.frame.Areas()[1]->visible = true;
    return true;
  }();
  (void)done;
}

void BM_PaintThreeAreasFromRasters(benchmark::State& state) {
  Bench& b = TheBench();
  EnsureComputed(b);
  for (int a = 0; a < 3; ++a) {
    double min = b.frame.Areas()[a]->XDataMin(), max = b.frame.Areas()[a]->XDataMax();
    b.frame.Areas()[a]->SetVisibleXRange(min, max);
  }
  // The window's back buffer is made once and painted into again.
  QImage buffer(1920, 1080, QImage::Format_RGB32);
  RenderFrameInto(b.frame, buffer);  // makes the rasters
  for (auto _ : state) {
    RenderFrameInto(b.frame, buffer);
    benchmark::DoNotOptimize(buffer.constBits());
  }
}
BENCHMARK(BM_PaintThreeAreasFromRasters)->Unit(benchmark::kMillisecond);

void BM_FullRangeRaster(benchmark::State& state) {
  Bench& b = TheBench();
  EnsureComputed(b);
  CBUView& area = *b.frame.Areas()[0];
  const CBUGraph& graph = *area.Graphs()[0];
  area.SetVisibleXRange(area.XDataMin(), area.XDataMax());
  PlotMapping plot = area.MakePlotMapping(60, 30, 60 + 1840, 30 + 300);
  for (auto _ : state) benchmark::DoNotOptimize(BuildRaster(graph, plot, plot.xVisMin, plot.xVisMax));
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(graph.GetSampleCount()) / 1e9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["samples"] = static_cast<double>(graph.GetSampleCount());
}
BENCHMARK(BM_FullRangeRaster)->Unit(benchmark::kMillisecond);

void BM_ZoomedPageRasteredAndPainted(benchmark::State& state) {
  Bench& b = TheBench();
  EnsureComputed(b);
  QImage buffer(1920, 1080, QImage::Format_RGB32);
  RenderFrameInto(b.frame, buffer);
  for (auto _ : state) {
    state.PauseTiming();
    for (int a = 0; a < 3; ++a) {
      CBUView& area = *b.frame.Areas()[a];
      const double span = area.XDataMax() - area.XDataMin();
      const double start = area.XDataMin() + span * 0.5;
      area.SetVisibleXRange(start, start + span * 0.01);  // drops the rasters
    }
    state.ResumeTiming();
    RenderFrameInto(b.frame, buffer);
    benchmark::DoNotOptimize(buffer.constBits());
  }
}
BENCHMARK(BM_ZoomedPageRasteredAndPainted)->Unit(benchmark::kMillisecond);

}  // namespace
