// The trace view over a USB trace of one million packets (offscreen): the
// time to build and paint one page of rows at the start, the middle and the
// end of the trace, of a page down with its paint, and of a thumb drag. The
// rows are the program's USB packet rows, made by the document's row
// factory; the trace is a high-speed mix of SOFs, bulk IN with NAK retries,
// bulk OUT with data and control requests.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "documents/CUsbTraceFile.h"
#include "platform/core/Folders.h"
#include "platform/ui/QtSupport.h"
#include "traceview/CPacketLine.h"
#include "traceview/CTraceViewRowFactory.h"
#include "traceview/tests/TraceViewTestSupport_p.h"

namespace {

using namespace traceview_test;

constexpr std::uint32_t kPackets = 1000000;

// One microframe of traffic (14 packets).
const char* const kMicroframe =
    "gap 20us\nSOF 0\n"
    "IN 3 1\nNAK\nIN 3 1\nNAK\n"
    "IN 3 1\nDATA1 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d\nACK\n"
    "OUT 3 2\nDATA1 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\nACK\n"
    "SETUP 3 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n";

// The trace of the benchmark and its view, made once.
struct BenchView {
  std::unique_ptr<ViewHarness> harness;
};

BenchView& View() {
  static BenchView bench = [] {
    BenchView b;
    platform::InitProgram("TraceViewBench");
    platform::EnsureQtApplication();
    SetFieldNameTable(&UsbFieldNameTable());
    InstallUsbTraceRowFactory();
    auto start = std::chrono::steady_clock::now();
    std::string text = "speed hs\n";
    std::uint32_t lines = 0;
    while (lines < kPackets) {
      text += kMicroframe;
      lines += 14;
    }
    const std::string path = TempPath("bench.usb");
    std::string error;
    if (!WriteSynthTrace(text, path, 12, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    const double written = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    auto document = std::make_unique<CUsbTraceFile>();
    document->SetAutoDelete(false);
    if (!document->OnOpenDocument(path)) std::abort();
    b.harness = std::make_unique<ViewHarness>(std::move(document));
    b.harness->view->resize(1280, 1024);
    const double opened = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%u packets: written in %.2f s; opened with the view's level model in %.2f s\n",
                 b.harness->owned->GetHeader()->GetItemCount(), written, opened);
    return b;
  }();
  return bench;
}

// GoToItem builds the window of rows; the grab paints them.
void PageAt(benchmark::State& state, std::uint32_t packet) {
  ViewHarness& h = *View().harness;
  CPacketLine::ResetOriginState();
  for (auto _ : state) {
    h.view->GoToItem(P(packet), false);
    benchmark::DoNotOptimize(h.view->Grab());
  }
  state.counters["rows"] = h.view->GetPaintedRows();
  state.counters["rowsBuilt"] = h.view->GetRowCount();
}

void BM_PageAtStart(benchmark::State& state) { PageAt(state, 0); }
void BM_PageAtMiddle(benchmark::State& state) { PageAt(state, kPackets / 2); }
void BM_PageAtEnd(benchmark::State& state) {
  PageAt(state, View().harness->owned->GetHeader()->GetItemCount() - 40);
}

// A page down (from the middle) with its paint.
void BM_PageDown(benchmark::State& state) {
  ViewHarness& h = *View().harness;
  h.view->GoToItem(P(kPackets / 4), false);
  h.view->Grab();
  for (auto _ : state) {
    h.view->PageDown();
    benchmark::DoNotOptimize(h.view->Grab());
  }
}

// The thumb dragged to a scaled position and the page painted there.
void BM_ThumbToMiddle(benchmark::State& state) {
  ViewHarness& h = *View().harness;
  int position = 15000;
  for (auto _ : state) {
    h.view->OnScrollCommand(5, position, true);
    benchmark::DoNotOptimize(h.view->Grab());
    position = position == 15000 ? 17000 : 15000;
  }
}

BENCHMARK(BM_PageAtStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageAtMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageAtEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbToMiddle)->Unit(benchmark::kMillisecond);

}  // namespace
