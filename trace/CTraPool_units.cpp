// Record store: order chains, display units, neighbours and item order.
#include <algorithm>
#include <cstring>

#include "trace/CTraPool.h"
#include "trace/CTraPool_p.h"
#include "trace/LargeBlock.h"

using namespace trapool_detail;

// ---- order chain -----------------------------------------------------------

void CTraPool::EnsureLevelOrder(int level) {
  CTraPoolLevel& lv = L(level);
  // A table that exists is kept as it is, since refilling it would lose the links that LinkAfter
  // has made.
  if (lv.orderBlock != nullptr) {
    return;
  }
  const std::uint32_t count = GetItemCount(level);
  const std::uint64_t bytes = std::uint64_t{count} * 4;
  // The byte count is rounded up to whole 4096-byte units: 1025 items take 4100 bytes and so get 2
  // units.
  lv.orderBlock = CreateLargeBlock(static_cast<std::uint32_t>((bytes + 4095) / 4096));
  lv.order = static_cast<std::uint32_t*>(LargeBlockAppend(lv.orderBlock, static_cast<std::int64_t>(bytes)));
  lv.orderCapacity = count;
  lv.orderCount = count;
  if (lv.order == nullptr) {
    // With the block present, a count of 0 keeps both accessors off the null pointer: OrderEntry
    // reports no next item and SetOrderEntry drops its write.
    lv.orderCount = 0;
    return;
  }
  // Entries start as all ones. On levels other than 0 they stay so until LinkAfter sets them, as
  // no order is assumed there.
  std::memset(lv.order, 0xFF, bytes);
  if (level == 0) {
    // Writes out the order that level 0 had without a table: for 3 items, 0 leads to 1 and 1 to 2,
    // while entry 2 keeps its fill. Testing i + 1 rather than count - 1 also copes with a count of
    // 0.
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
      lv.order[i] = MakeItemId(0, i + 1);
    }
  }
}

// The next item in the chain. A level without a table counts as linked in index order; once it has
// one, the table alone decides, and an index past its end has no successor.
LevelItemId CTraPool::OrderEntry(LevelItemId item) const {
  const CTraPoolLevel& lv = L(ItemLevel(item));
  const auto index = static_cast<std::uint32_t>(ItemIndex(item));
  if (lv.orderBlock != nullptr) {
    return index < lv.orderCount ? lv.order[index] : kNoItem;
  }
  return index + 1 < GetItemCount(ItemLevel(item)) ? item + 1 : kNoItem;
}

void CTraPool::SetOrderEntry(LevelItemId item, LevelItemId next) {
  CTraPoolLevel& lv = L(ItemLevel(item));
  const auto index = static_cast<std::uint32_t>(ItemIndex(item));
  // A write to a level without a table is dropped silently, so EnsureLevelOrder has to come first,
  // as in LinkAfter.
  if (lv.orderBlock != nullptr && index < lv.orderCount) {
    lv.order[index] = next;
  }
}

// Inserts item into the chain directly behind previous, or at the head when previous is kNoItem.
// With A leading to B, linking X after A gives A, X, B.
void CTraPool::LinkAfter(LevelItemId previous, LevelItemId item) {
  if (!IsValidItem(item)) {
    return;
  }
  EnsureLevelOrder(ItemLevel(item));
  LevelItemId following;
  if (previous == kNoItem) {
    following = GetFirstDun();
  } else {
    EnsureLevelOrder(ItemLevel(previous));
    // The old successor must be read before the entry is overwritten, or the rest of the chain
    // would be lost.
    following = OrderEntry(previous);
    SetOrderEntry(previous, item);
  }
  SetOrderEntry(item, following);
  // Item 0 of a level has no lower index from which GetPrevLinked could search, so its predecessor
  // is stored apart and must be updated whenever something is linked in front of it.
  if (following != kNoItem && ItemIndex(following) == 0) {
    L(ItemLevel(following)).predecessorOfFirst = item;
  }
  if (ItemIndex(item) == 0) {
    L(ItemLevel(item)).predecessorOfFirst = previous;
  }
}

