/*
 * Computes the samples of a trace's graphs over a packet range and places their markers. Compute
 * first checks the graphs, gives each its extent and walk state, and marks the items its hiding
 * rules leave out. One walk over the packets then feeds the level 0 graphs, and one walk per
 * higher level feeds the rest, before each builder finishes. The excluded bits live in the
 * builders and must be filled before the walks read them. A return of 0 means failure or
 * cancellation, 1 success.
 */
#include "graphs/usb/CTraceBUGraphManager.h"

#include <array>
#include <string>
#include <vector>

#include "displayoptions/CDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/UsbSearchTrace.h"
#include "graphs/CBUGraph.h"
#include "graphs/GraphLayoutIo.h"
#include "graphs/usb/CTraceBUGraphBuilder.h"
#include "graphs/usb/CUsbBUGraphBuilders.h"
#include "platform/core/WorkPulse.h"
#include "search/CSearchOptions.h"
#include "search/UsbSearchRecord.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CTraceEntity.h"
#include "trace/CTraceItemWalker.h"

namespace {
constexpr std::uint32_t kProgressGranularity = 1600;
// Holds the largest sample of any builder times the most a builder writes
// in one call (one).
constexpr std::size_t kSampleBufferSize = 256;
// The packet walk gathers each graph's samples and hands them to the graph
// in runs of up to this many bytes (and the room for one more call).
constexpr std::size_t kStagedBytes = 8192;

CSearchOptions* HidingOf(const CTraceBUGraphBuilder& builder) {
  const CDisplayOptions* options = builder.GetDisplayOptions();
  return options != nullptr ? options->GetHidingCriteria() : nullptr;
}

// Rules on packet records and on decoded items are asked only when the
// options hold such rules (an empty list would match everything).
bool HidesPackets(const CSearchOptions* criteria) {
  return criteria != nullptr && !criteria->PacketThings().empty();
}
bool HidesItems(const CSearchOptions* criteria) { return criteria != nullptr && !criteria->TraThings().empty(); }

CTraceBUGraphBuilder* TraceBuilderOf(const CBUGraph& graph) {
  return dynamic_cast<CTraceBUGraphBuilder*>(graph.GetBuilder());
}

// The graphs walk every level the trace has decoded, whether a view shows
// it or not: their hiding rules (a device's transactions, say) read the
// items of those levels.
std::unique_ptr<SearchTrace> CreateWalkSearchTrace(CAnalyzerDoc& doc) {
  std::unique_ptr<SearchTrace> trace = doc.CreateSearchTrace();
  if (auto* usb = dynamic_cast<UsbSearchTrace*>(trace.get())) usb->ReadCompleteLevels(true);
  return trace;
}
}  // namespace

CTraceBUGraphManager::CTraceBUGraphManager(CAnalyzerDoc& doc) : doc_(doc) {
  const TraceFileHeader* header = doc.GetHeader();
  // The range is inclusive and zero-based: 500 packets give a last index of 499. Without a header
  // it is -1, which makes the packet walk's range test fail.
  last_ = header != nullptr ? static_cast<std::int32_t>(header->GetItemCount()) - 1 : -1;
}

int CTraceBUGraphManager::LoadState(LayoutReader& in) {
  // The state is two 32-bit values; with fewer than 8 bytes left nothing is read and the range
  // stays.
  if (in.Left() < 8) return 0;
  const std::int32_t first = in.I32();
  const std::int32_t last = in.I32();
  // A stored range that no longer fits the trace keeps the whole trace.
  const TraceFileHeader* header = doc_.GetHeader();
  const std::int64_t count = header != nullptr ? header->GetItemCount() : 0;
  // With 500 packets a stored 100..600 is refused, but both values have been read by then, so the
  // reader stands after the state either way.
  if (first >= 0 && first <= last && last < count) {
    first_ = first;
    last_ = last;
  }
  return 1;
}

void CTraceBUGraphManager::SaveState(LayoutWriter& out) {
  out.I32(first_);
  out.I32(last_);
}

