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

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/view/CScrutanelView.h"
#include "tools/dravotool/DravoTool.h"

namespace {

constexpr std::uint32_t kPackets = 1'000'000;

// Frames of typical traffic, tiled in time to half a million packets on
// each channel and saved as an older ".usb" file.
std::string TraceFile() {
  static std::string path;
  if (!path.empty()) return path;
  std::string text;
  for (int f = 0; f < 100; ++f) {
    text += "SOF " + std::to_string(f) + "\n";
    text += "IN 3 1\nDATA1 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\nACK\n";
    text += "OUT 3 2\nDATA0 11 12 13 14 15 16 17 18\nNAK\n";
    text += "SETUP 2 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n";
    text += "IN 4 1\nNAK\n";
    text += "gap 900us\n";
  }
  legacy::GeneratorTextResult block;
  std::string error;
  if (!SynthToGeneratorText(text, block, &error)) throw std::runtime_error(error);
  const std::uint32_t per = block.primaryCount;
  const double span = 100e6;  // 100 frames of 1 ms
  legacy::GeneratorTextResult result;
  for (int channel = 0; channel < 2; ++channel) {
    std::uint32_t made = 0;
    for (int tile = 0; made < kPackets / 2; ++tile) {
      std::size_t at = 0;
      for (std::uint32_t i = 0; i < per && made < kPackets / 2; ++i, ++made) {
        const std::uint16_t entry = block.lengthTable[i];
        const std::size_t size = (entry & 0x7FF) + legacy::RecordExtraSize(entry, 2);
        std::vector<std::uint8_t> record(block.data.begin() + static_cast<long>(at),
                                         block.data.begin() + static_cast<long>(at + size));
        legacy::EncodeTimestamp(record.data(), legacy::RecordTimeNs(record.data()) + tile * span + channel * 300.0);
        result.data.insert(result.data.end(), record.begin(), record.end());
        result.lengthTable.push_back(entry);
        at += size;
      }
    }
    (channel ? result.secondaryCount : result.primaryCount) = made;
  }
  result.data.insert(result.data.end(), 8, 0);
  path = "/tmp/legacy-view-bench-" + std::to_string(kPackets) + ".usb";
  legacy::CScrutanelDoc doc;
  if (!doc.InstallGeneratorText(std::move(result), path) || !doc.OnSaveDocument(path))
    throw std::runtime_error("cannot write " + path);
  return path;
}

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

// One row down (build one line, drop one), without and with the repaint.
void BM_LineStep(benchmark::State& state) {
  ViewBench& b = Bench();
  b.view->RebuildAt(kPackets / 4, true);
  for (auto _ : state) {
    if (!b.view->StepLine(false)) b.view->RebuildAt(kPackets / 4, true);
    if (state.range(0)) b.Paint();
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
