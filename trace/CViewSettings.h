// The level model of one trace view: which levels the view shows and, for
// every item of every level, whether it is shown, hidden, collapsed or
// expanded, marked by a search or outside the view range. It turns the record
// store's depth-first order of display units into the rows the view draws:
// it steps from row to row, counts the rows, maps row numbers to items and
// back for the scroll bar and makes the tree lines of a row's indentation.
// The model is a job thread with one slot: the skip list (long runs of
// hidden units, crossed in one jump) and the scroll map are built on its own
// thread while the view keeps drawing. It reports to its child frame by
// broadcasts carried in message 0x8073 (a ViewBroadcast record).
// Threads: flags change and commands run on the user-interface thread, each
// cancelling the running job first; rows are walked by any thread that
// draws or walks the view; the job messages run on the model's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Messages.h"
#include "trace/CJobThread.h"
#include "trace/CTraPool.h"
#include "trace/LevelItemId.h"
#include "trace/WindowMessageIds.h"

class CViewSettingsDocument;
class CViewSettingsOptions;
class ProgressReporter;

// Item view flags (one 32-bit word per item; the low byte is the model's).
namespace ViewFlag {
constexpr std::uint32_t kHidExpl = 1;          // hidden by itself (Hide command, hiding rules)
constexpr std::uint32_t kHidColl = 2;          // an ancestor is collapsed
constexpr std::uint32_t kHidHid = 4;           // an ancestor is hidden
constexpr std::uint32_t kDataBlockUndef = 8;   // search mark / per-level display flag; does not hide
constexpr std::uint32_t kAddInfo = 16;         // a decoded item all of whose children are hidden
constexpr std::uint32_t kExpand = 32;          // expanded: its children are shown
constexpr std::uint32_t kHidFindAll = 64;      // hidden by a find-all pass
constexpr std::uint32_t kHidRange = 128;       // outside the view range
constexpr std::uint32_t kNotShown = 0xD7;      // an item is shown when none of these is set
constexpr std::uint32_t kHiddenNotCollapsed = 0xD5;
}  // namespace ViewFlag

constexpr bool IsShownFlags(std::uint32_t flags) { return (flags & ViewFlag::kNotShown) == 0; }

// The message that carries a broadcast to the child frame: wParam is a
// ViewBroadcast that the frame reads and never frees: a sent broadcast's
// record is the sender's, a posted one's goes with its message (handled,
// or dropped with a frame that closed first).
struct ViewBroadcast {
  std::uint32_t message = 0;
  platform::WPARAM wParam = 0;
  platform::LPARAM lParam = 0;
};
// Posts a broadcast to the frame; false when the frame no longer receives.
bool PostViewBroadcast(platform::MessageTarget& frame, std::uint32_t message, platform::WPARAM wParam,
                       platform::LPARAM lParam);

// The flags of one level, one word per item, with the number of items that
// pass the shown test kept exact by every change.
class CLevelFlagArray {
 public:
  void Init(std::uint32_t count, std::uint32_t flags);
  void Release();
  bool IsAllocated() const { return allocated_; }
  std::uint32_t GetCount() const { return count_; }
  std::uint32_t GetShownCount() const { return shown_; }
  std::uint32_t Get(std::uint32_t index) const { return flags_[index]; }
  // +1 when the item became shown, -1 when it became hidden, else 0.
  int SetFlags(std::uint32_t index, std::uint32_t bits);
  int ClearFlags(std::uint32_t index, std::uint32_t bits);
  void SetFlagsAll(std::uint32_t bits);
  void ClearFlagsAll(std::uint32_t bits);
  // Counts the shown items afresh (one progress unit per item).
  std::uint32_t Recount(ProgressReporter* progress);

 private:  // state
  struct FreeWords {
    // The bytes of a map of their own; 0 for a block of the heap.
    std::size_t mappedBytes;
    void operator()(std::uint32_t* words) const;
  };
  // Words of no flags are taken from the system as zeroed memory that it
  // maps only when written: a level of ten million packets costs nothing
  // until its items' flags change.
  std::unique_ptr<std::uint32_t[], FreeWords> flags_;
  std::uint32_t count_ = 0;
  std::uint32_t shown_ = 0;
  // The bits that some word may hold: a level-wide clear of other bits
  // changes nothing and leaves its words untouched.
  std::uint32_t mayHold_ = 0;
  bool allocated_ = false;
};

// Every display unit after `from` and before `to` is hidden (from -1: the
// run starts the trace; to -1: it ends it). `steps` is the number of unit
// steps from `from` to `to`.
struct CViewSkipRecord {
  LevelItemId from = kNoItem;
  LevelItemId to = kNoItem;
  CDunIterationState stateAtTo;
  std::uint32_t steps = 0;
};
using CViewSkipList = std::vector<CViewSkipRecord>;

