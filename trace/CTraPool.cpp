// Record store: levels, building and tree navigation.
#include "trace/CTraPool.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPoolOwner.h"
#include "trace/CTraPool_p.h"
#include "trace/LargeBlock.h"

using namespace trapool_detail;

namespace {

constexpr std::uint32_t kNoRecord = CTraPool::kNoRecord;

// Table B holds its links complemented, so kNoLink is stored as 0: a new
// table needs no fill pass, and the pages of items that never get a link
// are never touched.
constexpr std::uint8_t kNoLinkEntry = 0;
static_assert(static_cast<std::uint32_t>(~kNoLink) == 0);

// The offset of an item's record within its level's record memory, or
// kNoRecord without one.
std::uint32_t RecordOffsetInLevel(const CTraPoolLevel& lv, const void* record) {
  if (record == nullptr) {
    return kNoRecord;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(record);
  const std::uint8_t* base = lv.recordData;
  if (base == nullptr || bytes < base || bytes >= base + LargeBlockUsedBytes(lv.recordMemory)) {
    throw std::invalid_argument("Record store: a record lies outside its level's record memory");
  }
  return static_cast<std::uint32_t>(bytes - base);
}

// Writes table C for the items whose record offsets were implicit, then
// offset for the item after them.
[[gnu::noinline]] void WriteRecordOffsets(CTraPoolLevel& lv, std::uint32_t offset) {
  for (std::uint32_t i = 0; i < lv.strideItems; ++i) {
    lv.records.Append(i * lv.recordStride);
  }
  lv.strideItems = 0;
  lv.records.Append(offset);
}

// Records the offset of item index's record (the level's next item): kept
// implicit while the records lie at index x stride, else in table C. Table
// C is empty while strideItems is the item count, and holds every item
// (strideItems 0) from the first item that breaks the rule on.
inline void AppendRecordOffset(CTraPoolLevel& lv, std::uint32_t index, std::uint32_t offset) {
  if (index == lv.strideItems && offset != kNoRecord &&
      (index >= 2 ? std::uint64_t{index} * lv.recordStride == offset : (offset == 0) == (index == 0))) {
    if (index == 1) {
      lv.recordStride = offset;
    }
    lv.strideItems = index + 1;
    return;
  }
  WriteRecordOffsets(lv, offset);
}

// Calls f(entries, n) for each run of consecutive 16-bit entries of a half
// of table D, in index order (the last word's second entry included when
// the count is odd: it is never read).
template <class F>
void ForEachUnitStartRun(const CPagedIntTable& table, F f) {
  ForEachEntryRun(table, [&f](std::uint32_t* words, std::uint32_t n) {
    f(reinterpret_cast<std::uint16_t*>(words), 2 * n);
  });
}

// Plans a half of table D for count leaves, every entry holding half.
void LayUnitStartHalf(CPagedIntTable& table, std::uint32_t count, std::uint32_t half) {
  const std::uint32_t words = UnitStartWords(count);
  table.Plan(words);
  if (words == 0) {
    return;
  }
  table.Resize(words, 0);
  if (half != 0) {
    ForEachUnitStartRun(table, [half](std::uint16_t* entries, std::uint32_t n) {
      for (std::uint32_t i = 0; i < n; ++i) {
        std::atomic_ref<std::uint16_t>(entries[i]).store(static_cast<std::uint16_t>(half), std::memory_order_relaxed);
      }
    });
  }
}

// The high half of a leaf level's table D, made with every entry 0 and
// published the first time it is needed.
[[gnu::noinline]] const CPagedIntTable& UnitStartHighTable(CTraPoolLevel& lv) {
  if (CPagedIntTable* table = lv.unitStartHigh.load(std::memory_order_relaxed)) {
    return *table;
  }
  lv.unitStartHighTable = std::make_unique<CPagedIntTable>(lv.unitStart.PageShift());
  LayUnitStartHalf(*lv.unitStartHighTable, lv.unitStartCount, 0);
  lv.unitStartHigh.store(lv.unitStartHighTable.get(), std::memory_order_release);
  return *lv.unitStartHighTable;
}

// Writes the bits h of entry index of a half of table D: cleared when
// first (an entry that already says so is not written again), set
// otherwise. Returns whether it set them (then perhaps already set).
inline bool MarkUnitStartHalf(const CPagedIntTable& table, std::uint32_t index, std::uint32_t h, bool first) {
  std::uint16_t* entry = UnitStartEntry(table, index);
  const std::uint32_t stored = std::atomic_ref<std::uint16_t>(*entry).load(std::memory_order_relaxed);
  if (first) {
    if (stored & h) {
      std::atomic_ref<std::uint16_t>(*entry).store(static_cast<std::uint16_t>(stored & ~h), std::memory_order_relaxed);
    }
    return false;
  }
  std::atomic_ref<std::uint16_t>(*entry).store(static_cast<std::uint16_t>(stored | h), std::memory_order_relaxed);
  return true;
}

// MarkLeafEntry for a level bit of table D's high half.
[[gnu::noinline]] std::uint32_t MarkLeafEntryHigh(CTraPoolLevel& lv, std::uint32_t index, std::uint32_t b,
                                                  bool first) {
  if (first && lv.unitStartHigh.load(std::memory_order_relaxed) == nullptr) {
    return 0;  // reads as starting already
  }
  return MarkUnitStartHalf(UnitStartHighTable(lv), index, UnitStartHighHalf(b), first) ? b : 0;
}

// Writes the level bit b of the unit-start entry of leaf index of lv
// (table D holds "does not start" bits): starts when first, does not start
// otherwise. Returns the bits it set.
inline std::uint32_t MarkLeafEntry(CTraPoolLevel& lv, std::uint32_t index, std::uint32_t b, bool first) {
  if (index >= lv.unitStartCount) {
    return 0;
  }
  if (b > 0x7FFFu) [[unlikely]] {
    return MarkLeafEntryHigh(lv, index, b, first);
  }
  return MarkUnitStartHalf(lv.unitStart, index, b, first) ? b : 0;
}

// Whether level is built on source, directly or through the levels it is
// built on.
bool OverlaySourceChainReaches(const CTraPool& store, int level, int source, int depth) {
  const std::uint32_t sources = store.Level(level).sourceLevels.load(std::memory_order_relaxed);
  if ((sources & (1u << source)) != 0) {
    return true;
  }
  if (depth >= kLevelCount) {
    return false;
  }
  for (LevelMaskIterator it(LevelMask(sources), false); it.level != -1; LevelMaskNext(it)) {
    if (it.level != level && OverlaySourceChainReaches(store, it.level, source, depth + 1)) {
      return true;
    }
  }
  return false;
}
// Bits of a unit-start mask that belong to levels (bit level - 1); table D
// holds them complemented.
constexpr std::uint32_t kLevelStartBits = 0x3FFFFFFFu;

[[noreturn, gnu::noinline, gnu::cold]] void ThrowNotASourceLevel() {
  throw std::logic_error("Record store: a child's level is not a source of its parent's level");
}

// Tables to bring in below this size are brought in at once: a thread
// costs more.
constexpr std::size_t kPrefaultThreadBytes = std::size_t{1} << 20;

int PageShiftFromProfile() {
  // A damaged setting must not make pages of one entry or of gigabytes.
  const int shift = platform::Profile::User().GetInt("Misc", "GranBits", CPagedIntTable::kDefaultPageShift);
  return std::clamp(shift, 10, 26);
}

}  // namespace

// The links of an item (kNoLink when its level holds none): inline, as
// the walks over sibling chains take one a step.
inline LinkWord CTraPool::LinkA(LevelItemId item) const {
  const CTraPoolLevel& lv = L(ItemLevel(item));
  const auto index = static_cast<std::uint32_t>(ItemIndex(item));
  return index < lv.firstChild.Count() ? *lv.firstChild.ElementAt(index) : kNoLink;
}

inline LinkWord CTraPool::LinkB(LevelItemId item) const {
  const CTraPoolLevel& lv = L(ItemLevel(item));
  const auto index = static_cast<std::uint32_t>(ItemIndex(item));
  return index < lv.nextOrParent.Count() ? ~LoadEntry(lv.nextOrParent, index) : kNoLink;
}

inline void CTraPool::StoreB(LevelItemId item, LinkWord link) {
  const CTraPoolLevel& lv = L(ItemLevel(item));
  const auto index = static_cast<std::uint32_t>(ItemIndex(item));
  if (index >= lv.nextOrParent.Count()) [[unlikely]] {
    ThrowNotASourceLevel();
  }
  StoreEntry(lv.nextOrParent, index, ~link);
}

CTraPoolLevel::CTraPoolLevel(int pageShift)
    : firstChild(pageShift), nextOrParent(pageShift), records(pageShift), unitStart(pageShift) {}

CTraPoolLevel::~CTraPoolLevel() {
  ReleaseLargeBlock(recordMemory);
  ReleaseLargeBlock(orderBlock);
}

CTraPool::CTraPool(CTraPoolOwner* owner, std::uint32_t itemCount) : owner_(owner) {
  const int shift = PageShiftFromProfile();
  for (auto& level : levels_) {
    level = std::make_unique<CTraPoolLevel>(shift);
    level->store = this;
  }
  SetupLevel(0, itemCount);
}

CTraPool::~CTraPool() { WaitForPrefaulter(); }

void CTraPool::WaitForPrefaulter() {
  if (prefaulter_.joinable()) prefaulter_.join();
}

// ---- level state -------------------------------------------------------

bool CTraPool::IsSetUp(int level) const {
  return level >= 0 && level < kLevelCount && L(level).levelNumber.load(std::memory_order_acquire) != -1;
}

bool CTraPool::IsLeafLevel(int level) const {
  return IsSetUp(level) && L(level).leaf.load(std::memory_order_relaxed);
}

bool CTraPool::IsComplete(int level) const {
  return level >= 0 && level < kLevelCount && L(level).complete.load(std::memory_order_acquire);
}

bool CTraPool::IsUsable(int level) const {
  return IsSetUp(level) && IsComplete(level) && L(level).active.load(std::memory_order_relaxed);
}

bool CTraPool::IsTopLevel(int level) const {
  // Computed from the masks as they stand: a flag kept per level could be
  // written from a stale active mask when the job thread completes a level
  // while a view changes the active levels.
  return IsSetUp(level) && IsComplete(level) &&
         (L(level).derivedLevels.load(std::memory_order_acquire) & activeMask_.load(std::memory_order_acquire)) == 0;
}

bool CTraPool::IsOverlayLevel(int level) const {
  return level >= 0 && level < kLevelCount && L(level).overlay.load(std::memory_order_acquire);
}

LevelItemId CTraPool::GetOverlayParent(LevelItemId item, int level) const {
  if (!IsValidItem(item) || !IsOverlayLevel(level)) {
    return kNoItem;
  }
  const CPagedIntTable* table = L(level).heldBy[static_cast<std::size_t>(ItemLevel(item))].get();
  const auto index = static_cast<std::uint32_t>(ItemIndex(item));
  if (table == nullptr || index >= table->Count()) {
    return kNoItem;
  }
  const std::uint32_t entry = LoadEntry(*table, index);
  return entry == 0 ? kNoItem : MakeItemId(level, entry - 1);
}

bool CTraPool::IsValidItem(LevelItemId item) const {
  return item != kNoItem && ItemLevel(item) < kLevelCount;
}

std::uint32_t CTraPool::GetItemCount(int level) const {
  if (level < 0 || level >= kLevelCount) {
    return 0;
  }
  const CTraPoolLevel& lv = L(level);
  const std::uint32_t a = lv.firstChild.Count();
  return a != 0 ? a : lv.nextOrParent.Count();
}

LevelMask CTraPool::GetLeafLevels() const {
  LevelMask mask;
  for (int level = 0; level < kLevelCount; ++level) {
    if (IsLeafLevel(level)) {
      mask.Add(level);
    }
  }
  return mask;
}

LevelMask CTraPool::GetCompleteLevels() const {
  LevelMask mask;
  for (int level = 0; level < kLevelCount; ++level) {
    if (IsComplete(level)) {
      mask.Add(level);
    }
  }
  return mask;
}

std::uint32_t CTraPool::UsableMask() const {
  std::uint32_t mask = 0;
  for (int level = 0; level < kLevelCount; ++level) {
    if (IsUsable(level)) {
      mask |= 1u << level;
    }
  }
  return mask;
}

int CTraPool::GetLevelEventHandles(LevelMask mask, platform::Event** events) const {
  int count = 0;
  for (LevelMaskIterator it(mask, false); it.level != -1; LevelMaskNext(it)) {
    events[count++] = &levels_[it.level]->completion;
  }
  return count;
}

std::vector<platform::Event*> CTraPool::GetLevelEvents(LevelMask mask) const {
  std::vector<platform::Event*> events(kLevelCount);
  events.resize(static_cast<std::size_t>(GetLevelEventHandles(mask, events.data())));
  return events;
}

LargeBlock* CTraPool::GetRecordMemory(int level) const { return L(level).recordMemory; }

std::uint32_t CTraPool::GetUnitStartMask(LevelItemId leaf) const {
  const CTraPoolLevel& lv = L(ItemLevel(leaf));
  const auto index = static_cast<std::uint32_t>(ItemIndex(leaf));
  if (index >= lv.unitStartCount) {
    return 0;
  }
  const CPagedIntTable* high = lv.unitStartHigh.load(std::memory_order_acquire);
  const std::uint32_t stored =
      UnitStartOfHalves(LoadUnitStart(lv.unitStart, index),
                        high != nullptr && (index >> 1) < high->Count() ? LoadUnitStart(*high, index) : 0);
  return (~stored & markedLeafBits_.load(std::memory_order_acquire) & kLevelStartBits) | (stored & ~kLevelStartBits);
}

void CTraPool::SetUnitStartBits(LevelItemId leaf, std::uint32_t mask, std::uint32_t bits) {
  CTraPoolLevel& lv = L(ItemLevel(leaf));
  const auto index = static_cast<std::uint32_t>(ItemIndex(leaf));
  if (index < lv.unitStartCount) {
    // Level bits are stored complemented.
    const std::uint32_t stored = (bits ^ kLevelStartBits) & mask;
    const std::uint32_t oldLow = LoadUnitStart(lv.unitStart, index);
    const std::uint32_t low = (oldLow & ~UnitStartLowHalf(mask)) | UnitStartLowHalf(stored);
    if (low != oldLow) {
      StoreUnitStart(lv.unitStart, index, low);
    }
    if (UnitStartHighHalf(mask) != 0) [[unlikely]] {
      const CPagedIntTable* high = lv.unitStartHigh.load(std::memory_order_relaxed);
      const std::uint32_t oldHigh = high != nullptr ? LoadUnitStart(*high, index) : 0;
      const std::uint32_t highHalf = (oldHigh & ~UnitStartHighHalf(mask)) | UnitStartHighHalf(stored);
      if (highHalf != oldHigh) {
        StoreUnitStart(UnitStartHighTable(lv), index, highHalf);
      }
    }
    dirtyLeafBits_ |= stored & kLevelStartBits;
  }
}

std::size_t CTraPool::MemoryBytes() const {
  std::size_t bytes = 0;
  for (const auto& lv : levels_) {
    bytes += lv->firstChild.CommittedBytes() + lv->nextOrParent.CommittedBytes() +
             lv->records.CommittedBytes() + lv->unitStart.CommittedBytes();
    if (const CPagedIntTable* high = lv->unitStartHigh.load(std::memory_order_relaxed)) {
      bytes += high->CommittedBytes();
    }
    if (lv->recordMemory != nullptr) {
      bytes += lv->recordMemory->committed;
    }
    if (lv->orderBlock != nullptr) {
      bytes += lv->orderBlock->committed;
    }
    for (const auto& table : lv->heldBy) {
      if (table != nullptr) {
        bytes += table->CommittedBytes();
      }
    }
  }
  return bytes;
}

// ---- set-up and building -------------------------------------------------

void CTraPool::SetBitOnAllLeaves(int bit) {
  // Table D holds "does not start" bits: the bit reads set on every leaf
  // once it is marked, unless the table holds a not-start bit from an
  // earlier build of the level; only then is it walked.
  const std::uint32_t b = 1u << bit;
  if ((dirtyLeafBits_ & b) != 0) {
    for (const auto& lv : levels_) {
      if (lv->levelNumber.load(std::memory_order_relaxed) == -1 || !lv->leaf.load(std::memory_order_relaxed)) {
        continue;
      }
      const CPagedIntTable* table = b <= 0x7FFFu ? &lv->unitStart : lv->unitStartHigh.load(std::memory_order_relaxed);
      if (table == nullptr) {
        continue;  // no high half: no bit of it set
      }
      const std::uint32_t h = b <= 0x7FFFu ? b : UnitStartHighHalf(b);
      ForEachUnitStartRun(*table, [h](std::uint16_t* entries, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i) {
          std::atomic_ref<std::uint16_t> entry(entries[i]);
          const std::uint32_t stored = entry.load(std::memory_order_relaxed);
          if (stored & h) {
            entry.store(static_cast<std::uint16_t>(stored & ~h), std::memory_order_relaxed);
          }
        }
      });
    }
    dirtyLeafBits_ &= ~b;
  }
  markedLeafBits_.fetch_or(b, std::memory_order_release);
}

