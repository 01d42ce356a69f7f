// The older program's packet matcher and error analysis at trace sizes:
// a search that matches nothing over 10^7 records, both analysis passes over
// 10^6 packets, and reading 20 MB of generator text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench/LegacyBenchTrace.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/GeneratorTextReader.h"
#include "legacy/OlderRecord.h"
#include "tools/dravotool/DravoTool.h"

namespace {

// A one-channel in-memory trace of n packets: frames of typical traffic
// tiled in time.
std::unique_ptr<legacy::CScrutanelDoc> MemoryTrace(std::uint32_t n) {
  std::string text;
  for (int f = 0; f < 100; ++f) {
    // The text lists ten packets a frame, 1000 for the block; if all of them land in primaryCount,
    // 10^7 packets take 10,000 tiles.
    text += "SOF " + std::to_string(f) + "\nIN 3 1\nDATA1 01 02 03 04 05 06 07 08\nACK\n";
    text += "OUT 3 2\nDATA0 11 12 13 14\nNAK\nSETUP 2 0\nDATA0 80 06 00 01 00 00 40 00\nACK\ngap 900us\n";
  }
  legacy::GeneratorTextResult block;
  std::string error;
  if (!SynthToGeneratorText(text, block, &error)) throw std::runtime_error(error);
  legacy::GeneratorTextResult result;
  std::uint32_t made = 0;
  for (int tile = 0; made < n; ++tile) {
    std::size_t at = 0;
    // Testing made here as well cuts the last tile short when n is not a multiple of the block.
    for (std::uint32_t i = 0; i < block.primaryCount && made < n; ++i, ++made) {
      const std::uint16_t entry = block.lengthTable[i];
      // Records vary in size: the low 11 bits of the entry plus the extra size, so at must advance
      // record by record in step with i.
      const std::size_t size = (entry & 0x7FF) + legacy::RecordExtraSize(entry, 2);
      // An offset rather than a pointer, because the insert may move the buffer.
      const std::size_t start = result.data.size();
      result.data.insert(result.data.end(), block.data.begin() + static_cast<long>(at),
                         block.data.begin() + static_cast<long>(at + size));
      // Each tile moves 100 ms (100e6 ns) later, so tile 3 adds 300 ms. Times keep rising only
      // while the block itself spans no more than that.
      legacy::EncodeTimestamp(result.data.data() + start, legacy::RecordTimeNs(result.data.data() + start) + tile * 100e6);
      result.lengthTable.push_back(entry);
      at += size;
    }
  }
  result.primaryCount = made;
  // These eight zero bytes follow the last record and are counted in neither the length table nor
  // primaryCount.
  result.data.insert(result.data.end(), 8, 0);
  auto doc = std::make_unique<legacy::CScrutanelDoc>();
  if (!doc->InstallGeneratorText(std::move(result), "bench.utg")) throw std::runtime_error("cannot build the trace");
  return doc;
}

void BM_NoMatchSearch10M(benchmark::State& state) {
  auto doc = MemoryTrace(10'000'000);
  legacy::CSearchOptions options;
  options.pidOn = 1;  // STALL: never there
  options.intersection = 1;
  legacy::CMaskMatch stall;
  stall.mask = 0xFF;
  // 0x78 is the STALL PID byte 0x1E with its bits reversed; the full mask compares the whole byte.
  stall.value = 0x78;
  stall.offset = 9;
  options.pidList.items.push_back(stall);
  for (auto _ : state) {
    // Any result but -1 would mean the search had stopped at a hit, and the rate below assumes
    // every packet was visited.
    if (doc->SearchPackets(0, options, nullptr, true) != -1) state.SkipWithError("unexpected match");
  }
  state.SetItemsProcessed(state.iterations() * doc->GetPacketCount());
}
BENCHMARK(BM_NoMatchSearch10M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ErrorAnalysis1M(benchmark::State& state) {
  legacy::CScrutanelDoc doc;
  if (!doc.OnOpenDocument(legacybench::TraceFile())) {
    state.SkipWithError("cannot open the trace");
    return;
  }
  for (auto _ : state) {
    // Marked inside the loop so that each pass starts from the same state.
    doc.MarkErrorAnalysisStale();
    if (!doc.AnalyzeProtocolErrors()) state.SkipWithError("analysis failed");
  }
  state.SetItemsProcessed(state.iterations() * doc.GetPacketCount());
}
BENCHMARK(BM_ErrorAnalysis1M)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GeneratorTextRead20MB(benchmark::State& state) {
  const std::string path = "/tmp/match-bench-20mb.utg";
  std::size_t size = 0;
  {
    // The inner scope closes the stream, flushing the text to disk before a reader opens it.
    std::ofstream out(path);
    const std::string frame =
        "frame=auto\npid=in addr=3 endp=1\npid=data1 data=(01 02 03 04 05 06 07 08)\npid=ack\n"
        "pid=out addr=3 endp=2\npid=data0 data=(11 12 13 14)\npid=nak idle=to_eof\n";
    // A frame is 152 bytes, so writing stops after 137,971 frames at 20,971,592 bytes, 72 past the
    // limit.
    while (size < 20u * 1024 * 1024) {
      out << frame;
      size += frame.size();
    }
  }
  for (auto _ : state) {
    // Built anew each time, so the reader's construction and destruction are both timed.
    legacy::GeneratorTextReader reader(path, false);
    benchmark::DoNotOptimize(reader.PacketCount(0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  std::remove(path.c_str());
}
BENCHMARK(BM_GeneratorTextRead20MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
