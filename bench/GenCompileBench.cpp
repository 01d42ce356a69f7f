// Compile speed of generator scripts: a 50 MB script of full-speed frames
// and one of high-speed microframes, each compiled in Cadenzor and in
// Bitstream mode (the download's full pass), and the full-speed one on the
// job thread the program compiles on, with the calling thread's longest
// stall. Reports MB/s of script and
// words/s of image, and the peak resident memory against the image size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "generator/CGenCompiler.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Messages.h"

namespace {

constexpr std::size_t kScriptBytes = 50u * 1000 * 1000;

std::string DataList(int n, int seed) {
  std::string s = "pid=DATA0 data=(";
  char hex[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, "%02X ", (i * 37 + seed) & 0xFF);
    s += hex;
  }
  return s + ")\n";
}

// Frames of OUT transactions with 64-byte data until the size is reached.
std::string MakeScript(bool high) {
  const std::string path =
      (std::filesystem::temp_directory_path() / (high ? "genbench_hs.utg" : "genbench_fs.utg")).string();
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) >= kScriptBytes && !ec) return path;  // made by an earlier run
  std::ofstream out(path, std::ios::binary);
  out << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=" << (high ? "HIGH" : "FULL") << "\n";
  const int perFrame = high ? 60 : 14;
  std::size_t written = 0;
  int frame = 0;
  while (written < kScriptBytes) {
    std::string block = "frame=AUTO\n";
    for (int p = 0; p < perFrame; ++p) {
      block += "pid=OUT addr=5 endp=2 ; transaction " + std::to_string(p) + "\n";
      block += DataList(64, frame + p);
      block += p + 1 == perFrame ? "expected_pid=ACK idle=TO_EOF\n" : "expected_pid=ACK\n";
    }
    out << block;
    written += block.size();
    ++frame;
  }
  return path;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Compile(benchmark::State& state, bool high, bool cadenzor) {
  static const std::string fsPath = MakeScript(false);
  static const std::string hsPath = MakeScript(true);
  const std::string& path = high ? hsPath : fsPath;
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) {
    std::fprintf(stderr, "%s\n", r.text.c_str());
    return platform::DefaultAnswer(r.type);
  });
  const long before = PeakRssKb();
  long long words = 0;
  for (auto _ : state) {
    gen::CGenCompiler compiler(path, cadenzor, 1, false, false, 0);
    compiler.Compile(false);
    if (compiler.Failed()) state.SkipWithError("compile failed");
    words = 0;
    for (int i = 0; i < 9; ++i) words += compiler.Segment(i).Count();
    benchmark::DoNotOptimize(words);
  }
  const double bytes = static_cast<double>(std::filesystem::file_size(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["words/s"] = benchmark::Counter(static_cast<double>(words) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["image_MB"] = static_cast<double>(words) * 4 / 1e6;
  state.counters["peak_growth_MB"] = static_cast<double>(PeakRssKb() - before) / 1000.0;
}

// The compile as the program runs it for Check Syntax and the download: on
// a job thread of its own while the calling (window) thread keeps handling
// its messages. Reports the script's MB/s over the wall-clock time (the
// calling thread itself spends little CPU) and the longest time the calling
// thread went without handling its messages (its thread pump's calls).
void CompileOnJobThread(benchmark::State& state) {
  static const std::string path = MakeScript(false);
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& r) {
    std::fprintf(stderr, "%s\n", r.text.c_str());
    return platform::DefaultAnswer(r.type);
  });
  using Clock = std::chrono::steady_clock;
  double longestStallMs = 0;
  for (auto _ : state) {
    Clock::time_point last = Clock::now();
    double longest = 0;
    platform::SetCurrentThreadPump([&] {
      const Clock::time_point now = Clock::now();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
      return false;
    });
    gen::CGenCompiler compiler(path, true, 1, false, false, 0);
    gen::RunCompileJob([&] { compiler.Compile(false); });
    const Clock::time_point end = Clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(end - last).count());
    platform::SetCurrentThreadPump({});
    if (compiler.Failed()) state.SkipWithError("compile failed");
    longestStallMs = std::max(longestStallMs, longest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(path)) * state.iterations());
  state.counters["longest_stall_ms"] = longestStallMs;
}

}  // namespace

BENCHMARK(CompileOnJobThread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(Compile, full_cadenzor, false, true)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Compile, full_bitstream, false, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Compile, high_cadenzor, true, true)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Compile, high_bitstream, true, false)->Unit(benchmark::kMillisecond)->Iterations(1);
