// The hiding passes over a trace file of 10 million packets: the hiding
// pass with SOFs and NAKs hidden, and a find-all of IN tokens, each over a
// level model of the packets. Reports packets per second of the pass. The
// trace is written once through the program's writer into the temporary
// folder and read back through the document, as a view would.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "documents/CUsbTraceFile.h"
#include "platform/core/File.h"
#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "tools/tracesynth/TraceSynth.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CViewSettings.h"
#include "trace/CViewSettingsServices.h"

namespace {

constexpr std::uint32_t kPackets = 10'000'000;

// Plays both the document and the options for its own CViewSettings. It supplies the packet count
// and the first and last item, while the store is null and the job methods do nothing, so the
// passes work on level 0 flags alone.
class PacketModel : public CViewSettingsDocument, public CViewSettingsOptions {
 public:
  explicit PacketModel(std::uint32_t packets) : packets_(packets) {
    // Attach and Rebuild wait for the constructor body because model is declared before packets_:
    // while model is being constructed, the packet count has no value yet.
    model.Attach(this);
    model.Rebuild(LevelMask(1));
  }
  // Items of level 0 with any of the bits.
  std::uint32_t Count(std::uint32_t bits) const {
    // Walks all the items, ten million here, so it is called only after the timed loop.
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < packets_; ++i) n += (model.GetFlags(MakeItemId(0, i)) & bits) != 0 ? 1 : 0;
    return n;
  }
  CTraPool* GetStore() override { return nullptr; }
  CTraPool* EnsureStore() override { return nullptr; }
  std::uint32_t GetPacketCount() override { return packets_; }
  void PostDecodeJob(LevelMask) override {}
  void BuildLevelsNow(LevelMask) override {}
  void ApplyHiding(CSearchOptions*, CViewSettings&) override {}
  void PostNavigatorJob() override {}
  LevelItemId GetFirstShownItem() override { return MakeItemId(0, 0); }
  // Needs at least one packet; with 0 the unsigned subtraction would wrap to 0xFFFFFFFF.
  LevelItemId GetLastShownItem() override { return MakeItemId(0, packets_ - 1); }
  std::uint32_t GetFlagWord() const override { return 0x10; }
  std::uint32_t GetInitialLevelFlags(int) const override { return 0; }
  bool IsLevelExpandedByDefault(int) const override { return true; }
  void SetLevelExpandOption(int, bool) override {}
  void SetLevelDisplayFlag(int, bool) override {}
  bool IsLevelFlagged(int, int) const override { return false; }
  void SetVisibleLevels(LevelMask) override {}
  CSearchOptions* GetHidingCriteria() const override { return nullptr; }

  CViewSettings model{nullptr, this};

 private:
  std::uint32_t packets_;
};

// Full-speed frames: SOF, an IN answered by NAK, an OUT with data and ACK.
struct Trace {
  std::string path;
  std::unique_ptr<CUsbTraceFile> doc;

  Trace() {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp != nullptr ? tmp : "/tmp") + "/hiding-bench.usb";
    std::string text = "speed fs\n";
    // Six packets per frame make a block of 6000, which the writer below repeats.
    for (int f = 0; f < 1000; ++f)
      text += "SOF " + std::to_string(f % 2048) + "\nIN 3 1\nNAK\nOUT 3 2\nDATA0 01 02 03 04 05 06 07 08\nACK\n";
    std::string error;
    std::unique_ptr<tracesynth::SynthTrace> block = tracesynth::SynthesizeTrace(text, &error);
    if (!block) throw std::runtime_error(error);
    {
      // The inner scope ends the writer before the file is opened again for reading.
      CUsbTraceFile writer(path);
      // The file has to outlive the writer, since OpenUsbTrace reads it afterwards.
      writer.SetAutoDelete(false);
      writer.BeginRecordingFile(0, 1, 0);
      std::uint32_t n = 0;
      while (n < kPackets)
        for (const auto& r : block->Records()) {
          // Stops inside a block, as 10000000 is no multiple of 6000: 1666 whole blocks and 4000
          // records of the next. The increment leaves n above kPackets, which ends the outer loop
          // too.
          if (n++ == kPackets) break;
          writer.AppendRecord(r.bytes.data(), static_cast<std::uint32_t>(r.bytes.size()));
        }
      writer.FinishRecordingFile();
    }
    doc = OpenUsbTrace(path);
    if (!doc) throw std::runtime_error("the benchmark trace does not open");
  }
  ~Trace() {
    // The document is closed before its file is removed.
    doc.reset();
    platform::RemoveFile(path);
  }
};

Trace& TheTrace() {
  // Written by whichever benchmark runs first and shared by the other; the destructor removes the
  // file at program exit.
  static Trace trace;
  return trace;
}

void AddPids(CSearchOptions& options, std::initializer_list<std::uint8_t> storedPids) {
  // The list and its entries are passed on as plain pointers and not deleted here.
  auto* pids = new CMethodListCMM_BYTE;
  for (std::uint8_t pid : storedPids) pids->Add(new CMMBYTE(0xFF, pid, 0));
  options.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, pids));
}

void Report(benchmark::State& state, std::uint32_t count) {
  state.counters["packets/s"] =
      benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_ApplyHidingSofsAndNaks(benchmark::State& state) {
  Trace& trace = TheTrace();
  const std::uint32_t count = trace.doc->GetLevelItemCount(0);
  PacketModel view(count);
  CUsbSearchOptions criteria;
  // Stored bytes are bit-reversed, but these two PIDs read the same either way.
  AddPids(criteria, {0xA5, 0x5A});  // SOF and NAK, as stored
  // The view is not reset between iterations, so later passes start from the flags the earlier
  // ones left.
  for (auto _ : state) trace.doc->ApplyHiding(&criteria, &view.model, 0);
  Report(state, count);
  // About a third of the packets should be hidden, one SOF and one NAK in every six.
  state.counters["hidden"] = view.Count(ViewFlag::kHidExpl);
}
// Real time makes packets/s a wall-clock rate, whichever thread does the work.
BENCHMARK(BM_ApplyHidingSofsAndNaks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FindAllInTokens(benchmark::State& state) {
  Trace& trace = TheTrace();
  const std::uint32_t count = trace.doc->GetLevelItemCount(0);
  PacketModel view(count);
  CUsbSearchOptions criteria;
  // Bit 0 stands for level 0, the only level the model was rebuilt with.
  criteria.LevelMask = 1;
  // The USB PID byte of IN is 0x69, which reversed is 0x96.
  AddPids(criteria, {0x96});  // IN, as stored
  for (auto _ : state) trace.doc->HideJob(criteria, &view.model, nullptr);
  Report(state, count);
  // The pass flags what did not match, so the matches are the remainder: about one packet in six.
  state.counters["shown"] = count - view.Count(ViewFlag::kHidFindAll);
}
BENCHMARK(BM_FindAllInTokens)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
