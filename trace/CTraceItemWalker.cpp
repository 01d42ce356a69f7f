/*
 * Walks the items of one or several trace levels and reports progress on the way.
 * CreateTraceItemWalker chooses the walker: a merged one unless exactly one level is named, a
 * handle-only one for levels outside the base levels, and otherwise one that reads records, over
 * the whole range or over the error ranges in it. SetRange must fix the ends and the direction
 * before a walker opens or positions itself. Each walker's Advance moves on and then steps the
 * shared progress, which also picks up a cancel in cancelled_.
 */
#include "trace/CTraceItemWalker.h"

#include <cstdlib>
#include <utility>

#include "trace/CLevelDescriptor.h"
#include "trace/CRecordReadCache.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CTraceEntity.h"
#include "trace/ProgressReporter.h"

// ---- CProgressIterator ----

CProgressIterator::CProgressIterator(std::string statusText, bool cancellable, std::uint32_t threshold,
                                     CJobThread* progressThread)
    : statusText_(std::move(statusText)),
      cancellable_(cancellable),
      threshold_(threshold),
      progressThread_(progressThread) {}

// Steps counted in batches may still be waiting, so they are reported before the progress ends.
CProgressIterator::~CProgressIterator() {
  if (progress_ && progressStarted_) {
    ReportSteps();
    progress_->End();
  }
}

bool CProgressIterator::Advance() { return StepProgress(); }

// Takes effect once; later calls return at once. The total is 0 when there is no status text, when
// the count does not exceed the threshold or when it does not fit 32 bits: with a threshold of
// 1600, 1600 items give 0 and 1601 items give 1601.
void CProgressIterator::BeginProgress() {
  if (progressStarted_) return;
  progressStarted_ = true;
  if (!progress_) progress_ = CreateProgressReporter();
  const std::int64_t count = IsValid() ? GetItemCount() : 0;
  const std::uint32_t total =
      (!statusText_.empty() && count > static_cast<std::int64_t>(threshold_) && count <= 0xFFFFFFFFll)
          ? static_cast<std::uint32_t>(count)
          : 0;
  progress_->Begin(statusText_, cancellable_, total, progressThread_);
}

// Credits items that the walk jumps over without visiting them. Zero or negative units still begin
// the progress and report the waiting steps.
void CProgressIterator::AdvanceProgress(std::int64_t units) {
  BeginProgress();
  ReportSteps();
  if (units > 0 && progress_->Advance(static_cast<std::uint32_t>(units))) cancelled_ = true;
}

void CProgressIterator::ReportSteps() {
  if (unreportedSteps_ == 0) return;
  const std::uint32_t steps = unreportedSteps_;
  // Cleared before the report, so that no step is counted twice.
  unreportedSteps_ = 0;
  if (progress_->Advance(steps)) cancelled_ = true;
}

// Runs after the walker has moved. On a valid position it counts one step; past the end it reports
// what is waiting, asks for the cancel state and ends the progress.
bool CProgressIterator::StepProgress() {
  if (!progressStarted_) BeginProgress();
  if (IsValid()) {
    // Advance answers the cancel state after counting the step.
    ReportSteps();
    if (progress_->Advance(1)) cancelled_ = true;
  } else {
    ReportSteps();
    if (progress_->IsCancelled()) cancelled_ = true;
    progress_->End();
  }
  // Asked anew, because a cancel noticed just above can end the walk: CTreeItemWalker::IsValid,
  // for one, checks cancelled_.
  return IsValid();
}

// ---- CTraceItemWalker ----

CTraceItemWalker::CTraceItemWalker(CTraceDocumentAccess* document, int level, std::string statusText,
                                   bool cancellable, std::uint32_t threshold, CViewSettings* view)
    : CProgressIterator(std::move(statusText), cancellable, threshold,
                        document ? document->GetProgressThread() : nullptr),
      document_(document),
      level_(level),
      view_(view) {}

// Both ends count and the direction does not matter: 5 to 9 and 9 to 5 both give 5.
std::int64_t CTraceItemWalker::GetItemCount() const { return std::llabs(endIndex_ - startIndex_) + 1; }

CTraPool* CTraceItemWalker::GetStore() const { return document_ ? document_->GetStore() : nullptr; }

void CTraceItemWalker::SetRange(LevelItemId startItem, std::int32_t startValue, LevelItemId endItem,
                                std::int32_t endValue) {
  // Has to come before the ends are resolved, since ResolveLevelItem looks them up on level_.
  if (startItem == kNoItem && endItem == kNoItem && level_ == 31) level_ = 0;
  const LevelItemId start = document_ ? document_->ResolveLevelItem(startItem, level_, false) : kNoItem;
  const LevelItemId end = document_ ? document_->ResolveLevelItem(endItem, level_, true) : kNoItem;
  startPosition_ = {start, startValue};
  endPosition_ = {end, endValue};
  startIndex_ = ItemIndex(start);
  endIndex_ = ItemIndex(end);
  // The walk runs backward only when both ends are known and the end lies before the start, as in
  // 9 to 5.
  forward_ = endIndex_ == -1 || startIndex_ == -1 || endIndex_ >= startIndex_;
}

