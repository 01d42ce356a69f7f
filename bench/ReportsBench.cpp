// The traffic summary and its report: tables 2 to 5 of a ten-million-packet
// USB trace from one walk (nanoseconds per packet), "Next" through three
// merged lists of a million events each at the start, middle and end of
// the lists (the cost must not grow with the event number), and the page
// of ten tables of ten thousand rows. The trace is a block of full-speed
// frames repeated with its times moved on, written once to a temporary file
// by the program's writer and kept for later runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "documents/CReport.h"
#include "documents/CReportCellEvents.h"
#include "documents/CUsbTraceFile.h"
#include "platform/core/Folders.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

constexpr std::uint32_t kPackets = 10'000'000;

std::string BlockText() {
  std::string text = "speed fs\n";
  for (int f = 0; f < 1000; ++f) {
    text += "gap 940us\nSOF " + std::to_string(f % 2048) + "\n";
    text += "IN 3 1\nNAK\nIN 3 1\nDATA1 00 01 02 03 04 05 06 07\nACK\n";
    text += "OUT 3 2\nDATA0 00 01 02 03\nACK\nSETUP 3 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n";
    if (f % 100 == 0) text += "event reset 10ms\n";
  }
  return text;
}

std::string TracePath() { return (std::filesystem::temp_directory_path() / "ReportsBench-10M.usb").string(); }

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
    platform::InitProgram("ReportsBench");
    const std::string path = TracePath();
    if (!std::filesystem::exists(path)) WriteTrace(path);
    std::unique_ptr<CUsbTraceFile> opened = OpenUsbTrace(path);
    if (!opened) std::abort();
    opened->EnsureTraPool();
    return opened.release();
  }();
  return *doc;
}

void BM_PacketTablesOfTenMillionPackets(benchmark::State& state) {
  CUsbTraceFile& doc = TheTrace();
  for (auto _ : state) {
    CReport report(doc.GetTitle(), 512);
    doc.BuildTrafficSummaryTables(report);
    std::int32_t from = -1, to = -1;
    if (doc.FillTrafficSummaryTable(2, report, from, to, nullptr) != 1) std::abort();
    benchmark::DoNotOptimize(report.FindTable(5)->rows.size());
  }
  const std::uint32_t packets = doc.GetLevelItemCount(0);
  state.counters["ns_per_packet"] = benchmark::Counter(
      packets / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PacketTablesOfTenMillionPackets)->Unit(benchmark::kMillisecond)->Iterations(3);

class NullView : public ReportEventView {
 public:
  CAnalyzerDoc* GetDocument() override { return nullptr; }
  CViewSettings* GetLevelModel() override { return nullptr; }
  void ShowLevel(int) override {}
  void GoToItem(LevelItemId item, bool) override { benchmark::DoNotOptimize(item); }
  void UnhideItem(LevelItemId) override {}
  bool IsItemHidden(LevelItemId) override { return false; }
};

// Three interleaved lists of a million events; "Next" from event
// state.range(0) on.
void BM_NextThroughMergedLists(benchmark::State& state) {
  constexpr std::uint32_t kEach = 1'000'000;
  NullView view;
  auto* finder = new CReportCellListEvents(&view, nullptr);
  CReportCell cell(3 * kEach, finder, 0);
  for (std::uint32_t k = 0; k < 3; ++k) {
    auto list = std::make_shared<std::vector<LevelItemId>>();
    list->reserve(kEach);
    for (std::uint32_t i = 0; i < kEach; ++i) list->push_back(MakeItemId(0, i * 3 + k));
    finder->AddEventList(list);
  }
  const auto start = static_cast<std::int32_t>(state.range(0));
  finder->GoTo(start);
  std::int64_t steps = 0;
  for (auto _ : state) {
    finder->Next();
    if (finder->GetCurrentNumber() >= start + 100000) finder->GoTo(start);  // stay near the start point
    ++steps;
  }
  state.counters["ns_per_next"] =
      benchmark::Counter(static_cast<double>(steps) / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NextThroughMergedLists)->Arg(1)->Arg(1'500'000)->Arg(2'800'000);

void BM_PageOfTenTablesOfTenThousandRows(benchmark::State& state) {
  CReport report("bench.usb", 512);
  for (int t = 1; t <= 10; ++t) {
    auto* table = new CReportTable(t, t == 1 ? 0 : 1, "Table " + std::to_string(t), 0, -1, 0);
    report.AddTable(table);
    auto* caption = new CReportCaptionRow;
    caption->AddCell(new CReportCaptionCell("Addr", 1, CReportCaptionCell::kRight, 0));
    caption->AddCell(new CReportCaptionCell("Endp", 1, CReportCaptionCell::kRight, 0));
    caption->AddCell(new CReportCaptionCell("Name", 1, CReportCaptionCell::kLeft, 0));
    caption->AddCell(new CReportCaptionCell("Total", 1, CReportCaptionCell::kRight, 1));
    table->SetCaptionRow(caption);
    for (int r = 0; r < 10'000; ++r) {
      auto* row = new CReportRow;
      row->AddCell(new CReportCell(r % 128, nullptr, 0));
      row->AddCell(new CReportCell(r % 16, nullptr, 0));
      row->AddCell(new CReportCell("Device <" + std::to_string(r) + ">", r, nullptr, 0));
      row->AddCell(new CReportCell(r * 37, nullptr, 0));
      table->AddRow(row);
    }
  }
  std::size_t size = 0;
  for (auto _ : state) size = report.WriteHtml().size();
  state.counters["page_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PageOfTenTablesOfTenThousandRows)->Unit(benchmark::kMillisecond);

}  // namespace
