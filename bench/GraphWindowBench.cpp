// The graph windows' speed: one real-time tick of three strips with two
// graphs each whose rings are full (1000 samples), computed and painted at
// 1280x300 per area (target 5 ms); and a pan of an area of ten million
// samples by one page, rastered and painted at 1920x1080 (target 16 ms).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <memory>

#include "graphs/CBUFrame.h"
#include "graphs/CBUGraph.h"
#include "graphs/CRTView.h"
#include "graphs/GraphIds.h"
#include "graphs/draw/GraphDraw.h"
#include "graphs/usb/CAnalyzerRTGraphManager.h"
#include "platform/ui/Dc.h"
#include "platform/ui/QtSupport.h"

namespace {

// A made-up counter source. Each read moves the frame counter on by 800, which at 0.000125 s per
// frame is 0.1 s, and changes the other counters through n.
class BenchUnit : public RTCounterSource {
 public:
  int GetChannelCount() override { return 2; }
  void ReadCounters() override {
    // Wraps to 0 on every tenth read (7200 + 800), so the graphs also meet a counter that runs
    // backwards.
    frames = (frames + 800) % 8000;
    ++n;
  }
  std::uint32_t GetCounter(int type, int channel) override {
    if (type == kCounterFrames) return frames;
    return static_cast<std::uint32_t>((n * 37 + channel * 11 + type * 5) % 5000);
  }
  int GetChannelSpeed(int) override { return 0; }
  double FramesToSeconds(std::uint32_t f) override { return f * 0.000125; }
  std::uint32_t frames = 0;
  std::uint64_t n = 0;
};

void BM_RealTimeTick(benchmark::State& state) {
  platform::EnsureQtApplication();
  // unit and tick are declared before frame because the manager that frame owns keeps a pointer to
  // the one and a reference to the other; they are destroyed after it.
  BenchUnit unit;
  std::uint32_t tick = 0;
  CBUFrame frame;
  auto owned = std::make_unique<CAnalyzerRTGraphManager>(&unit, [&tick] { return tick; });
  // Ownership moves to the frame on the next line, so this plain pointer is what the loops use and
  // is valid as long as the frame is.
  CAnalyzerRTGraphManager* manager = owned.get();
  frame.SetGraphManager(std::move(owned));
  SetUpRealTimeGraphs(frame, 2, 0x00C000, 0xC00000);
  GraphList graphs;
  for (const auto& a : frame.Areas()) {
    a->SetLive(true);
    a->CollectGraphsToCompute(graphs);
  }
  manager->Start();
  // Fill every ring.
  for (int i = 0; i < 1100; ++i) {
    tick += 100;
    manager->Compute(graphs, 0);
  }
  // The images are copies that share their pixels until first painted into, so each gets its own
  // buffer in the first iteration and keeps it afterwards.
  std::vector<QImage> buffers(frame.Areas().size(), QImage(1280, 300, QImage::Format_RGB32));
  const GraphViewLook look;
  for (auto _ : state) {
    tick += 100;
    manager->Compute(graphs, 0);
    for (std::size_t i = 0; i < frame.Areas().size(); ++i) {
      // The cast is unchecked and relies on SetUpRealTimeGraphs having made only stripes.
      auto* strip = static_cast<CRTViewStripe*>(frame.Areas()[i].get());
      strip->OnRefresh();
      QPainter painter(&buffers[i]);
      platform::Dc dc(&painter, buffers[i].size());
      PaintArea(dc, *strip, platform::Rect{0, 0, 1280, 300}, look);
    }
  }
  state.counters["samples_per_graph"] = static_cast<double>(graphs.front()->GetSampleCount());
}
BENCHMARK(BM_RealTimeTick)->Unit(benchmark::kMillisecond);

// 16-byte samples (x, y).
class XYBuilder : public CBUGraphBuilder {
  PLATFORM_DECLARE_SERIAL(XYBuilder)

 public:
  int GetSampleSize() const override { return 16; }
  // Copies the bytes because the sample pointer need not be aligned for a double. This must match
  // the layout BM_Pan10M writes: x at 0, y at 8.
  void GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const override {
    std::memcpy(&extent.x, sample, 8);
    std::memcpy(&extent.y, sample + 8, 8);
    extent.width = 0.0;
  }
};

PLATFORM_IMPLEMENT_SERIAL(XYBuilder, &CBUGraphBuilder::kSerialClass, 0)

void BM_Pan10M(benchmark::State& state) {
  platform::EnsureQtApplication();
  constexpr std::int64_t kSamples = 10'000'000;
  XYBuilder builder;
  // Handed to the builder by address, so they are declared before the area and outlive it.
  CGraphValueType xType(1, "Time"), yType(4, "Percent");
  xType.AddUnit(1, "ns");
  yType.AddUnit(1, "%");
  builder.SetValueTypes(&xType, &yType);
  CBUView area;
  auto graph = std::make_unique<CBUGraph>(builder, "g", 0x008000, kStyleLine, kSamples, 0, 1);
  {
    std::vector<std::uint8_t> block(16 * 4096);
    // Only whole blocks are added: 2442 of them, so x runs up to 10002431.
    for (std::int64_t n = 0; n < kSamples; n += 4096) {
      for (int i = 0; i < 4096; ++i) {
        // x is the sample's index. 7919 shares no factor with 10000, so y jumps widely between
        // neighbours (0, 7919, 5838) and takes every value once in 10000 samples. The product
        // needs the 64-bit n.
        const double x = static_cast<double>(n + i), y = static_cast<double>((n + i) * 7919 % 10000);
        std::memcpy(&block[i * 16], &x, 8);
        std::memcpy(&block[i * 16 + 8], &y, 8);
      }
      graph->AddSamples(block.data(), 4096);
    }
  }
  area.InsertGraph(std::move(graph));
  // The extents are brought up to date once the graph is in the area and before a visible range is
  // chosen.
  area.UpdateExtents();
  // One percent of the data visible.
  area.SetVisibleXRange(0, kSamples / 100.0);
  QImage image(1920, 1080, QImage::Format_RGB32);
  const GraphViewLook look;
  for (auto _ : state) {
    // One page toward the maximum, wrapping at the end.
    double lo, hi;
    area.GetVisibleXRange(lo, hi);
    // Back to the first page once the right edge reaches 9999999, so every iteration changes the
    // range and has a new raster to build.
    if (hi >= kSamples - 1) area.SetVisibleXRange(0, kSamples / 100.0);
    else area.Scroll(3, 0, true, false, kSamples / 1000.0, 1800);
    QPainter painter(&image);
    platform::Dc dc(&painter, image.size());
    PaintArea(dc, area, platform::Rect{0, 0, 1920, 1080}, look);
  }
}
BENCHMARK(BM_Pan10M)->Unit(benchmark::kMillisecond);

}  // namespace