// Negative when this walker stands earlier, positive when later. A walker without a position sorts
// behind one that has a position. Items on different levels are compared through first children:
// if p's first child is packet 40 and q is packet 38, the result is 2. A missing store or child
// stops the descent, and the indexes reached by then are compared.
std::int64_t CTraceItemWalker::Compare(const CTraceItemWalker& other) const {
  LevelItemId p = GetPosition();
  LevelItemId q = other.GetPosition();
  if (p == kNoItem && q == kNoItem) return 0;
  if (p == kNoItem || q == kNoItem) return p == kNoItem ? 1 : -1;
  CTraPool* store = GetStore();
  while (ItemLevel(p) != ItemLevel(q) && store) {
    // Bring the item on the higher level down to its first child.
    if (ItemLevel(p) > ItemLevel(q)) {
      const LevelItemId child = store->GetFirstChild(p);
      if (child == kNoItem) break;
      p = child;
    } else {
      const LevelItemId child = store->GetFirstChild(q);
      if (child == kNoItem) break;
      q = child;
    }
  }
  return static_cast<std::int64_t>(ItemIndex(p)) - ItemIndex(q);
}

// ---- CCachedTraceItemWalker ----

CCachedTraceItemWalker::CCachedTraceItemWalker(CTraceDocumentAccess* document, std::int32_t first,
                                               std::int32_t last, std::string statusText, bool cancellable,
                                               std::uint32_t threshold, CViewSettings* view)
    : CTraceItemWalker(document, 0, std::move(statusText), cancellable, threshold, view) {
  // A negative number leaves that end open, so SetRange puts the first or last packet there. Open
  // relies on the indexes set here.
  SetRange(first < 0 ? kNoItem : MakeItemId(0, static_cast<std::uint32_t>(first)), -1,
           last < 0 ? kNoItem : MakeItemId(0, static_cast<std::uint32_t>(last)), -1);
  Open();
}

CCachedTraceItemWalker::CCachedTraceItemWalker(CTraceDocumentAccess* document, LevelItemId start, LevelItemId end,
                                               std::string statusText, bool cancellable, std::uint32_t threshold,
                                               CViewSettings* view)
    : CTraceItemWalker(document, start == kNoItem ? (end == kNoItem ? 0 : ItemLevel(end)) : ItemLevel(start),
                       std::move(statusText), cancellable, threshold, view) {
  // The level comes from the start handle, or from the end handle when the start is open, so an
  // open end is looked up on the level of the given one.
  SetRange(start, -1, end, -1);
  Open();
}

CCachedTraceItemWalker::~CCachedTraceItemWalker() = default;

// Leaves cache_ and entity_ empty when an end is unresolved or there is no document.
void CCachedTraceItemWalker::Open() {
  if (startIndex_ < 0 || endIndex_ < 0 || !document_) return;
  cache_ = std::make_unique<CRecordReadCache>(document_->GetRecordReadSource(), static_cast<std::int32_t>(startIndex_),
                                              static_cast<std::int32_t>(endIndex_), level_);
  if (!entity_) {
    entity_ = document_->CreateLevelReader(level_);
    // The walk's records are read with the document's facts of its start.
    if (entity_) entity_->HoldDocumentFacts();
  }
  // AttachCurrent uses both the cache and the reader, so the cache is kept only when it stands on
  // a record and a reader exists.
  if (cache_->IsExhausted() || cancelled_ || !entity_) {
    cache_.reset();
    return;
  }
  AttachCurrent();
}

// The reader only points at the bytes the cache holds. They have to be used before the next
// Advance, which may refill the buffer.
void CCachedTraceItemWalker::AttachCurrent() {
  // The cache stands on a record whenever the walker keeps it.
  entity_->AttachRecord(cache_->HeldRecord(), cache_->HeldLength(), cache_->HeldHandle());
}

bool CCachedTraceItemWalker::Advance() {
  if (!IsValid()) return false;
  // True while the run already read has another record. Otherwise the cache goes on from its own
  // position, and it is dropped once nothing is left.
  if (cache_->Advance()) {
    AttachCurrent();
  } else {
    // The next run goes into the same buffer.
    cache_->ContinueFrom(*cache_);
    if (cache_->IsExhausted()) {
      cache_.reset();
    } else {
      AttachCurrent();
    }
  }
  // StepProgress's step for a walker that goes on, without its virtual
  // validity questions (this class is final), told in batches.
  if (progressStarted_ && IsValid()) return BatchedProgressStep() && IsValid();
  // Reached when the progress has not begun yet, and when the walk is over, so that the batched
  // steps are reported and the progress ended.
  return StepProgress();
}