void CTraPool::ClearBitOnAllLeaves(int bit) {
  // An unmarked bit reads 0 whatever table D holds.
  markedLeafBits_.fetch_and(~(1u << bit), std::memory_order_release);
}

void CTraPool::SetupLevel(int level, std::uint32_t count) {
  WaitForPrefaulter();
  CTraPoolLevel& lv = L(level);
  if (count > 0) {
    // The new leaves start no item of the levels already marked: their
    // bits read 0, as on leaves that came after the mark.
    const std::uint32_t marked = markedLeafBits_.load(std::memory_order_relaxed) & kLevelStartBits;
    LayUnitStartHalf(lv.unitStart, count, UnitStartLowHalf(marked));
    if (lv.unitStartHighTable != nullptr) {
      LayUnitStartHalf(*lv.unitStartHighTable, count, UnitStartHighHalf(marked));
    } else if (UnitStartHighHalf(marked) != 0) {
      lv.unitStartHighTable = std::make_unique<CPagedIntTable>(lv.unitStart.PageShift());
      LayUnitStartHalf(*lv.unitStartHighTable, count, UnitStartHighHalf(marked));
      lv.unitStartHigh.store(lv.unitStartHighTable.get(), std::memory_order_release);
    }
    lv.unitStartCount = count;
    dirtyLeafBits_ |= marked;
    lv.nextOrParent.Plan(count);
    lv.nextOrParent.Resize(count, kNoLinkEntry);
  }
  lv.leaf.store(true, std::memory_order_relaxed);
  lv.levelNumber.store(level, std::memory_order_release);
  leafLevelBits_ |= 1u << level;
  lv.complete.store(true, std::memory_order_release);
  lv.completion.Set();
  if (level != 0) {
    SetBitOnAllLeaves(level - 1);
  }
}