LevelItemId CTraPool::GetNextLinked(LevelItemId item) const {
  if (!IsValidItem(item)) {
    return kNoItem;
  }
  return OrderEntry(item);
}

// The chain holds forward links only, so the predecessor is found by walking forward from the item
// with the next lower index. This relies on the items of one level standing in the chain in index
// order.
LevelItemId CTraPool::GetPrevLinked(LevelItemId item) const {
  if (!IsValidItem(item)) {
    return kNoItem;
  }
  const CTraPoolLevel& lv = L(ItemLevel(item));
  if (lv.orderBlock == nullptr) {
    return ItemIndex(item) == 0 ? kNoItem : item - 1;
  }
  if (ItemIndex(item) == 0) {
    return lv.predecessorOfFirst;
  }
  // Items of other leaf levels may stand between item - 1 and item.
  for (LevelItemId candidate = item - 1; candidate != kNoItem;) {
    // If 5 leads to x, x to y and y to 6, the search for the predecessor of 6 starts at 5, passes
    // x and returns y. Its cost grows with the number of items in between.
    const LevelItemId next = GetNextLinked(candidate);
    if (next == item) {
      return candidate;
    }
    candidate = next;
  }
  return kNoItem;
}

LevelItemId CTraPool::GetNextInActiveLevels(LevelItemId item) const {
  LevelItemId next = GetNextLinked(item);
  // Items on inactive levels are passed through, not treated as an end, because the chain to later
  // active items runs across them.
  while (next != kNoItem && !L(ItemLevel(next)).active.load(std::memory_order_relaxed)) {
    next = GetNextLinked(next);
  }
  return next;
}

LevelItemId CTraPool::GetPrevInActiveLevels(LevelItemId item) const {
  LevelItemId prev = GetPrevLinked(item);
  while (prev != kNoItem && !L(ItemLevel(prev)).active.load(std::memory_order_relaxed)) {
    prev = GetPrevLinked(prev);
  }
  return prev;
}

// Records the first and last chain item per level from first to last, both included. The caller
// must fill firsts with kNoItem beforehand, since only such entries are set. If last does not
// follow first, the walk runs to the end of the chain.
void CTraPool::CollectLevelBounds(LevelItemId first, LevelItemId last, LevelItemId* firsts,
                                  LevelItemId* lasts) const {
  for (LevelItemId item = first; IsValidItem(item); item = GetNextLinked(item)) {
    const int level = ItemLevel(item);
    if (firsts[level] == kNoItem) {
      firsts[level] = item;
    }
    lasts[level] = item;
    if (item == last) {
      break;
    }
  }
}

// ---- display units ---------------------------------------------------------

bool CTraPool::StartsUnit(LevelItemId leaf, std::uint32_t mask) const {
  // The leaf must have a start bit for each bit of mask above bit 0, moved down by one: mask 0b101
  // becomes 0b10 and demands bit 1. A mask of 1 becomes 0, so any leaf passes.
  return ((mask >> 1) & ~(GetUnitStartMask(leaf) & 0x3FFFFFFFu)) == 0;
}

bool CTraPool::IsUnitStart(LevelItemId item) const {
  const LevelItemId leaf = GetFirstLeafOfItem(*this, item);
  // Judged by the complete levels, whereas the top unit searches below use the usable ones, so the
  // two can differ for the same leaf.
  return leaf != kNoItem && StartsUnit(leaf, GetCompleteLevels().Bits());
}

// Several leaf levels may share one chain, but its head is an item 0 with no stored predecessor.
// LinkAfter keeps that field up to date, which lets the head be found without a walk.
LevelItemId CTraPool::GetFirstDun() const {
  for (int level = 0; level < kLevelCount; ++level) {
    if (IsLeafLevel(level) && IsComplete(level) && GetItemCount(level) > 0 &&
        L(level).predecessorOfFirst == kNoItem) {
      return MakeItemId(level, 0);
    }
  }
  return kNoItem;
}

