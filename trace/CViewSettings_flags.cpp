// Level model: the flag arrays and the operations on the flags of items,
// levels and subtrees.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <span>

#include "platform/core/System.h"
#include "platform/core/VirtualMemory.h"
#include "platform/core/WorkPulse.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CViewSettings.h"
#include "trace/CViewSettingsServices.h"
#include "trace/ProgressReporter.h"

using namespace ViewFlag;

// ---- one level's flags -----------------------------------------------------

void CLevelFlagArray::FreeWords::operator()(std::uint32_t* words) const {
  // A nonzero mappedBytes marks words that came from MapZeroedMemory, and the release call needs
  // that size. Zero marks words from calloc. Init must therefore pair each allocation with the
  // matching FreeWords value.
  if (mappedBytes != 0)
    platform::ReleaseAddressSpace(words, mappedBytes);
  else
    std::free(words);
}

namespace {
// Arrays from this size on get zeroed pages of a map of their own, which
// need no clearing: zeroed memory of the heap is cleared word by word, and
// a level of ten million items is 40 MB to clear, on the window's thread.
constexpr std::size_t kMappedFlagBytes = std::size_t{1} << 20;
}  // namespace

// Replaces the array with count words that all equal flags. The old words go before the new ones
// are requested, and count_ is zero meanwhile, so after a bad_alloc no index passes the range
// checks. A count of zero still marks the level as allocated.
void CLevelFlagArray::Init(std::uint32_t count, std::uint32_t flags) {
  flags_.reset();
  count_ = 0;
  if (count > 0) {
    const std::size_t bytes = std::size_t{count} * sizeof(std::uint32_t);
    // With 4-byte words the limit is reached at 262,144 items: 262,144 x 4 = 1,048,576 bytes are
    // mapped, one item fewer comes from calloc.
    if (bytes >= kMappedFlagBytes) {
      auto* words = static_cast<std::uint32_t*>(platform::MapZeroedMemory(bytes));
      if (words == nullptr) throw std::bad_alloc();
      flags_ = std::unique_ptr<std::uint32_t[], FreeWords>(words, FreeWords{bytes});
    } else {
      auto* words = static_cast<std::uint32_t*>(std::calloc(count, sizeof(std::uint32_t)));
      if (words == nullptr) throw std::bad_alloc();
      flags_ = std::unique_ptr<std::uint32_t[], FreeWords>(words, FreeWords{0});
    }
    std::uint32_t* words = flags_.get();
    // Both sources deliver zeroed words, so a fill is needed only for nonzero flags. Skipping it
    // also leaves the mapped pages untouched.
    if (flags != 0) std::fill(words, words + count, flags);
  }
  count_ = count;
  // mayHold_ covers at least every bit that some word holds. ClearFlagsAll relies on this to skip
  // its pass, so each path that sets bits must add them here too.
  mayHold_ = flags;
  shown_ = IsShownFlags(flags) ? count : 0;
  allocated_ = true;
}

void CLevelFlagArray::Release() {
  flags_.reset();
  count_ = 0;
  shown_ = 0;
  mayHold_ = 0;
  allocated_ = false;
}

// Returns the change of the shown count, which shown_ follows at once. A shown item that gets a
// hiding bit gives -1, and setting the same bit again gives 0. An index past the end changes
// nothing.
int CLevelFlagArray::SetFlags(std::uint32_t index, std::uint32_t bits) {
  if (index >= count_) return 0;
  mayHold_ |= bits;
  std::uint32_t& word = flags_[index];
  const bool before = IsShownFlags(word);
  word |= bits;
  const int delta = static_cast<int>(IsShownFlags(word)) - static_cast<int>(before);
  shown_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(shown_) + delta);
  return delta;
}

// Counterpart of SetFlags with the same result rule. mayHold_ keeps the bits, because other words
// may still hold them.
int CLevelFlagArray::ClearFlags(std::uint32_t index, std::uint32_t bits) {
  if (index >= count_) return 0;
  std::uint32_t& word = flags_[index];
  const bool before = IsShownFlags(word);
  word &= ~bits;
  const int delta = static_cast<int>(IsShownFlags(word)) - static_cast<int>(before);
  shown_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(shown_) + delta);
  return delta;
}

