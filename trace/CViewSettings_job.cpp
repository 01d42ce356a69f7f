// Level model: the work of the model's own thread. The skip list records the
// runs of 1000 or more unit steps that hold no row, so that walks cross them
// in one jump; the scroll map keeps up to 256 rows with their items and
// iteration states, so that a row number is reached by a short walk. After a
// collapse or an expand only the part of the skip list that changed is
// walked again.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "trace/CViewSettings.h"

namespace {

// How often a walk on the model's thread looks at the cancel flag.
constexpr std::uint32_t kCancelCheckSteps = 4096;

std::uint32_t ClampSteps(std::uint64_t steps) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(steps, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

platform::LRESULT CViewSettings::OnMessage(const platform::Message& m) {
  switch (m.message) {
    case kMsgBuildSkipList:
    case kMsgPatchExpanded:
    case kMsgPatchCollapsed:
      break;
    default:
      return CJobThread::OnMessage(m);
  }
  if (QueueIfBusy(0, m.message, m.wParam, m.lParam) == 1) return 0;
  BeginJob(0);
  const auto item = static_cast<LevelItemId>(m.lParam);
  if (m.message == kMsgBuildSkipList) {
    OnBuildSkipList();
  } else if (m.message == kMsgPatchExpanded) {
    OnPatchExpanded(static_cast<LevelItemId>(m.wParam), item);
  } else {
    OnPatchCollapsed(item);
  }
  EndJob(0);
  PostBroadcast(kMsgViewModelUpdated, 0, 0);
  return 0;
}

// ---- skip list -----------------------------------------------------------------

bool CViewSettings::BuildSkipList(CViewSkipList& list) const {
  list.clear();
  if (store_ == nullptr || viewLevels_.IsEmpty()) return true;
  LevelItemId item = FirstUnit();
  CDunIterationState state;
  store_->InitDunIterationState(item, state);
  CDunPendingList pending;
  LevelItemId lastShown = kNoItem;  // -1: the run starts the trace
  std::uint32_t steps = 0;
  std::uint32_t sinceCheck = 0;
  for (; item != kNoItem; item = NextUnit(item, state, pending)) {
    ++steps;
    if (IsShown(item)) {
      if (steps >= kSkipThreshold) list.push_back({lastShown, item, state, steps});
      lastShown = item;
      steps = 0;
    }
    if (++sinceCheck == kCancelCheckSteps) {
      sinceCheck = 0;
      if (IsCancelled()) return false;
    }
  }
  // A run that ends the trace: a walk from its last row ends at once.
  if (steps >= kSkipThreshold) list.push_back({lastShown, kNoItem, CDunIterationState{}, steps});
  return true;
}

void CViewSettings::OnBuildSkipList() {
  auto list = std::make_shared<CViewSkipList>();
  const bool complete = BuildSkipList(*list);
  // A cancelled walk leaves the list as far as it was built.
  SetSkipList(std::move(list));
  if (complete) RebuildScrollMapIfNeeded();
}

// The part of the list from `from` to `until` (exclusive, -1: the end) is
// replaced by the records found there.
namespace {

std::size_t FirstFromAtOrAfter(const CTraPool& store, const CViewSkipList& list, LevelItemId item) {
  if (item == kNoItem) return list.size();
  std::size_t lo = 0;
  std::size_t hi = list.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const LevelItemId from = list[mid].from;
    if (from == kNoItem || (from != item && store.CompareOrder(from, item) < 0)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::shared_ptr<CViewSkipList> Splice(const CTraPool& store, const CViewSkipList& old, LevelItemId from,
                                      LevelItemId until, const CViewSkipList& found) {
  auto list = std::make_shared<CViewSkipList>();
  const std::size_t begin = FirstFromAtOrAfter(store, old, from);
  const std::size_t end = std::max(begin, FirstFromAtOrAfter(store, old, until));
  list->reserve(old.size() - (end - begin) + found.size());
  list->insert(list->end(), old.begin(), old.begin() + static_cast<std::ptrdiff_t>(begin));
  list->insert(list->end(), found.begin(), found.end());
  list->insert(list->end(), old.begin() + static_cast<std::ptrdiff_t>(end), old.end());
  return list;
}

}  // namespace

void CViewSettings::OnPatchCollapsed(LevelItemId item) {
  std::shared_ptr<const CViewSkipList> old = GetSkipList();
  if (store_ == nullptr || !old || !IsShown(item)) {
    OnBuildSkipList();
    return;
  }
  // Everything below the item is hidden now: walk from it to the next row.
  // Runs recorded before stay hidden and are crossed by their records.
  std::unordered_map<LevelItemId, std::size_t> startsAt;
  for (std::size_t i = 0; i < old->size(); ++i)
    if ((*old)[i].from != kNoItem) startsAt.emplace((*old)[i].from, i);
  CDunIterationState state;
  store_->InitDunIterationState(item, state);
  CDunPendingList pending;
  std::uint64_t steps = 0;
  std::uint32_t sinceCheck = 0;
  LevelItemId current = item;
  for (;;) {
    if (auto jump = startsAt.find(current); jump != startsAt.end()) {
      const CViewSkipRecord& record = (*old)[jump->second];
      steps += record.steps;
      current = record.to;
      state = record.stateAtTo;
    } else {
      current = NextUnit(current, state, pending);
      ++steps;
    }
    if (current == kNoItem || IsShown(current)) break;
    if (++sinceCheck == kCancelCheckSteps) {
      sinceCheck = 0;
      if (IsCancelled()) {
        SetSkipList(nullptr);
        return;
      }
    }
  }
  CViewSkipList found;
  if (steps >= kSkipThreshold)
    found.push_back({item, current, current == kNoItem ? CDunIterationState{} : state, ClampSteps(steps)});
  SetSkipList(Splice(*store_, *old, item, current, found));
  RebuildScrollMapIfNeeded();
}

void CViewSettings::OnPatchExpanded(LevelItemId end, LevelItemId item) {
  std::shared_ptr<const CViewSkipList> old = GetSkipList();
  if (store_ == nullptr || !old || !IsShown(item)) {
    OnBuildSkipList();
    return;
  }
  // The hidden run that began at the item (taken out of the list when the
  // expand was requested), when it had one.
  const bool hadRun = end != 0 && expandedRun_.from == item && expandedRun_.to == end;
  CDunIterationState state;
  store_->InitDunIterationState(item, state);
  CDunPendingList pending;
  // The unit after the item's subtree: from there on nothing changed.
  CDunIterationState afterState = state;
  CDunPendingList afterPending;
  const LevelItemId after = store_->GetNextDunExSkippingChildren(item, afterState, afterPending);

  CViewSkipList found;
  LevelItemId lastShown = item;
  std::uint64_t steps = 0;     // since the last row
  std::uint64_t distance = 0;  // since the item
  std::uint32_t sinceCheck = 0;
  bool outside = false;
  LevelItemId current = item;
  for (;;) {
    current = NextUnit(current, state, pending);
    ++steps;
    ++distance;
    if (current == after && !outside) {
      outside = true;
      // Up to the end of the old run every unit is still hidden: its
      // length gives the distance.
      if (hadRun && current != end) {
        if (expandedRun_.steps > distance) steps += expandedRun_.steps - distance;
        current = end;
        if (current != kNoItem) state = expandedRun_.stateAtTo;
      }
    }
    if (current == kNoItem) break;
    if (IsShown(current)) {
      if (steps >= kSkipThreshold) found.push_back({lastShown, current, state, ClampSteps(steps)});
      lastShown = current;
      steps = 0;
      if (outside) break;
    }
    if (++sinceCheck == kCancelCheckSteps) {
      sinceCheck = 0;
      if (IsCancelled()) {
        SetSkipList(nullptr);
        return;
      }
    }
  }
  if (current == kNoItem && steps >= kSkipThreshold)
    found.push_back({lastShown, kNoItem, CDunIterationState{}, ClampSteps(steps)});
  SetSkipList(Splice(*store_, *old, item, current, found));
  RebuildScrollMapIfNeeded();
}

// ---- scroll map ------------------------------------------------------------------

void CViewSettings::RebuildScrollMapIfNeeded() {
  const std::int64_t rows = ExactShownCount();
  if (ScrollMapNeedsRebuild(rows)) BuildScrollMap(rows);
}

bool CViewSettings::BuildScrollMap(std::int64_t rows) {
  CViewScrollMap map;
  map.rowCount = rows;
  const std::int64_t bucketCount = std::min<std::int64_t>(rows, kMaxBuckets);
  map.step = rows <= kMaxBuckets ? 1.0 : static_cast<double>(rows) / kMaxBuckets;
  map.buckets.reserve(static_cast<std::size_t>(bucketCount));
  LevelItemId item = GetFirstShown();
  CDunIterationState state;
  if (item != kNoItem && store_ != nullptr) store_->InitDunIterationState(item, state);
  CViewSkipCursor cursor;
  CDunPendingList pending;
  std::uint32_t sinceCheck = 0;
  for (std::int64_t row = 0; item != kNoItem && static_cast<std::int64_t>(map.buckets.size()) < bucketCount; ++row) {
    // Bucket k holds the first row at or after k x step.
    const auto k = static_cast<std::int64_t>(map.buckets.size());
    if (static_cast<double>(row) >= static_cast<double>(k) * map.step) map.buckets.push_back({item, state, row});
    if (static_cast<std::int64_t>(map.buckets.size()) == bucketCount) break;
    item = GetNextDunEx(item, state, cursor, pending);
    if (++sinceCheck == kCancelCheckSteps) {
      sinceCheck = 0;
      if (IsCancelled()) {
        ClearScrollMap();
        return false;
      }
    }
  }
  std::lock_guard<std::mutex> lock(mapMutex_);
  map_ = std::move(map);
  return true;
}
