// Level model: life, the levels of the view, the view range, the requests to
// the model's thread and the broadcasts to the child frame.
#include "trace/CViewSettings.h"

#include "platform/core/System.h"
#include "platform/core/WorkPulse.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CViewSettingsServices.h"

using namespace ViewFlag;

namespace {

constexpr LevelMask kBuiltInLevels(0xE);  // transactions, split transactions, transfers

// The levels of the mask with every level that must be built whenever one of
// them is shown, closed over again until nothing is added.
LevelMask CloseOverCompanions(const CLevelDescriptor& descriptor, LevelMask levels) {
  for (;;) {
    LevelMask grown = levels;
    for (LevelMaskIterator it(levels, false); it.level != -1; LevelMaskNext(it))
      grown.Unite(descriptor.companionLevels[static_cast<std::size_t>(it.level)]);
    if (grown == levels) return levels;
    levels = grown;
  }
}

}  // namespace

CViewSettings::CViewSettings(platform::MessageTarget* frame, CViewSettingsOptions* options)
    : CJobThread(1, "Level model"), frame_(frame), options_(options) {}

CViewSettings::~CViewSettings() { Stop(); }

void CViewSettings::Stop() {
  stopped_ = true;
  CJobThread::Stop();
}

void CViewSettings::Attach(CViewSettingsDocument* document) {
  document_ = document;
  store_ = document != nullptr ? document->GetStore() : nullptr;
  const std::uint32_t count = document != nullptr ? document->GetPacketCount() : 0;
  arrays_[0].Init(count, options_ != nullptr ? options_->GetInitialLevelFlags(0) : 0);
}

void CViewSettings::AttachPool(CTraPool* store) {
  if (store == nullptr && document_ != nullptr) store = document_->GetStore();
  // The model's thread walks the store: a view's updates hand over the same
  // store again and again while a job runs, so the pointer is written only
  // when it changes, and then only with no job running (a running one is
  // ended first, its skip list and scroll map going with the old store,
  // and asked again).
  if (store != store_) {
    if (GetSlot(0).GetState() != CJobSlot::stateIdle) {
      CancelJob(true);
      store_ = store;
      if (!stopped_) RequestRebuild();
    } else {
      store_ = store;
    }
  }
  if (!arrays_[0].IsAllocated()) {
    const std::uint32_t count = document_ != nullptr ? document_->GetPacketCount()
                                : store_ != nullptr   ? store_->GetItemCount(0)
                                                      : 0;
    arrays_[0].Init(count, options_ != nullptr ? options_->GetInitialLevelFlags(0) : 0);
  }
}

void CViewSettings::SetActiveLevelsOfPool() {
  if (store_ != nullptr) store_->SetActiveLevels(viewLevels_);
}

// ---- broadcasts ------------------------------------------------------------------

bool PostViewBroadcast(platform::MessageTarget& frame, std::uint32_t message, platform::WPARAM wParam,
                       platform::LPARAM lParam) {
  return frame.PostWithPayload(kMsgPostedBroadcast, std::make_shared<const ViewBroadcast>(ViewBroadcast{message, wParam, lParam}));
}

void CViewSettings::BroadcastNow(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (frame_ == nullptr) return;
  ViewBroadcast record{message, wParam, lParam};
  frame_->Send(kMsgPostedBroadcast, reinterpret_cast<platform::WPARAM>(&record), 0);
}

void CViewSettings::PostBroadcast(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (frame_ != nullptr) PostViewBroadcast(*frame_, message, wParam, lParam);
}

// ---- levels ----------------------------------------------------------------------

void CViewSettings::ApplyLevelMask(LevelMask levels) {
  Rebuild(levels);
  if (options_ != nullptr) options_->SetVisibleLevels(GetShownLevels());
  BroadcastNow(kMsgViewLevelsChanged, 0, 0);
  BroadcastNow(kMsgViewDisplayChanged, 0, 0);
  BroadcastNow(kMsgViewRebuildRows, 0, 0);
  if (frame_ != nullptr) frame_->Send(kMsgIdleUpdateCmdUI, 0, 0);
}