// One graph with another kind of builder, or on a level not completely decoded, refuses the whole
// list. Compute relies on this: it uses the result of TraceBuilderOf without testing for null.
int CTraceBUGraphManager::Prepare(const GraphList& graphs) {
  CTraPool* store = doc_.GetTraPool();
  if (store == nullptr || doc_.CountItemsInAppLevels() == 0) return 0;
  const LevelMask complete = store->GetCompleteLevels();
  for (CBUGraph* g : graphs) {
    CTraceBUGraphBuilder* b = TraceBuilderOf(*g);
    if (b == nullptr || !complete.Has(b->GetLevel())) return 0;
  }
  return 1;
}

std::int64_t CTraceBUGraphManager::GetSampleCapacity(const CBUGraphBuilder& builder) {
  const auto* trace = dynamic_cast<const CTraceBUGraphBuilder*>(&builder);
  return trace != nullptr ? trace->GetCapacity(doc_) : 0;
}

int CTraceBUGraphManager::AddOrFail(CBUGraph& graph, const std::uint8_t* buffer, int count) {
  // A builder that wrote nothing is not a failure, so a count of 0 gives 1 and the walk goes on.
  return count > 0 ? graph.AddSamples(buffer, count) : 1;
}

// Fills the builder's bit sets with the decoded items its rules hide, together with everything
// below them. A packet can thus be left out because of an item above it, which the rules on packet
// records alone would not show.
void CTraceBUGraphManager::MarkExcluded(CTraceBUGraphBuilder& builder, LevelMask walked) {
  CSearchOptions* criteria = HidingOf(builder);
  if (!HidesItems(criteria)) return;
  CTraPool* store = doc_.GetTraPool();
  const CLevelDescriptor& levels = GetActiveLevelDescriptor();
  // The rules name levels; these are widened to their source levels, then cut down to the levels
  // that are walked.
  LevelMask named(criteria->GetTraItemFlags() | criteria->GetPacketItemFlags());
  LevelMask toMark;
  for (int level = 0; level < kLevelCount; ++level) {
    if (!named.Has(level)) continue;
    toMark.Unite(levels.GetSourceLevelsOf(level, true));
  }
  toMark.Intersect(walked);
  // Only decoded levels are matched item by item here; packets are matched
  // record by record in the packet walk.
  toMark.Exclude(store->GetLeafLevels());
  if (toMark.IsEmpty()) return;
  std::unique_ptr<SearchTrace> trace = CreateWalkSearchTrace(doc_);
  // Item by item without a progress window: the window answers meanwhile.
  platform::WorkPulse pulse;
  for (int level = 0; level < kLevelCount; ++level) {
    if (!toMark.Has(level)) continue;
    CItemBitSet& bits = builder.Excluded(level);
    const std::uint32_t count = store->GetItemCount(level);
    for (std::uint32_t i = 0; i < count; ++i) {
      pulse.Beat();
      // Already marked from an item handled earlier, and its descendants were marked at the same
      // time, so matching it again would add nothing.
      if (bits.Test(i)) continue;
      const LevelItemId item = MakeItemId(level, i);
      if (criteria->MatchTransaction(trace.get(), item) == 0) continue;
      // The item and everything under it.
      std::vector<LevelItemId> stack{item};
      // Depth-first with an explicit stack. An item with 2 children of 3 packets each sets 1 + 2 +
      // 6 = 9 bits when those levels are walked; Set ignores indexes in a level whose bit set is
      // empty.
      while (!stack.empty()) {
        const LevelItemId current = stack.back();
        stack.pop_back();
        builder.Excluded(ItemLevel(current)).Set(static_cast<std::uint32_t>(ItemIndex(current)));
        if (store->IsLeafLevel(ItemLevel(current))) continue;
        for (CChildIterator child(*store, current); child.IsValid(); child.Next()) stack.push_back(child.Current());
      }
    }
  }
}