bool CTraPool::SetupDerivedLevel(int level, std::int64_t plannedCount, std::string* refusal) {
  CTraPoolLevel& lv = L(level);
  if (plannedCount < 0) {
    plannedCount = GetItemCount(level - 1);
  }
  // Links hold 25 index bits: a source level with more items cannot be
  // grouped without truncating indexes.
  const std::uint32_t sources = lv.sourceLevels.load(std::memory_order_relaxed);
  for (LevelMaskIterator it(LevelMask(sources), false); it.level != -1; LevelMaskNext(it)) {
    const std::uint32_t count = GetItemCount(it.level);
    if (count > kMaxLinkedItems) {
      const CLevelDescriptor& names = GetActiveLevelDescriptor();
      if (refusal != nullptr) {
        *refusal = platform::StrFormat("Too many items to build the %s level!\n\n"
                              "The %s level holds %u items, but at most %u items of a level can be "
                              "grouped into higher levels.\n\nThe %s level is not built.",
                              names.GetLevelName(level).c_str(), names.GetLevelName(it.level).c_str(), count,
                              kMaxLinkedItems, names.GetLevelName(level).c_str());
      }
      // Undo what InitLevelTables recorded for this level.
      for (LevelMaskIterator s(LevelMask(sources), false); s.level != -1; LevelMaskNext(s)) {
        L(s.level).derivedLevels.fetch_and(~(1u << level), std::memory_order_relaxed);
      }
      lv.sourceLevels.store(0, std::memory_order_relaxed);
      return false;
    }
  }
  plannedCount = std::min<std::int64_t>(plannedCount, kMaxLinkedItems);
  // The level's decoder links (nearly) every source item to its parent or
  // sibling: the link tables' pages come in at once rather than a fault per
  // page as the links are first written. Only now that the level is built:
  // a refused level leaves its sources' tables untouched.
  // So do the unit-start entries of leaves, which the level marks as it
  // groups them. Tables of some size come in on a thread of their own while
  // the decoder starts at their first entries: a page it reaches first
  // faults as it would have, and bringing in a page never changes it.
  std::vector<std::pair<void*, std::size_t>> ranges;
  std::size_t prefaultBytes = 0;
  for (LevelMaskIterator it(LevelMask(sources), false); it.level != -1; LevelMaskNext(it)) {
    for (const CPagedIntTable* table : {&L(it.level).nextOrParent, &L(it.level).unitStart}) {
      if (table == &L(it.level).unitStart && ((leafLevelBits_ >> it.level) & 1) == 0) continue;
      for (const auto& range : table->EntryRanges()) {
        ranges.push_back(range);
        prefaultBytes += range.second;
      }
    }
  }
  WaitForPrefaulter();
  if (prefaultBytes < kPrefaultThreadBytes) {
    for (const auto& [address, n] : ranges) LargeBlockPrefault(address, n);
  } else {
    try {
      prefaulter_ = std::thread([ranges = std::move(ranges)] {
        for (const auto& [address, n] : ranges) LargeBlockPrefault(address, n);
      });
    } catch (const std::system_error&) {
      // The system has no thread to spare: the level is built all the same,
      // its pages coming in as the decoder first writes them.
    }
  }

  lv.levelNumber.store(level, std::memory_order_release);
  lv.leaf.store(false, std::memory_order_relaxed);
  leafLevelBits_ &= ~(1u << level);
  lv.active.store(false, std::memory_order_relaxed);
  lv.complete.store(false, std::memory_order_release);
  lv.completion.Reset();
  lv.firstChild.Plan(static_cast<std::uint32_t>(plannedCount));
  lv.records.Plan(static_cast<std::uint32_t>(plannedCount));
  lv.recordStride = 0;
  lv.strideItems = 0;
  ReleaseLargeBlock(lv.recordMemory);
  const std::size_t bytes =
      owner_ != nullptr ? owner_->GetRecordMemorySize(level, static_cast<std::uint32_t>(plannedCount)) : 0;
  lv.recordMemory = CreateLargePageBlock(static_cast<std::uint32_t>((bytes + 4095) / 4096));
  lv.recordData = lv.recordMemory != nullptr ? LargeBlockData(lv.recordMemory) : nullptr;
  SetBitOnAllLeaves(level - 1);
  return true;
}