void CViewSettings::Rebuild(LevelMask levels) {
  // Its long steps dispatch messages: a rebuild asked for meanwhile (a level
  // command of an automation client, the end of a decoding job) runs once
  // this one is done, from what it left.
  if (rebuilding_) {
    deferredLevels_ = levels;
    rebuildDeferred_ = true;
    return;
  }
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(rebuilding_);
  RebuildLevels(levels);
  while (rebuildDeferred_) {
    rebuildDeferred_ = false;
    RebuildLevels(deferredLevels_);
  }
}

void CViewSettings::RebuildLevels(LevelMask levels) {
  platform::WaitCursor wait;
  const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();

  // 1-2. Nothing runs on the old state; the store is the document's.
  CancelJob(true);
  LevelMask defaults;
  if (options_ == nullptr || (options_->GetFlagWord() & 0x10) == 0) {
    defaults = kBuiltInLevels;
    if (document_ != nullptr) document_->EnsureStore();
  }
  if (document_ != nullptr) store_ = document_->GetStore();

  // 3-5. What is wanted and what must be built for it.
  const auto completeLevels = [this] { return store_ != nullptr ? store_->GetCompleteLevels() : LevelMask::OfLevel(0); };
  LevelMask complete = completeLevels();
  LevelMask missingBase = descriptor.baseLevels;
  missingBase.Exclude(complete);
  const LevelMask blocked = descriptor.GetDerivedLevelsOfMask(missingBase, true);
  LevelMask requested = levels;
  requested.Exclude(blocked);
  LevelMask wanted = document_ != nullptr ? document_->AdmitViewLevels(requested) : requested;
  wanted = descriptor.GetSourceLevelsOfMask(wanted, true);
  const LevelMask needed = descriptor.GetSourceLevelsOfMask(CloseOverCompanions(descriptor, wanted | defaults), true);
  LevelMask toBuild = needed;
  toBuild.Exclude(complete);
  LevelMask stillPending = pendingLevels_ & wanted;
  stillPending.Exclude(complete);
  toBuild.Unite(stillPending);

  // Built-in levels go to the document's job thread; other levels that
  // do not rest on the ones it builds now are built at once; the view
  // waits for the rest (a script level on finished transfers is built at
  // once, one on transfers still to come waits for them).
  const LevelMask builtIn = toBuild & kBuiltInLevels;
  LevelMask others = toBuild;
  others.Exclude(kBuiltInLevels);
  const LevelMask onBuiltIn = others & descriptor.GetDerivedLevelsOfMask(builtIn, false);
  LevelMask buildNow = others;
  buildNow.Exclude(onBuiltIn);
  if (document_ != nullptr) {
    if (!builtIn.IsEmpty()) document_->PostDecodeJob(builtIn);
    if (!buildNow.IsEmpty()) document_->BuildLevelsNow(buildNow);
  }
  pendingLevels_ = (builtIn | onBuiltIn) & wanted;

  // 7-8. The new view levels; a level that leaves the view opens its items.
  LevelMask view = wanted;
  view.Exclude(pendingLevels_);
  const LevelMask old = viewLevels_;
  LevelMask removed = old;
  removed.Exclude(view);
  LevelMask added = view;
  added.Exclude(old);
  LevelMask removedDecoded = removed;
  removedDecoded.Exclude(descriptor.baseLevels);
  // Item by item over levels that may hold millions: the window answers
  // meanwhile.
  platform::WorkPulse pulse;
  for (LevelMaskIterator it(removedDecoded, false); it.level != -1; LevelMaskNext(it)) {
    const std::uint32_t count = arrays_[static_cast<std::size_t>(it.level)].GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      Expand(MakeItemId(it.level, i), kExpand);
      pulse.Beat();
    }
  }

  // Flag arrays follow the complete levels.
  viewLevels_ = view;
  complete = completeLevels();
  for (int level = 0; level < kLevelCount; ++level) {
    CLevelFlagArray& array = arrays_[static_cast<std::size_t>(level)];
    if (complete.Has(level)) {
      if (!array.IsAllocated()) {
        const std::uint32_t count = store_ != nullptr ? store_->GetItemCount(level)
                                    : document_ != nullptr ? document_->GetPacketCount()
                                                           : 0;
        array.Init(count, options_ != nullptr ? options_->GetInitialLevelFlags(level) : 0);
      }
    } else if (array.IsAllocated()) {
      array.Release();
    }
    if (!array.IsAllocated()) viewLevels_.Remove(level);
  }
  for (LevelMaskIterator it(viewLevels_, false); it.level != -1; LevelMaskNext(it))
    if (IsLevelCollapsedToParent(it.level)) arrays_[static_cast<std::size_t>(it.level)].ClearFlagsAll(kHidColl | kHidHid);

  // The store walks the view's levels.
  SetActiveLevelsOfPool();
  leavesOnly_ = store_ != nullptr && !viewLevels_.IsEmpty() && (viewLevels_ & store_->GetLeafLevels()) == viewLevels_;
  packetsOnly_ = leavesOnly_ && viewLevels_ == LevelMask::OfLevel(0) && store_->GetLeafLevels() == LevelMask::OfLevel(0);

  // A level that joins the view starts collapsed unless the options
  // expand it by default.
  LevelMask addedDecoded = added & viewLevels_;
  addedDecoded.Exclude(descriptor.baseLevels);
  for (LevelMaskIterator it(addedDecoded, false); it.level != -1; LevelMaskNext(it)) {
    if (options_ != nullptr && options_->IsLevelExpandedByDefault(it.level)) continue;
    const std::uint32_t count = arrays_[static_cast<std::size_t>(it.level)].GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      Collapse(MakeItemId(it.level, i), kExpand);
      pulse.Beat();
    }
    if (options_ != nullptr) options_->SetLevelExpandOption(it.level, false);
  }

  // 12-14.
  ReapplyRange();
  if (!(added | removed).IsEmpty() && document_ != nullptr) {
    document_->ApplyHiding(options_ != nullptr ? options_->GetHidingCriteria() : nullptr, *this);
  } else {
    RequestRebuild();
  }
  if (document_ != nullptr) document_->PostNavigatorJob();
}