int CTraceBUGraphManager::Compute(const GraphList& graphs, int /*mode*/) {
  if (graphs.empty()) return 1;
  if (Prepare(graphs) == 0) return 0;
  ForgetRecordFacts();
  CTraPool* store = doc_.GetTraPool();
  auto* access = dynamic_cast<CTraceDocumentAccess*>(&doc_);
  if (access == nullptr) return 0;

  std::array<std::vector<CBUGraph*>, kLevelCount + 1> byLevel;
  const LevelMask complete = store->GetCompleteLevels();
  for (CBUGraph* g : graphs) {
    CTraceBUGraphBuilder* b = TraceBuilderOf(*g);
    // Storage is made only for a ring that has none; an existing one is kept.
    if (!g->Ring().HasStorage()) g->Reset(nullptr, GetSampleCapacity(*b));
    b->ResetState();
    double minX = 0, maxX = 0;
    std::unique_ptr<CGraphWalkState> state;
    // The builder turns the packet range into its own X extent and may hand back a walk state. The
    // graph owns that state and passes it to every builder call up to Finish.
    b->InitRange(doc_, first_, last_, minX, maxX, &state);
    g->SetXExtent(minX, maxX);
    g->SetWalkState(std::move(state));
    if (complete.Has(b->GetLevel())) byLevel[b->GetLevel()].push_back(g);
  }
  const LevelMask walked = complete | store->GetLeafLevels();
  for (CBUGraph* g : graphs) {
    CTraceBUGraphBuilder* b = TraceBuilderOf(*g);
    // Resize also zeroes the bits, so marks from an earlier computation are gone. A level that is
    // not walked gets size 0, where Test is false for every index.
    for (int level = 0; level < kLevelCount; ++level)
      b->Excluded(level).Resize(walked.Has(level) ? store->GetItemCount(level) : 0);
    if (CSearchOptions* criteria = HidingOf(*b)) criteria->RecalcNeedsDecoding();
    MarkExcluded(*b, walked);
  }

  std::unique_ptr<SearchTrace> trace = CreateWalkSearchTrace(doc_);
  alignas(8) std::uint8_t buffer[kSampleBufferSize];
  const CLevelDescriptor& levels = GetActiveLevelDescriptor();

  // Packet walk.
  const std::vector<CBUGraph*>& packetGraphs = byLevel[0];
  if (!packetGraphs.empty() && first_ >= 0 && first_ <= last_) {
    struct Entry {
      CBUGraph* graph;
      CTraceBUGraphBuilder* builder;
      CSearchOptions* hiding;  // null when the graph hides nothing
      const CItemBitSet* excluded;
      std::uint8_t* staged;    // samples not yet handed to the graph
      std::size_t used;        // their bytes
      int sampleSize;
    };
    std::vector<Entry> entries;
    // Each graph's samples are written here and handed over in runs: the
    // ring is written in long stretches and its extents widened a run at a
    // time.
    auto staging = std::make_unique<std::uint8_t[]>(packetGraphs.size() * (kStagedBytes + kSampleBufferSize));
    for (CBUGraph* g : packetGraphs) {
      CTraceBUGraphBuilder* b = TraceBuilderOf(*g);
      CSearchOptions* h = HidingOf(*b);
      // The entry is not yet added, so entries.size() is its index: each graph has 8192 + 256 =
      // 8448 bytes, and the third one starts at 16896.
      std::uint8_t* staged = staging.get() + entries.size() * (kStagedBytes + kSampleBufferSize);
      entries.push_back({g, b, HidesPackets(h) ? h : nullptr, &b->Excluded(0), staged, 0, g->Ring().SampleSize()});
    }
    auto handOver = [this](Entry& e) {
      // The bytes turn back into a sample count: 8208 bytes of 16-byte samples are 513. The test
      // for size 0 avoids a division by zero.
      const int count = e.sampleSize > 0 ? static_cast<int>(e.used / static_cast<std::size_t>(e.sampleSize)) : 0;
      e.used = 0;
      return AddOrFail(*e.graph, e.staged, count);
    };
    auto handOverAll = [&entries, &handOver] {
      for (Entry& e : entries)
        if (handOver(e) == 0) return 0;
      return 1;
    };
    CCachedTraceItemWalker walker(access, first_, last_, "Analyzing " + levels.GetLevelName(0), true,
                                  kProgressGranularity, nullptr);
    // The legend keys read the errored packets from one pass over the index.
    NoteErroredPackets(doc_);
    // A destructor does the clean-up because the walk has several early returns, and the marks
    // must go on each of them.
    struct Forget {
      ~Forget() { ForgetErrorMarks(); }
    } forget;
    for (; walker.IsValid(); walker.Advance()) {
      CTraceEntity* record = walker.GetEntity();
      if (record == nullptr) continue;
      const std::uint32_t index = static_cast<std::uint32_t>(ItemIndex(walker.GetPosition()));
      for (Entry& e : entries) {
        // The bit test comes first, as it is far cheaper than matching the record against the
        // rules.
        if (e.excluded->Test(index)) continue;
        if (e.hiding != nullptr) {
          std::int32_t at = static_cast<std::int32_t>(index);
          if (e.hiding->MatchPacketRecord(&at, MakeSearchRecord(*record, trace.get()), nullptr) != 0) continue;
        }
        // Samples are written straight behind those already staged. The check at the end of the
        // loop body keeps the used bytes below 8192 before each call, so at least 256 bytes are
        // free for the next one.
        const int n = e.builder->ProcessRecord(doc_, *record, e.staged + e.used, e.graph->GetWalkState());
        // Samples of size 0 cannot be counted from the bytes used, so they go to the graph at once
        // and nothing is staged.
        if (e.sampleSize == 0) {
          if (AddOrFail(*e.graph, e.staged, n) == 0) return 0;
          continue;
        }
        if (n > 0) e.used += static_cast<std::size_t>(n) * static_cast<std::size_t>(e.sampleSize);
        if (e.used >= kStagedBytes && handOver(e) == 0) return 0;
      }
    }
    // The remaining partial runs are handed over before cancellation is tested, so a cancelled
    // walk still leaves its samples in the graphs although the result is 0.
    if (handOverAll() == 0 || walker.IsCancelled()) return 0;
  }

  // Level walks.
  for (int level = 1; level < kLevelCount; ++level) {
    const std::vector<CBUGraph*>& list = byLevel[level];
    if (list.empty() || !walked.Has(level)) continue;
    // A negative index is raised to 0 first; cast to unsigned it would become a huge one.
    const LevelItemId firstPacket = MakeItemId(0, static_cast<std::uint32_t>(std::max(first_, 0)));
    const LevelItemId lastPacket = MakeItemId(0, static_cast<std::uint32_t>(std::max(last_, 0)));
    // The range ends are packets, but this walk needs items of its own level. A packet may have no
    // ancestor there, so a neighbour is looked for with the flag one way and then the other; if an
    // end still has no item, the level is skipped.
    LevelItemId start = store->GetAncestorAtLevel(firstPacket, level, true);
    if (start == kNoItem) start = store->GetNeighbourAtLevelEx(firstPacket, level, false);
    if (start == kNoItem) start = store->GetNeighbourAtLevelEx(firstPacket, level, true);
    LevelItemId end = store->GetAncestorAtLevel(lastPacket, level, true);
    if (end == kNoItem) end = store->GetNeighbourAtLevelEx(lastPacket, level, false);
    if (end == kNoItem) end = store->GetNeighbourAtLevelEx(lastPacket, level, true);
    if (start == kNoItem || end == kNoItem) continue;
    CTreeItemWalker walker(access, level, start, end, "Analyzing " + levels.GetLevelName(level), true,
                           kProgressGranularity, nullptr);
    for (; walker.IsValid(); walker.Advance()) {
      const LevelItemId item = walker.GetPosition();
      for (CBUGraph* g : list) {
        CTraceBUGraphBuilder* b = TraceBuilderOf(*g);
        // The bits cover items hidden through one above them; the rules are then asked about the
        // item itself.
        if (b->Excluded(level).Test(static_cast<std::uint32_t>(ItemIndex(item)))) continue;
        CSearchOptions* h = HidingOf(*b);
        if (HidesItems(h) && h->MatchTransaction(trace.get(), item) != 0) continue;
        const int n = b->ProcessLevelItem(doc_, item, buffer, g->GetWalkState());
        if (AddOrFail(*g, buffer, n) == 0) return 0;
      }
    }
    if (walker.IsCancelled()) return 0;
  }

  for (CBUGraph* g : graphs) {
    CTraceBUGraphBuilder* b = TraceBuilderOf(*g);
    // Runs for every graph once all walks are over, also for one whose walk met no items.
    const int n = b->Finish(doc_, buffer, g->GetWalkState());
    if (AddOrFail(*g, buffer, n) == 0) return 0;
  }
  for (CBUGraph* g : graphs) {
    // Reached only when every graph has succeeded, so an early return above neither commits the
    // rules nor flags a graph as modified.
    if (CSearchOptions* h = HidingOf(*TraceBuilderOf(*g))) h->CommitPending();
    g->modified = 1;
  }
  return 1;
}