void CLevelFlagArray::SetFlagsAll(std::uint32_t bits) {
  if (count_ == 0) return;
  mayHold_ |= bits;
  for (std::uint32_t& word : std::span(flags_.get(), count_)) word |= bits;
  // One bit of kNotShown in every word hides every item, so the count is known without a recount.
  // Other bits leave it as it was.
  if ((bits & kNotShown) != 0) shown_ = 0;
}

void CLevelFlagArray::ClearFlagsAll(std::uint32_t bits) {
  // No word holds any of the bits: nothing changes (the shown count is
  // kept exact by every change).
  if ((mayHold_ & bits) == 0) return;
  // Clearing a bit does not prove that an item is shown, since another hiding bit may remain. Each
  // word is therefore tested again in the same pass.
  std::uint32_t shown = 0;
  for (std::uint32_t& word : std::span(flags_.get(), count_)) {
    word &= ~bits;
    if (IsShownFlags(word)) ++shown;
  }
  shown_ = shown;
  mayHold_ &= ~bits;
}

// Counts the shown items from the words themselves. Progress adds up to exactly count_: 150,000
// items report 65,536 twice in the loop and the remaining 18,928 after it.
std::uint32_t CLevelFlagArray::Recount(ProgressReporter* progress) {
  std::uint32_t shown = 0;
  constexpr std::uint32_t kBatch = 65536;
  for (std::size_t i = 0; i < count_; ++i) {
    if (IsShownFlags(flags_[i])) ++shown;
    if (progress != nullptr && (i + 1) % kBatch == 0) progress->Advance(kBatch);
  }
  if (progress != nullptr) progress->Advance(count_ % kBatch);
  shown_ = shown;
  return shown;
}

// ---- items -----------------------------------------------------------------

bool CViewSettings::HasArray(LevelItemId item) const {
  // kNoItem has to be ruled out before a level is taken from the id and used as an array index.
  if (item == kNoItem || ItemLevel(item) >= kFlagArrayCount) return false;
  const CLevelFlagArray& array = arrays_[static_cast<std::size_t>(ItemLevel(item))];
  return array.IsAllocated() && static_cast<std::uint32_t>(ItemIndex(item)) < array.GetCount();
}

std::uint32_t CViewSettings::GetFlags(LevelItemId item) const {
  // An item without flags counts as hidden by itself: it is never a row.
  if (!HasArray(item)) return kHidExpl;
  return arrays_[static_cast<std::size_t>(ItemLevel(item))].Get(static_cast<std::uint32_t>(ItemIndex(item)));
}

bool CViewSettings::IsShown(LevelItemId item) const { return IsShownFlags(GetFlags(item)); }

int CViewSettings::SetItemFlags(LevelItemId item, std::uint32_t bits) {
  if (!HasArray(item)) return 0;
  return arrays_[static_cast<std::size_t>(ItemLevel(item))].SetFlags(static_cast<std::uint32_t>(ItemIndex(item)), bits);
}

int CViewSettings::ClearItemFlags(LevelItemId item, std::uint32_t bits) {
  if (!HasArray(item)) return 0;
  return arrays_[static_cast<std::size_t>(ItemLevel(item))].ClearFlags(static_cast<std::uint32_t>(ItemIndex(item)),
                                                                         bits);
}

// Every subtree operation here passes through this test by way of ForEachChild. An item whose
// level is not complete counts as childless, so a hide or an expand stops there.
bool CViewSettings::HasChildren(LevelItemId item) const {
  if (store_ == nullptr || item == kNoItem || store_->IsLeafLevel(ItemLevel(item))) return false;
  if (!store_->IsComplete(ItemLevel(item))) return false;
  return store_->GetFirstChild(item) != kNoItem;
}

