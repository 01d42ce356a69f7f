// The navigator and the bus utilisation of a USB trace of ten million
// packets: the "Types of traffic" pane filled from the decoded trace
// (nanoseconds per packet, target 30), three panes resampled and drawn
// into a strip of 1000 pixels (target 1 ms), and the bus utilisation of
// the whole trace with the pane's default rows (target 100 ns per packet).
// The trace is a block of full-speed frames repeated with its times moved
// on, written once to a temporary file and kept for later runs.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "documents/CUsbTraceFile.h"
#include "documents/TraceFileHeader.h"
#include "documents/UsbBusUtilization.h"
#include "documents/UsbNavigatorPane.h"
#include "graphs/CNavModel.h"
#include "platform/core/Folders.h"
#include "platform/ui/QtSupport.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "traceview/CNavView.h"

namespace {

constexpr std::uint32_t kPackets = 10'000'000;

std::string BlockText() {
  std::string text = "speed fs\n";
  for (int f = 0; f < 1000; ++f) {
    text += "gap 940us\nSOF " + std::to_string(f % 2048) + "\n";
    text += "IN 3 1\nNAK\nIN 3 1\nDATA1 00 01 02 03 04 05 06 07\nACK\n";
    text += "OUT 3 2\nDATA0 00 01 02 03\nACK\nSETUP 3 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 4 1\nSTALL\n";
  }
  return text;
}

std::string TracePath() { return (std::filesystem::temp_directory_path() / "NavigatorBench-10M.usb").string(); }

void WriteTrace(const std::string& path) {
  std::string error;
  if (!WriteRepeatedUsbSynthTrace(BlockText(), kPackets, path + ".part", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  std::filesystem::rename(path + ".part", path);
}

CUsbTraceFile& TheTrace() {
  static CUsbTraceFile* doc = [] {
    platform::InitProgram("NavigatorBench");
    platform::EnsureQtApplication();
    const std::string path = TracePath();
    if (!std::filesystem::exists(path)) WriteTrace(path);
    std::unique_ptr<CUsbTraceFile> opened = OpenUsbTrace(path);
    if (!opened || !DecodeUsbLevels(*opened, 3)) std::abort();
    return opened.release();
  }();
  return *doc;
}

void PerPacket(benchmark::State& state, double packets) {
  state.counters["ns_per_packet"] =
      benchmark::Counter(packets / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TrafficPane(benchmark::State& state) {
  CUsbTraceFile& doc = TheTrace();
  for (auto _ : state) {
    std::unique_ptr<CNavPane> pane = usbnav::CreateTrafficPane();
    usbnav::FillTrafficPane(*pane, doc, doc);
    benchmark::DoNotOptimize(pane->samples.data());
  }
  PerPacket(state, doc.GetLevelItemCount(0));
}
BENCHMARK(BM_TrafficPane)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ResampleAndDrawThreePanes(benchmark::State& state) {
  platform::InitProgram("NavigatorBench");
  platform::EnsureQtApplication();
  CNavModel model;
  for (int key : {0, 1, 10}) {
    std::unique_ptr<CNavPane> pane = usbnav::CreateTrafficPane();
    for (int s = 0; s < CNavPane::kSamples; ++s) pane->samples[s] = (s * 2654435761u) >> (s % 24);
    for (const auto& [id, group] : pane->Groups()) group->color = 0x00FF00u * (id + 1);
    model.SetPane(key, std::move(pane));
  }
  QImage image(110, 1000, QImage::Format_RGB32);
  for (auto _ : state) {
    for (const auto& [key, pane] : model.Panes()) pane->ResampleToPixels(986);
    QPainter p(&image);
    int x = 0;
    for (const auto& [key, pane] : model.Panes()) {
      // As the view draws: runs of one group as one rectangle.
      const int count = pane->PixelCount();
      for (int i = 0; i < count;) {
        const CNavGroup* g = pane->DrawnGroup(pane->PixelMask(i));
        int j = i + 1;
        while (j < count && pane->DrawnGroup(pane->PixelMask(j)) == g) ++j;
        if (g != nullptr) p.fillRect(x, 7 + i, 31, j - i, QColor::fromRgb(g->color));
        i = j;
      }
      x += 32;
    }
  }
}
BENCHMARK(BM_ResampleAndDrawThreePanes)->Unit(benchmark::kMicrosecond);

void BM_BusUtilization(benchmark::State& state) {
  CUsbTraceFile& doc = TheTrace();
  const std::int32_t last = static_cast<std::int32_t>(doc.GetLevelItemCount(0) - 1);
  const std::int64_t time = busutil::ComputeTime(doc, 0, last);
  for (auto _ : state) {
    busutil::Result r = busutil::Compute(doc, 0, last, time, busutil::Options{});
    benchmark::DoNotOptimize(r.rows[0].time);
  }
  PerPacket(state, last);
}
BENCHMARK(BM_BusUtilization)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
