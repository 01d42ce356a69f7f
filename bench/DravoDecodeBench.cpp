// The older program's decoding: grouping 10^6 two-channel packets into
// transactions and transfers, saving both lists into a trace file and
// loading them back, and reading a definition set of about 1 MB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "bench/LegacyBenchTrace.h"
#include "legacy/CDecodedItemList.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/DravoDefinitions.h"
#include "platform/core/File.h"

namespace {

// Hands the caller sole ownership of a newly opened document. A failed open throws, so no
// benchmark goes on to time an empty trace.
std::unique_ptr<legacy::CScrutanelDoc> OpenTrace() {
  auto doc = std::make_unique<legacy::CScrutanelDoc>();
  if (!doc->OnOpenDocument(legacybench::TraceFile())) throw std::runtime_error("cannot open the trace");
  return doc;
}

// Opening the trace stays outside the timed loop, while building, decoding and destroying both
// lists falls inside it. Level 2 is given a pointer to level 1, so level 1 is decoded first and,
// being declared first, is destroyed last.
void BM_DecodeTransactionsAndTransfers(benchmark::State& state) {
  auto doc = OpenTrace();
  std::size_t transactions = 0, transfers = 0;
  for (auto _ : state) {
    legacy::CDecodedItemList level1(*doc, nullptr);
    level1.Decode(1);
    legacy::CDecodedItemList level2(*doc, &level1);
    level2.Decode(2);
    transactions = level1.Count();
    transfers = level2.Count();
  }
  state.counters["packets"] = legacybench::kPackets;
  state.counters["transactions"] = static_cast<double>(transactions);
  state.counters["transfers"] = static_cast<double>(transfers);
}
BENCHMARK(BM_DecodeTransactionsAndTransfers)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both lists written into a file and read back; bytes are the blocks'.
void BM_SaveAndLoadLevels(benchmark::State& state) {
  // Decoding once before the loop leaves it out of the measurement, and every iteration saves the
  // same two lists.
  auto doc = OpenTrace();
  legacy::CDecodedItemList level1(*doc, nullptr);
  level1.Decode(1);
  legacy::CDecodedItemList level2(*doc, &level1);
  level2.Decode(2);
  const std::string path = legacybench::TraceFile() + ".blocks";
  std::uint64_t bytes = 0;
  double saving = 0, loading = 0;
  for (auto _ : state) {
    // Opening the file counts towards the benchmark's own time but not towards save_ms, because t0
    // is taken afterwards.
    platform::File file(path, platform::File::modeCreate | platform::File::modeReadWrite);
    const auto t0 = std::chrono::steady_clock::now();
    // Save's result is used as a count of 4-byte units: with 1000 returned, the second block
    // starts at 64 + 4000 = 4064. The cast comes before the multiplication so that the product is
    // formed in 64 bits.
    const std::uint64_t second = 64 + static_cast<std::uint64_t>(level1.Save(file, 64)) * 4;
    level2.Save(file, second);
    const auto t1 = std::chrono::steady_clock::now();
    // Level 2 follows level 1, so its end less the starting offset 64 covers both blocks.
    bytes = level2.BlockEnd() - 64;
    legacy::CDecodedItemList loaded1(*doc, nullptr);
    legacy::CDecodedItemList loaded2(*doc, &loaded1);
    // The || keeps the order: level 1 is loaded before the list that points to it, and if it fails
    // the second load is skipped.
    if (!loaded1.Load(file, 64, true, nullptr) || !loaded2.Load(file, second, true, nullptr))
      throw std::runtime_error("blocks not loaded");
    const auto t2 = std::chrono::steady_clock::now();
    saving += std::chrono::duration<double, std::milli>(t1 - t0).count();
    loading += std::chrono::duration<double, std::milli>(t2 - t1).count();
    if (loaded2.Count() != level2.Count()) throw std::runtime_error("transfers lost");
  }
  state.counters["save_ms"] = saving / static_cast<double>(state.iterations());
  state.counters["load_ms"] = loading / static_cast<double>(state.iterations());
  state.counters["block_MB"] = static_cast<double>(bytes) / 1e6;
  std::filesystem::remove(path);
  // Doubled because each iteration writes the blocks once and reads them once.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes * 2));
}
BENCHMARK(BM_SaveAndLoadLevels)->Unit(benchmark::kMillisecond)->Iterations(3);

// A definition set of about 1 MB: the shipped files, request groups with
// 256 requests each and descriptor files of many groups.
void BM_LoadDefinitionSet(benchmark::State& state) {
  // The trailing slash matters, as file names are appended to this string directly.
  const std::string folder = std::filesystem::temp_directory_path() / "dravo-definitions-bench/";
  std::filesystem::create_directories(folder);
  // Two parent_path steps lead from bench/ to the source root, so the source tree must still be at
  // its compile-time place when this runs.
  const std::string shipped = std::filesystem::path(__FILE__).parent_path().parent_path().string() + "/data/Scripts/Legacy/";
  for (const char* name : {"standard.req", "standard.dsc", "hid.dsc", "hid.req"})
    std::filesystem::copy_file(shipped + name, folder + name, std::filesystem::copy_options::overwrite_existing);
  // Counts generated text only; the copied files and the two .lst files are left out.
  std::size_t total = 0;
  std::ofstream list(folder + "requests.lst");
  list << "hid.req\n";
  for (int g = 0; g < 24; ++g) {
    // to_string writes decimal, so the vendor IDs run from 4096 to 4119, one for each group.
    std::string text = "GroupName=Vendor " + std::to_string(g) + "\nGroupType=Vendor\nVendorID=" + std::to_string(0x1000 + g) +
                       "\nAllRequests={\n";
    for (int r = 0; r < 256; ++r) text += "    " + std::to_string(r) + "=REQUEST_" + std::to_string(r) + "\n";
    text += "}\n";
    char key[32];
    // Each request listed above in decimal gets its own block keyed in two-digit hex, so 255
    // becomes Request(0xFF).
    for (int r = 0; r < 256; ++r) {
      std::snprintf(key, sizeof key, "Request(0x%02X)={\n", r);
      text += key;
      text += "    wValue={\n        WordValue={\n            0=Zero\n            1=One\n        }\n    }\n"
              "    Data={\n        Length=?\n        Bytes(0,1)={\n            Name=Status\n"
              "            FormatValue=0x%04X\n        }\n    }\n}\n";
    }
    std::ofstream(folder + "vendor" + std::to_string(g) + ".req") << text;
    list << "vendor" << g << ".req\n";
    total += text.size();
  }
  // Closed explicitly because the stream outlives the loading below, and buffered lines might
  // otherwise not be on disk yet.
  list.close();
  std::ofstream descriptors(folder + "descriptors.lst");
  descriptors << "standard.dsc\nhid.dsc\n";
  for (int d = 0; d < 4; ++d) {
    std::string text;
    for (int g = 0; g < 100; ++g) {
      // Names run on across the files, CLASS_0 to CLASS_399, while the subtype restarts at 1 in
      // each file.
      text += "DescriptorName=CLASS_" + std::to_string(d * 100 + g) + "\nDescriptorType=0x24\nDescriptorSubtype=" +
              std::to_string(g + 1) + "\nAllOffsets={\n";
      for (int o = 2; o < 20; ++o) text += "    " + std::to_string(o) + "=bField" + std::to_string(o) + "\n";
      text += "}\n";
      for (int o = 2; o < 20; ++o) text += "Offset(" + std::to_string(o) + ")={\n    FormatValue=%d\n}\n";
    }
    std::ofstream(folder + "class" + std::to_string(d) + ".dsc") << text;
    descriptors << "class" << d << ".dsc\n";
    total += text.size();
  }
  descriptors.close();
  std::size_t groups = 0;
  for (auto _ : state) {
    // A new object for each iteration, so both its construction and the reading of the files are
    // timed.
    legacy::CDravoDefinitions definitions({folder});
    definitions.LoadDefinitionFiles();
    groups = definitions.Groups().size();
  }
  ::GlobalDescriptorList().clear();
  std::filesystem::remove_all(folder);
  state.counters["bytes"] = static_cast<double>(total);
  state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_LoadDefinitionSet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