bool CViewSettings::IsLevelCollapsedToParent(int level) const {
  if (level < 0 || level >= kLevelCount || !arrays_[static_cast<std::size_t>(level)].IsAllocated() ||
      !viewLevels_.Has(level))
    return false;
  return (GetActiveLevelDescriptor().GetDerivedLevelsOf(level, false) & viewLevels_).IsEmpty();
}

// ---- jobs ----------------------------------------------------------------------

bool CViewSettings::IsJobRunning() const {
  return const_cast<CViewSettings*>(this)->GetSlot(0).GetState() != CJobSlot::stateIdle;
}

void CViewSettings::RequestRebuild() {
  BroadcastNow(kMsgViewFullRebuild, 0, 0);
  BroadcastNow(kMsgViewModelUpdated, 0, 1);
  CancelJob(false);
  if (stopped_ || IsJobHeld()) return;
  GetSlot(0).Prepare();
  Start();
  Post(kMsgBuildSkipList, 0, 0);
}

void CViewSettings::CancelJob(bool force) {
  GetSlot(0).Cancel(true);
  SetSkipList(nullptr);
  if (force || ScrollMapNeedsRebuild(ExactShownCount())) ClearScrollMap();
}

void CViewSettings::RequestCollapse(LevelItemId item) {
  CJobSlot& slot = GetSlot(0);
  if (slot.GetState() != CJobSlot::stateIdle || IsJobHeld()) {
    CancelJob(false);
    Collapse(item, kExpand);
    RequestRebuild();
    return;
  }
  slot.WaitIdle();
  if (stopped_) {
    Collapse(item, kExpand);
    return;
  }
  BroadcastNow(kMsgViewModelUpdated, 0, 1);
  slot.Prepare();
  Collapse(item, kExpand);
  Start();
  Post(kMsgPatchCollapsed, 0, static_cast<platform::LPARAM>(item));
}