LevelItemId CTraPool::FindNextTopUnit(LevelItemId from) const {
  const LevelItemId top = UsableTopAncestor(from);
  const LevelItemId first = GetFirstLeafOfItem(*this, top);
  if (first == kNoItem) {
    return kNoItem;
  }
  // The walk starts behind the first leaf of the current top item, not behind its last, so a unit
  // that begins before this one ends is still found.
  const std::uint32_t mask = UsableMask();
  for (LevelItemId leaf = GetNextInActiveLevels(first); leaf != kNoItem; leaf = GetNextInActiveLevels(leaf)) {
    const int level = ItemLevel(leaf);
    if (!IsLeafLevel(level) || static_cast<std::uint32_t>(ItemIndex(leaf)) >= GetItemCount(level)) {
      break;
    }
    if (StartsUnit(leaf, mask)) {
      return UsableTopAncestor(leaf);
    }
  }
  return kNoItem;
}

LevelItemId CTraPool::FindPrevTopUnit(LevelItemId from) const {
  const LevelItemId first = GetFirstLeafOfItem(*this, from);
  if (first == kNoItem) {
    return kNoItem;
  }
  const std::uint32_t mask = UsableMask();
  for (LevelItemId leaf = GetPrevInActiveLevels(first); leaf != kNoItem; leaf = GetPrevInActiveLevels(leaf)) {
    if (!IsLeafLevel(ItemLevel(leaf))) {
      break;
    }
    if (StartsUnit(leaf, mask)) {
      // Backwards, a unit is entered at its end, so the answer is its last leaf and not its top
      // item.
      return GetLastLeaf(UsableTopAncestor(leaf));
    }
  }
  return kNoItem;
}

// Steps in pre-order: first child, then next sibling, then the next sibling of the nearest
// ancestor that has one, then the next top unit.
LevelItemId CTraPool::GetNextDun(LevelItemId item) const {
  if (!IsValidItem(item)) {
    return kNoItem;
  }
  if (!IsLeafLevel(ItemLevel(item))) {
    const LevelItemId child = GetFirstChild(item);
    if (child != kNoItem) {
      return child;
    }
  }
  LevelItemId parent = GetParentIfUsable(item);
  while (parent != kNoItem) {
    const LevelItemId sibling = GetNextSiblingUnder(item, parent);
    if (sibling != kNoItem) {
      return sibling;
    }
    item = parent;
    parent = GetParentIfUsable(parent);
  }
  // The loop has raised item to its topmost usable ancestor by now, so the search leaves the whole
  // unit.
  return FindNextTopUnit(item);
}

LevelItemId CTraPool::GetPrevDun(LevelItemId item) const {
  if (!IsValidItem(item)) {
    return kNoItem;
  }
  const LevelItemId parent = GetParentIfUsable(item);
  if (parent == kNoItem) {
    return FindPrevTopUnit(item);
  }
  LevelItemId child = GetFirstChild(parent);
  if (child == item || child == kNoItem) {
    return parent;
  }
  // Siblings can be stepped only forwards, so the one before item is found from the first child.
  // For children a, b, c and item c, the loop stops at b, and the last leaf of b precedes c.
  for (LevelItemId next = GetNextSiblingUnder(child, parent); next != kNoItem && next != item;
       next = GetNextSiblingUnder(child, parent)) {
    child = next;
  }
  return GetLastLeaf(child);
}

