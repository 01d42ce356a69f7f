// The record store of one trace document: the items of all levels as a
// forest, with per-level paged tables of links, and the navigation over them
// (children, siblings, parents, display units in depth-first order, the order
// of two items).
// Threads: the document's job thread sets levels up and builds them while it
// holds Lock(); every other thread navigates without the lock and uses only
// levels that are complete (their completion event is set).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Sync.h"
#include "trace/CPagedIntTable.h"
#include "trace/LevelItemId.h"

class CTraPool;
class CTraPoolOwner;
struct LargeBlock;

// An object a level deletes when it is cleared.
class CTraPoolLevelObject {
 public:
  virtual ~CTraPoolLevelObject() = default;
};

// One level of the store. Its tables are written by the job thread only.
class CTraPoolLevel {
 public:  // state, reached through CTraPool
  explicit CTraPoolLevel(int pageShift);
  ~CTraPoolLevel();

  CTraPool* store = nullptr;
  CPagedIntTable firstChild;     // table A: first-child link per item, kNoLink when none
  CPagedIntTable nextOrParent;   // table B: next-sibling or parent link (bit 30) per item, complemented
  // Table C: offset of each item's record in the record memory. While the
  // level's records are all of one size and lie in item order (items 0 to
  // strideItems - 1 at index x recordStride), the table stays empty; the
  // first item that breaks the rule writes it for the items before it.
  CPagedIntTable records;
  std::uint32_t recordStride = 0;
  std::uint32_t strideItems = 0;
  LargeBlock* recordMemory = nullptr;
  // The record memory's data (null without one): a block's data never
  // moves, so record addresses are found without the block's header.
  std::uint8_t* recordData = nullptr;
  std::atomic<std::uint32_t> sourceLevels{0};   // levels this level was built from
  std::atomic<std::uint32_t> derivedLevels{0};  // levels built from this level
  std::atomic<int> levelNumber{-1};             // -1 while not set up
  std::atomic<bool> leaf{false};
  std::atomic<bool> active{false};
  std::atomic<bool> complete{false};
  platform::Event completion{true, false};      // set exactly while complete
  std::unique_ptr<CTraPoolLevelObject> owned;
  LargeBlock* orderBlock = nullptr;             // order chain: the next handle per item
  std::uint32_t* order = nullptr;
  std::uint32_t orderCapacity = 0;
  std::uint32_t orderCount = 0;
  LevelItemId predecessorOfFirst = kNoItem;     // where item 0 hangs in the order chain
  // Table D: per leaf item, its unit-start mask with bits 0-29 set where the
  // leaf does NOT start its item of level bit + 1 (complemented, so a level
  // set up over all leaves needs no pass: the store's marked levels give
  // the rest), bits 30-31 as they are. Held in two halves of 16 bits, two
  // entries to a word of each paged table: unitStart holds bits 0-14
  // (levels 1-15) and bit 31 (as its bit 15), which are all the decoders
  // use; unitStartHigh holds bits 15-30 and is made only when one of them
  // is first written (until then every one reads as stored 0). It is
  // published with release, once whole, for the threads that read without
  // the lock, and kept until the store goes.
  CPagedIntTable unitStart;
  std::uint32_t unitStartCount = 0;  // leaves that table D covers
  std::unique_ptr<CPagedIntTable> unitStartHighTable;
  std::atomic<CPagedIntTable*> unitStartHigh{nullptr};
  // An overlay level's items each hold one item of a source level (table A)
  // without taking it into the source's sibling and parent links, so the
  // source item keeps the parent another level gave it. Per source level,
  // the item of this level that holds each source item (index + 1, 0 for
  // none).
  std::atomic<bool> overlay{false};
  std::atomic<std::uint32_t> overlayLevels{0};  // overlay levels built from this level
  std::array<std::unique_ptr<CPagedIntTable>, kLevelCount> heldBy;
};

