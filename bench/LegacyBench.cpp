// The older trace document on a file of 10^6 two-channel packets: opening
// (table, block index, merge table), the hiding pass, a search over every
// packet (and a backward one over 10^7 packets), the transaction summary, the error analysis, the position of the
// last line and the traffic image.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/LegacyBenchTrace.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "platform/core/File.h"
#include "tools/dravotool/DravoTool.h"

namespace {

using legacybench::kPackets;
using legacybench::TraceFile;

std::unique_ptr<legacy::CScrutanelDoc> Open() {
  auto doc = std::make_unique<legacy::CScrutanelDoc>();
  if (!doc->OnOpenDocument(TraceFile())) throw std::runtime_error("cannot open");
  return doc;
}

void BM_Open(benchmark::State& state) {
  const std::string path = TraceFile();
  for (auto _ : state) {
    legacy::CScrutanelDoc doc;
    benchmark::DoNotOptimize(doc.OnOpenDocument(path));
  }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_Hiding(benchmark::State& state) {
  auto doc = Open();
  legacy::LegacyDisplayOptions options;
  options.hideNak = true;
  options.hideSof = true;
  options.userHide = true;  // hidden devices hide as a part of user-defined hiding
  options.hiddenDevices.push_back((4 << 8) | 0x80);
  legacy::TraceViewState view;
  for (auto _ : state) doc->ApplyHiding(options, view, false);
  state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_Hiding)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state) {
  auto doc = Open();
  legacy::CSearchOptions options;
  options.pidOn = 1;  // STALLs are never found: the whole primary channel
  legacy::CMaskMatch stall;
  stall.mask = 0xFF;
  stall.value = 0x78;
  stall.offset = 9;
  options.pidList.items.push_back(stall);
  for (auto _ : state) benchmark::DoNotOptimize(doc->SearchPackets(0, options, nullptr, true));
  state.SetItemsProcessed(state.iterations() * kPackets / 2);
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

// A backward search over a one-channel trace of 10^7 packets, from its last
// packet, for a packet that is never there: the walk reads every record
// back to packet 0 from the file.
void BM_SearchBackward10M(benchmark::State& state) {
  constexpr std::uint32_t kMany = 10'000'000;
  legacy::CScrutanelDoc doc;
  if (!doc.OnOpenDocument(TraceFile(kMany, 1))) throw std::runtime_error("cannot open");
  legacy::CSearchOptions options;
  options.pidOn = 1;
  options.forward = false;
  legacy::CMaskMatch stall;
  stall.mask = 0xFF;
  stall.value = 0x78;
  stall.offset = 9;
  options.pidList.items.push_back(stall);
  for (auto _ : state) benchmark::DoNotOptimize(doc.SearchPackets(kMany - 1, options, nullptr, true));
  state.SetItemsProcessed(state.iterations() * kMany);
}
BENCHMARK(BM_SearchBackward10M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Summary(benchmark::State& state) {
  auto doc = Open();
  for (auto _ : state) {
    std::string text;
    doc->BuildTransactionSummary(text, 0, 0);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond);

void BM_ErrorAnalysis(benchmark::State& state) {
  auto doc = Open();
  for (auto _ : state) {
    doc->MarkErrorAnalysisStale();
    benchmark::DoNotOptimize(doc->AnalyzeProtocolErrors());
  }
  state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_ErrorAnalysis)->Unit(benchmark::kMillisecond);

void BM_LastLinePosition(benchmark::State& state) {
  auto doc = Open();
  legacy::TraceViewState view;
  view.flags.assign(kPackets, 0);
  for (std::uint32_t i = 0; i < kPackets; i += 7) view.flags[i] = legacy::vf::kHidden;
  const std::uint32_t lines = doc->CountShownLines(view);
  for (auto _ : state) benchmark::DoNotOptimize(doc->LineToPosition(lines - 1, view));
}
BENCHMARK(BM_LastLinePosition)->Unit(benchmark::kMillisecond);

void BM_Image(benchmark::State& state) {
  auto doc = Open();
  doc->HoldInMemory();
  std::vector<std::uint32_t> block(15000);
  int words = 0, sample = 0;
  for (auto _ : state) {
    if (!doc->BuildTrafficBlock(block.data(), &words, &sample)) sample = 0;
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Image)->Unit(benchmark::kMicrosecond);

}  // namespace
