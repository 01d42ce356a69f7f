// Display-unit walks of the record store over 10 million packets with three
// levels above them (transactions, split transactions, transfers), and the
// store's memory per item.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "trace/CTraPool.h"
#include "trace/CTraPoolOwner.h"
#include "trace/LargeBlock.h"

namespace {

constexpr std::uint32_t kPackets = 10000000;

class Owner : public CTraPoolOwner {
 public:
  // Eight bytes a record, the same size that Add appends; the two must change together. The count
  // is widened before the multiplication, so the product can't wrap at 32 bits.
  std::size_t GetRecordMemorySize(int, std::uint32_t plannedCount) override {
    return std::size_t{plannedCount} * 8;
  }
};

// Needs at least one child, in order: the first goes to AddItem and each later one is attached
// after its predecessor. For {a, b, c} the calls are AddItem with a, then AttachChildren with (b,
// a) and (c, b).
std::uint32_t Add(CTraPool& store, int level, const std::vector<LevelItemId>& children) {
  void* record = LargeBlockAppend(store.GetRecordMemory(level), 8);
  const std::uint32_t index = store.AddItem(level, children.front(), record);
  LevelItemId last = children.front();
  for (std::size_t i = 1; i < children.size(); ++i) {
    store.AttachChildren(level, index, children[i], last);
    last = children[i];
  }
  return index;
}

// Run it when the source levels are filled, since the plan is the sum of their item counts. That
// sum is an upper bound here, because each new item takes at least one child and no child is used
// twice.
void Prepare(CTraPool& store, int level, LevelMask sources) {
  std::int64_t planned = 0;
  for (LevelMaskIterator it(sources, false); it.level != -1; LevelMaskNext(it)) {
    store.InitLevelTables(it.level, level);
    planned += store.GetItemCount(it.level);
  }
  store.SetupDerivedLevel(level, planned);
}

// Transactions of three packets (every 50th packet stands alone); every
// tenth pair of transactions forms a split transaction; the transactions
// outside splits and the splits form transfers of four.
struct Trace {
  Owner owner;
  std::unique_ptr<CTraPool> store;
  std::uint64_t items = 0;

  Trace() {
    store = std::make_unique<CTraPool>(&owner, kPackets);
    CTraPool& s = *store;

    Prepare(s, 1, LevelMask(0b1));
    std::vector<LevelItemId> children;
    for (std::uint32_t p = 0; p < kPackets;) {
      if (p % 50 == 49) {
        ++p;
        continue;
      }
      children.clear();
      // Of packets 0 to 49, the first 48 form sixteen triples, packet 48 forms a transaction of
      // its own and 49 is skipped: 17 transactions per 50 packets, 3,400,000 in all.
      for (int k = 0; k < 3 && p < kPackets && p % 50 != 49; ++k) {
        children.push_back(MakeItemId(0, p++));
      }
      Add(s, 1, children);
    }
    s.MarkLevelComplete(1);

    const std::uint32_t transactions = s.GetItemCount(1);
    Prepare(s, 2, LevelMask(0b10));
    std::vector<bool> inSplit(transactions, false);
    for (std::uint32_t t = 0; t + 1 < transactions; t += 2) {
      if ((t / 2) % 10 == 0) {
        Add(s, 2, {MakeItemId(1, t), MakeItemId(1, t + 1)});
        inSplit[t] = inSplit[t + 1] = true;
      }
    }
    s.MarkLevelComplete(2);

    Prepare(s, 3, LevelMask(0b110));
    std::uint32_t split = 0;
    children.clear();
    for (std::uint32_t t = 0; t < transactions; ++t) {
      if (!inSplit[t]) {
        children.push_back(MakeItemId(1, t));
      } else if (t % 2 == 0) {
        // Splits were added in rising t, so counting them at their even member finds the index;
        // the odd member adds nothing. At t = 20 this is split 1.
        children.push_back(MakeItemId(2, split++));
      }
      if (children.size() == 4) {
        Add(s, 3, children);
        children.clear();
      }
    }
    // Takes a last group of fewer than four. With these numbers, 3,060,000 transactions and
    // 170,000 splits divide evenly into 807,500 transfers, so nothing is left.
    if (!children.empty()) {
      Add(s, 3, children);
    }
    s.MarkLevelComplete(3);
    s.SetActiveLevels(LevelMask(0b1111));
    for (int level = 0; level < 4; ++level) {
      items += s.GetItemCount(level);
    }
  }

  // Climbs from the first unit through its usable parents and returns the last item before
  // kNoItem.
  LevelItemId FirstTopUnit() const {
    LevelItemId item = store->GetFirstDun();
    for (LevelItemId parent = store->GetParentIfUsable(item); parent != kNoItem;
         parent = store->GetParentIfUsable(parent)) {
      item = parent;
    }
    return item;
  }
};

Trace& TheTrace() {
  static Trace trace;
  return trace;
}

void BM_GetNextDun(benchmark::State& state) {
  Trace& trace = TheTrace();
  std::uint64_t units = 0;
  for (auto _ : state) {
    for (LevelItemId item = trace.FirstTopUnit(); item != kNoItem; item = trace.store->GetNextDun(item)) {
      ++units;
    }
  }
  state.counters["units"] = static_cast<double>(units) / static_cast<double>(state.iterations());
  // Rate and invert together give seconds per unit: 1,000,000 units in 0.01 s come out as 1e-8,
  // which is 10 ns.
  state.counters["ns_per_unit"] =
      benchmark::Counter(static_cast<double>(units), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GetNextDunEx(benchmark::State& state) {
  Trace& trace = TheTrace();
  std::uint64_t units = 0;
  for (auto _ : state) {
    CDunIterationState iteration;
    CDunPendingList pending;
    LevelItemId item = trace.FirstTopUnit();
    // The state is set up from the item the walk starts at, before the first GetNextDunEx; it and
    // the pending list are new for each pass.
    trace.store->InitDunIterationState(item, iteration);
    for (; item != kNoItem; item = trace.store->GetNextDunEx(item, iteration, pending)) {
      ++units;
    }
  }
  state.counters["units"] = static_cast<double>(units) / static_cast<double>(state.iterations());
  state.counters["ns_per_unit"] =
      benchmark::Counter(static_cast<double>(units), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StoreMemory(benchmark::State& state) {
  Trace& trace = TheTrace();
  for (auto _ : state) {
    benchmark::DoNotOptimize(trace.store->MemoryBytes());
  }
  const double bytes = static_cast<double>(trace.store->MemoryBytes());
  state.counters["bytes"] = bytes;
  state.counters["items"] = static_cast<double>(trace.items);
  state.counters["bytes_per_item"] = bytes / static_cast<double>(trace.items);
  state.counters["bytes_per_packet"] = bytes / kPackets;
}

}  // namespace

BENCHMARK(BM_GetNextDun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetNextDunEx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoreMemory)->Iterations(1);