void CTraPool::InitDunIterationState(LevelItemId item, CDunIterationState& state) const {
  state.Reset();
  LevelItemId chain[kLevelCount];
  int count = 0;
  for (LevelItemId parent = GetParentIfUsable(item); parent != kNoItem && count < kLevelCount;
       parent = GetParentIfUsable(parent)) {
    chain[count++] = parent;
  }
  for (int i = 0; i < count; ++i) {
    // Parents are gathered from the bottom up but stored from the top down: parent P under Q gives
    // ancestors Q, P and depth 2. The item itself is not entered.
    state.ancestors[static_cast<std::size_t>(i)] = chain[count - 1 - i];
  }
  state.depth = count;
}

LevelItemId CTraPool::StepSiblingsEx(LevelItemId item, CDunIterationState& state) const {
  const int level = ItemLevel(item);
  int j = state.depth - 1;
  // Drops entries that cannot be above item, including item itself, which GetNextDunEx pushes
  // before it looks for children.
  while (j >= 0 && ItemLevel(state.ancestors[static_cast<std::size_t>(j)]) <= level) {
    --j;
  }
  LevelItemId current = item;
  for (; j >= 0; --j) {
    const LevelItemId parent = state.ancestors[static_cast<std::size_t>(j)];
    // A level may have stopped being usable since the path was stored. Its siblings are then not
    // searched, and the climb goes on from that ancestor.
    if (IsUsable(ItemLevel(parent))) {
      const LevelItemId sibling = GetNextSiblingUnder(current, parent);
      if (sibling != kNoItem) {
        // Cuts the path so that the sibling's parent is its last entry, ready for the next step.
        state.depth = j + 1;
        return sibling;
      }
    }
    current = parent;
  }
  // The top item has to be taken before the depth is cleared. The unit found next is a top item
  // itself and so starts with an empty path.
  const LevelItemId start = state.depth > 0 ? state.ancestors[0] : item;
  state.depth = 0;
  return FindNextTopUnit(start);
}

LevelItemId CTraPool::GetNextDunEx(LevelItemId item, CDunIterationState& state, CDunPendingList& pending) const {
  if (!IsValidItem(item)) {
    return kNoItem;
  }
  if (!IsLeafLevel(ItemLevel(item))) {
    // The path is extended before descending so that later steps climb without parent lookups.
    // Comparing with the last entry avoids a double push when the call is repeated for the same
    // item.
    if (state.depth < kLevelCount &&
        (state.depth == 0 || state.ancestors[static_cast<std::size_t>(state.depth - 1)] != item)) {
      state.ancestors[static_cast<std::size_t>(state.depth++)] = item;
    }
    const LevelItemId child = GetFirstChild(item);
    if (child != kNoItem) {
      return child;
    }
  }
  return GetNextDunExSkippingChildren(item, state, pending);
}

LevelItemId CTraPool::GetNextDunExSkippingChildren(LevelItemId item, CDunIterationState& state,
                                                   CDunPendingList& /*pending*/) const {
  // The top unit that follows is found from the leaf order directly, so this
  // store keeps nothing in the pending list.
  if (!IsValidItem(item)) {
    return kNoItem;
  }
  return StepSiblingsEx(item, state);
}

LevelItemId CTraPool::GetLastDun() const {
  for (int level = 0; level < kLevelCount; ++level) {
    if (IsLeafLevel(level) && IsUsable(level) && GetItemCount(level) > 0) {
      // The last item of one leaf level need not end the walk, as items of other leaf levels may
      // follow it. It serves as a late starting point from which the walk runs to its end.
      LevelItemId current = MakeItemId(level, GetItemCount(level) - 1);
      CDunIterationState state;
      InitDunIterationState(current, state);
      CDunPendingList pending;
      for (LevelItemId next = GetNextDunEx(current, state, pending); next != kNoItem;
           next = GetNextDunEx(current, state, pending)) {
        current = next;
      }
      return current;
    }
  }
  return kNoItem;
}

