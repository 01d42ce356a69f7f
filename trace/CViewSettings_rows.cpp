// Level model: rows. Stepping from row to row (with the skip list's jumps
// over long hidden runs), counting rows, the scroll-map lookups, depths and
// tree lines.
#include <algorithm>
#include <cmath>

#include "trace/CLevelDescriptor.h"
#include "trace/CViewSettings.h"
#include "trace/CViewSettingsServices.h"
#include "trace/ProgressReporter.h"

using namespace ViewFlag;

// ---- units -------------------------------------------------------------------

LevelItemId CViewSettings::TopUnitOf(LevelItemId item) const {
  // Without a store there is no tree, so the item is its own top unit.
  if (store_ == nullptr) return item;
  // Climbs until no usable parent is left, so the result is the outermost enclosing item, not
  // merely the direct parent.
  for (LevelItemId parent = store_->GetParentIfUsable(item); parent != kNoItem; parent = store_->GetParentIfUsable(item))
    item = parent;
  return item;
}

LevelItemId CViewSettings::FirstUnit() const {
  // Without a store the units are the entries of level 0, shown or not; an empty array gives
  // kNoItem.
  if (store_ == nullptr) return arrays_[0].GetCount() > 0 ? MakeItemId(0, 0) : kNoItem;
  // The store's first item may lie deep in the tree, so it is raised to its outermost ancestor
  // before it counts as a unit.
  const LevelItemId first = store_->GetFirstDun();
  return first == kNoItem ? kNoItem : TopUnitOf(first);
}

// Fallback step for use without a store. It looks only at level 0 flags and returns the nearest
// shown entry after or before the item, never the item itself.
LevelItemId CViewSettings::StepLevel0(LevelItemId item, bool forward) const {
  if (item == kNoItem) return kNoItem;
  const CLevelFlagArray& array = arrays_[0];
  // Signed and 64 bits wide, so a step back from index 0 gives -1 and ends the loop instead of
  // wrapping round.
  std::int64_t index = ItemIndex(item);
  for (;;) {
    index += forward ? 1 : -1;
    if (index < 0 || index >= static_cast<std::int64_t>(array.GetCount())) return kNoItem;
    if (IsShownFlags(array.Get(static_cast<std::uint32_t>(index)))) return MakeItemId(0, static_cast<std::uint32_t>(index));
  }
}

// True when the next unit can be found by adding one to a packet index. The store is read without
// a null check once packetsOnly_ is set, so callers rule out a null store first or must have one.
bool CViewSettings::UnitsArePacketIndexes() const {
  return packetsOnly_ && store_->Level(0).orderBlock == nullptr;
}

// Linear scan over level 0 flags that skips the tree walk. The item must be of level 0; it is not
// tested itself, and kNoItem means that no shown packet lies in that direction.
LevelItemId CViewSettings::ScanPackets(LevelItemId item, bool forward) const {
  const CLevelFlagArray& packets = arrays_[0];
  const std::int64_t count = packets.GetCount();
  if (forward) {
    for (std::int64_t i = static_cast<std::int64_t>(ItemIndex(item)) + 1; i < count; ++i)
      if (IsShownFlags(packets.Get(static_cast<std::uint32_t>(i)))) return MakeItemId(0, static_cast<std::uint32_t>(i));
  } else {
    for (std::int64_t i = static_cast<std::int64_t>(ItemIndex(item)) - 1; i >= 0; --i)
      if (IsShownFlags(packets.Get(static_cast<std::uint32_t>(i)))) return MakeItemId(0, static_cast<std::uint32_t>(i));
  }
  return kNoItem;
}

// Steps to the next unit without asking whether it is shown. The order of the cases goes from
// cheap to costly: plain index arithmetic, then the walk over active leaf levels, then the full
// tree walk. Only the last one uses state and pending.
LevelItemId CViewSettings::NextUnit(LevelItemId item, CDunIterationState& state, CDunPendingList& pending) const {
  if (UnitsArePacketIndexes() && ItemLevel(item) == 0)
    return static_cast<std::uint32_t>(ItemIndex(item)) + 1 < arrays_[0].GetCount() ? item + 1 : kNoItem;
  if (leavesOnly_ && store_->IsLeafLevel(ItemLevel(item))) return store_->GetNextInActiveLevels(item);
  return store_->GetNextDunEx(item, state, pending);
}