void CTraPool::InitLevelTables(int source, int level) {
  WaitForPrefaulter();
  CTraPoolLevel& src = L(source);
  if (source > 0 && !src.nextOrParent.IsPlanned()) {
    const std::uint32_t count = src.firstChild.Count();
    src.nextOrParent.Plan(count);
    if (count > 0) {
      src.nextOrParent.Resize(count, kNoLinkEntry);
    }
  }
  L(level).sourceLevels.fetch_or(1u << source, std::memory_order_relaxed);
  src.derivedLevels.fetch_or(1u << level, std::memory_order_release);
}

void CTraPool::MarkLevelComplete(int level) {
  WaitForPrefaulter();
  CTraPoolLevel& lv = L(level);
  lv.complete.store(true, std::memory_order_release);
  lv.completion.Set();
}

void CTraPool::SetActiveLevels(LevelMask mask) {
  activeMask_.store(mask.Bits(), std::memory_order_release);
  for (int level = 0; level < kLevelCount; ++level) {
    L(level).active.store(mask.Has(level), std::memory_order_relaxed);
  }
}

void CTraPool::ResetLevels(LevelMask mask) {
  for (LevelMaskIterator it(mask, false); it.level != -1; LevelMaskNext(it)) {
    ResetLevel(it.level);
  }
}