// ---- CRangeSearchWalker ----

CRangeSearchWalker::CRangeSearchWalker(const TraceWalkSpec& spec, int level)
    : CTraceItemWalker(spec.document, level, spec.statusText, spec.cancellable, spec.progressThreshold,
                       spec.viewSettings),
      ranges_(spec.errorRanges) {
  // Opens an inner walker on the first range between the two ends. Without ranges, without
  // resolved ends or with an empty cursor, inner_ stays null and Advance returns false.
  SetRange(spec.start.item, spec.start.value, spec.end.item, spec.end.value);
  if (!ranges_ || startIndex_ < 0 || endIndex_ < 0) return;
  cursor_ = ranges_->WalkRanges(static_cast<std::int32_t>(startIndex_), static_cast<std::int32_t>(endIndex_));
  if (cursor_ && cursor_->NextRange(first_, last_) && first_ != -1 && last_ != -1) {
    OpenInner(first_, last_);
    BeginProgress();
    // The items before the first range count as done: with a start of 0 and a first range at 100,
    // that is 100 units.
    AdvanceProgress(std::llabs(first_ - startIndex_));
  }
}

CRangeSearchWalker::~CRangeSearchWalker() = default;

// The empty status text makes the inner walker's progress total 0, so the count is shown by this
// walker alone.
void CRangeSearchWalker::OpenInner(std::int32_t first, std::int32_t last) {
  inner_ = std::make_unique<CCachedTraceItemWalker>(document_, MakeItemId(level_, static_cast<std::uint32_t>(first)),
                                                    MakeItemId(level_, static_cast<std::uint32_t>(last)), "", true,
                                                    1600, view_);
}

bool CRangeSearchWalker::Advance() {
  if (!inner_) return false;
  inner_->Advance();
  if (!inner_->IsValid()) {
    inner_.reset();
    // NextRange overwrites last_, and the gap is measured from the old value. From range 10 to 19
    // on to 30 to 39, |30 - 19| - 1 = 10 items were skipped; ranges that touch give 0.
    const std::int32_t before = last_;
    if (cursor_ && cursor_->NextRange(first_, last_) && first_ != -1 && last_ != -1) {
      AdvanceProgress(std::llabs(static_cast<std::int64_t>(first_) - before) - 1);
      OpenInner(first_, last_);
    }
  }
  return StepProgress();
}

// ---- CTreeItemWalker ----

CTreeItemWalker::CTreeItemWalker(CTraceDocumentAccess* document, int level, LevelItemId start, LevelItemId end,
                                 std::string statusText, bool cancellable, std::uint32_t threshold,
                                 CViewSettings* view)
    : CTraceItemWalker(document, level, std::move(statusText), cancellable, threshold, view),
      store_(document ? document->GetStore() : nullptr) {
  SetRange(start, -1, end, -1);
  // Built from level_ after SetRange, which may have turned level 31 into level 0.
  current_ = startIndex_ < 0 ? kNoItem : MakeItemId(level_, static_cast<std::uint32_t>(startIndex_));
}

// Moves the handle only and reads no record. At the last index, adding 1 would carry out of the
// index bits, and at index 0 subtracting 1 would borrow from the bits above; both become kNoItem
// instead.
bool CTreeItemWalker::Advance() {
  if (current_ != kNoItem) {
    if (forward_) {
      current_ = (current_ & kItemIndexMask) == kItemIndexMask ? kNoItem : current_ + 1;
    } else {
      current_ = (current_ & kItemIndexMask) == 0 ? kNoItem : current_ - 1;
    }
  }
  return StepProgress();
}

bool CTreeItemWalker::IsValid() const {
  if (cancelled_ || current_ == kNoItem) return false;
  const std::int64_t index = ItemIndex(current_);
  // The end item itself belongs to the walk. An unresolved end has index -1 and counts as forward,
  // so no index passes the test.
  return forward_ ? index <= endIndex_ : index >= endIndex_;
}

// ---- CMergedLevelWalker ----