// The ancestors of the current display unit (top first), kept by callers of
// GetNextDunEx so that it needs no sibling-chain walks.
struct CDunIterationState {
  std::array<LevelItemId, kLevelCount> ancestors;
  int depth = 0;
  int cursor = 0;
  CDunIterationState() { Reset(); }
  void Reset() {
    ancestors.fill(kNoItem);
    depth = 0;
    cursor = 0;
  }
};
// Empties an iteration state.
inline void InitLevelHandleArray(CDunIterationState& state) { state.Reset(); }

// Items whose turn comes later in a GetNextDunEx walk; kept by the caller.
using CDunPendingList = std::vector<LevelItemId>;

// A ring of N handles used as a bounded history when walking backwards.
class CHandleRing {
 public:
  explicit CHandleRing(int capacity = 2000);
  void Push(LevelItemId item);
  // The handle at the position (slot cleared, position steps back); kNoItem
  // without moving when the slot is empty.
  LevelItemId Pop();

 private:
  std::vector<LevelItemId> slots_;
  int last_;
  int position_;
};

class CTraPool {
 public:  // set-up and building: job thread, under Lock()
  static constexpr std::uint32_t kMaxLinkedItems = kLinkIndexLimit;  // 2^25
  // Table C's entry of an item without a record.
  static constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;

  // Sets level 0 up with itemCount records. Page shift of all tables from
  // the profile ("Misc" "GranBits", default 20).
  CTraPool(CTraPoolOwner* owner, std::uint32_t itemCount);
  ~CTraPool();
  CTraPool(const CTraPool&) = delete;
  CTraPool& operator=(const CTraPool&) = delete;

  platform::RecursiveLock& Lock() { return lock_; }

  // A leaf level of count records, complete at once.
  void SetupLevel(int level, std::uint32_t count);
  // A decoded level planned for plannedCount items (-1: the item count of
  // level - 1); incomplete until MarkLevelComplete. Refuses (false) a level
  // over sources of more than 2^25 items, whose indexes links cannot hold,
  // and gives the text that tells the user why in *refusal. It shows no
  // message itself: its caller holds the store lock, and a message box
  // waits for the user-interface thread, which takes that lock to draw.
  bool SetupDerivedLevel(int level, std::int64_t plannedCount, std::string* refusal = nullptr);
  // Records that level is built from source (and gives the source its
  // sibling table when it has none).
  void InitLevelTables(int source, int level);
  void EnsureLevelOrder(int level);
  void LinkAfter(LevelItemId previous, LevelItemId item);
  void MarkLevelComplete(int level);
  void ResetLevel(int level);
  void ResetLevels(LevelMask mask);
  void SetActiveLevels(LevelMask mask);

  // Appends an item with its first child (or kNoItem) and record; returns its
  // index.
  std::uint32_t AddItem(int level, LevelItemId firstChild, const void* record);
  // Appends child (with its subtree) as the new last child of (level, index).
  void AttachChildren(int level, std::uint32_t index, LevelItemId child, LevelItemId lastChild);

  void SetOwnedObject(int level, std::unique_ptr<CTraPoolLevelObject> object);

  // Makes a derived level that is set up and still empty an overlay level:
  // each of its items holds one item of a source level (AddOverlayItem)
  // and is found from it through the level's own table, while the source
  // item keeps its place among its siblings and its parent. Levels that
  // share source items with other levels (script levels over transactions
  // that transfers group) are built this way.
  void MakeOverlayLevel(int level);
  // Appends an item of an overlay level holding one source item; returns
  // its index.
  std::uint32_t AddOverlayItem(int level, LevelItemId held, const void* record);

 public:  // queries: any thread
  LevelMask GetLeafLevels() const;
  LevelMask GetCompleteLevels() const;
  LevelMask GetActiveLevels() const { return LevelMask(activeMask_.load(std::memory_order_acquire)); }
  int GetLevelEventHandles(LevelMask mask, platform::Event** events) const;
  std::vector<platform::Event*> GetLevelEvents(LevelMask mask) const;