template <typename F>
void CViewSettings::ForEachChild(LevelItemId item, F&& f) const {
  if (!HasChildren(item)) return;
  for (LevelItemId child = store_->GetFirstChild(item); child != kNoItem;) {
    // The next sibling is fetched before f runs, so the walk does not depend on what f does to the
    // child.
    const LevelItemId next = store_->GetNextSiblingUnder(child, item);
    f(child);
    child = next;
  }
}

// ---- whole levels ------------------------------------------------------------

void CViewSettings::SetLevelFlagsAt(int level, std::uint32_t bits) {
  if (level >= 0 && level < kFlagArrayCount) arrays_[static_cast<std::size_t>(level)].SetFlagsAll(bits);
}

void CViewSettings::ClearLevelFlagsAt(int level, std::uint32_t bits) {
  if (level >= 0 && level < kFlagArrayCount) arrays_[static_cast<std::size_t>(level)].ClearFlagsAll(bits);
}

void CViewSettings::SetFlagsAllArrays(std::uint32_t bits) {
  for (CLevelFlagArray& array : arrays_) array.SetFlagsAll(bits);
}

void CViewSettings::ClearFlagsAllArrays(std::uint32_t bits) {
  for (CLevelFlagArray& array : arrays_) array.ClearFlagsAll(bits);
}

// The active descriptor's base levels split the arrays in two: this method clears the levels
// outside that mask, ClearFlagsBaseLevels those inside it.
void CViewSettings::ClearFlagsDecodedLevels(std::uint32_t bits) {
  const LevelMask base = GetActiveLevelDescriptor().baseLevels;
  for (int level = 0; level < kFlagArrayCount; ++level)
    if (!base.Has(level)) arrays_[static_cast<std::size_t>(level)].ClearFlagsAll(bits);
}

void CViewSettings::ClearFlagsBaseLevels(std::uint32_t bits) {
  const LevelMask base = GetActiveLevelDescriptor().baseLevels;
  for (int level = 0; level < kFlagArrayCount; ++level)
    if (base.Has(level)) arrays_[static_cast<std::size_t>(level)].ClearFlagsAll(bits);
}

// Carries marks over by index: an item with at least one of testBits in the other model gets
// setBits here. Nothing is cleared, and items beyond the shorter array keep their flags.
void CViewSettings::OrFlagsFrom(const CViewSettings& other, std::uint32_t testBits, std::uint32_t setBits) {
  for (std::size_t level = 0; level < arrays_.size(); ++level) {
    CLevelFlagArray& mine = arrays_[level];
    const CLevelFlagArray& theirs = other.arrays_[level];
    if (!mine.IsAllocated() || !theirs.IsAllocated()) continue;
    const std::uint32_t count = std::min(mine.GetCount(), theirs.GetCount());
    for (std::uint32_t i = 0; i < count; ++i)
      if ((theirs.Get(i) & testBits) != 0) mine.SetFlags(i, setBits);
  }
}

// ---- subtrees ------------------------------------------------------------------

void CViewSettings::HideItem(LevelItemId item, std::uint32_t bit) {
  const std::uint32_t flags = GetFlags(item);
  if ((flags & (kHidExpl | kHidHid)) != 0) {
    // Already hidden with its subtree: only the item's own mark changes.
    if (bit == kHidExpl) SetItemFlags(item, kHidExpl);
    return;
  }
  SetItemFlags(item, bit);
  ForEachChild(item, [this](LevelItemId child) { HideItem(child, kHidHid); });
}

// Callers pass kHidExpl for the item itself, and the recursion passes kHidHid. Example: hide a
// parent, then its child, and the child holds both bits. Unhiding the parent stops at the child,
// and unhiding the child later clears both bits and goes on below it.
void CViewSettings::UnhideItem(LevelItemId item, std::uint32_t bit) {
  const std::uint32_t flags = GetFlags(item);
  if ((flags & kHidExpl) != 0 || (flags & kHidHid) == 0) {
    // A descendant hidden by itself (or not hidden by an ancestor) keeps its
    // state, with its subtree.
    if (bit == kHidHid) return;
    ClearItemFlags(item, kHidExpl);
  } else if (bit == kHidExpl) {
    ClearItemFlags(item, kHidExpl);
  }
  ClearItemFlags(item, kHidHid);
  ForEachChild(item, [this](LevelItemId child) { UnhideItem(child, kHidHid); });
}

