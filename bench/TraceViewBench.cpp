// The trace view over a trace of one million packets (offscreen): the time
// to build and paint one page of rows at the start, the middle and the end
// of the trace, and of a page down with its paint. Each row reads its
// packet's record for a time-stamp cell and shows five further cells, about
// what a packet row of the program shows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/core/Folders.h"
#include "platform/ui/QtSupport.h"
#include "trace/CTraceEntity.h"
#include "traceview/CTimeStampCell.h"
#include "traceview/tests/TraceViewTestSupport_p.h"

namespace {

using namespace traceview_test;

constexpr std::uint32_t kPackets = 1000000;

// The trace of the benchmark and its view, made once.
struct BenchView {
  std::unique_ptr<ViewHarness> harness;
  double setupSeconds = 0;
};

BenchView& View() {
  static BenchView bench = [] {
    BenchView b;
    platform::InitProgram("TraceViewBench");
    platform::EnsureQtApplication();
    const auto start = std::chrono::steady_clock::now();
    b.harness = std::make_unique<ViewHarness>(kPackets, -1, "bench.usb", [](ViewHarness& h) {
      ViewTestDocument* document = h.document.get();
      document->extraCells = [document](TestRow& row) {
        CBusTimeStamp stamp;
        if (std::unique_ptr<CTraceEntity> reader = document->GetItemReader(row.GetItem())) {
          reader->GetPacketTime(stamp);
        }
        row.AddCell(new CTimeStampCell(&row, stamp));
        static const char* const kNames[] = {"PID", "Frame", "CRC5", "Length", "Idle"};
        for (const char* name : kNames) {
          auto* cell = new CCell(&row, CellKind::kData, CellKind::kChannelValue);
          cell->SetCaptionText(name);
          cell->SetValueText("0x" + std::to_string(ItemIndex(row.GetItem()) & 0x7FF));
          row.AddCell(cell);
        }
      };
    });
    b.harness->view->resize(1280, 1024);
    b.setupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "trace of %u packets written, opened and its level model built in %.2f s\n", kPackets,
                 b.setupSeconds);
    return b;
  }();
  return bench;
}

// GoToItem builds the window of rows; the grab paints them.
void PageAt(benchmark::State& state, std::uint32_t packet) {
  ViewHarness& h = *View().harness;
  for (auto _ : state) {
    h.view->GoToItem(P(packet), false);
    benchmark::DoNotOptimize(h.view->Grab());
  }
  state.counters["rows"] = h.view->GetPaintedRows();
  state.counters["rowsBuilt"] = h.view->GetRowCount();
}

void BM_PageAtStart(benchmark::State& state) { PageAt(state, 0); }
void BM_PageAtMiddle(benchmark::State& state) { PageAt(state, kPackets / 2); }
void BM_PageAtEnd(benchmark::State& state) { PageAt(state, kPackets - 40); }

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