  bool IsSetUp(int level) const;
  bool IsLeafLevel(int level) const;
  bool IsComplete(int level) const;
  bool IsUsable(int level) const;
  bool IsTopLevel(int level) const;
  bool IsOverlayLevel(int level) const;
  // The item of an overlay level that holds item, or kNoItem.
  LevelItemId GetOverlayParent(LevelItemId item, int level) const;
  // Items of a level: table A's count, or table B's when A is empty.
  std::uint32_t GetItemCount(int level) const;
  LargeBlock* GetRecordMemory(int level) const;
  // Address of an item's decoded record (null when none).
  std::uint8_t* GetRecordAddress(LevelItemId item) const {
    const int level = ItemLevel(item);  // 31 for kNoItem
    if (level >= kLevelCount) {
      return nullptr;
    }
    const CTraPoolLevel& lv = *levels_[static_cast<std::size_t>(level)];
    const std::uint32_t index = item & kItemIndexMask;
    if (lv.recordData == nullptr) {
      return nullptr;
    }
    if (index < lv.strideItems) {
      return lv.recordData + std::size_t{index} * lv.recordStride;
    }
    if (index >= lv.records.Count()) {
      return nullptr;
    }
    const std::uint32_t offset = *lv.records.ElementAt(index);
    return offset == kNoRecord ? nullptr : lv.recordData + offset;
  }
  // The unit-start mask of a leaf item: bit level - 1 set when the leaf
  // starts its item of that decoded level (or has none there); bits 30 and
  // 31 are free for the decoders' own marks. A level bit reads 0 while its
  // level is not set up.
  std::uint32_t GetUnitStartMask(LevelItemId leaf) const;
  // Sets the masked bits of a leaf's unit-start mask; a level bit can be set
  // only while its level is set up.
  void SetUnitStartBits(LevelItemId leaf, std::uint32_t mask, std::uint32_t bits);
  const CTraPoolLevel& Level(int level) const { return *levels_[level]; }
  // Committed bytes of all tables, record memories and order tables.
  std::size_t MemoryBytes() const;

  // Tree navigation; kNoItem in, kNoItem out.
  LevelItemId GetFirstChild(LevelItemId item) const;
  LevelItemId GetLastChild(LevelItemId item) const;
  LevelItemId GetLastLeaf(LevelItemId item) const;
  LevelItemId GetNextSibling(LevelItemId item) const;
  bool HasNextSibling(LevelItemId item) const;
  bool HasParent(LevelItemId item) const;
  LevelItemId GetParent(LevelItemId item) const;
  LevelItemId GetParentIfUsable(LevelItemId item) const;
  LevelItemId GetTopAncestor(LevelItemId item) const;
  LevelItemId GetNextSiblingIfParentUsable(LevelItemId child, LevelItemId parent) const;
  // The next sibling of child among the children of parent: none under an
  // overlay item, which holds one child.
  LevelItemId GetNextSiblingUnder(LevelItemId child, LevelItemId parent) const;
  LevelItemId GetAncestorAtLevel(LevelItemId item, int level, bool noneIfMissing) const;
  LevelItemId GetAncestorOrSelf(LevelItemId item, int level, bool noneIfMissing = true) const;
  LevelItemId GetDescendantInLevels(LevelItemId item, LevelMask mask, bool noneIfMissing) const;
  LevelItemId GetFirstDescendantAtLevel(LevelItemId item, int level) const;
  int GetDepth(LevelItemId item) const;

  // Order within a level and across leaf levels.
  LevelItemId GetNextLinked(LevelItemId item) const;
  LevelItemId GetPrevLinked(LevelItemId item) const;
  LevelItemId GetNextInActiveLevels(LevelItemId item) const;
  LevelItemId GetPrevInActiveLevels(LevelItemId item) const;
  void CollectLevelBounds(LevelItemId first, LevelItemId last, LevelItemId* firsts,
                          LevelItemId* lasts) const;

  // Display units.
  LevelItemId GetFirstDun() const;
  LevelItemId GetLastDun() const;
  LevelItemId GetNextDun(LevelItemId item) const;
  LevelItemId GetPrevDun(LevelItemId item) const;
  LevelItemId GetNextDunEx(LevelItemId item, CDunIterationState& state, CDunPendingList& pending) const;
  // The next unit after item without descending into its children (the
  // stack-based sibling step, then the search for the next top unit).
  LevelItemId GetNextDunExSkippingChildren(LevelItemId item, CDunIterationState& state,
                                           CDunPendingList& pending) const;
  void InitDunIterationState(LevelItemId item, CDunIterationState& state) const;
  bool IsUnitStart(LevelItemId item) const;
  LevelItemId GetNeighbourAtLevel(LevelItemId item, int level, bool next) const;
  LevelItemId GetNeighbourAtLevelEx(LevelItemId item, int level, bool next) const;
  int CompareOrder(LevelItemId a, LevelItemId b) const;
  int CompareLeafOrder(LevelItemId a, LevelItemId b) const;

