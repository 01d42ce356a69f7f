// The shell extension over 1,000 trace files: the info tip (target 2 ms a
// file) and a 128-pixel thumbnail of three navigator panes (target 20 ms a
// file). Each iteration handles the next file of the set.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include "documents/TraceFileHeader.h"
#include "shellext/AnalyzerDocShell.h"
#include "shellext/TraceThumbnail.h"
#include "trace/NavigatorBlock.h"

namespace {

constexpr int kTraces = 1000;

// The files are written on the first call and the list is kept in a static, so both benchmarks
// share one set. Call it before the timed loop, or the writing of the files is measured too.
const std::vector<std::string>& Traces() {
  static const std::vector<std::string> paths = [] {
    const std::string folder = std::filesystem::temp_directory_path() / "zedashell-bench";
    std::filesystem::create_directories(folder);
    navblock::Block block;
    for (int key = 1; key <= 3; ++key) {
      navblock::Pane pane;
      pane.key = key;
      pane.name = "Pane " + std::to_string(key);
      for (std::uint8_t id = 0; id < 8; ++id) {
        navblock::Group g;
        g.id = id;
        g.color = 0x101010u * id;
        g.priority = id;
        pane.groups.push_back(g);
      }
      // Sets one bit in each sample, moving on by key bits a sample: for key 3, sample 5 gives 15
      // % 8 = 7, so the mask is 0x80.
      for (int s = 0; s < navblock::kSamples; ++s) pane.masks[s] = 1u << ((s * key) % 8);
      block.panes.push_back(pane);
    }
    const std::vector<std::uint8_t> bytes = navblock::Write(block);
    std::vector<std::string> list;
    for (int i = 0; i < kTraces; ++i) {
      TraceFileHeader header;
      header.SetItemCount(static_cast<std::uint32_t>(1000 + i));
      header.SetText(TraceHeaderField::kComment, 128, "bench trace " + std::to_string(i));
      // The section's offset is the header size because the block is written directly after the
      // header below; a change to the order or size of those writes must be matched here.
      header.SetSection(TraceSection::kNavigator, TraceFileHeader::kSize, static_cast<std::int32_t>(bytes.size()));
      const std::string path = folder + "/t" + std::to_string(i) + ".usb";
      // The stream closes at the end of each turn, so the file is complete before a benchmark
      // loads it.
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(header.Data()), TraceFileHeader::kSize);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      list.push_back(path);
    }
    return list;
  }();
  return paths;
}

void BM_Tip(benchmark::State& state) {
  const auto& traces = Traces();
  zedashell::AnalyzerDocShell shell(std::vector<zedashell::ExtensionEntry>{{".usb", "Packet"}});
  std::size_t i = 0;
  std::string text;
  for (auto _ : state) {
    shell.Load(traces[i++ % traces.size()]);
    shell.BuildDescription(false, text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Tip)->Unit(benchmark::kMillisecond)->Iterations(kTraces);

void BM_Thumbnail(benchmark::State& state) {
  // QGuiApplication takes argc by reference and needs argc and argv for its whole life, so they
  // are static rather than on this function's stack.
  static int argc = 1;
  static char name[] = "ShellBench";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) {
    // The platform plugin is chosen while the application is constructed, so the variable has to
    // be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
  }
  const auto& traces = Traces();
  std::size_t i = 0;
  QImage image;
  for (auto _ : state) {
    if (!zedashell::ExtractThumbnail(traces[i++ % traces.size()], 128, 128, image)) state.SkipWithError("no thumbnail");
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond)->Iterations(kTraces);

}  // namespace
