// Decoding scripts for trace rows: a "ProcessData" of 15 NextNBits fields,
// 5 cells and a block, with its contexts and Finish, per transaction (the
// target is 10 us at most); IsAnyModuleOutOfDate over 200 scripts in 20
// folders (2 ms at most).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "decoding/CScriptModule.h"
#include "decoding/CScriptDecodeContext.h"
#include "decoding/CUsbLevelDescriptor.h"
#include "decoding/ScriptHostFunctions.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "tools/testsupport/TestFolder.h"
#include "traceview/COutlineTracker.h"
#include "traceview/CRowDecodeContext.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceRowHost.h"

namespace {

// The fields take 40 + 32 + 40 = 112 bits, that is 14 of the 16 bytes each transaction supplies.
// The five AddCell calls, without the block, are the 5 cells the benchmark checks for.
const char kScript[] =
    "ProcessData() {\n"
    "  a = NextNBits(8); b = NextNBits(8); c = NextNBits(16); d = NextNBits(4); e = NextNBits(4);\n"
    "  f = NextNBits(8); g = NextNBits(8); h = NextNBits(8); i = NextNBits(2); j = NextNBits(6);\n"
    "  k = NextNBits(8); l = NextNBits(8); m = NextNBits(8); n = NextNBits(8); o = NextNBits(8);\n"
    "  AddCell(\"Req\", a, \"request\", [255, 0, 0]);\n"
    "  BeginCellBlock(\"Setup\", b, \"the setup\", 0xC0C0C0);\n"
    "  AddCell(\"Value\", c); AddCell(\"Index\", f + g);\n"
    "  AddCell(\"Length\", k, \"\", 0, _EXPANDED);\n"
    "  EndCellBlock();\n"
    "  AddCell(\"Tail\", o);\n"
    "  out.Decoded = in.DataLength;\n"
    "  return Complete();\n"
    "}\n";

// Stands in for the trace view with fixed answers and no document, so that the time measured is
// that of the script and its contexts. Rows keep using it through SetView, so it has to outlive
// them.
class BenchHost : public CTraceRowHost {
 public:
  CTraceRowDocument* GetRowDocument() override { return nullptr; }
  CDisplayOptions* GetDisplayOptions() override { return &options; }
  bool HasLevelModel() override { return true; }
  std::uint8_t GetItemViewFlags(LevelItemId) override { return 0; }
  int GetItemDepth(LevelItemId) override { return 0; }
  std::string GetTreePrefix(LevelItemId) override { return {}; }
  int GetRowHeight() override { return 18; }
  platform::Rect GetTraceArea() override { return {0, 0, 800, 600}; }
  int GetHorizontalScrollPosition() override { return 0; }
  bool IsRectVisible(const platform::Rect&) override { return false; }
  void AddTipTool(CInfoTipWnd*, const std::string&, const platform::Rect&) override {}
  bool IsSearchForward() override { return true; }
  bool IsDebugMode() override { return false; }
  COutlineTracker* GetOutlineTracker() override { return &tracker; }
  platform::FontDesc GetRowFont() override { return {}; }
  COLORREF GetTraceColorAt(int, int) override { return 0xFFFFFF; }
  CUsbDisplayOptions options;
  // Declared after options, so the options are already constructed when the tracker is handed the
  // host, itself still under construction at that point.
  COutlineTracker tracker{this};
};

// Has no data and builds no cells of its own, so the cells counted after a call are those the
// script added.
class BenchRow : public CTraLineBase {
 public:
  explicit BenchRow(LevelItemId item) : CTraLineBase(item, 0, false, 0) {}
  const std::uint8_t* GetDataPointer() override { return nullptr; }
  int GetDataLength() override { return 0; }
  void GetDataTitle(std::string& out) override { out.clear(); }
  void BuildCells() override {}
};

void BM_ProcessDataPerTransaction(benchmark::State& state) {
  // The script calls functions such as AddCell that its own text does not define, so they are
  // registered before the parse.
  RegisterScriptHostFunctions();
  testsupport::TestFolder folder;
  std::ofstream(folder / "row.dec") << kScript;
  CParser parser;
  parser.ParseFile(folder / "row.dec");
  // No return is needed here: once an error is set, the benchmark loop below runs no pass.
  if (parser.GetErrorCount()) state.SkipWithError(parser.GetErrorText().c_str());
  BenchHost host;
  std::uint8_t data[16];
  std::uint32_t index = 0;
  for (auto _ : state) {
    // The bytes move on by one with each transaction, so consecutive passes decode different
    // values: index 3 gives 3 to 18, and values wrap at 256.
    for (int i = 0; i < 16; ++i) data[i] = static_cast<std::uint8_t>(index + i);
    // A fresh row per pass starts without cells; a reused one would gather them and fail the count
    // below. The index stays below ten million.
    BenchRow row(MakeItemId(1, index++ % 10000000));
    row.SetView(&host);
    CScriptRequestContext input(data, 16, nullptr, 0, 0, 0);
    CRowDecodeContext output(&row);
    CPValue result;
    CallScriptFunction(parser, result, &input, &output, "ProcessData");
    // Finish is part of the timed work whenever the script's result, here the value of Complete(),
    // is not 4.
    if (result.AsInt() != 4) output.Finish();
    // Reads back what the script stored with out.Decoded, which it took from in.DataLength, so
    // both contexts are really used.
    benchmark::DoNotOptimize(output.GetMember("Decoded").AsInt());
    if (row.GetCellCount() != 5) state.SkipWithError("wrong cell count");
  }
}
BENCHMARK(BM_ProcessDataPerTransaction)->Unit(benchmark::kMicrosecond);

// Writes 20 folders of 10 one-line scripts, loads them once outside the timing, then times only
// the check over files that no longer change.
void BM_IsAnyModuleOutOfDate(benchmark::State& state) {
  testsupport::TestFolder folder;
  namespace fs = std::filesystem;
  for (int f = 0; f < 20; ++f) {
    // The registry is given the parent folder as the program folder, so the scripts go under
    // "Scripts" inside it.
    const fs::path dir = fs::path(folder.path()) / "Scripts" / ("F" + std::to_string(f));
    fs::create_directories(dir);
    for (int s = 0; s < 10; ++s)
      std::ofstream(dir / ("s" + std::to_string(s) + ".dec")) << "set OutputType = \"X" << f << "_" << s << "\";\n";
  }
  CUsbLevelDescriptor levels;
  ScriptRegistryServices services;
  // Both lambdas capture by reference, so folder and levels must live as long as the registry;
  // declaring them first ensures it.
  services.programFolder = [&] { return folder.path(); };
  services.levelDescriptor = [&] { return &levels; };
  CDecoderModuleRegistry registry(services);
  registry.LoadNewModules();
  // A partial load would make the check look faster than it is, so a count other than 20 * 10
  // stops the benchmark.
  if (registry.GetModules().size() != 200) state.SkipWithError("not 200 modules");
  for (auto _ : state) benchmark::DoNotOptimize(registry.IsAnyModuleOutOfDate());
}
BENCHMARK(BM_IsAnyModuleOutOfDate)->Unit(benchmark::kMillisecond);

}  // namespace