 private:
  CTraPoolLevel& L(int level) { return *levels_[level]; }
  const CTraPoolLevel& L(int level) const { return *levels_[level]; }
  LinkWord LinkA(LevelItemId item) const;
  LinkWord LinkB(LevelItemId item) const;
  void StoreB(LevelItemId item, LinkWord link);
  void SetBitOnAllLeaves(int bit);
  void ClearBitOnAllLeaves(int bit);
  // Writes bit of the unit-start masks of item's leaves: the first leaf
  // starts its unit when startsFirst, no other leaf does.
  void MarkSubtreeLeaves(LevelItemId item, std::uint32_t bit, bool startsFirst);
  // The same for an item that is not a leaf, with the bit as a mask.
  void MarkSubtreeWalk(LevelItemId item, std::uint32_t b, bool startsFirst);
  std::uint32_t UsableMask() const;
  bool StartsUnit(LevelItemId leaf, std::uint32_t mask) const;
  LevelItemId UsableTopAncestor(LevelItemId item) const;
  LevelItemId FindNextTopUnit(LevelItemId from) const;
  LevelItemId FindPrevTopUnit(LevelItemId from) const;
  LevelItemId StepSiblingsEx(LevelItemId item, CDunIterationState& state) const;
  bool NeighbourInTree(LevelItemId item, int level, bool next, bool anyParents, LevelItemId& answer) const;
  LevelItemId OrderEntry(LevelItemId item) const;
  void SetOrderEntry(LevelItemId item, LevelItemId next);
  bool IsValidItem(LevelItemId item) const;
  // The item of a usable overlay level that holds item (the lowest such
  // level), for an item without a usable parent of its own.
  LevelItemId UsableOverlayParent(LevelItemId item) const;
  // One step up towards level: through the overlay table when level is an
  // overlay level built from the item's level, else the item's parent
  // (usable parents only when usableOnly is set).
  LevelItemId StepUpTowards(LevelItemId item, int level, bool usableOnly) const;

  // state
  CTraPoolOwner* owner_;
  platform::RecursiveLock lock_;
  std::array<std::unique_ptr<CTraPoolLevel>, kLevelCount> levels_;
  std::atomic<std::uint32_t> activeMask_{0};
  // Level bits of the unit-start masks that are set on every leaf unless
  // table D says otherwise (SetBitOnAllLeaves since the last clear), and
  // those that table D may hold set somewhere (job thread only).
  std::atomic<std::uint32_t> markedLeafBits_{0};
  std::uint32_t dirtyLeafBits_ = 0;
  // Brings in the pages of the link and unit-start tables a level about to
  // be built will write, while its decoder starts (set-up and reset wait
  // for it: the pages must not be released under it).
  std::thread prefaulter_;
  void WaitForPrefaulter();
  // Levels set up as leaf levels, and overlay levels (job thread only:
  // the subtree walks of a build read these rather than each level's
  // atomics).
  std::uint32_t leafLevelBits_ = 0;
  std::uint32_t overlayLevelBits_ = 0;
};

// Follows first children down to a leaf level; the item itself when it is
// kNoItem or on a leaf level.
LevelItemId GetFirstLeafOfItem(const CTraPool& store, LevelItemId item);

// Walks the children of a parent.
class CChildIterator {
 public:
  CChildIterator(const CTraPool& store, LevelItemId parent, LevelItemId startChild = kNoItem);
  LevelItemId Current() const { return current_; }
  bool IsValid() const { return current_ != kNoItem; }
  void Next();

 private:
  const CTraPool& store_;
  LevelItemId current_;
  LevelItemId parent_;
};
