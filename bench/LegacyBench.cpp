// The older trace document on a file of 10^6 two-channel packets: opening
// (table, block index, merge table), the hiding pass, a search over every
// packet, the transaction summary, the error analysis, the position of the
// last line and the traffic image.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "platform/core/File.h"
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
  path = "/tmp/legacy-bench-" + std::to_string(kPackets) + ".usb";
  legacy::CScrutanelDoc doc;
  if (!doc.InstallGeneratorText(std::move(result), path) || !doc.OnSaveDocument(path))
    throw std::runtime_error("cannot write " + path);
  return path;
}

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
  options.hiddenDevices.push_back((4 << 8) | 0x80);
  legacy::TraceViewState view;
  for (auto _ : state) doc->ApplyHiding(options, view, false);
  state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_Hiding)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state) {
  auto doc = Open();
  legacy::CSearchOptions options;
  options.pidBits = 1u << legacy::rec::kStall;  // never found: the whole primary channel
  for (auto _ : state) benchmark::DoNotOptimize(doc->SearchPackets(0, options, nullptr, true));
  state.SetItemsProcessed(state.iterations() * kPackets / 2);
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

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