// Where a walk stands in the skip list; one per walk, reset for a new walk.
struct CViewSkipCursor {
  std::shared_ptr<const CViewSkipList> list;  // the list as it was when the walk began
  std::size_t current = 0;                    // the record to look at next
  bool positioned = false;
  void Reset() {
    list.reset();
    current = 0;
    positioned = false;
  }
};

// One bucket of the scroll map: a row, its item and the iteration state there.
struct CScrollMapBucket {
  LevelItemId item = kNoItem;
  CDunIterationState state;
  std::int64_t row = 0;
};

struct CViewScrollMap {
  std::vector<CScrollMapBucket> buckets;  // at most 256
  std::int64_t rowCount = 0;
  double step = 0.0;
};

class CViewSettings : public CJobThread {
 public:
  static constexpr int kFlagArrayCount = 31;
  static constexpr int kMaxBuckets = 256;
  static constexpr std::uint32_t kSkipThreshold = 1000;  // steps of a recorded hidden run
  static constexpr std::size_t kMaxTreeLines = 32;

 public:  // life and set-up: user-interface thread
  // frame: receives the broadcasts (may be null); options: the frame's
  // display options, which outlive the model.
  CViewSettings(platform::MessageTarget* frame, CViewSettingsOptions* options);
  ~CViewSettings() override;  // stops the thread
  // Stops the thread for good: later requests post no work (the frame stops
  // the model before the document goes).
  void Stop();

  // Remembers the document and its store and sizes the level-0 array for
  // the header's item count with the options' initial flags of level 0.
  void Attach(CViewSettingsDocument* document);
  // Takes the document's store (or the given one) and sizes the level-0
  // array when it has none yet.
  void AttachPool(CTraPool* store = nullptr);
  CViewSettingsDocument* GetDocument() const { return document_; }
  CTraPool* GetStore() const { return store_; }
  CViewSettingsOptions* GetOptions() const { return options_; }
  platform::MessageTarget* GetFrame() const { return frame_; }

  // Rebuild, then the options' visible levels, then the broadcasts 0x8006,
  // 0x8001, 0x8007 and the command update of the frame.
  void ApplyLevelMask(LevelMask levels);
  // Recomputes levels, flag arrays and rows after the requested levels or
  // the store changed. Dispatches messages (user input aside) as it goes
  // over large levels; a rebuild asked for meanwhile follows this one.
  void Rebuild(LevelMask levels);
  // Broadcasts 0x800D and 0x8004 (0, 1), cancels the running job and posts
  // the skip-list and scroll-map job (only cancels while a pass holds the
  // job, below).
  void RequestRebuild();
  // Cancels the job and waits for it; empties the skip list, and the scroll
  // map when force is set or the row count moved enough.
  void CancelJob(bool force);
  // The store's active levels become the view's levels.
  void SetActiveLevelsOfPool();

  // Held by a pass that writes flags over several steps and dispatches
  // messages between them (the document's hiding passes): commands and
  // nested passes run meanwhile change flags and ask for the job as usual,
  // but no job is posted until the last hold ends; the pass asks for it
  // then (RequestRebuild). User-interface thread.
  class JobHold {
   public:
    explicit JobHold(CViewSettings& model) : model_(&model) { ++model_->jobHolds_; }
    ~JobHold() { Release(); }
    JobHold(const JobHold&) = delete;
    JobHold& operator=(const JobHold&) = delete;
    void Release() {
      if (model_ != nullptr) --model_->jobHolds_;
      model_ = nullptr;
    }

   private:
    CViewSettings* model_;
  };
  bool IsJobHeld() const { return jobHolds_ > 0; }

  // The view range: first and last item, (-1, -1) for the whole trace.
  void SetRange(LevelItemId first, LevelItemId last);
  void GetRange(LevelItemId& first, LevelItemId& last) const;
  void ReapplyRange();

  // The levels the view shows, and those it waits for while they are built.
  LevelMask GetViewLevels() const { return viewLevels_; }
  LevelMask GetPendingLevels() const { return pendingLevels_; }
  LevelMask GetShownLevels() const { return viewLevels_ | pendingLevels_; }

 public:  // flags: user-interface thread; nothing is posted
  std::uint32_t GetFlags(LevelItemId item) const;
  bool IsShown(LevelItemId item) const;
  bool IsItemFlagged(LevelItemId item, std::uint32_t mask) const { return (GetFlags(item) & mask) != 0; }
  const CLevelFlagArray& GetFlagArray(int level) const { return arrays_[static_cast<std::size_t>(level)]; }