int CTraceBUGraphManager::BuildMarkers(CBUGraph& graph, CGraphMarkerList& markers) {
  CTraceBUGraphBuilder* b = TraceBuilderOf(graph);
  if (b == nullptr) return 1;
  // Keeps markers within the graph: with an extent of 10..50, x = 5 gives 10, 70 gives 50 and 30
  // stays.
  auto clamp = [&graph](double x) {
    if (std::min(x, graph.MaxX()) <= graph.MinX()) return graph.MinX();
    if (x >= graph.MaxX()) return graph.MaxX();
    return x;
  };
  auto timeOf = [this](LevelItemId item) {
    std::unique_ptr<CTraceEntity> reader = doc_.GetItemReader(item);
    // An item that cannot be read counts as time 0, and the clamp then brings its marker into the
    // extent.
    if (!reader) return 0.0;
    CBusTimeStamp stamp;
    reader->GetPacketTime(stamp);
    return static_cast<double>(stamp.Time()) * 0.01;
  };
  const TraceFileHeader* header = doc_.GetHeader();
  const std::int32_t trigger = header != nullptr ? header->GetTriggerItem() : -1;
  const std::int64_t count = header != nullptr ? header->GetItemCount() : 0;
  if (trigger >= 0 && trigger < count) {
    const LevelItemId item = MakeItemId(0, static_cast<std::uint32_t>(trigger));
    markers.AddMarker({static_cast<std::int32_t>(item), b->GetGraphId(), clamp(timeOf(item) / b->GetTimeScale()),
                       "Trigger", 0xFF0000, 1});
  }
  CTraPool* store = doc_.GetTraPool();
  const CDisplayOptions* options = b->GetDisplayOptions();
  const COLORREF colour = options != nullptr ? options->GetGroupColor(105) : 0;
  const CMarkerList& list = doc_.GetMarkerList();
  for (std::size_t i = 0; i < list.GetCount(); ++i) {
    const CMarker& marker = list.GetMarker(i);
    LevelItemId item = marker.item;
    if (store == nullptr || item == kNoItem) continue;
    // A marker on a level that is not complete moves to the item's first packet, and is dropped if
    // there is none.
    if (!store->IsComplete(ItemLevel(item))) item = store->GetFirstDescendantAtLevel(item, 0);
    if (item == kNoItem) continue;
    std::string name = marker.text;
    // Line breaks become single spaces, so "a\r\nb" reads "a b". A replacement cannot form a new
    // pair, so the loop ends.
    for (std::size_t at; (at = name.find("\r\n")) != std::string::npos;) name.replace(at, 2, " ");
    markers.AddMarker({static_cast<std::int32_t>(item), b->GetGraphId(), clamp(timeOf(item) / b->GetTimeScale()),
                       name, colour, 1});
  }
  return 1;
}