void CViewSettings::RequestExpand(LevelItemId item) {
  CJobSlot& slot = GetSlot(0);
  if (slot.GetState() != CJobSlot::stateIdle || IsJobHeld()) {
    CancelJob(false);
    Expand(item, kExpand);
    RequestRebuild();
    return;
  }
  slot.WaitIdle();
  if (stopped_) {
    Expand(item, kExpand);
    return;
  }
  BroadcastNow(kMsgViewModelUpdated, 0, 1);
  slot.Prepare();
  Expand(item, kExpand);
  // The hidden run that began at the item is walked again by the job: its
  // record leaves the list, the job learns where it ended.
  platform::WPARAM end = 0;
  expandedRun_ = CViewSkipRecord{};
  if (std::shared_ptr<const CViewSkipList> list = GetSkipList()) {
    auto copy = std::make_shared<CViewSkipList>();
    copy->reserve(list->size());
    for (const CViewSkipRecord& record : *list) {
      if (record.from == item) {
        end = static_cast<platform::WPARAM>(record.to);
        expandedRun_ = record;
      } else {
        copy->push_back(record);
      }
    }
    SetSkipList(std::move(copy));
  }
  Start();
  Post(kMsgPatchExpanded, end, static_cast<platform::LPARAM>(item));
}

// ---- view range ------------------------------------------------------------------

void CViewSettings::SetRange(LevelItemId first, LevelItemId last) {
  if (first == rangeFirst_ && last == rangeLast_) return;
  const bool whole = (first == kNoItem && last == kNoItem) ||
                     (document_ != nullptr && first == document_->GetFirstShownItem() &&
                      last == document_->GetLastShownItem());
  if (whole) {
    rangeFirst_ = kNoItem;
    rangeLast_ = kNoItem;
    ClearFlagsAllArrays(kHidRange);
    return;
  }
  rangeFirst_ = first;
  rangeLast_ = last;
  ApplyRangeFlags();
}

void CViewSettings::GetRange(LevelItemId& first, LevelItemId& last) const {
  first = rangeFirst_;
  last = rangeLast_;
}

void CViewSettings::ReapplyRange() {
  if (rangeFirst_ != kNoItem || rangeLast_ != kNoItem) ApplyRangeFlags();
}

void CViewSettings::ApplyRangeFlags() {
  SetFlagsAllArrays(kHidRange);
  if (store_ == nullptr) {
    const std::uint32_t count = arrays_[0].GetCount();
    const std::uint32_t first = rangeFirst_ == kNoItem ? 0 : static_cast<std::uint32_t>(ItemIndex(rangeFirst_));
    const std::uint32_t last = rangeLast_ == kNoItem ? count : static_cast<std::uint32_t>(ItemIndex(rangeLast_)) + 1;
    for (std::uint32_t i = first; i < last && i < count; ++i) arrays_[0].ClearFlags(i, kHidRange);
    return;
  }
  // The leaves from first to last in the order of the trace, then every
  // decoded item whose first child lies in the range, level by level.
  for (LevelItemId item = rangeFirst_ != kNoItem ? rangeFirst_ : store_->GetFirstDun(); item != kNoItem;
       item = store_->GetNextInActiveLevels(item)) {
    ClearItemFlags(item, kHidRange);
    if (item == rangeLast_) break;
  }
  const LevelMask base = GetActiveLevelDescriptor().baseLevels;
  for (int level = 0; level < kLevelCount; ++level) {
    CLevelFlagArray& array = arrays_[static_cast<std::size_t>(level)];
    if (base.Has(level) || !array.IsAllocated()) continue;
    for (std::uint32_t i = 0; i < array.GetCount(); ++i) {
      const LevelItemId child = store_->GetFirstChild(MakeItemId(level, i));
      if (child == kNoItem || (GetFlags(child) & kHidRange) == 0) array.ClearFlags(i, kHidRange);
    }
  }
}