  void SetLevelFlagsAt(int level, std::uint32_t bits);
  void ClearLevelFlagsAt(int level, std::uint32_t bits);
  void SetFlagsAllArrays(std::uint32_t bits);
  void ClearFlagsAllArrays(std::uint32_t bits);
  void ClearFlagsDecodedLevels(std::uint32_t bits);
  void ClearFlagsBaseLevels(std::uint32_t bits);
  // Sets setBits on every item whose flags in the other model have any of
  // testBits.
  void OrFlagsFrom(const CViewSettings& other, std::uint32_t testBits, std::uint32_t setBits);
  // Item operations, called with bit 1 (hide) or 32 (collapse, expand) from
  // outside; they call themselves with 4 and 2 on descendants.
  void HideItem(LevelItemId item, std::uint32_t bit);
  void UnhideItem(LevelItemId item, std::uint32_t bit);
  void ClearFlagsSubtree(LevelItemId item, std::uint32_t bits);
  // Clears bits of the one item (its descendants keep theirs).
  void ClearItemFlagsOf(LevelItemId item, std::uint32_t bits) { ClearItemFlags(item, bits); }
  void Collapse(LevelItemId item, std::uint32_t bit);
  void Expand(LevelItemId item, std::uint32_t bit);
  // Expands or collapses every item of the level, first storing the level's
  // Expand option when asked. Dispatches messages (user input aside) as it
  // goes over a large level.
  void SetLevelHidden(int level, bool expand, bool storeInOptions);
  // Marks with AddInfo the items of the levels whose children are all
  // hidden (or that have none); dispatches messages as SetLevelHidden does.
  void ShowAllAtLevels(LevelMask levels);
  void SetMatchFlag(LevelItemId item, bool on);
  // Sets or clears flag bits of one item (the expanded state of a script
  // cell block).
  void SetItemFlagBits(LevelItemId item, std::uint32_t bits, bool on);
  void SetLevelDisplayFlags(int level, bool on);
  bool IsLevelFlaggedInDocument(int level, int flagId) const;
  void SetLastMatch(LevelItemId item, int firstElement, int lastElement);
  LevelItemId GetLastMatch() const { return lastMatch_; }
  // The matched span of the last match (first and last element, -1 none).
  int GetLastMatchFirst() const { return lastMatchFirst_; }
  int GetLastMatchLast() const { return lastMatchLast_; }

 public:  // commands: user-interface thread
  // Hide or show one item again, then rebuild.
  void RequestHide(LevelItemId item);
  void RequestUnhide(LevelItemId item);
  // Expands what hides the item (only a collapse, unless forced) and asks
  // for a rebuild; 1 when it changed anything.
  int MakeItemVisible(LevelItemId item, bool force);
  void RequestCollapse(LevelItemId item);
  void RequestExpand(LevelItemId item);

 public:  // rows and iteration: any thread that draws or walks the view
  LevelItemId GetFirstShown() const;
  LevelItemId GetLastShown() const;
  LevelItemId GetNextDun(LevelItemId item) const;
  LevelItemId GetNextDunEx(LevelItemId item, CDunIterationState& state, CViewSkipCursor& cursor,
                           CDunPendingList& pending) const;
  LevelItemId GetShownFrom(LevelItemId item) const;
  LevelItemId GetNextShownFrom(LevelItemId item, CDunIterationState& state, CViewSkipCursor& cursor,
                               CDunPendingList& pending) const;
  LevelItemId GetShownOrPrev(LevelItemId item) const;
  LevelItemId GetPrevShown(LevelItemId item) const;
  // The previous row; the state is set up anew for the item returned.
  LevelItemId GetPrevShownEx(LevelItemId item, CDunIterationState& state) const;
  // Next or previous index on the item's level whose flags have none of
  // 0xD5 (and, when asked, that the document accepts); for a view without
  // a store.
  LevelItemId StepShown(LevelItemId item, bool forward, bool askDocument) const;

  // Rows: the sum of the shown counts of the viewed levels (recounted first
  // with a progress window when asked); an estimate while the job runs.
  std::int64_t GetShownCount(bool recount = false);
  std::int64_t GetShownCount() const;
  // Scroll-map lookups: the item of the bucket at or before a row, and the
  // row of the bucket at or before an item; estimates while the job runs.
  LevelItemId RowToItem(std::int64_t row) const;
  std::int64_t FindShown(LevelItemId item) const;
  // The item of a row: from the bucket at or before it, walked on.
  LevelItemId GetShownAt(std::int64_t row) const;
  // Rows map straight to packet numbers: only packets are viewed and every
  // packet of the range is a row.
  bool IsDirectMode() const;
  // Items of all the level arrays.
  std::int64_t GetTotalItemCount() const;