void CTraPool::ResetLevel(int level) {
  WaitForPrefaulter();
  CTraPoolLevel& lv = L(level);
  if (!IsSetUp(level)) {
    return;
  }
  const std::uint32_t derived = lv.derivedLevels.load(std::memory_order_relaxed);
  for (LevelMaskIterator it(LevelMask(derived), false); it.level != -1; LevelMaskNext(it)) {
    if (it.level > level) {
      ResetLevel(it.level);
    }
  }
  lv.complete.store(false, std::memory_order_release);
  lv.completion.Reset();
  // Every child of every item loses its link to the item. The items an
  // overlay level holds were never linked to it.
  const bool overlay = lv.overlay.exchange(false, std::memory_order_acq_rel);
  overlayLevelBits_ &= ~(1u << level);
  const std::uint32_t count = overlay ? 0 : lv.firstChild.Count();
  for (std::uint32_t i = 0; i < count; ++i) {
    const LinkWord first = *lv.firstChild.ElementAt(i);
    LevelItemId child = first == kNoLink ? kNoItem : LinkToItem(first);
    while (child != kNoItem) {
      const LinkWord link = LinkB(child);
      StoreB(child, kNoLink);
      child = (link == kNoLink || IsParentLink(link)) ? kNoItem : LinkToItem(link);
    }
    *lv.firstChild.ElementAt(i) = kNoLink;
  }
  lv.owned.reset();
  lv.nextOrParent.Reset();
  lv.firstChild.Reset();
  lv.records.Reset();
  lv.recordStride = 0;
  lv.strideItems = 0;
  ReleaseLargeBlock(lv.recordMemory);
  lv.recordMemory = nullptr;
  lv.recordData = nullptr;
  const std::uint32_t sources = lv.sourceLevels.exchange(0, std::memory_order_relaxed);
  for (LevelMaskIterator it(LevelMask(sources), false); it.level != -1; LevelMaskNext(it)) {
    L(it.level).derivedLevels.fetch_and(~(1u << level), std::memory_order_relaxed);
    L(it.level).overlayLevels.fetch_and(~(1u << level), std::memory_order_relaxed);
  }
  for (auto& table : lv.heldBy) {
    table.reset();
  }
  lv.levelNumber.store(-1, std::memory_order_release);
  leafLevelBits_ &= ~(1u << level);
  lv.active.store(false, std::memory_order_relaxed);
  if (level > 0) {
    ClearBitOnAllLeaves(level - 1);
  }
  std::uint32_t active = 0;
  for (int l = 0; l < kLevelCount; ++l) {
    if (L(l).active.load(std::memory_order_relaxed)) {
      active |= 1u << l;
    }
  }
  activeMask_.store(active, std::memory_order_release);
}

void CTraPool::SetOwnedObject(int level, std::unique_ptr<CTraPoolLevelObject> object) {
  L(level).owned = std::move(object);
}

inline void CTraPool::MarkSubtreeLeaves(LevelItemId item, std::uint32_t bit, bool startsFirst) {
  // Most items handed in are leaves (a packet joining its transaction).
  const int level = ItemLevel(item);
  if (((leafLevelBits_ >> level) & 1) != 0) {
    dirtyLeafBits_ |= MarkLeafEntry(L(level), item & kItemIndexMask, 1u << bit, startsFirst);
  } else {
    MarkSubtreeWalk(item, 1u << bit, startsFirst);
  }
}

