// The level model of a view over 10 million packets of which 95% are
// hidden: the job that builds the skip list and the scroll map, and the
// lookup of the item of a random row (p50 and p99 of single lookups).
// Two distributions of the hidden packets: scattered (each packet hidden
// with probability 0.95) and in runs (blocks of 20000 packets whose first
// 1000 are shown).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "trace/CTraPool.h"
#include "trace/CTraPoolOwner.h"
#include "trace/CViewSettings.h"
#include "trace/CViewSettingsServices.h"

namespace {

constexpr std::uint32_t kPackets = 10000000;

class Owner : public CTraPoolOwner {
 public:
  std::size_t GetRecordMemorySize(int, std::uint32_t plannedCount) override { return std::size_t{plannedCount} * 8; }
};

class Document : public CViewSettingsDocument {
 public:
  explicit Document(CTraPool* store) : store_(store) {}
  CTraPool* GetStore() override { return store_; }
  CTraPool* EnsureStore() override { return store_; }
  std::uint32_t GetPacketCount() override { return store_->GetItemCount(0); }
  void PostDecodeJob(LevelMask) override {}
  void BuildLevelsNow(LevelMask) override {}
  void ApplyHiding(CSearchOptions*, CViewSettings& model) override { model.RequestRebuild(); }
  void PostNavigatorJob() override {}
  LevelItemId GetFirstShownItem() override { return MakeItemId(0, 0); }
  LevelItemId GetLastShownItem() override { return MakeItemId(0, GetPacketCount() - 1); }

 private:
  CTraPool* store_;
};

class Options : public CViewSettingsOptions {
 public:
  std::uint32_t GetFlagWord() const override { return 0x10; }  // packets only
  std::uint32_t GetInitialLevelFlags(int) const override { return 0; }
  bool IsLevelExpandedByDefault(int) const override { return true; }
  void SetLevelExpandOption(int, bool) override {}
  void SetLevelDisplayFlag(int, bool) override {}
  bool IsLevelFlagged(int, int) const override { return false; }
  void SetVisibleLevels(LevelMask) override {}
  CSearchOptions* GetHidingCriteria() const override { return nullptr; }
};

struct Trace {
  Owner owner;
  CTraPool store{&owner, kPackets};
  Document document{&store};
  Options options;
  CViewSettings model{nullptr, &options};

  explicit Trace(bool runs) {
    model.Attach(&document);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> percent(0, 99);
    for (std::uint32_t p = 0; p < kPackets; ++p) {
      const bool hidden = runs ? (p % 20000) >= 1000 : percent(random) < 95;
      if (hidden) model.HideItem(MakeItemId(0, p), ViewFlag::kHidExpl);
    }
    model.Rebuild(LevelMask(1));
    model.GetSlot(0).WaitIdle();
  }
};

Trace& TheTrace(bool runs) {
  static std::unique_ptr<Trace> scattered;
  static std::unique_ptr<Trace> inRuns;
  std::unique_ptr<Trace>& trace = runs ? inRuns : scattered;
  if (!trace) trace = std::make_unique<Trace>(runs);
  return *trace;
}

// The job of the model's thread after a rebuild request: the skip list,
// then the scroll map (emptied first so that it is built every time).
void BM_SkipListAndScrollMapBuild(benchmark::State& state) {
  Trace& trace = TheTrace(state.range(0) != 0);
  for (auto _ : state) {
    trace.model.CancelJob(true);
    trace.model.RequestRebuild();
    trace.model.GetSlot(0).WaitIdle();
  }
  const CViewScrollMap map = trace.model.GetScrollMapCopy();
  state.counters["rows"] = static_cast<double>(map.rowCount);
  state.counters["buckets"] = static_cast<double>(map.buckets.size());
  state.counters["skip_records"] = static_cast<double>(trace.model.GetSkipList()->size());
}
BENCHMARK(BM_SkipListAndScrollMapBuild)->Arg(0)->Arg(1)->ArgNames({"runs"})->Unit(benchmark::kMillisecond)->Iterations(5);

// The item of a random row: the scroll map's bucket, then a walk.
void BM_ItemOfRandomRow(benchmark::State& state) {
  Trace& trace = TheTrace(state.range(0) != 0);
  const std::int64_t rows = trace.model.GetShownCount();
  std::mt19937_64 random(99);
  std::uniform_int_distribution<std::int64_t> pick(0, rows - 1);
  std::vector<double> micros;
  for (auto _ : state) {
    const std::int64_t row = pick(random);
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(trace.model.GetShownAt(row));
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ItemOfRandomRow)->Arg(0)->Arg(1)->ArgNames({"runs"})->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