// One raw step of the forward walk. The result may be hidden, so GetNextDunEx repeats the call
// until it meets a shown item. Children are entered only when the item is expanded and shown
// itself.
LevelItemId CViewSettings::StepOnce(LevelItemId item, CDunIterationState& state, CDunPendingList& pending) const {
  if (leavesOnly_ && store_->IsLeafLevel(ItemLevel(item))) return store_->GetNextInActiveLevels(item);
  const std::uint32_t flags = GetFlags(item);
  // A collapsed, hidden or leaf item is passed without entering its children.
  if (store_->IsLeafLevel(ItemLevel(item)) || (flags & kExpand) == 0 || !IsShownFlags(flags))
    return store_->GetNextDunExSkippingChildren(item, state, pending);
  return store_->GetNextDunEx(item, state, pending);
}

// Tries to replace the item by the row after a long hidden run. The first call with a cursor finds
// the place by binary search; later calls compare with one record only. The cursor just moves
// forward, so it fits a single forward walk and must not be reused after a jump elsewhere. True
// means that item was replaced, possibly by kNoItem.
bool CViewSettings::SkipJump(LevelItemId& item, CDunIterationState& state, CViewSkipCursor& cursor) const {
  if (!cursor.positioned) {
    cursor.positioned = true;
    // The cursor keeps its own reference, so a SetSkipList during the walk neither frees nor
    // changes the list in use.
    cursor.list = GetSkipList();
    cursor.current = 0;
    if (!cursor.list || cursor.list->empty()) return false;
    const CViewSkipList& list = *cursor.list;
    // The first record that does not end at or before the item.
    std::size_t lo = 0;
    std::size_t hi = list.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const LevelItemId to = list[mid].to;
      // A record ending at kNoItem runs to the end of the trace and so never counts as passed. One
      // that ends exactly at the item is passed, since a forward step has nothing left to skip
      // there.
      if (to != kNoItem && store_->CompareOrder(to, item) <= 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    cursor.current = lo;
    if (lo == list.size()) return false;
    const CViewSkipRecord& record = list[lo];
    // The item may be the row just before the run or lie within it. A from of kNoItem means that
    // no row precedes the run. With from 10 and to 500, items 10 and 300 both jump to 500, while
    // item 9 does not.
    const bool inside = record.from == kNoItem || record.from == item || store_->CompareOrder(record.from, item) < 0;
    if (!inside) return false;
    item = record.to;
    // The iteration state has to move together with the item; otherwise the next tree step would
    // go on from the old position.
    state = record.stateAtTo;
    cursor.current = lo + 1;
    return true;
  }
  if (!cursor.list || cursor.current >= cursor.list->size()) return false;
  const CViewSkipRecord& record = (*cursor.list)[cursor.current];
  // After positioning, the walk is expected to land exactly on the record's from. Until it does,
  // the cursor waits at this record.
  if (record.from != item) return false;
  item = record.to;
  state = record.stateAtTo;
  ++cursor.current;
  return true;
}

// Moves to the next shown row. The state must belong to the item on entry, and the same state,
// cursor and pending list are to be passed on through the whole walk.
LevelItemId CViewSettings::GetNextDunEx(LevelItemId item, CDunIterationState& state, CViewSkipCursor& cursor,
                                        CDunPendingList& pending) const {
  if (item == kNoItem) return kNoItem;
  if (store_ == nullptr) return StepLevel0(item, true);
  LevelItemId next = item;
  // The target of a jump is returned without an IsShown test, so a skip record must end at a shown
  // row or at kNoItem.
  if (SkipJump(next, state, cursor)) return next;
  if (UnitsArePacketIndexes() && ItemLevel(item) == 0) return ScanPackets(item, true);
  do {
    next = StepOnce(next, state, pending);
  } while (next != kNoItem && !IsShown(next));
  return next;
}

// A single step with throwaway state. Each call sets up the iteration state and searches the skip
// list anew, so longer walks should keep their own state and call GetNextDunEx.
LevelItemId CViewSettings::GetNextDun(LevelItemId item) const {
  if (item == kNoItem) return kNoItem;
  if (store_ == nullptr) return StepLevel0(item, true);
  CDunIterationState state;
  store_->InitDunIterationState(item, state);
  CViewSkipCursor cursor;
  CDunPendingList pending;
  return GetNextDunEx(item, state, cursor, pending);
}

LevelItemId CViewSettings::GetShownFrom(LevelItemId item) const {
  if (item == kNoItem) return kNoItem;
  return IsShown(item) ? item : GetNextDun(item);
}

// Unlike GetShownFrom, this prepares the state for further GetNextDunEx calls and, with a store,
// also wants the item's level among the view levels before it accepts the item itself.
LevelItemId CViewSettings::GetNextShownFrom(LevelItemId item, CDunIterationState& state, CViewSkipCursor& cursor,
                                            CDunPendingList& pending) const {
  if (item == kNoItem) return kNoItem;
  if (store_ != nullptr) store_->InitDunIterationState(item, state);
  if (IsShown(item) && (store_ == nullptr || viewLevels_.Has(ItemLevel(item)))) return item;
  return GetNextDunEx(item, state, cursor, pending);
}

LevelItemId CViewSettings::GetPrevShown(LevelItemId item) const {
  if (item == kNoItem) return kNoItem;
  // An item past the end of its level (a packet number beyond the trace, the
  // trigger of a damaged file) comes right after the level's last item: the
  // row before it is that item's row, or the row before that item.
  const int level = ItemLevel(item);
  std::uint32_t count = 0;
  if (store_ != nullptr) {
    count = store_->GetItemCount(level);
  } else if (level < kFlagArrayCount) {
    count = arrays_[static_cast<std::size_t>(level)].GetCount();
  }
  // With 100 items, index 500 is turned into index 99, which counts itself if shown. That index is
  // in range, so the mutual call with GetShownOrPrev cannot repeat this branch.
  if (static_cast<std::uint32_t>(ItemIndex(item)) >= count)
    return count == 0 ? kNoItem : GetShownOrPrev(MakeItemId(level, count - 1));
  if (store_ == nullptr) return StepLevel0(item, false);
  // A skip record whose run holds the item, or ends at it, names the row
  // before it.
  if (std::shared_ptr<const CViewSkipList> list = GetSkipList(); list && !list->empty()) {
    std::size_t lo = 0;
    std::size_t hi = list->size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const LevelItemId to = (*list)[mid].to;
      // Strictly less here, unlike in SkipJump: a record that ends at the item is kept, because
      // its from is the row wanted.
      if (to != kNoItem && store_->CompareOrder(to, item) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < list->size()) {
      const CViewSkipRecord& record = (*list)[lo];
      // With from 10 and to 500, items 300 and 500 both give 10. Item 10 itself is not after from,
      // so it falls through to the ordinary backward step. A from of kNoItem is returned as it is,
      // since no row comes earlier.
      if (record.from == kNoItem || store_->CompareOrder(record.from, item) < 0) return record.from;
    }
  }
  if (UnitsArePacketIndexes() && ItemLevel(item) == 0) return ScanPackets(item, false);
  LevelItemId previous = item;
  for (;;) {
    previous = leavesOnly_ && store_->IsLeafLevel(ItemLevel(previous)) ? store_->GetPrevInActiveLevels(previous)
                                                                         : store_->GetPrevDun(previous);
    if (previous == kNoItem) return kNoItem;
    // Inside a subtree whose children are no rows (its top is collapsed or
    // hidden) the candidate is the outermost such top, as the forward step
    // passes it. The item's own flags do not tell: a packet hidden by itself
    // keeps its mark of a hidden parent when that parent is shown again.
    for (LevelItemId ancestor = store_->GetParentIfUsable(previous); ancestor != kNoItem;
         ancestor = store_->GetParentIfUsable(ancestor)) {
      const std::uint32_t flags = GetFlags(ancestor);
      // There is no break, on purpose: the climb goes on to the root, so the last assignment
      // leaves the outermost closed ancestor.
      if ((flags & kExpand) == 0 || !IsShownFlags(flags)) previous = ancestor;
    }
    if (IsShown(previous)) return previous;
  }
}

// Backward step for walks that may turn forward again: the state is set up afresh for the row
// found. When there is none, the state stays as it was.
LevelItemId CViewSettings::GetPrevShownEx(LevelItemId item, CDunIterationState& state) const {
  const LevelItemId previous = GetPrevShown(item);
  if (previous != kNoItem && store_ != nullptr) store_->InitDunIterationState(previous, state);
  return previous;
}

LevelItemId CViewSettings::GetShownOrPrev(LevelItemId item) const {
  if (item == kNoItem) return kNoItem;
  return IsShown(item) ? item : GetPrevShown(item);
}

LevelItemId CViewSettings::GetFirstShown() const {
  if (rangeFirst_ == kNoItem) return GetShownFrom(FirstUnit());
  // The range's first item, or the outermost item in range that begins with
  // it (a transaction whose first packet starts the range comes first).
  LevelItemId start = rangeFirst_;
  // Climbs only while the item is the parent's first child and the parent is not marked kHidRange.
  // For a transaction of packets 5 to 7, a range from 5 starts at the transaction, one from 6 at
  // packet 6.
  if (store_ != nullptr) {
    for (LevelItemId parent = store_->GetParentIfUsable(start);
         parent != kNoItem && store_->GetFirstChild(parent) == start && (GetFlags(parent) & kHidRange) == 0;
         parent = store_->GetParentIfUsable(start))
      start = parent;
  }
  return GetShownFrom(start);
}

LevelItemId CViewSettings::GetLastShown() const {
  // The end of the range may be hidden, so the search goes back from it to the nearest shown row.
  if (rangeLast_ != kNoItem) return GetShownOrPrev(rangeLast_);
  if (store_ == nullptr) {
    const std::uint32_t count = arrays_[0].GetCount();
    return count == 0 ? kNoItem : GetShownOrPrev(MakeItemId(0, count - 1));
  }
  return GetShownOrPrev(store_->GetLastDun());
}

// Steps inside one level and ignores the tree. It tests only the kHiddenNotCollapsed bits instead
// of calling IsShown, and can also pass over items for which the document has no data part.
LevelItemId CViewSettings::StepShown(LevelItemId item, bool forward, bool askDocument) const {
  if (item == kNoItem) return kNoItem;
  const int level = ItemLevel(item);
  if (level >= kFlagArrayCount) return kNoItem;
  const CLevelFlagArray& array = arrays_[static_cast<std::size_t>(level)];
  std::int64_t count = document_ != nullptr ? document_->GetLeafItemCount(level) : array.GetCount();
  // The document and the flag array may differ in length; the smaller count keeps array.Get within
  // bounds.
  count = std::min<std::int64_t>(count, array.GetCount());
  for (std::int64_t index = ItemIndex(item);;) {
    index += forward ? 1 : -1;
    if (index < 0 || index >= count) return kNoItem;
    const LevelItemId candidate = MakeItemId(level, static_cast<std::uint32_t>(index));
    if ((array.Get(static_cast<std::uint32_t>(index)) & kHiddenNotCollapsed) != 0) continue;
    if (askDocument && document_ != nullptr && !document_->HasDataPart(candidate)) continue;
    return candidate;
  }
}

// ---- counts and the scroll map ------------------------------------------------------

std::int64_t CViewSettings::ExactShownCount() const {
  // Adds up the shown counts that the flag arrays give for the view levels, so no row is walked.
  std::int64_t rows = 0;
  for (LevelMaskIterator it(viewLevels_, false); it.level != -1; LevelMaskNext(it))
    rows += arrays_[static_cast<std::size_t>(it.level)].GetShownCount();
  return rows;
}

// Rough count for the time a job is running, taken from level 0 alone. With only an end set,
// hidden packets are not subtracted: a last index of 99 gives 100 rows.
std::int64_t CViewSettings::EstimateRows() const {
  if (rangeFirst_ == kNoItem && rangeLast_ == kNoItem) return arrays_[0].GetShownCount();
  if (rangeFirst_ == kNoItem) return static_cast<std::int64_t>(ItemIndex(rangeLast_)) + 1;
  return static_cast<std::int64_t>(ItemIndex(rangeLast_)) - ItemIndex(rangeFirst_);
}

std::int64_t CViewSettings::GetShownCount() const { return IsJobRunning() ? EstimateRows() : ExactShownCount(); }

std::int64_t CViewSettings::GetTotalItemCount() const {
  std::int64_t total = 0;
  for (const CLevelFlagArray& array : arrays_) total += array.GetCount();
  return total;
}

std::int64_t CViewSettings::GetShownCount(bool recount) {
  // No recount during a job; the call then just returns the estimate. The first loop sums the
  // items so that the progress report knows its full length before the second loop does the work.
  if (recount && !IsJobRunning()) {
    std::uint32_t total = 0;
    for (LevelMaskIterator it(viewLevels_, false); it.level != -1; LevelMaskNext(it))
      total += arrays_[static_cast<std::size_t>(it.level)].GetCount();
    std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
    progress->Begin("Preparing Scrollbar...", false, total, nullptr);
    for (LevelMaskIterator it(viewLevels_, false); it.level != -1; LevelMaskNext(it))
      arrays_[static_cast<std::size_t>(it.level)].Recount(progress.get());
    progress->End();
  }
  return static_cast<const CViewSettings*>(this)->GetShownCount();
}

// Tells whether a row number is a plain packet offset: only level 0 is viewed and the shown count
// equals the length of the range. For the range 10 to 19 with 10 shown packets, row 3 is packet
// 13.
bool CViewSettings::IsDirectMode() const {
  if (viewLevels_ != LevelMask::OfLevel(0) || IsJobRunning()) return false;
  const CLevelFlagArray& packets = arrays_[0];
  if ((rangeFirst_ != kNoItem && ItemLevel(rangeFirst_) != 0) || (rangeLast_ != kNoItem && ItemLevel(rangeLast_) != 0))
    return false;
  const std::int64_t first = rangeFirst_ == kNoItem ? 0 : ItemIndex(rangeFirst_);
  const std::int64_t last = rangeLast_ == kNoItem ? static_cast<std::int64_t>(packets.GetCount()) - 1 : ItemIndex(rangeLast_);
  return last >= first && packets.GetShownCount() == last - first + 1;
}

bool CViewSettings::ScrollMapNeedsRebuild(std::int64_t rows) const {
  std::lock_guard<std::mutex> lock(mapMutex_);
  if (rows == map_.rowCount) return false;
  // Up to 2048 rows any change calls for a rebuild. Above that, a drift within one step is
  // tolerated: with a step of 100 and a map for 5000 rows, 5080 keeps the map and 5101 does not.
  return rows <= 2048 || std::fabs(static_cast<double>(rows - map_.rowCount)) > map_.step;
}

// With no buckets, RowToItem answers only row 0 and FindShown gives 0, while GetShownAt still
// works by walking from the first row.
void CViewSettings::ClearScrollMap() {
  std::lock_guard<std::mutex> lock(mapMutex_);
  map_ = CViewScrollMap{};
}

CViewScrollMap CViewSettings::GetScrollMapCopy() const {
  std::lock_guard<std::mutex> lock(mapMutex_);
  return map_;
}

// The lock covers only the copy of the pointer. Readers then use the list without it, which works
// because a list is const and is replaced as a whole.
std::shared_ptr<const CViewSkipList> CViewSettings::GetSkipList() const {
  std::lock_guard<std::mutex> lock(skipMutex_);
  return skipList_;
}

void CViewSettings::SetSkipList(std::shared_ptr<const CViewSkipList> list) {
  std::lock_guard<std::mutex> lock(skipMutex_);
  skipList_ = std::move(list);
}

// Approximate lookup: it returns the item of the nearest bucket at or before the row. With buckets
// at rows 0, 100 and 200, row 150 gives the item of row 100; GetShownAt walks on to the exact row.
LevelItemId CViewSettings::RowToItem(std::int64_t row) const {
  if (row < 0) return kNoItem;
  if (IsJobRunning()) {
    const std::int64_t index = row + std::max<std::int64_t>(0, ItemIndex(rangeFirst_));
    return index < arrays_[0].GetCount() ? MakeItemId(0, static_cast<std::uint32_t>(index)) : kNoItem;
  }
  std::lock_guard<std::mutex> lock(mapMutex_);
  const std::vector<CScrollMapBucket>& buckets = map_.buckets;
  // GetFirstShown runs here with mapMutex_ held and may take skipMutex_ through the skip list.
  // Nothing on that path may lock mapMutex_, and no code should take the two in the opposite
  // order.
  if (buckets.empty()) return row == 0 ? GetFirstShown() : kNoItem;
  // The last bucket at or before the row.
  auto it = std::upper_bound(buckets.begin(), buckets.end(), row,
                             [](std::int64_t r, const CScrollMapBucket& b) { return r < b.row; });
  return it == buckets.begin() ? buckets.front().item : std::prev(it)->item;
}

// Counterpart of RowToItem and just as coarse: the result is the row of a bucket, not the item's
// exact row. No item gives -1.
std::int64_t CViewSettings::FindShown(LevelItemId item) const {
  if (item == kNoItem) return -1;
  if (IsJobRunning()) {
    // During a job rows are counted in level 0 indexes, so a higher item is represented by its
    // first leaf.
    const LevelItemId leaf = store_ != nullptr ? GetFirstLeafOfItem(*store_, item) : item;
    return std::max<std::int64_t>(0, ItemIndex(leaf) - std::max<std::int64_t>(0, ItemIndex(rangeFirst_)));
  }
  std::lock_guard<std::mutex> lock(mapMutex_);
  const std::vector<CScrollMapBucket>& buckets = map_.buckets;
  if (buckets.empty()) return 0;
  // The last bucket whose item is at or before the item.
  std::size_t lo = 0;
  std::size_t hi = buckets.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (CompareRows(buckets[mid].item, item) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo == 0 ? buckets.front().row : buckets[lo - 1].row;
}

// Exact lookup. It starts from the nearest bucket and steps forward row by row, so the cost
// depends on the bucket spacing: row 130 with a bucket at 100 takes 30 steps. Running out of rows
// gives kNoItem.
LevelItemId CViewSettings::GetShownAt(std::int64_t row) const {
  if (row < 0) return kNoItem;
  if (IsDirectMode()) {
    const std::int64_t index = row + (rangeFirst_ == kNoItem ? 0 : ItemIndex(rangeFirst_));
    return index < arrays_[0].GetCount() ? MakeItemId(0, static_cast<std::uint32_t>(index)) : kNoItem;
  }
  if (IsJobRunning()) return RowToItem(row);
  CScrollMapBucket start;
  {
    // Only the bucket is copied under the lock; the walk below, which can be long, runs without
    // it.
    std::lock_guard<std::mutex> lock(mapMutex_);
    const std::vector<CScrollMapBucket>& buckets = map_.buckets;
    auto it = std::upper_bound(buckets.begin(), buckets.end(), row,
                               [](std::int64_t r, const CScrollMapBucket& b) { return r < b.row; });
    if (it != buckets.begin()) start = *std::prev(it);
  }
  LevelItemId item = start.item;
  if (item == kNoItem) {
    start.row = 0;
    item = GetFirstShown();
    // A bucket brings its saved iteration state along, but the first row has none, so it is set up
    // here.
    if (item != kNoItem && store_ != nullptr) store_->InitDunIterationState(item, start.state);
  }
  CViewSkipCursor cursor;
  CDunPendingList pending;
  for (std::int64_t r = start.row; r < row && item != kNoItem; ++r) item = GetNextDunEx(item, start.state, cursor, pending);
  return item;
}

// ---- rows in the tree -----------------------------------------------------------

int CViewSettings::GetDepth(LevelItemId item) const { return store_ != nullptr ? store_->GetDepth(item) : 0; }

// Builds the line prefix from the item upwards, putting each glyph in front, so the outermost
// level ends up leftmost. A last child whose parent has a later shown sibling, under a top item,
// gets 179 and then 192.
std::string CViewSettings::BuildTreeLines(LevelItemId item) const {
  std::string lines;
  if (store_ == nullptr) return lines;
  bool self = true;
  for (LevelItemId current = item; current != kNoItem && viewLevels_.Has(ItemLevel(current));) {
    const LevelItemId parent = store_->GetParentIfUsable(current);
    // An item without a usable parent in the view levels adds no glyph, so top rows get an empty
    // string. The length limit drops the outermost levels, not the nearest.
    if (parent == kNoItem || !viewLevels_.Has(ItemLevel(parent)) || lines.size() >= kMaxTreeLines) break;
    bool laterShown = false;
    for (LevelItemId sibling = store_->GetNextSiblingUnder(current, parent); sibling != kNoItem && !laterShown;
         sibling = store_->GetNextSiblingUnder(sibling, parent))
      laterShown = IsShown(sibling);
    const unsigned char glyph = self ? (laterShown ? 195 : 192) : (laterShown ? 179 : 32);
    lines.insert(lines.begin(), static_cast<char>(glyph));
    current = parent;
    self = false;
  }
  return lines;
}

// Order used by the bucket search in FindShown. kNoItem sorts before every item; without a store
// the index alone decides.
int CViewSettings::CompareRows(LevelItemId a, LevelItemId b) const {
  if (a == b) return 0;
  if (a == kNoItem) return -1;
  if (b == kNoItem) return 1;
  if (store_ != nullptr) return store_->CompareOrder(a, b);
  return ItemIndex(a) < ItemIndex(b) ? -1 : 1;
}

// Replaces an item whose level is not viewed by a descendant from the viewed levels. An item
// already on a viewed level stays as it is.
void CViewSettings::AdjustToViewLevels(LevelItemId& item) const {
  if (item == kNoItem || store_ == nullptr || viewLevels_.Has(ItemLevel(item))) return;
  item = store_->GetDescendantInLevels(item, viewLevels_, false);
}