void CTraPool::MarkSubtreeWalk(LevelItemId item, std::uint32_t b, bool startsFirst) {
  // The common subtree first: an item whose children are leaves of one
  // level (a transaction's packets), marked in one run. A run that meets a
  // child of another level leaves the item to the walk below, which writes
  // the entries already written again with the same values.
  if (((overlayLevelBits_ >> ItemLevel(item)) & 1) == 0 && b <= 0x7FFFu) {
    const LinkWord link = LinkA(item);
    if (link == kNoLink) {
      return;
    }
    const LevelItemId child = LinkToItem(link);
    const int level = ItemLevel(child);
    if (((leafLevelBits_ >> level) & 1) != 0) {
      CTraPoolLevel& lv = L(level);
      std::uint32_t index = child & kItemIndexMask;
      std::uint32_t set = MarkLeafEntry(lv, index, b, startsFirst);
      const std::uint32_t linked = lv.nextOrParent.Count();
      const std::uint32_t marked = lv.unitStartCount;
      bool whole = true;
      while (index < linked) {
        const LinkWord next = ~LoadEntry(lv.nextOrParent, index);
        if (next == kNoLink || IsParentLink(next)) {
          break;
        }
        if (LinkLevel(next) != level) {
          whole = false;
          break;
        }
        index = next & kLinkIndexMask;
        if (index < marked) {
          MarkUnitStartHalf(lv.unitStart, index, b, false);
          set = b;
        }
      }
      dirtyLeafBits_ |= set;
      if (whole) {
        return;
      }
    }
  }
  bool first = startsFirst;
  // Depth first over the subtree without recursion: the path holds each
  // item left on the way down and whether its own siblings are walked (not
  // for item itself, nor for the one child an overlay item holds, whose
  // sibling link belongs to the level that groups it).
  struct PathStep {
    LevelItemId item;
    bool siblings;
  };
  std::array<PathStep, kLevelCount> path;
  int depth = 0;
  LevelItemId current = item;
  bool siblings = false;
  // Set when a run of sibling leaves ended at its parent link: the leaves'
  // parent is done, and the step below need not read that link again.
  bool lastOfParent = false;
  for (;;) {
    const int level = ItemLevel(current);
    if (((leafLevelBits_ >> level) & 1) != 0) {
      CTraPoolLevel& lv = L(level);
      std::uint32_t index = current & kItemIndexMask;
      std::uint32_t set = MarkLeafEntry(lv, index, b, first);
      first = false;
      if (siblings) {
        // The leaf's next siblings on its own level (a transaction's
        // packets) with the level's tables and the half of table D that
        // holds b looked up once; none of them starts. The step below goes
        // on from the last of them.
        const std::uint32_t linked = lv.nextOrParent.Count();
        const std::uint32_t marked = lv.unitStartCount;
        const CPagedIntTable* half = &lv.unitStart;
        std::uint32_t h = b;
        if (b > 0x7FFFu) [[unlikely]] {
          half = &UnitStartHighTable(lv);
          h = UnitStartHighHalf(b);
        }
        while (index < linked) {
          const LinkWord next = ~LoadEntry(lv.nextOrParent, index);
          if (next == kNoLink || IsParentLink(next) || LinkLevel(next) != level) {
            lastOfParent = next != kNoLink && IsParentLink(next);
            break;
          }
          index = next & kLinkIndexMask;
          if (index < marked) {
            MarkUnitStartHalf(*half, index, h, false);
            set = b;
          }
        }
        current = MakeItemId(level, index);
      }
      dirtyLeafBits_ |= set;
    } else {
      const LinkWord link = LinkA(current);
      if (link != kNoLink) {
        if (depth == kLevelCount) {
          throw std::logic_error("Record store: items nest deeper than there are levels");
        }
        path[static_cast<std::size_t>(depth++)] = {current, siblings};
        siblings = ((overlayLevelBits_ >> level) & 1) == 0;
        current = LinkToItem(link);
        continue;
      }
    }
    // The subtree of current is done: on to its next sibling, else up.
    for (;;) {
      if (siblings && !lastOfParent) {
        const LinkWord next = LinkB(current);
        if (next != kNoLink && !IsParentLink(next)) {
          current = LinkToItem(next);
          break;
        }
      }
      lastOfParent = false;
      if (depth == 0) {
        return;
      }
      --depth;
      current = path[static_cast<std::size_t>(depth)].item;
      siblings = path[static_cast<std::size_t>(depth)].siblings;
    }
  }
}

std::uint32_t CTraPool::AddItem(int level, LevelItemId firstChild, const void* record) {
  CTraPoolLevel& lv = L(level);
  const std::uint32_t index = lv.firstChild.Count();
  if (firstChild != kNoItem && static_cast<std::uint32_t>(ItemIndex(firstChild)) >= kMaxLinkedItems) {
    throw CPagedTableOverflow("Record store: item index too large for a link");
  }
  const std::uint32_t offset = RecordOffsetInLevel(lv, record);
  lv.firstChild.Append(firstChild == kNoItem ? kNoLink : ItemToLink(firstChild));
  AppendRecordOffset(lv, index, offset);
  if (firstChild != kNoItem) {
    StoreB(firstChild, ((static_cast<std::uint32_t>(level) | 0xFFFFFFE0u) << 25) | index);
    MarkSubtreeLeaves(firstChild, static_cast<std::uint32_t>(level - 1), true);
  }
  return index;
}

void CTraPool::MakeOverlayLevel(int level) {
  CTraPoolLevel& lv = L(level);
  const std::uint32_t sources = lv.sourceLevels.load(std::memory_order_relaxed);
  for (LevelMaskIterator it(LevelMask(sources), false); it.level != -1; LevelMaskNext(it)) {
    auto table = std::make_unique<CPagedIntTable>(lv.firstChild.PageShift());
    const std::uint32_t count = GetItemCount(it.level);
    table->Plan(count);
    if (count > 0) {
      table->Resize(count, 0);  // zero pages: no item held yet
    }
    lv.heldBy[static_cast<std::size_t>(it.level)] = std::move(table);
    L(it.level).overlayLevels.fetch_or(1u << level, std::memory_order_relaxed);
  }
  lv.overlay.store(true, std::memory_order_release);
  overlayLevelBits_ |= 1u << level;
}