CMergedLevelWalker::CMergedLevelWalker(const TraceWalkSpec& spec)
    : CTraceItemWalker(spec.document, spec.levels.Lowest(), spec.statusText, spec.cancellable,
                       spec.progressThreshold, spec.viewSettings) {
  // Makes one walker per level through the factory; each mask names a single level, so the factory
  // does not come back here. No status text is passed on, which leaves the display of progress to
  // the merged walker.
  for (LevelMaskIterator it(spec.levels, false); it.level != -1; LevelMaskNext(it)) {
    TraceWalkSpec one;
    one.document = spec.document;
    one.levels = LevelMask::OfLevel(it.level);
    one.start = {spec.start.item, -1};
    one.end = {spec.end.item, -1};
    std::unique_ptr<CTraceItemWalker> walker = CreateTraceItemWalker(one);
    if (!walker) continue;
    total_ += walker->GetItemCount();
    if (walker->IsValid()) Insert(std::move(walker));
  }
  if (!list_.empty()) {
    // The walker in front is taken out of the list: current_ is the one whose turn it is, and
    // list_ holds the others in order.
    current_ = std::move(list_.front());
    list_.erase(list_.begin());
  }
}

CMergedLevelWalker::~CMergedLevelWalker() = default;

// Keeps list_ ordered. The walker goes in front of the first one it is before; on a tie it lands
// behind, so the walkers already there come first.
void CMergedLevelWalker::Insert(std::unique_ptr<CTraceItemWalker> walker) {
  auto at = list_.begin();
  while (at != list_.end() && !walker->IsBefore(**at)) ++at;
  list_.insert(at, std::move(walker));
}

// Merges the levels by position. If current_ moves from 3 to 4 while the next walker stands at 5,
// it stays in front; if it moves to 6, the other one takes over. It is moved only while outside
// the list, since a change of position inside would break the order.
bool CMergedLevelWalker::Advance() {
  if (current_) {
    current_->Advance();
    if (current_->IsValid()) Insert(std::move(current_));
    // Drops a walker that has reached its end; after an insert the pointer is already null.
    current_.reset();
    if (!list_.empty()) {
      current_ = std::move(list_.front());
      list_.erase(list_.begin());
    }
  }
  return StepProgress();
}

// ---- factory and holder ----

std::unique_ptr<CTraceItemWalker> CreateTraceItemWalker(const TraceWalkSpec& spec) {
  // level ends up as the last level visited and is used only when count is 1.
  int count = 0;
  int level = -1;
  for (LevelMaskIterator it(spec.levels, false); it.level != -1; LevelMaskNext(it)) {
    ++count;
    level = it.level;
  }
  if (count == 0 && spec.levels.Bits() == 0x80000000u && spec.start.item == kNoItem && spec.end.item == kNoItem) {
    // Level 31 with both ends open names the packets.
    count = 1;
    level = 0;
  }
  // A mask that yields no level also comes here and gives a merged walker with nothing in its
  // list.
  if (count != 1) return std::make_unique<CMergedLevelWalker>(spec);

  if (!GetActiveLevelDescriptor().baseLevels.Has(level)) {
    return std::make_unique<CTreeItemWalker>(spec.document, level, spec.start.item, spec.end.item, spec.statusText,
                                             spec.cancellable, spec.progressThreshold, spec.viewSettings);
  }
  // Open ends become explicit handles, because the cached walker takes its level from them and
  // would fall back to level 0. With 100 items the ends are 0 and 99.
  TraceWalkSpec filled = spec;
  const std::uint32_t items = spec.document ? spec.document->GetWalkableItemCount(level) : 0;
  if (filled.start.item == kNoItem) filled.start = {MakeItemId(level, 0), -1};
  if (filled.end.item == kNoItem && items > 0) filled.end = {MakeItemId(level, items - 1), -1};
  // On an empty level, item 0 does not exist, so the start filled in above is withdrawn.
  if (filled.start.item == MakeItemId(level, 0) && items == 0) filled.start = {kNoItem, -1};
  if (spec.errorRanges && spec.errorRanges->CoversEveryItem()) {
    return std::make_unique<CRangeSearchWalker>(filled, level);
  }
  return std::make_unique<CCachedTraceItemWalker>(spec.document, filled.start.item, filled.end.item, spec.statusText,
                                                  spec.cancellable, spec.progressThreshold, spec.viewSettings);
}

void CWalkerHolder::Create(const TraceWalkSpec& spec) {
  walker_ = CreateTraceItemWalker(spec);
  // Requires both ends to be given explicitly, although the walker itself can resolve open ones.
  valid_ = spec.start.item != kNoItem && spec.end.item != kNoItem;
}

// Sets neither ends nor error ranges in the spec, and marks the holder valid whatever the walker
// finds.
void CWalkerHolder::CreateFromHandle(CTraceDocumentAccess* document, LevelMask levels, std::string statusText,
                                     bool cancellable, std::uint32_t threshold, CViewSettings* view) {
  TraceWalkSpec spec;
  spec.document = document;
  spec.levels = levels;
  spec.statusText = std::move(statusText);
  spec.cancellable = cancellable;
  spec.progressThreshold = threshold;
  spec.viewSettings = view;
  walker_ = CreateTraceItemWalker(spec);
  valid_ = true;
}
