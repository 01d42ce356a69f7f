// Decoding scripts: parse and bind of a 5,000-line script with three
// includes (target at most 50 ms), one pass of a counting loop (target at
// most 300 ns) and one NextNBits(8) from a script (target at most 200 ns).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "decoding/CParser.h"

namespace {

// The folder is made at the first call and its name kept for later ones. The process id in the
// name keeps two runs at the same time out of each other's scripts.
std::string BenchFolder() {
  static const std::string folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("script-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path.string() + "/";
  }();
  return folder;
}

// A function of about 25 lines in the style of the decoders.
std::string Function(const std::string& name) {
  // The text comes to 25 lines with the blank one at its end; the line total of the parse
  // benchmark rests on this.
  return name + "(a, b)\n{\n"
         "  x = a + b * 2;\n"
         "  out.Name = \"field\";\n"
         "  list = [1, 2, 3, x];\n"
         "  # a comment line\n"
         "  if (x > 10)\n  {\n    y = x - 10;\n  }\n  else\n  {\n    y = 0;\n  }\n"
         "  select\n  {\n    y == 1 : z = \"one\";\n    y == 2 : z = \"two\";\n    default : z = Format(\"%d\", y);\n  };\n"
         "  i = 0;\n  while (i < sizeof(list)) { i++; }\n"
         "  return [x, y, z, list[1]];\n}\n\n";
}

// Three includes of 40 functions give 3 * 40 * 25 = 3,000 lines, and the main script adds 3 + 2 +
// 80 * 25 = 2,005, so 5,005 in all. File and function numbers go into the names so that no
// function is defined twice.
std::string WriteScripts() {
  const std::string folder = BenchFolder();
  std::string main;
  for (int f = 0; f < 3; ++f) {
    std::string include;
    for (int i = 0; i < 40; ++i) include += Function("Inc" + std::to_string(f) + "_" + std::to_string(i));
    // The unnamed stream is closed at the end of the statement, so the file is complete before a
    // parser opens it.
    std::ofstream(folder + "inc" + std::to_string(f) + ".dec") << include;
    main += "%include \"inc" + std::to_string(f) + ".dec\"\n";
  }
  main += "set Counter = 0;\nconst Limit = 10;\n";
  for (int i = 0; i < 80; ++i) main += Function("Main" + std::to_string(i));
  std::ofstream(folder + "main.dec") << main;
  return folder + "main.dec";
}

void BM_ParseAndBind5000Lines(benchmark::State& state) {
  const std::string path = WriteScripts();
  std::size_t lines = 0;
  for (const char* name : {"main.dec", "inc0.dec", "inc1.dec", "inc2.dec"}) {
    std::ifstream in(BenchFolder() + name);
    lines += static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  }
  // One parser serves all passes, so a pass times ParseFile on the main script and its includes
  // but not the parser's construction.
  CParser parser;
  for (auto _ : state) {
    parser.ParseFile(path);
    if (parser.GetErrorCount()) state.SkipWithError(parser.GetErrorText().c_str());
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ParseAndBind5000Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string WriteOne(const std::string& name, const std::string& text) {
  const std::string path = BenchFolder() + name;
  std::ofstream(path) << text;
  return path;
}

void BM_LoopPass(benchmark::State& state) {
  // The 40000 in the script is repeated in the item count and the counter below; the three must
  // change together.
  CParser parser(WriteOne("loop.dec", "L() { i = 0; while (i < 40000) { i = i + 1; } return i; }\n"));
  for (auto _ : state) {
    CPValue result;
    parser.CallFunction(result, "L", CPValue());
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * 40000);
  // Rate and invert together give seconds per loop pass: an iteration of 10 ms yields 0.01 / 40000
  // = 2.5e-7, which the console prints as 250n.
  state.counters["ns_per_pass"] = benchmark::Counter(static_cast<double>(state.iterations()) * 40000,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoopPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// 39,000 reads of 8 bits in the same loop; the loop's own cost is the
// figure of BM_LoopPass.
void BM_NextNBits8(benchmark::State& state) {
  // NextNBits takes only a bit count, so the GetNBits call ahead of the loop is what names d as
  // the data to read.
  CParser parser(WriteOne("bits.dec",
                          "B(d) { GetNBits(d, 0, 0); i = 0; while (i < 39000) { NextNBits(8); i = i + 1; } return i; }\n"));
  // One byte for each read of 8 bits: 39,000 reads use up the data exactly, so a longer loop needs
  // a longer string.
  std::string data(39000, '\x5A');
  // The list holds one element for the script function's one parameter, and is built outside the
  // loop so that its cost is not timed.
  CPValue arguments = CPValue::NewList();
  arguments.AddTail(CPValue(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  for (auto _ : state) {
    CPValue result;
    parser.CallFunction(result, "B", arguments);
    benchmark::DoNotOptimize(result);
  }
  state.counters["ns_per_read_and_pass"] = benchmark::Counter(static_cast<double>(state.iterations()) * 39000,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NextNBits8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