std::uint32_t CTraPool::AddOverlayItem(int level, LevelItemId held, const void* record) {
  CTraPoolLevel& lv = L(level);
  const CPagedIntTable* table =
      IsValidItem(held) ? lv.heldBy[static_cast<std::size_t>(ItemLevel(held))].get() : nullptr;
  if (!lv.overlay.load(std::memory_order_relaxed) || table == nullptr ||
      static_cast<std::uint32_t>(ItemIndex(held)) >= table->Count()) {
    throw std::logic_error("Record store: an overlay item must hold an item of a source level");
  }
  if (static_cast<std::uint32_t>(ItemIndex(held)) >= kMaxLinkedItems) {
    throw CPagedTableOverflow("Record store: item index too large for a link");
  }
  const std::uint32_t index = lv.firstChild.Count();
  const std::uint32_t offset = RecordOffsetInLevel(lv, record);
  lv.firstChild.Append(ItemToLink(held));
  AppendRecordOffset(lv, index, offset);
  StoreEntry(*table, static_cast<std::uint32_t>(ItemIndex(held)), index + 1);
  MarkSubtreeLeaves(held, static_cast<std::uint32_t>(level - 1), true);
  return index;
}

void CTraPool::AttachChildren(int level, std::uint32_t index, LevelItemId child, LevelItemId lastChild) {
  const LevelItemId parent = MakeItemId(level, index);
  if (static_cast<std::uint32_t>(ItemIndex(child)) >= kMaxLinkedItems) {
    throw CPagedTableOverflow("Record store: item index too large for a link");
  }
  if (lastChild == kNoItem) {
    lastChild = GetLastChild(parent);
  }
  // The link to the parent that the last child holds: the parent bit set,
  // bit 31 set only on a first child's.
  const LinkWord parentLink = ((static_cast<std::uint32_t>(level) | 0xFFFFFFE0u) << 25) | index;
  if (lastChild == kNoItem) {
    // A childless item: the child becomes its first child.
    *L(level).firstChild.ElementAt(index) = ItemToLink(child);
    StoreB(child, parentLink);
    MarkSubtreeLeaves(child, static_cast<std::uint32_t>(level - 1), true);
    return;
  }
  StoreB(child, parentLink & ~kLinkFirstWriteBit);
  StoreB(lastChild, ItemToLink(child));
  MarkSubtreeLeaves(child, static_cast<std::uint32_t>(level - 1), false);
}

// ---- tree navigation -----------------------------------------------------

LevelItemId CTraPool::GetFirstChild(LevelItemId item) const {
  if (!IsValidItem(item)) {
    return kNoItem;
  }
  if (IsLeafLevel(ItemLevel(item))) {
    return item;
  }
  const LinkWord link = LinkA(item);
  return link == kNoLink ? kNoItem : LinkToItem(link);
}

LevelItemId GetFirstLeafOfItem(const CTraPool& store, LevelItemId item) {
  while (item != kNoItem && !store.IsLeafLevel(ItemLevel(item))) {
    const LevelItemId child = store.GetFirstChild(item);
    if (child == kNoItem) {
      break;
    }
    item = child;
  }
  return item;
}

LevelItemId CTraPool::GetLastChild(LevelItemId item) const {
  if (!IsValidItem(item)) {
    return kNoItem;
  }
  if (IsLeafLevel(ItemLevel(item))) {
    return item;
  }
  LevelItemId child = GetFirstChild(item);
  if (IsOverlayLevel(ItemLevel(item))) {
    return child;  // an overlay item holds one child
  }
  while (child != kNoItem) {
    const LinkWord link = LinkB(child);
    if (link == kNoLink || IsParentLink(link)) {
      return child;
    }
    child = LinkToItem(link);
  }
  return kNoItem;
}

LevelItemId CTraPool::GetLastLeaf(LevelItemId item) const {
  while (item != kNoItem && !IsLeafLevel(ItemLevel(item))) {
    const LevelItemId child = GetLastChild(item);
    if (child == kNoItem) {
      break;
    }
    item = child;
  }
  return item;
}

LevelItemId CTraPool::GetNextSibling(LevelItemId item) const {
  if (!IsValidItem(item) || L(ItemLevel(item)).derivedLevels.load(std::memory_order_acquire) == 0) {
    return kNoItem;
  }
  const LinkWord link = LinkB(item);
  return (link == kNoLink || IsParentLink(link)) ? kNoItem : LinkToItem(link);
}

bool CTraPool::HasNextSibling(LevelItemId item) const { return GetNextSibling(item) != kNoItem; }

bool CTraPool::HasParent(LevelItemId item) const {
  if (!IsValidItem(item) || L(ItemLevel(item)).derivedLevels.load(std::memory_order_acquire) == 0) {
    return false;
  }
  const LinkWord link = LinkB(item);
  return link != kNoLink && IsSetUp(LinkLevel(link));
}

LevelItemId CTraPool::GetParent(LevelItemId item) const {
  if (!IsValidItem(item) || L(ItemLevel(item)).derivedLevels.load(std::memory_order_acquire) == 0) {
    return kNoItem;
  }
  LinkWord link = LinkB(item);
  while (link != kNoLink && !IsParentLink(link)) {
    link = LinkB(LinkToItem(link));
  }
  if (link == kNoLink) {
    return kNoItem;
  }
  const LevelItemId parent = LinkToItem(link);
  return IsSetUp(ItemLevel(parent)) ? parent : kNoItem;
}

LevelItemId CTraPool::GetParentIfUsable(LevelItemId item) const {
  if (!IsValidItem(item) || IsTopLevel(ItemLevel(item))) {
    return kNoItem;
  }
  const LevelItemId parent = GetParent(item);
  if (parent != kNoItem && IsUsable(ItemLevel(parent))) {
    return parent;
  }
  // Without a usable parent of its own, an item shows under the overlay
  // item that holds it.
  return L(ItemLevel(item)).overlayLevels.load(std::memory_order_relaxed) != 0 ? UsableOverlayParent(item)
                                                                               : kNoItem;
}