  int GetDepth(LevelItemId item) const;
  // The indentation glyphs of a row in code page 437: 195 tee, 192 corner,
  // 179 vertical bar, 32 space; at most 32.
  std::string BuildTreeLines(LevelItemId item) const;
  int CompareRows(LevelItemId a, LevelItemId b) const;
  // An item on a level the view does not show becomes its first descendant
  // on a viewed level.
  void AdjustToViewLevels(LevelItemId& item) const;
  bool IsLevelCollapsedToParent(int level) const;

  // The scroll map and the skip list as they stand (copies; tests and the
  // developer dialogs).
  CViewScrollMap GetScrollMapCopy() const;
  std::shared_ptr<const CViewSkipList> GetSkipList() const;
  bool IsJobRunning() const;

 protected:  // the model's thread
  platform::LRESULT OnMessage(const platform::Message& m) override;

 private:
  using FlagOp = int (CLevelFlagArray::*)(std::uint32_t, std::uint32_t);
  void RebuildLevels(LevelMask levels);
  bool HasArray(LevelItemId item) const;
  int SetItemFlags(LevelItemId item, std::uint32_t bits);
  int ClearItemFlags(LevelItemId item, std::uint32_t bits);
  bool HasChildren(LevelItemId item) const;
  template <typename F>
  void ForEachChild(LevelItemId item, F&& f) const;
  void BroadcastNow(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
  void PostBroadcast(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
  void ApplyRangeFlags();
  LevelItemId FirstUnit() const;
  LevelItemId TopUnitOf(LevelItemId item) const;
  LevelItemId StepLevel0(LevelItemId item, bool forward) const;
  std::int64_t EstimateRows() const;
  std::int64_t ExactShownCount() const;
  bool ScrollMapNeedsRebuild(std::int64_t rows) const;
  void ClearScrollMap();
  void SetSkipList(std::shared_ptr<const CViewSkipList> list);
  bool SkipJump(LevelItemId& item, CDunIterationState& state, CViewSkipCursor& cursor) const;
  LevelItemId StepOnce(LevelItemId item, CDunIterationState& state, CDunPendingList& pending) const;
  // The next display unit in the store's order, entering every item's
  // children (the walks of the model's thread).
  LevelItemId NextUnit(LevelItemId item, CDunIterationState& state, CDunPendingList& pending) const;
  bool UnitsArePacketIndexes() const;
  // The next or previous shown packet by index (a packets-only view).
  LevelItemId ScanPackets(LevelItemId item, bool forward) const;

  // The model's thread.
  void OnBuildSkipList();
  void OnPatchExpanded(LevelItemId end, LevelItemId item);
  void OnPatchCollapsed(LevelItemId item);
  bool BuildSkipList(CViewSkipList& list) const;
  bool BuildScrollMap(std::int64_t rows);
  void RebuildScrollMapIfNeeded();
  bool IsCancelled() const { return const_cast<CViewSettings*>(this)->GetSlot(0).IsCancelled(); }

 private:  // state
  platform::MessageTarget* frame_;
  CViewSettingsOptions* options_;
  CViewSettingsDocument* document_ = nullptr;
  CTraPool* store_ = nullptr;
  LevelItemId rangeFirst_ = kNoItem;
  LevelItemId rangeLast_ = kNoItem;
  std::array<CLevelFlagArray, kFlagArrayCount> arrays_;
  LevelMask viewLevels_;
  LevelMask pendingLevels_;
  // The view shows leaf levels only: units follow each other in the order
  // of the leaves (the common packets-only view steps without the tree).
  bool leavesOnly_ = false;
  // ... and the packets are the only leaf level: units are packet indexes
  // (while the packets have no order chain).
  bool packetsOnly_ = false;
  mutable std::mutex mapMutex_;  // the map is read by the view while the job publishes it
  CViewScrollMap map_;
  mutable std::mutex skipMutex_;
  std::shared_ptr<const CViewSkipList> skipList_;
  // The record taken out of the skip list by RequestExpand: written before
  // the expand job is posted, read by that job.
  CViewSkipRecord expandedRun_;
  std::atomic<bool> stopped_{false};
  int jobHolds_ = 0;  // JobHold objects alive (user-interface thread)
  // A rebuild runs; the levels of the one asked for meanwhile.
  bool rebuilding_ = false;
  bool rebuildDeferred_ = false;
  LevelMask deferredLevels_;
  LevelItemId lastMatch_ = kNoItem;
  int lastMatchFirst_ = -1;
  int lastMatchLast_ = -1;
};
