// Trace document: the search, the hiding pass and the find-all pass over a
// view's level model. The passes run on the user-interface thread.
#include <memory>
#include <string>

#include "documents/CAnalyzerDoc.h"
#include "documents/UsbSearchTrace.h"
#include "platform/core/MessageBox.h"
#include "platform/core/WorkPulse.h"
#include "search/CSearchOptions.h"
#include "search/UsbSearchRecord.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CTraceEntity.h"
#include "trace/CTraceItemWalker.h"
#include "trace/CUsbTraceData.h"
#include "trace/CViewSettings.h"
#include "trace/CViewSettingsServices.h"

namespace {

// The hook lives in a function-local static, so it exists from the first call on, starting as
// null. The setter assigns through the returned reference and the getter copies the pointer out of
// it.
QuickHidingHook& InstalledQuickHidingHook() {
  static QuickHidingHook hook = nullptr;
  return hook;
}

// Hide bits that make an item count as hidden for a search (collapsed items
// are searched), and those that the hiding passes pass over.
constexpr std::uint32_t kSearchHiddenBits = ViewFlag::kHiddenNotCollapsed;  // 0xD5
// 0x55 is 0x15 plus 0x40. ApplyHiding clears the 0x15 part before its passes but not 0x40, so an
// item that carries 0x40 from before is passed over without being matched.
constexpr std::uint32_t kHidingSkipBits = 0x55;
constexpr std::uint32_t kProgressThreshold = 1600;

// The stored record under a walker as the search methods read it.
SearchRecord RecordOf(CTraceItemWalker& walker, SearchTrace* trace) {
  // A walker without an entity gives an empty record. The handle and trace are set after that
  // choice, so the matching code gets them in both cases.
  CTraceEntity* entity = walker.GetEntity();
  SearchRecord record = entity != nullptr ? MakeSearchRecord(*entity, trace) : SearchRecord{};
  record.handle = walker.GetPosition();
  record.trace = trace;
  return record;
}

// Positions compare by index within one level; none lies below every index.
std::int64_t IndexOf(LevelItemId item) { return item == kNoItem ? -1 : static_cast<std::int64_t>(ItemIndex(item)); }

// A mask of 0x0C gives 2. An empty mask gives 0, so a search whose criteria name no level runs on
// level 0.
int LowestLevel(std::uint32_t mask) {
  for (int level = 0; level < 32; ++level)
    if (mask & (1u << level)) return level;
  return 0;
}

// The item a packet match stands for: the test may move it from the walked
// record to another one of the level (the two-packets-in-a-row criterion
// names the earlier packet of its pair).
LevelItemId MatchedItem(LevelItemId walked, std::int32_t index) {
  // With walked packet 12, an index of 11 gives packet 11 of the same level, while a negative
  // index leaves packet 12 as the match.
  return index < 0 ? walked : MakeItemId(ItemLevel(walked), static_cast<std::uint32_t>(index));
}

// Each round clears the lowest set bit: 0x0C becomes 0x08, then 0, which counts 2.
int BitCount(std::uint32_t mask) {
  int n = 0;
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

}  // namespace

void SetQuickHidingHook(QuickHidingHook hook) { InstalledQuickHidingHook() = hook; }
QuickHidingHook GetQuickHidingHook() { return InstalledQuickHidingHook(); }

// Returns null when the document offers no trace access or holds no USB data. The passes hand the
// pointer to the criteria without testing it, so matching code has to expect null.
std::unique_ptr<SearchTrace> CAnalyzerDoc::CreateSearchTrace() {
  auto* access = dynamic_cast<CTraceDocumentAccess*>(this);
  CUsbTraceData* usb = access != nullptr ? access->GetUsbTraceData() : nullptr;
  if (usb == nullptr) return nullptr;
  return std::make_unique<UsbSearchTrace>(*this, *usb);
}

// The hook gets just the document and the model; the criteria and the partial flag go unused here.
// Without USB data or an installed hook the call does nothing.
void CAnalyzerDoc::ReapplyQuickHidingWhenReady(CSearchOptions*, CViewSettings* model, int) {
  auto* access = dynamic_cast<CTraceDocumentAccess*>(this);
  if (access == nullptr || access->GetUsbTraceData() == nullptr) return;
  if (QuickHidingHook hook = GetQuickHidingHook()) hook(*this, model);
}

// ---- search -----------------------------------------------------------------------

LevelItemId CAnalyzerDoc::SearchJob(LevelItemId start, std::int32_t startValue, CSearchOptions& criteria,
                                    CViewSettings* model, int count, std::int32_t* hiddenCounter) {
  // Walks one level from a start position and returns the count-th match. kNoItem stands for a
  // refused request, a cancelled walk and an exhausted range alike, so a caller can't tell them
  // apart from the result.
  auto* access = dynamic_cast<CTraceDocumentAccess*>(this);
  if (access == nullptr || count < 1) return kNoItem;
  const bool forward = criteria.Direction != 0;
  const int step = forward ? 1 : -1;
  const std::string status = forward ? "Searching Forward..." : "Searching Backward...";

  // One level at most; its mode by whether it is a base level.
  if (BitCount(criteria.LevelMask) >= 2) return kNoItem;
  const int level = LowestLevel(criteria.LevelMask);
  CTraPool* store = traPool_.get();
  // Without a pool this check is skipped, because packets can be searched with no decoded levels
  // present. A transaction level does need the pool, which the branch below enforces.
  if (store != nullptr && !store->GetActiveLevels().Has(level)) return kNoItem;
  const bool recordMode = GetActiveLevelDescriptor().baseLevels.Has(level);
  if (recordMode) {
    if (!criteria.HasPacketItems(0)) return kNoItem;
  } else {
    if (store == nullptr || !criteria.HasTraItems(0)) return kNoItem;
    // Transactions are matched on a finished level only. If the wait returns 0, the search ends
    // before a walker or a trace is created.
    if (!store->IsComplete(level) && WaitForLevels(LevelMask::OfLevel(level)) == 0) return kNoItem;
  }
  std::unique_ptr<SearchTrace> trace = CreateSearchTrace();

  // Scope, candidate and start.
  const LevelItemId first = access->ResolveLevelItem(criteria.RangeStart.handle, level, false);
  // Both range ends are brought to the searched level first, since the comparisons further down
  // look at bare indices and mean nothing across levels.
  const LevelItemId last = access->ResolveLevelItem(criteria.RangeEnd.handle, level, true);
  TracePosition candidate;
  // Continuing goes one step past the last match, or the same item would be found again: forward
  // from item 7 the candidate is 8, backward it is 6. A last match on another level can't be
  // stepped from, so that case falls through to the caller's start item.
  if (criteria.Origin == 2 && criteria.LastMatch.handle != kNoItem && ItemLevel(criteria.LastMatch.handle) == level) {
    candidate = {ItemIdStep(criteria.LastMatch.handle, step), criteria.LastMatch.second};
  } else if (criteria.Origin == 1 || criteria.Origin == 2) {
    if (start == kNoItem || ItemLevel(start) == level || store == nullptr) {
      candidate = {ItemIdStep(start, step), startValue};
    } else {
      // A start item of another level has no index on this one, so the pool names its neighbour on
      // the searched level in the direction of travel.
      candidate = {store->GetNeighbourAtLevel(start, level, forward), -1};
    }
  }
  // Origins 3 and 4 begin at a fixed range end. Otherwise a candidate outside the range is pulled
  // to the near end if the search heads into it. With a range of 100 to 200, candidate 50 starts
  // at 100 going forward and 250 starts at 200 going backward; in the opposite directions the
  // start keeps its default value.
  TracePosition from;
  if (criteria.Origin == 3) {
    from = {first, -1};
  } else if (criteria.Origin == 4) {
    from = {last, -1};
  } else if (candidate.item == kNoItem || (IndexOf(first) <= IndexOf(candidate.item) && IndexOf(candidate.item) <= IndexOf(last))) {
    from = candidate;
  } else if (IndexOf(candidate.item) < IndexOf(first)) {
    if (forward) from = {first, -1};
  } else if (!forward) {
    from = {last, -1};
  }
  criteria.UpdateLastMatch(start, startValue, from.item, from.value);

  // Shared by the first walk and the resumed one, so both run with the same level, status text and
  // view settings and differ in their bounds alone.
  auto makeWalker = [&](TracePosition begin, TracePosition end) {
    TraceWalkSpec spec;
    spec.document = access;
    spec.levels = LevelMask::OfLevel(level);
    spec.start = begin;
    spec.end = end;
    spec.statusText = status;
    spec.cancellable = true;
    spec.progressThreshold = kProgressThreshold;
    spec.viewSettings = model;
    auto holder = std::make_unique<CWalkerHolder>();
    holder->Create(spec);
    return holder;
  };
  const TracePosition farBound = {forward ? last : first, -1};
  std::unique_ptr<CWalkerHolder> holder = makeWalker(from, farBound);

  TracePosition result;
  for (;;) {
    CTraceItemWalker* walker = holder->Get();
    // The step check: a wrapped search back at its start ends; a walk that
    // is over offers to resume at the other end once.
    if (criteria.WrapState == 1 && walker != nullptr && walker->GetPositionPair().item == criteria.FirstMatch.handle &&
        walker->GetPositionPair().value == criteria.FirstMatch.second) {
      break;
    }
    if (!holder->IsValid() || walker == nullptr || !walker->IsValid()) {
      if (walker != nullptr && walker->IsCancelled()) break;
      const LevelItemId nearEnd = forward ? first : last;
      // A search that began at the near end has already covered the whole range, so resuming there
      // would repeat it and the user is not asked.
      if (criteria.FirstMatch.handle == nearEnd && criteria.FirstMatch.second == -1) break;
      if (criteria.WrapState != 0 || criteria.AskResumeAtOtherEnd() != platform::IDYES) break;
      // The resumed walk stops where the first one began, which keeps the part already searched
      // from being walked twice. Without a recorded start it runs to the far bound.
      const TracePosition until = criteria.FirstMatch.handle != kNoItem
                                      ? TracePosition{criteria.FirstMatch.handle, criteria.FirstMatch.second}
                                      : farBound;
      criteria.WrapState = 1;
      holder = makeWalker({forward ? first : last, -1}, until);
      // Replacing the holder destroys the old walker, so the pointer must be fetched again before
      // the code below uses it.
      walker = holder->Get();
      if (!holder->IsValid() || walker == nullptr || !walker->IsValid()) break;
    }
    const LevelItemId item = walker->GetPosition();
    const bool hidden = model != nullptr && item != kNoItem && (model->GetFlags(item) & kSearchHiddenBits) != 0;
    // Hidden items are still matched when the caller wants them counted, even if they can't be the
    // result.
    if (!hidden || hiddenCounter != nullptr || criteria.SearchInHidden != 0) {
      std::uint32_t verdict = 0;
      LevelItemId matched = walker->GetPositionPair().item;
      if (recordMode) {
        std::int32_t index = static_cast<std::int32_t>(ItemIndex(item));
        verdict = criteria.MatchPacketRecord(&index, RecordOf(*walker, trace.get()), nullptr);
        matched = MatchedItem(item, index);
      } else {
        verdict = criteria.MatchTransaction(trace.get(), walker->GetPositionPair().item);
      }
      if (verdict != 0) {
        // Take count 2 and matches that are hidden, visible, visible. With SearchInHidden at 0 the
        // counter becomes 1 and the third match is returned; with it set the counter is also 1,
        // but the second match is returned.
        if (hidden && hiddenCounter != nullptr) ++*hiddenCounter;
        if (!hidden || criteria.SearchInHidden != 0) {
          if (--count == 0) {
            result = {matched, walker->GetPositionPair().value};
            break;
          }
        }
      }
    }
    walker->Advance();
  }
  holder.reset();
  if (result.item != kNoItem) {
    std::unique_ptr<ViewSettingsSearchMarks> marks;
    if (model != nullptr) marks = std::make_unique<ViewSettingsSearchMarks>(*model);
    criteria.OnMatchFound(result.item, result.value, trace.get(), marks.get());
  }
  return result.item;
}

// ---- hiding -----------------------------------------------------------------------

void CAnalyzerDoc::ApplyHiding(CSearchOptions* criteria, CViewSettings* model, int partialFlag) {
  // Recomputes the hiding flags of the model from the criteria. Null criteria skip both matching
  // passes, so the call then clears the old flags and leaves just the quick hiding to be applied.
  if (model == nullptr) return;
  auto* access = dynamic_cast<CTraceDocumentAccess*>(this);
  CTraPool* store = traPool_.get();
  const bool traThings = criteria != nullptr && criteria->HasTraItems(0);
  if (store != nullptr && traThings && HasDecodedLevels()) {
    const LevelMask decoded = LevelMask::OfLevel(1) | LevelMask::OfLevel(2) | LevelMask::OfLevel(3);
    // The wait comes before the flags are touched. Its result is not needed: the transaction pass
    // masks with the complete levels, so a level that is still unfinished is left out there.
    if ((store->GetCompleteLevels() & decoded) != decoded) WaitForLevels(decoded);
  }
  model->CancelJob(false);
  // No job reads the flags until the pass has written them all (the walks
  // below and the quick hiding dispatch messages and ask for rebuilds).
  CViewSettings::JobHold hold(*model);
  // The criteria's option word 9 keeps hidden the items that no item of a
  // top level of the view contains.
  const bool hideUncontained = criteria != nullptr && criteria->OptionWord9 != 0;
  // A partial pass keeps the packet matches of an earlier run: base levels lose kHidHid alone and
  // the packet pass is skipped. Hiding uncontained items changes packets too, so it forces the
  // full pass.
  const bool partial = partialFlag != 0 && !hideUncontained;
  if (partial) {
    model->ClearFlagsDecodedLevels(0x15);
    model->ClearFlagsBaseLevels(ViewFlag::kHidHid);
  } else {
    model->ClearFlagsAllArrays(0x15);
  }
  const LevelMask viewed = model->GetViewLevels();
  if (criteria != nullptr) criteria->RecalcNeedsDecoding();
  std::unique_ptr<SearchTrace> trace = CreateSearchTrace();
  const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();

  if (hideUncontained && store != nullptr && (viewed.Bits() & ~descriptor.baseLevels.Bits()) != 0) {
    // Whole levels are marked first and items shown again afterwards. In the reverse order the
    // marking would cover the items just shown.
    for (LevelMaskIterator it(viewed, false); it.level != -1; LevelMaskNext(it))
      if (!model->IsLevelCollapsedToParent(it.level)) model->SetLevelFlagsAt(it.level, ViewFlag::kHidHid);
    for (LevelMaskIterator it(LevelMask(viewed.Bits() & ~descriptor.baseLevels.Bits()), false); it.level != -1; LevelMaskNext(it)) {
      if (!model->IsLevelCollapsedToParent(it.level)) continue;
      const std::uint32_t n = store->GetItemCount(it.level);
      platform::WorkPulse pulse;
      for (std::uint32_t i = 0; i < n; ++i) {
        model->UnhideItem(MakeItemId(it.level, i), ViewFlag::kHidExpl);
        pulse.Beat();
      }
    }
  }

  // The packet pass: the stored records of the viewed base levels.
  if (criteria != nullptr && access != nullptr && criteria->HasPacketItems(0) && !partial) {
    const LevelMask packetLevels = viewed & descriptor.baseLevels & LevelMask(criteria->GetPacketItemFlags());
    for (LevelMaskIterator it(packetLevels, false); it.level != -1; LevelMaskNext(it)) {
      // Level 0 is the one base level given a count here, so others in the mask are skipped. The
      // zero test also protects n - 1 below from wrapping around.
      const std::uint32_t n = it.level == 0 ? GetLevelItemCount(0) : 0;
      if (n == 0) continue;
      const std::string status = "Hiding " + descriptor.GetPluralShortName(it.level) + "...";
      CCachedTraceItemWalker walker(access, MakeItemId(it.level, 0), MakeItemId(it.level, n - 1), status, true,
                                    kProgressThreshold, nullptr);
      for (; walker.IsValid(); walker.Advance()) {
        const LevelItemId item = walker.GetPosition();
        if (item == kNoItem || (model->GetFlags(item) & kHidingSkipBits) != 0) continue;
        std::int32_t index = walker.GetIndex();
        // The match may name another packet than the walked one: at packet 12 an index of 11 hides
        // packet 11. Unlike in the search, a negative index hides nothing.
        if (criteria->MatchPacketRecord(&index, RecordOf(walker, trace.get()), nullptr) != 0 && index >= 0) {
          model->HideItem(MakeItemId(it.level, static_cast<std::uint32_t>(index)), ViewFlag::kHidExpl);
        }
      }
    }
  }

  // The transaction pass: the items of the decoded levels, by index,
  // without a progress window; the window answers meanwhile.
  if (store != nullptr && traThings) {
    platform::WorkPulse pulse;
    LevelMask levels(criteria->GetTraItemFlags());
    // With decoded levels the pass takes the finished ones; otherwise it takes the levels in view.
    levels = levels & (HasDecodedLevels() ? store->GetCompleteLevels() : viewed);
    // The decoded levels are matched whether the view shows them or not:
    // a view of packets alone hides the packets of a hidden transaction.
    if (auto* usb = dynamic_cast<UsbSearchTrace*>(trace.get()); usb != nullptr && HasDecodedLevels())
      usb->ReadCompleteLevels(true);
    for (LevelMaskIterator it(levels, false); it.level != -1; LevelMaskNext(it)) {
      if (descriptor.baseLevels.Has(it.level)) continue;
      // The bound comes from the model's flag array, not from the pool, so every index used below
      // has a flag entry.
      const std::uint32_t n = model->GetFlagArray(it.level).GetCount();
      for (std::uint32_t i = 0; i < n; ++i) {
        pulse.Beat();
        const LevelItemId item = MakeItemId(it.level, i);
        if ((model->GetFlags(item) & kHidingSkipBits) != 0) continue;
        // Without decoded levels only items that have no parent are matched; contained items are
        // left to what happens to their parent.
        if (!HasDecodedLevels() && store->HasParent(item)) continue;
        if (criteria->MatchTransaction(trace.get(), item) != 0) model->HideItem(item, ViewFlag::kHidExpl);
      }
    }
  }

  // Runs after both passes, because the clearing at the start would remove flags set any earlier,
  // and still under the hold.
  ReapplyQuickHidingWhenReady(criteria, model, partialFlag);
  // 0x3FFFFFFF has bits 0 to 29 set, which covers thirty levels.
  model->ShowAllAtLevels(LevelMask(0x3FFFFFFF));
  if (criteria != nullptr) {
    criteria->CommitPending();
    CSearchOptions* own = model->GetOptions() != nullptr ? model->GetOptions()->GetHidingCriteria() : nullptr;
    // The model's own criteria are copied after the commit so that they receive the committed
    // state. The pointer test avoids copying an object onto itself.
    if (own != nullptr && own != criteria) own->CopySettings(*criteria);
  }
  // The hold ends before the rebuild is requested, as the rebuild needs to read the finished
  // flags.
  hold.Release();
  model->RequestRebuild();
}

// ---- find-all ---------------------------------------------------------------------

void CAnalyzerDoc::HideJob(CSearchOptions& criteria, CViewSettings* model, CViewSettings* sourceModel) {
  // Works by exclusion: everything is first flagged as hidden by the find-all, then the flag is
  // taken off the matches and their relatives. If the criteria can't be applied to the level,
  // everything stays flagged.
  if (model == nullptr) return;
  model->CancelJob(false);
  CViewSettings::JobHold hold(*model);
  model->SetFlagsAllArrays(ViewFlag::kHidFindAll);
  auto* access = dynamic_cast<CTraceDocumentAccess*>(this);
  CTraPool* store = traPool_.get();
  const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
  int level = 0;
  // The highest level in the mask is used, so 0x06 gives level 2. SearchJob refuses such a mask
  // with two levels; this pass accepts it.
  for (int l = 31; l >= 0; --l)
    if (criteria.LevelMask & (1u << l)) {
      level = l;
      break;
    }
  const bool recordMode = descriptor.baseLevels.Has(level);
  const bool usable = access != nullptr && (recordMode ? criteria.HasPacketItems(0)
                                                       : criteria.HasTraItems(0) && store != nullptr);
  if (usable) {
    std::unique_ptr<SearchTrace> trace = CreateSearchTrace();
    CWalkerHolder holder;
    holder.CreateFromHandle(access, LevelMask::OfLevel(level), "Hiding " + descriptor.GetPluralShortName(level) + "...",
                            true, kProgressThreshold, nullptr);
    for (CTraceItemWalker* walker = holder.Get(); holder.IsValid() && walker != nullptr && walker->IsValid();
         walker->Advance()) {
      const LevelItemId item = walker->GetPosition();
      // An item whose flag is already gone was cleared as a relative of an earlier match, so
      // matching it again is skipped.
      if (item == kNoItem || (model->GetFlags(item) & ViewFlag::kHidFindAll) == 0) continue;
      std::uint32_t verdict = 0;
      LevelItemId matched = item;
      if (recordMode) {
        std::int32_t index = static_cast<std::int32_t>(ItemIndex(item));
        verdict = criteria.MatchPacketRecord(&index, RecordOf(*walker, trace.get()), nullptr);
        matched = MatchedItem(item, index);
      } else {
        verdict = criteria.MatchTransaction(trace.get(), item);
      }
      if (verdict == 0) continue;
      // The match stays with its descendants and every ancestor: those it
      // has in the store and those it is shown under (a script level's item
      // holding a transaction).
      model->ClearFlagsSubtree(matched, ViewFlag::kHidFindAll);
      if (store != nullptr) {
        // The two parent chains can differ, so both are climbed to the top. Leaving one out would
        // keep an ancestor hidden and its match out of sight below it.
        for (LevelItemId up = store->GetParent(matched); up != kNoItem; up = store->GetParent(up))
          model->ClearItemFlagsOf(up, ViewFlag::kHidFindAll);
        for (LevelItemId up = store->GetParentIfUsable(matched); up != kNoItem; up = store->GetParentIfUsable(up))
          model->ClearItemFlagsOf(up, ViewFlag::kHidFindAll);
      }
    }
  }
  if (sourceModel != nullptr) {
    // Decides which items hidden in the source view stay out of the result. Searching in hidden
    // items carries over just the source's own find-all exclusions; otherwise its other two hide
    // flags count as well.
    const std::uint32_t test = criteria.SearchInHidden != 0
                                   ? ViewFlag::kHidFindAll
                                   : (ViewFlag::kHidExpl | ViewFlag::kHidHid | ViewFlag::kHidFindAll);
    // Must follow the walk: merged earlier, these flags would be cleared again by any match among
    // the same items.
    model->OrFlagsFrom(*sourceModel, test, ViewFlag::kHidFindAll);
  }
  model->ShowAllAtLevels(LevelMask(0x3FFFFFFF));
  hold.Release();
  model->RequestRebuild();
}