// The neighbour questions that the tree answers directly: an item of the
// level itself, the first descendant on a lower level (next), the ancestor on
// a higher level (through usable parents, or through any parents when
// anyParents is set). True when one of them decided the answer.
bool CTraPool::NeighbourInTree(LevelItemId item, int level, bool next, bool anyParents,
                               LevelItemId& answer) const {
  const int itemLevel = ItemLevel(item);
  const std::uint32_t count = GetItemCount(level);
  if (itemLevel == level) {
    if (next) {
      answer = static_cast<std::uint32_t>(ItemIndex(item)) + 1 < count ? item + 1 : kNoItem;
    } else {
      answer = ItemIndex(item) == 0 ? kNoItem : item - 1;
    }
    return true;
  }
  // Only the next direction looks below: descendants come after their ancestor in the walk, so
  // they cannot answer a question about the previous item.
  if (level < itemLevel && next) {
    const LevelItemId descendant = GetDescendantInLevels(item, LevelMask::OfLevel(level), true);
    if (descendant != kNoItem) {
      answer = descendant;
      return true;
    }
  }
  if (level > itemLevel) {
    const LevelItemId ancestor =
        anyParents ? GetAncestorOrSelf(item, level, true) : GetAncestorAtLevel(item, level, true);
    if (ancestor != kNoItem) {
      // An ancestor precedes its descendants, so it is the previous item itself, and the next one
      // is its successor by index. Inside ancestor 7, previous gives 7 and next gives 8, if the
      // level has that many items.
      if (!next) {
        answer = ancestor;
      } else {
        answer = static_cast<std::uint32_t>(ItemIndex(ancestor)) + 1 < count ? ancestor + 1 : kNoItem;
      }
      return true;
    }
  }
  return false;
}

LevelItemId CTraPool::GetNeighbourAtLevel(LevelItemId item, int level, bool next) const {
  if (level < 0 || level >= kLevelCount || !L(level).active.load(std::memory_order_relaxed) ||
      !IsValidItem(item)) {
    return kNoItem;
  }
  LevelItemId answer = kNoItem;
  if (NeighbourInTree(item, level, next, false, answer)) {
    return answer;
  }
  if (next) {
    // Forward steps carry the ancestor path along, built once here; the backward walk below looks
    // its parents up at each step.
    CDunIterationState state;
    InitDunIterationState(item, state);
    CDunPendingList pending;
    LevelItemId current = item;
    do {
      current = GetNextDunEx(current, state, pending);
    } while (current != kNoItem && ItemLevel(current) != level);
    return current;
  }
  LevelItemId current = item;
  do {
    current = GetPrevDun(current);
  } while (current != kNoItem && ItemLevel(current) != level);
  return current;
}

LevelItemId CTraPool::GetNeighbourAtLevelEx(LevelItemId item, int level, bool next) const {
  if (level < 0 || level >= kLevelCount || !IsSetUp(level) || !IsComplete(level) || !IsValidItem(item)) {
    return kNoItem;
  }
  LevelItemId answer = kNoItem;
  if (NeighbourInTree(item, level, next, true, answer)) {
    return answer;
  }
  // Walk the leaves through the parent links (the level need not be active):
  // the first item of the level that starts after the item (next), or before
  // it (previous).
  const LevelItemId itemFirst = GetFirstLeafOfItem(*this, item);
  // Going forwards, starting at the last leaf skips the item's own leaves; going backwards, the
  // first leaf does the same.
  LevelItemId leaf = next ? GetLastLeaf(item) : itemFirst;
  while ((leaf = next ? GetNextLinked(leaf) : GetPrevLinked(leaf)) != kNoItem) {
    const LevelItemId candidate = GetAncestorOrSelf(leaf, level, true);
    if (candidate == kNoItem) {
      continue;
    }
    // A candidate that merely overlaps the item is passed over. If the item covers leaves 10 to 12
    // and leaf 13 belongs to a candidate that began at leaf 8, that candidate is not the next one.
    const int order = CompareLeafOrder(GetFirstLeafOfItem(*this, candidate), itemFirst);
    if (next ? order > 0 : order < 0) {
      return candidate;
    }
  }
  return kNoItem;
}