// Descends without an early stop, because a clear bit on an item says nothing about its
// descendants.
void CViewSettings::ClearFlagsSubtree(LevelItemId item, std::uint32_t bits) {
  ClearItemFlags(item, bits);
  ForEachChild(item, [this, bits](LevelItemId child) { ClearFlagsSubtree(child, bits); });
}

// kExpand is passed for the item being closed, kHidColl for its descendants. The closed item loses
// kExpand but remains a row. Descendants get kHidColl and keep their own kExpand, so a later
// Expand brings back the same inner state.
void CViewSettings::Collapse(LevelItemId item, std::uint32_t bit) {
  if ((bit & kExpand) != 0) ClearItemFlags(item, kExpand);
  if ((GetFlags(item) & kHidColl) != 0) return;  // its subtree is hidden already
  ForEachChild(item, [this](LevelItemId child) { Collapse(child, kHidColl); });
  if ((bit & kHidColl) != 0) SetItemFlags(item, kHidColl);
}

// Reverses Collapse. Example: A holds B, and B holds C. Expanding A clears kHidColl on B, and C
// follows only if B still has kExpand; otherwise the walk ends at B and C stays hidden.
void CViewSettings::Expand(LevelItemId item, std::uint32_t bit) {
  if ((bit & kExpand) != 0) {
    SetItemFlags(item, kExpand);
    // Under a collapsed ancestor the expansion shows when that one opens.
    if ((GetFlags(item) & kHidColl) != 0) return;
  }
  if ((bit & kHidColl) != 0) {
    ClearItemFlags(item, kHidColl);
    if ((GetFlags(item) & kExpand) == 0) return;
  }
  ForEachChild(item, [this](LevelItemId child) { Expand(child, kHidColl); });
}

// Expands or collapses each item of the level and leaves the items' own hiding marks alone. A
// level without flags has a count of zero, so only the option may change.
void CViewSettings::SetLevelHidden(int level, bool expand, bool storeInOptions) {
  if (level < 0 || level >= kFlagArrayCount) return;
  if (storeInOptions && options_ != nullptr) options_->SetLevelExpandOption(level, expand);
  const std::uint32_t count = arrays_[static_cast<std::size_t>(level)].GetCount();
  platform::WorkPulse pulse;
  for (std::uint32_t i = 0; i < count; ++i) {
    const LevelItemId item = MakeItemId(level, i);
    if (expand) {
      Expand(item, kExpand);
    } else {
      Collapse(item, kExpand);
    }
    pulse.Beat();
  }
}

// Gives kAddInfo to items of the requested decoded levels that have no child left to show. An item
// without children gets it as well.
void CViewSettings::ShowAllAtLevels(LevelMask levels) {
  platform::WaitCursor wait;
  const LevelMask base = GetActiveLevelDescriptor().baseLevels;
  // Old marks go first on all decoded levels, requested or not, because the child test below reads
  // kAddInfo and would take a stale mark for a hidden child.
  for (int level = 0; level < kFlagArrayCount; ++level)
    if (!base.Has(level)) arrays_[static_cast<std::size_t>(level)].ClearFlagsAll(kAddInfo);
  LevelMask decoded = levels;
  decoded.Exclude(base);
  platform::WorkPulse pulse;
  for (LevelMaskIterator it(decoded, false); it.level != -1; LevelMaskNext(it)) {
    const std::uint32_t count = arrays_[static_cast<std::size_t>(it.level)].GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      pulse.Beat();
      const LevelItemId item = MakeItemId(it.level, i);
      // A collapse or the view range does not count as hidden here.
      bool childShown = false;
      ForEachChild(item, [&](LevelItemId child) {
        // A child with only kHidColl still counts as shown, so a parent whose children are one
        // kHidExpl and one collapsed item is not marked.
        if ((GetFlags(child) & (kHidExpl | kHidHid | kAddInfo | kHidFindAll)) == 0) childShown = true;
      });
      if (!childShown) SetItemFlags(item, kAddInfo);
    }
  }
}