LevelItemId CTraPool::UsableOverlayParent(LevelItemId item) const {
  const std::uint32_t overlays = L(ItemLevel(item)).overlayLevels.load(std::memory_order_acquire);
  for (LevelMaskIterator it(LevelMask(overlays), false); it.level != -1; LevelMaskNext(it)) {
    if (IsUsable(it.level)) {
      const LevelItemId holder = GetOverlayParent(item, it.level);
      if (holder != kNoItem) {
        return holder;
      }
    }
  }
  return kNoItem;
}

LevelItemId CTraPool::StepUpTowards(LevelItemId item, int level, bool usableOnly) const {
  // Through the overlay level that is level or that level is built on (a
  // script level over another script level).
  const std::uint32_t overlays = L(ItemLevel(item)).overlayLevels.load(std::memory_order_relaxed);
  for (LevelMaskIterator it(LevelMask(overlays), false); it.level != -1; LevelMaskNext(it)) {
    if (IsOverlayLevel(it.level) && (it.level == level || OverlaySourceChainReaches(*this, level, it.level, 0))) {
      return usableOnly && !IsUsable(it.level) ? kNoItem : GetOverlayParent(item, it.level);
    }
  }
  return usableOnly ? GetParentIfUsable(item) : GetParent(item);
}

LevelItemId CTraPool::GetTopAncestor(LevelItemId item) const {
  for (LevelItemId parent = GetParent(item); parent != kNoItem; parent = GetParent(item)) {
    item = parent;
  }
  return item;
}

LevelItemId CTraPool::UsableTopAncestor(LevelItemId item) const {
  for (LevelItemId parent = GetParentIfUsable(item); parent != kNoItem; parent = GetParentIfUsable(item)) {
    item = parent;
  }
  return item;
}

LevelItemId CTraPool::GetNextSiblingIfParentUsable(LevelItemId child, LevelItemId parent) const {
  if (parent == kNoItem) {
    parent = GetParent(child);
  }
  if (parent == kNoItem || !IsUsable(ItemLevel(parent))) {
    return kNoItem;
  }
  return GetNextSiblingUnder(child, parent);
}

LevelItemId CTraPool::GetNextSiblingUnder(LevelItemId child, LevelItemId parent) const {
  if (parent != kNoItem && IsOverlayLevel(ItemLevel(parent))) {
    return kNoItem;
  }
  return GetNextSibling(child);
}

LevelItemId CTraPool::GetAncestorAtLevel(LevelItemId item, int level, bool noneIfMissing) const {
  if (!IsValidItem(item)) {
    return kNoItem;
  }
  LevelItemId current = item;
  while (ItemLevel(current) != level) {
    const LevelItemId parent = ItemLevel(current) > level ? kNoItem : StepUpTowards(current, level, true);
    if (parent == kNoItem) {
      return noneIfMissing ? kNoItem : current;
    }
    current = parent;
  }
  return current;
}

LevelItemId CTraPool::GetAncestorOrSelf(LevelItemId item, int level, bool noneIfMissing) const {
  if (!IsValidItem(item)) {
    return kNoItem;
  }
  LevelItemId current = item;
  while (ItemLevel(current) != level) {
    const LevelItemId parent = ItemLevel(current) > level ? kNoItem : StepUpTowards(current, level, false);
    if (parent == kNoItem) {
      return noneIfMissing ? kNoItem : current;
    }
    current = parent;
  }
  return current;
}

LevelItemId CTraPool::GetDescendantInLevels(LevelItemId item, LevelMask mask, bool noneIfMissing) const {
  LevelItemId current = item;
  while (IsValidItem(current)) {
    if (mask.Has(ItemLevel(current))) {
      return current;
    }
    if (IsLeafLevel(ItemLevel(current))) {
      return noneIfMissing ? kNoItem : current;
    }
    current = GetFirstChild(current);
  }
  return kNoItem;
}

LevelItemId CTraPool::GetFirstDescendantAtLevel(LevelItemId item, int level) const {
  return GetDescendantInLevels(item, LevelMask::OfLevel(level), true);
}

int CTraPool::GetDepth(LevelItemId item) const {
  int depth = 0;
  for (LevelItemId parent = GetParentIfUsable(item); parent != kNoItem; parent = GetParentIfUsable(parent)) {
    ++depth;
  }
  return depth;
}

// ---- helpers of other classes ---------------------------------------------

CHandleRing::CHandleRing(int capacity)
    : slots_(static_cast<std::size_t>(std::max(capacity, 1)), kNoItem),
      last_(static_cast<int>(slots_.size()) - 1),
      position_(0) {}

void CHandleRing::Push(LevelItemId item) {
  position_ = position_ == last_ ? 0 : position_ + 1;
  slots_[static_cast<std::size_t>(position_)] = item;
}

LevelItemId CHandleRing::Pop() {
  const LevelItemId item = slots_[static_cast<std::size_t>(position_)];
  if (item == kNoItem) {
    return kNoItem;
  }
  slots_[static_cast<std::size_t>(position_)] = kNoItem;
  position_ = position_ == 0 ? last_ : position_ - 1;
  return item;
}

CChildIterator::CChildIterator(const CTraPool& store, LevelItemId parent, LevelItemId startChild)
    : store_(store), current_(startChild), parent_(parent) {
  if (current_ == kNoItem && parent != kNoItem && !store.IsLeafLevel(ItemLevel(parent))) {
    current_ = store.GetFirstChild(parent);
  }
}

void CChildIterator::Next() {
  if (current_ != kNoItem) {
    current_ = store_.GetNextSiblingUnder(current_, parent_);
  }
}