// ---- order of two items ------------------------------------------------------

int CTraPool::CompareLeafOrder(LevelItemId a, LevelItemId b) const {
  if (a == b) {
    return 0;
  }
  if (ItemLevel(a) == ItemLevel(b)) {
    return ItemIndex(a) < ItemIndex(b) ? -1 : 1;
  }
  // Walk the leaf on the smaller level through the order chain to the other's
  // level; a walk that runs out puts the walked one last.
  const bool walkA = GetItemCount(ItemLevel(a)) <= GetItemCount(ItemLevel(b));
  const LevelItemId walked = walkA ? a : b;
  const LevelItemId other = walkA ? b : a;
  LevelItemId reached = GetNextInActiveLevels(walked);
  while (reached != kNoItem && ItemLevel(reached) != ItemLevel(other)) {
    reached = GetNextInActiveLevels(reached);
  }
  // The first item reached on the other level settles it. If the walk meets index 40 and the other
  // is 42, the walked leaf comes first; if the other is 39, it was already passed and the walked
  // leaf comes later.
  const bool walkedFirst = reached != kNoItem && ItemIndex(reached) <= ItemIndex(other);
  // Turns the result back to the order of a and b: when b was walked and comes first, the flags
  // differ and the result is 1.
  return walkedFirst == walkA ? -1 : 1;
}

int CTraPool::CompareOrder(LevelItemId a, LevelItemId b) const {
  if (a == b) {
    return 0;
  }
  // Invalid items sort before valid ones. Two different invalid items give -1 either way round, so
  // callers should not sort on them.
  if (!IsValidItem(a)) {
    return -1;
  }
  if (!IsValidItem(b)) {
    return 1;
  }
  // Raise the item on the lower level (both on one level) to its usable
  // parent until the two meet; a side that cannot rise leaves the rise to
  // the other, so both end on their top items unless they meet. An item
  // inside a unit that began earlier thus comes before a later top item,
  // whatever the levels, as in the walk.
  LevelItemId ca = a;
  LevelItemId cb = b;
  LevelItemId fromA = kNoItem;
  LevelItemId fromB = kNoItem;
  while (ca != cb) {
    const bool raiseA = ItemLevel(ca) <= ItemLevel(cb);
    const bool raiseB = ItemLevel(cb) <= ItemLevel(ca);
    LevelItemId pa = raiseA ? GetParentIfUsable(ca) : kNoItem;
    LevelItemId pb = raiseB ? GetParentIfUsable(cb) : kNoItem;
    // The lower side is stuck, so the side held back gets its turn; the loop ends only when
    // neither can rise.
    if (pa == kNoItem && pb == kNoItem) {
      if (!raiseA) {
        pa = GetParentIfUsable(ca);
      }
      if (!raiseB) {
        pb = GetParentIfUsable(cb);
      }
      if (pa == kNoItem && pb == kNoItem) {
        break;
      }
    }
    if (pa != kNoItem) {
      // Remembers the item just below the current one, so that after a meeting the two branches
      // under the common ancestor can be compared.
      fromA = ca;
      ca = pa;
      // Checked before b rises, since b would otherwise move past the meeting point.
      if (ca == cb) {
        break;
      }
    }
    if (pb != kNoItem) {
      fromB = cb;
      cb = pb;
    }
  }
  if (ca == cb) {
    if (ca == a) {
      return -1;  // a is an ancestor of b
    }
    // An ancestor comes before what it contains, so here b is first.
    if (cb == b) {
      return 1;
    }
    // Both sides have risen at least once here, so fromA and fromB are both set.
    return CompareLeafOrder(GetFirstLeafOfItem(*this, fromA), GetFirstLeafOfItem(*this, fromB));
  }
  // Separate top items follow each other by their first leaves.
  return CompareLeafOrder(GetFirstLeafOfItem(*this, ca), GetFirstLeafOfItem(*this, cb));
}