// The match mark shares its bit with SetLevelDisplayFlags, so switching that flag for a whole
// level overwrites the marks of its items.
void CViewSettings::SetMatchFlag(LevelItemId item, bool on) {
  if (on) {
    SetItemFlags(item, kDataBlockUndef);
  } else {
    ClearItemFlags(item, kDataBlockUndef);
  }
}

void CViewSettings::SetItemFlagBits(LevelItemId item, std::uint32_t bits, bool on) {
  if (on) {
    SetItemFlags(item, bits);
  } else {
    ClearItemFlags(item, bits);
  }
}

void CViewSettings::SetLevelDisplayFlags(int level, bool on) {
  if (options_ != nullptr) options_->SetLevelDisplayFlag(level, on);
  if (on) {
    SetLevelFlagsAt(level, kDataBlockUndef);
  } else {
    ClearLevelFlagsAt(level, kDataBlockUndef);
  }
}

bool CViewSettings::IsLevelFlaggedInDocument(int level, int flagId) const {
  return options_ != nullptr && options_->IsLevelFlagged(level, flagId);
}

void CViewSettings::SetLastMatch(LevelItemId item, int firstElement, int lastElement) {
  lastMatch_ = item;
  lastMatchFirst_ = firstElement;
  lastMatchLast_ = lastElement;
}

// ---- commands ------------------------------------------------------------------

void CViewSettings::RequestHide(LevelItemId item) {
  // The model's own thread reads these flags while it walks the rows. Its job is cancelled before
  // they change, and the rebuild is requested only when all changes are made.
  CancelJob(false);
  HideItem(item, kHidExpl);
  RequestRebuild();
}

void CViewSettings::RequestUnhide(LevelItemId item) {
  CancelJob(false);
  UnhideItem(item, kHidExpl);
  RequestRebuild();
}

// Opens the path to an item and returns 1, or returns 0 when it is already shown or may not be
// shown. Without force only an item hidden purely by a collapse qualifies; force also lifts the
// other hiding marks except the view range.
int CViewSettings::MakeItemVisible(LevelItemId item, bool force) {
  const std::uint32_t flags = GetFlags(item);
  if (!HasArray(item) || IsShownFlags(flags)) return 0;
  if (!force && ((flags & kHidColl) == 0 || (flags & kHiddenNotCollapsed) != 0)) return 0;
  // Outside the view range an item cannot be shown at all.
  if ((flags & kHidRange) != 0) return 0;
  CancelJob(false);
  const std::uint32_t unhide = force ? (kHidExpl | kHidColl | kHidHid | kAddInfo | kHidFindAll) : (kHidColl | kHidHid);
  ClearItemFlags(item, unhide);
  LevelItemId onPath = item;
  // Works upwards one parent at a time. For C under B under A, the first round opens B with C and
  // its siblings, the second opens A with B and its siblings. Without a store only the item's own
  // flags change.
  for (LevelItemId ancestor = store_ != nullptr ? store_->GetParentIfUsable(item) : kNoItem; ancestor != kNoItem;
       ancestor = store_->GetParentIfUsable(ancestor)) {
    ForEachChild(ancestor, [&](LevelItemId child) {
      // The child on the path is always opened. Its siblings come along too, unless they are
      // hidden by themselves or by kHidFindAll.
      if (child == onPath || (GetFlags(child) & (kHidExpl | kHidFindAll)) == 0) ClearItemFlags(child, kHidColl | kHidHid);
    });
    // This has to precede Expand, which returns early while the ancestor still has kHidColl and
    // would leave its children unopened.
    ClearItemFlags(ancestor, unhide);
    Expand(ancestor, kExpand);
    onPath = ancestor;
  }
  RequestRebuild();
  return 1;
}
