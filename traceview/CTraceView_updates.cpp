// The trace view: the update messages of frame, document and level model,
// the document's hints, the first update and activation, and navigation
// (trigger, items, markers, time, find) with the other commands of the trace
// document's menu.
#include <algorithm>

#include "platform/core/Util.h"
#include "displayoptions/CDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CErrorIndex.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/MdiChildWnd.h"
#include "search/CSearchOptions.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CTraceEntity.h"
#include "trace/CViewSettings.h"
#include "trace/CViewSettingsServices.h"
#include "documents/CExportDataSource.h"
#include "traceview/CExportDlg.h"
#include "traceview/CMarkScrollBar.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"
#include "traceview/CTraceViewFrameLink.h"
#include "traceview/CTraceViewServices.h"

namespace {
// Navigator samples.
constexpr int kSampleCount = 3000;

// The pointer is read as a mask with no check of its type, so the caller must know that the hint
// carries one; OnUpdate tests the hint's kind first. A null object gives the empty mask.
LevelMask HintLevels(void* hintObject) {
  return hintObject != nullptr ? static_cast<LevelMask*>(hintObject)[0] : LevelMask();
}

// The levels of the application's current level set.
LevelMask AppLevels() { return GetActiveLevelDescriptor().baseLevels; }

// The outermost ancestor of an item through levels in use.
LevelItemId OutermostAncestor(const CTraPool* pool, LevelItemId item) {
  if (pool == nullptr || item == kNoItem) return item;
  // Each round climbs one level and asks again from the new item; the walk ends at the first
  // kNoItem. An item with no usable parent is therefore returned unchanged.
  for (LevelItemId parent = pool->GetParentIfUsable(item); parent != kNoItem; parent = pool->GetParentIfUsable(item)) {
    item = parent;
  }
  return item;
}
}  // namespace

// Binds each view message to its handler. Some handlers are also called directly, with arguments
// in the same form: OnInitialUpdate calls OnNavigatorRefresh(1, 0), and OnUpdate calls
// OnReapplyHiding(0, 0).
void CTraceView::RegisterMessages() {
  using platform::LPARAM;
  using platform::WPARAM;
  OnMessage(kMsgViewFontsChanged, [this](WPARAM w, LPARAM l) { return OnFontsChanged(w, l); });
  OnMessage(kMsgViewReapplyHiding, [this](WPARAM w, LPARAM l) { return OnReapplyHiding(w, l); });
  OnMessage(kMsgViewModelUpdated, [this](WPARAM w, LPARAM l) { return OnLevelModelUpdated(w, l); });
  OnMessage(kMsgViewFreeze, [this](WPARAM w, LPARAM l) { return OnFreeze(w, l); });
  OnMessage(kMsgViewLevelsChanged, [this](WPARAM w, LPARAM l) { return OnShownLevelsChanged(w, l); });
  OnMessage(kMsgViewRebuildRows, [this](WPARAM w, LPARAM l) { return OnRebuildRows(w, l); });
  OnMessage(kMsgViewHideRequest, [this](WPARAM w, LPARAM l) { return OnHideRequest(w, l); });
  OnMessage(kMsgViewDocumentHint, [this](WPARAM w, LPARAM l) { return OnDocumentHint(w, l); });
  OnMessage(kMsgViewLevelBuilt, [this](WPARAM w, LPARAM l) { return OnSummaryUpdate(w, l); });
  OnMessage(kMsgViewRangeChanged, [this](WPARAM w, LPARAM l) { return OnRangeChanged(w, l); });
  OnMessage(kMsgViewNavigatorChanged, [this](WPARAM w, LPARAM l) { return OnNavigatorRefresh(w, l); });
  OnMessage(kMsgViewReset, [this](WPARAM w, LPARAM l) { return OnResetView(w, l); });
}

// ---- first update and activation --------------------------------------------

void CTraceView::OnInitialUpdate() {
  LinkToParentFrame();
  CViewSettings* model = GetViewSettings();
  // A model that already has a document marks a view that was set up earlier. Leaving here keeps a
  // repeated call from rebuilding the levels and moving the view back to the trigger.
  if (model != nullptr && model->GetDocument() != nullptr) return;  // set up before
  platform::View::OnInitialUpdate();
  CAnalyzerDoc* document = GetTraceDocument();
  if (document == nullptr || document->GetHeader() == nullptr) return;
  if (frame_ != nullptr) frame_->AttachDocumentToLevelModel();
  // Fetched again after the attach: up to here the model was either null or had no document.
  model = GetViewSettings();
  if (model != nullptr) model->AttachPool(document->GetTraPool());
  UpdateScrollRange(true);
  UpdateScrollRange(true);
  EnsureTipWindow();
  CDisplayOptions* options = GetDisplayOptions();
  if (options != nullptr) options->SetVisibleLevels(options->GetVisibleLevels(), document);
  if (model != nullptr) {
    // Without display options the mask is 1, which is level 0 alone.
    model->Rebuild(LevelMask(options != nullptr ? options->GetVisibleLevels() : 1u));
    // When none of the shown levels has items among the application's levels, the view would open
    // empty, so the model is built again with the application's whole level set.
    if (document->CountItemsInLevels(model->GetViewLevels() & AppLevels()) == 0) model->Rebuild(AppLevels());
  }
  // The nonzero first argument asks for new samples. They depend on the levels and counts, so this
  // comes after the rebuild.
  OnNavigatorRefresh(1, 0);
  UpdateTimeReference();
  CSearchOptions* hideItems = GetHideItems();
  if (hideItems != nullptr && model != nullptr && model->GetDocument() != nullptr) {
    model->GetDocument()->ApplyHiding(hideItems, *model);
    GoToItem(topItem_, true);
  }
  const std::int32_t trigger = document->GetHeader()->GetTriggerItem();
  // A trigger item of 0 or below starts the view at the first display unit; only a positive one is
  // opened as a packet and lined up.
  const LevelItemId first = trigger > 0 ? MakeItemId(0, static_cast<std::uint32_t>(trigger)) : GetFirstDisplayUnit();
  if (first == kNoItem) return;
  GoToItem(first, true);
  if (trigger > 0) LineUp();
}

// Finds the item a fresh view starts with. Without a pool the document's first shown item is
// taken; otherwise the walk skips items of inactive levels, and the one found is raised to its
// outermost usable ancestor, so that the view starts at a whole unit and not inside it. Returns
// kNoItem when there is nothing to show.
LevelItemId CTraceView::GetFirstDisplayUnit() {
  CAnalyzerDoc* document = GetTraceDocument();
  if (document == nullptr) return kNoItem;
  CTraPool* pool = document->GetTraPool();
  if (pool == nullptr) return document->GetFirstShownItem();
  LevelItemId item = pool->GetFirstDun();
  const LevelMask active = pool->GetActiveLevels();
  while (item != kNoItem && !active.Has(ItemLevel(item))) item = pool->GetNextInActiveLevels(item);
  // The handle is checked against its level's current item count before its parents are looked up.
  if (item == kNoItem || !pool->IsUsable(ItemLevel(item)) || static_cast<std::uint32_t>(ItemIndex(item)) >= pool->GetItemCount(ItemLevel(item))) {
    return kNoItem;
  }
  return OutermostAncestor(pool, item);
}

void CTraceView::OnActivateView(bool activate) {
  if (!activate && tip_ != nullptr) tip_->Hide();
  // The outline and the text selection are dropped on activation and deactivation alike, but the
  // tip is hidden only on deactivation.
  outline_.Clear();
  ClearTextSelection();
  if (activate) {
    CAnalyzerDoc* document = GetTraceDocument();
    CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
    CViewSettings* model = GetViewSettings();
    // The pool comes from the document and has one set of active levels, while the view's model
    // has a set of its own. On activation the pool takes over this view's set. The running job is
    // cancelled before the levels change under it, and the rebuild is requested only after the
    // change.
    if (pool != nullptr && model != nullptr && pool->GetActiveLevels() != model->GetViewLevels()) {
      model->CancelJob(false);
      pool->SetActiveLevels(model->GetViewLevels());
      model->RequestRebuild();
    }
  }
}

// Chooses the time that shown times are related to. Mode 0 clears it, mode 1 takes the first shown
// item, and mode 2 takes the trigger packet, or the first shown item when the trigger is -1. With
// another mode, no item or no reader, the previous reference stays in force.
void CTraceView::UpdateTimeReference() {
  CDisplayOptions* options = GetDisplayOptions();
  CAnalyzerDoc* document = GetTraceDocument();
  if (options == nullptr) return;
  LevelItemId item = kNoItem;
  switch (options->TimeOriginMode) {
    case 0: timeReference_.Clear(); return;
    case 1:
      if (document != nullptr) item = document->GetFirstShownItem();
      break;
    case 2:
      if (document != nullptr) {
        const std::int32_t trigger = document->GetTriggerPacket();
        item = trigger != -1 ? MakeItemId(0, static_cast<std::uint32_t>(trigger)) : document->GetFirstShownItem();
      }
      break;
    default: return;
  }
  if (document == nullptr || item == kNoItem) return;
  if (std::unique_ptr<CTraceEntity> reader = document->GetItemReader(item)) {
    CBusTimeStamp stamp;
    reader->GetPacketTime(stamp);
    timeReference_.Assign(stamp);
  }
}

// ---- view messages ----------------------------------------------------------

platform::LRESULT CTraceView::OnFontsChanged(platform::WPARAM, platform::LPARAM) {
  UpdateTimeReference();
  UpdateFonts();
  return 0;
}

platform::LRESULT CTraceView::OnReapplyHiding(platform::WPARAM, platform::LPARAM) {
  CViewSettings* model = GetViewSettings();
  // Only the model's hiding is renewed here. A caller that needs the rows laid out again calls
  // GoToItem afterwards, as the kCmdHideUnassociated command does.
  if (model != nullptr && model->GetDocument() != nullptr) model->GetDocument()->ApplyHiding(GetHideItems(), *model);
  return 0;
}

platform::LRESULT CTraceView::OnLevelModelUpdated(platform::WPARAM, platform::LPARAM lParam) {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  // True while the count over the application's levels and the header's item count disagree.
  const bool countsDiffer = document != nullptr && document->GetHeader() != nullptr &&
                            document->CountItemsInAppLevels() != document->GetHeader()->GetItemCount();
  // A nonzero lParam is the light form of the message: at most the bar is invalidated, while
  // range, marks and scroll index stay as they are.
  if (lParam != 0) {
    if (countsDiffer) vBar_->Invalidate(3);
    return 0;
  }
  // In direct mode with differing counts the full update is skipped, so the marks and bands
  // already on the bar survive.
  if (model != nullptr && model->IsDirectMode() && countsDiffer) return 0;
  vBar_->Invalidate(0);
  UpdateScrollRange(false);
  vBar_->ClearMarks();
  vBar_->bands.clear();
  if (topItem_ != kNoItem && model != nullptr) {
    // The top item stays the same, but its row number shifts when rows before it appear or vanish.
    // The index is looked up again, after the range was updated and before the thumb is placed
    // from it.
    scrollIndex_ = model->FindShown(topItem_);
    UpdateScrollThumb();
  }
  return 0;
}

platform::LRESULT CTraceView::OnFreeze(platform::WPARAM, platform::LPARAM lParam) {
  // The same flag is set by kHintLevelsChanged in OnUpdate; a message with lParam 0 clears it.
  frozen_ = lParam != 0;
  return 0;
}

platform::LRESULT CTraceView::OnShownLevelsChanged(platform::WPARAM, platform::LPARAM) {
  CViewSettings* model = GetViewSettings();
  CDisplayOptions* options = GetDisplayOptions();
  if (model == nullptr) return 0;
  model->Rebuild(LevelMask(options != nullptr ? options->GetVisibleLevels() : 1u));
  // The flags are read after the rebuild, since that can change them. A top item that is now
  // marked kHidColl gives way to its outermost ancestor.
  if (topItem_ != kNoItem && (model->GetFlags(topItem_) & ViewFlag::kHidColl) != 0) {
    topItem_ = OutermostAncestor(model->GetStore(), topItem_);
  }
  UpdateScrollRange(false);
  if (timing_ != nullptr) timing_->Refresh();
  return 0;
}

// Lays the rows out again around an item. A nonzero wParam means that lParam names the item and
// that the old rows are dropped first; with wParam 0 the selected row's item is kept, or the top
// item when no row is selected.
platform::LRESULT CTraceView::OnRebuildRows(platform::WPARAM wParam, platform::LPARAM lParam) {
  LevelItemId item;
  if (wParam != 0) {
    item = static_cast<LevelItemId>(lParam);
    ClearRows();
  } else {
    item = selectedRow_ != nullptr ? selectedRow_->GetItem() : topItem_;
  }
  CAnalyzerDoc* document = GetTraceDocument();
  if (item != kNoItem && document != nullptr) {
    if (CTraPool* pool = document->GetTraPool()) {
      // The handle may be older than the pool's present content. With 400 items in its level,
      // index 400 or above is out of range, and the last display unit is taken instead.
      if (static_cast<std::uint32_t>(ItemIndex(item)) >= pool->GetItemCount(ItemLevel(item))) item = pool->GetLastDun();
    } else {
      item = document->GetFirstShownItem();
    }
  }
  // Last resort, both for a missing item and for a pool or document that gave none.
  if (item == kNoItem) item = GetFirstDisplayUnit();
  GoToItem(item, true);
  return 0;
}

platform::LRESULT CTraceView::OnHideRequest(platform::WPARAM wParam, platform::LPARAM lParam) {
  if (IsHidingLocked()) return 0;
  CAnalyzerDoc* document = GetTraceDocument();
  // The message carries a bare pointer, so the sender must keep the criteria alive until this
  // handler returns.
  auto* criteria = reinterpret_cast<CSearchOptions*>(lParam);
  if (document == nullptr || criteria == nullptr) return 0;
  // The pass shows its progress and lets the program paint while it runs;
  // the list stays empty until the matches are known.
  struct Pass {
    CTraceView& view;
    // Setting the flag and repainting in the constructor, and undoing both in the destructor, ties
    // the empty list to the scope. The flag is cleared however the handler is left, and only after
    // HideJob has finished.
    explicit Pass(CTraceView& v) : view(v) {
      view.findAllPass_ = true;
      view.UpdateTraceArea();
    }
    ~Pass() {
      view.findAllPass_ = false;
      view.UpdateTraceArea();
    }
  } pass(*this);
  // The model from wParam is handed on unchecked and may be null; the view's own model goes along
  // as a separate argument.
  GetTraceViewServices().HideJob(*document, *criteria, GetViewSettings(), reinterpret_cast<CViewSettings*>(wParam));
  return 0;
}

platform::LRESULT CTraceView::OnDocumentHint(platform::WPARAM wParam, platform::LPARAM lParam) {
  // Unpacks the message into the usual hint call: wParam is the hint and lParam the address of its
  // object, which must still be valid when the message is handled.
  OnUpdate(nullptr, static_cast<platform::LPARAM>(wParam), reinterpret_cast<void*>(lParam));
  return 0;
}

platform::LRESULT CTraceView::OnSummaryUpdate(platform::WPARAM wParam, platform::LPARAM lParam) {
  CAnalyzerDoc* document = GetTraceDocument();
  // The decode job leaves the messages of refused levels to this thread.
  if (document != nullptr) document->ShowRefusedLevels();
  if (document != nullptr && document->GetErrorIndex() != nullptr) {
    // Here lParam is a level mask as a plain number, not a pointer.
    document->GetErrorIndex()->ConfirmZeroCounts(LevelMask(static_cast<std::uint32_t>(lParam)));
  }
  if (wParam != 0 && frame_ != nullptr) {
    // A visible summary is rebuilt at once; a hidden one is only cleared, which saves the work of
    // building it unseen.
    if (frame_->IsTrafficSummaryVisible()) {
      frame_->RebuildTrafficSummary();
    } else {
      frame_->ClearTrafficSummary();
    }
  }
  return 0;
}

platform::LRESULT CTraceView::OnRangeChanged(platform::WPARAM wParam, platform::LPARAM lParam) {
  CViewSettings* model = GetViewSettings();
  if (model == nullptr) return 0;
  // The job still running belongs to the old range, so it is cancelled before the new limits are
  // set. The rebuild is then requested with both limits in place.
  model->CancelJob(true);
  model->SetRange(static_cast<LevelItemId>(wParam), static_cast<LevelItemId>(lParam));
  model->RequestRebuild();
  UpdateScrollRange(false);
  const LevelItemId first = model->GetFirstShown();
  const LevelItemId last = model->GetLastShown();
  CAnalyzerDoc* document = GetTraceDocument();
  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  // Past this line the document is known to exist, since the pool came from it; the loop over its
  // views below relies on that.
  if (pool == nullptr) return 0;
  // A range without shown rows gives no limits to compare with, so the view is only laid out again
  // at its present top item.
  if (first == kNoItem || last == kNoItem) {
    GoToItem(topItem_, true);
  } else if (topItem_ == kNoItem || pool->CompareOrder(topItem_, first) < 0) {
    GoToItem(first, true);
  } else if (pool->CompareOrder(topItem_, last) <= 0) {
    // A top item inside the range, both ends included, stays where it is. One before the range or
    // after it sends the view to the range's first row.
    GoToItem(topItem_, true);
  } else {
    GoToItem(first, true);
  }
  // The frames of the document show the range's counts in their titles.
  for (platform::DocumentView* view : document->Views()) {
    // The document's list holds the general view type, so entries that are not platform views are
    // passed over.
    if (auto* v = dynamic_cast<platform::View*>(view)) {
      if (platform::MdiChildWnd* frame = v->GetParentFrame()) frame->OnUpdateFrameTitle();
    }
  }
  return 0;
}

platform::LRESULT CTraceView::OnNavigatorRefresh(platform::WPARAM wParam, platform::LPARAM) {
  CAnalyzerDoc* document = GetTraceDocument();
  if (frame_ != nullptr) {
    // Building samples can mean a walk over the items, so it is done only when wParam asks for it.
    // The model and the position are refreshed on each call.
    if (wParam != 0) frame_->SetNavigatorSamples(BuildNavigatorSamples());
    frame_->SetNavigatorModel(document != nullptr ? document->GetNavModel() : nullptr);
  }
  UpdateNavigatorPosition(topItem_);
  return 0;
}

// Spreads the trace over 3000 entries. Entry 0 is the first active item, entries 1 to 2998 follow
// the items in proportion to their place in the walk, and entry 2999 is the last leaf. Without a
// document, pool or items, all entries are kNoItem, but the size is still 3000.
std::vector<LevelItemId> CTraceView::BuildNavigatorSamples() {
  std::vector<LevelItemId> samples(kSampleCount, kNoItem);
  CAnalyzerDoc* document = GetTraceDocument();
  if (document == nullptr) return samples;
  const std::int64_t count = static_cast<std::int64_t>(document->CountItemsInAppLevels());
  CTraPool* pool = document->GetTraPool();
  if (count == 0 || pool == nullptr) return samples;
  const LevelMask active = pool->GetActiveLevels();
  LevelItemId item = pool->GetFirstDun();
  while (item != kNoItem && !active.Has(ItemLevel(item))) item = pool->GetNextInActiveLevels(item);
  samples[0] = item;
  // All three tests are needed for the shortcut: only level 0 is active, the walk starts at packet
  // 0, and the count equals the pool's number of packets. Only then can a packet's index be
  // computed from its place in the walk.
  if (active == LevelMask(1) && item == MakeItemId(0, 0) && count == static_cast<std::int64_t>(pool->GetItemCount(0))) {
    // Packets alone: the n-th item of the walk below is packet n - 1, so
    // each entry's packet is found without walking them all (ten million
    // on a large trace): the first n whose share reaches the entry.
    const auto share = [count](std::int64_t n) { return std::min(platform::MulDiv(n, kSampleCount - 2, count), kSampleCount - 2); };
    // The share never falls as n grows, so the answer for one entry is a lower bound for the next,
    // and low is carried over instead of starting at 1 again.
    std::int64_t low = 1;
    for (int entry = 1; entry <= kSampleCount - 2; ++entry) {
      // The last item always qualifies, because share(count) is 2998, the largest entry searched
      // for. With ten million packets each search takes at most about 24 halvings.
      std::int64_t high = count;
      while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        // A middle that reaches the entry may itself be the first to do so and stays in the
        // interval; one that falls short is excluded. The loop ends with low on the first match.
        if (share(middle) >= entry) high = middle;
        else low = middle + 1;
      }
      // n counts from 1 and packets from 0. With 1499 packets share(n) is 2n, so entries 1 and 2
      // both get n = 1, which is packet 0.
      samples[static_cast<std::size_t>(entry)] = MakeItemId(0, static_cast<std::uint32_t>(low - 1));
    }
    samples[kSampleCount - 1] = pool->GetLastLeaf(pool->GetLastDun());
    return samples;
  }
  // Entry 0 is already set, so filling continues from there; the increment before the store makes
  // entry 1 the next one written.
  int filled = 0;
  std::int64_t n = 0;
  for (; item != kNoItem && filled < kSampleCount - 2; item = pool->GetNextInActiveLevels(item)) {
    ++n;
    // With fewer than 2998 items the share jumps by more than one per step, and the inner loop
    // repeats the item over the gap. The upper limit keeps the last entry free for the last leaf,
    // even if the walk yields more items than were counted.
    const int upTo = std::min(platform::MulDiv(n, kSampleCount - 2, count), kSampleCount - 2);
    while (filled < upTo) samples[static_cast<std::size_t>(++filled)] = item;
  }
  samples[kSampleCount - 1] = pool->GetLastLeaf(pool->GetLastDun());
  return samples;
}

// Drops everything that refers to items or cells of the present content: rows, selections, tips,
// item handles and the pending command. Nothing is laid out here; kMsgViewRebuildRows with no
// selection and no top item then falls back to the first display unit.
platform::LRESULT CTraceView::OnResetView(platform::WPARAM, platform::LPARAM) {
  ClearRows();
  ClearTextSelection();
  RemoveTipTools();
  selectedRow_.reset();
  topItem_ = lastBuiltItem_ = kNoItem;
  hitCell_ = nullptr;
  ClearPendingCommand();
  captionPart_ = false;
  return 0;
}

// ---- document hints ---------------------------------------------------------

void CTraceView::OnUpdate(platform::DocumentView* sender, platform::LPARAM hint, void* hintObject) {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  CTraPool* pool = document != nullptr ? document->GetTraPool() : nullptr;
  CDisplayOptions* options = GetDisplayOptions();
  // Only the level hints carry a level mask; the others carry objects of
  // their own (a generator script's save passes its bool result) or none.
  const bool levelHint = hint == kHintLevelsChanged || hint == kHintFreeLevelTypes || hint == kHintExpandLevels ||
                         hint == kHintHideLevels || hint == kHintReapplyHiding;
  const LevelMask levels = levelHint ? HintLevels(hintObject) : LevelMask();
  switch (hint) {
    case kHintGenSaved:
      // A saved script is read again: its rows and errors follow the text.
      if (frame_ != nullptr && document != nullptr) frame_->PostReloadDocument(document);
      break;
    case kHintOpened:
    case kHintGenFilesChanged:
      // A generator document, opened or new, shows the tools column with
      // its generation animation beside the rows.
      LinkToParentFrame();
      if (frame_ != nullptr && frame_->IsGeneratorDocument()) frame_->ShowToolsColumn();
      break;
    case kHintMarkersOrLevels:
      GoToItem(topItem_, true);
      if (timing_ != nullptr) timing_->Refresh();
      break;
    case kHintLevelBuilt:
      // The model is given the document's current pool before the range is computed from it.
      if (model != nullptr && document != nullptr) model->AttachPool(document->GetTraPool());
      UpdateScrollRange(true);
      break;
    case kHintSaveLevels:
      // Takes a snapshot that later hints depend on: kHintLevelsChanged uses the saved view levels
      // and top item, and kHintReapplyHiding compares with the saved levels. This hint must
      // therefore come before them.
      savedCompleteLevels_ = pool != nullptr ? pool->GetCompleteLevels() : LevelMask();
      savedViewLevels_ = model != nullptr ? model->GetViewLevels() : LevelMask();
      savedTopItem_ = topItem_;
      // The leaf is kept beside the item because the item's own handle may no longer fit once
      // levels have changed; from the leaf, the matching ancestor can be found again.
      savedTopLeaf_ = pool != nullptr && topItem_ != kNoItem ? GetFirstLeafOfItem(*pool, topItem_) : topItem_;
      break;
    case kHintLevelsChanged: {
      frozen_ = true;
      // Works from the saved set, not from the model's present one. With saved levels 0, 1 and 2
      // (mask 7) and a hint for level 2 (mask 4), the model is rebuilt with mask 3.
      LevelMask remaining = savedViewLevels_;
      remaining.Exclude(levels);
      if (model != nullptr) model->Rebuild(remaining);
      if (pool != nullptr && savedTopLeaf_ != kNoItem) {
        // Looks for the ancestor of the saved leaf at the level the top item had, so that the view
        // stays at the same place in the trace.
        topItem_ = pool->GetAncestorAtLevel(savedTopLeaf_, ItemLevel(savedTopItem_), false);
      }
      break;
    }
    case kHintCancelModelJob:
      if (model != nullptr) model->CancelJob(true);
      break;
    case kHintFreeLevelTypes:
      if (options != nullptr) options->ViewFlags.FreeLevelTypes(levels.Bits());
      break;
    case kHintExpandLevels:
      if (model != nullptr) {
        // The iterator marks its end with level -1.
        for (LevelMaskIterator it(levels, false); it.level != -1; LevelMaskNext(it)) {
          model->SetLevelHidden(it.level, true, false);
        }
      }
      break;
    case kHintHideLevels:
      if (options != nullptr) {
        // The mask is a copy, so the options change only through SetVisibleLevels, which is also
        // given the document.
        LevelMask visible(options->GetVisibleLevels());
        visible.Exclude(levels);
        options->SetVisibleLevels(visible.Bits(), document);
      }
      break;
    case kHintReapplyHiding: {
      const bool buildsLevels = document != nullptr && document->HasDecodedLevels();
      // When the document decodes levels itself, the levels complete at the snapshot count;
      // otherwise those the view showed. Hiding runs again only on an overlap: a hint with mask 4
      // against a saved mask 3 does nothing.
      const LevelMask against = buildsLevels ? savedCompleteLevels_ : savedViewLevels_;
      if (!(levels & against).IsEmpty()) OnReapplyHiding(0, 0);
      break;
    }
    default: break;
  }
}

// ---- navigation commands ----------------------------------------------------

void CTraceView::GoToMarker(int index) {
  CAnalyzerDoc* document = GetTraceDocument();
  if (document == nullptr || index < 0) return;
  const LevelItemId item = document->GetMarkerList().GetMarkerInfo(static_cast<std::size_t>(index));
  if (item == kNoItem) return;
  // The item is made visible before the jump, as the call is evaluated first. Its result decides
  // the second argument, which is true only when it returned 0.
  GoToItem(item, MakeItemVisible(item, true) == 0);
}

void CTraceView::StartFind() {
  CSearchOptions* options = GetSearchOptions();
  // Either packet or transaction criteria are enough; the user is warned only when both are empty.
  if (options == nullptr || (!options->HasPacketItems(0) && !options->HasTraItems(0))) {
    platform::MessageBox("No search item yet defined!", platform::MB_ICONWARNING);
    return;
  }
  options->NormalizeOrigin();
  // Must be set before FindNext, which passes these same options to the search job.
  options->Continuing = 1;
  FindNext();
}

void CTraceView::FindNext() {
  CAnalyzerDoc* document = GetTraceDocument();
  CSearchOptions* options = GetSearchOptions();
  if (document == nullptr || options == nullptr) return;
  // The search starts from the top item, so the place to continue from follows the view and not
  // the last match.
  const LevelItemId found = GetTraceViewServices().SearchJob(*document, topItem_, *options, GetViewSettings());
  if (found == kNoItem) {
    platform::MessageBox("Finished searching the trace.", platform::MB_OK);
    return;
  }
  // When hidden items are not searched, the match needs no unhiding and the view goes straight to
  // it. Otherwise the match may be hidden and is made visible first, as in GoToMarker.
  if (options->SearchInHidden == 0) {
    GoToItem(found, true);
  } else {
    GoToItem(found, MakeItemVisible(found, true) == 0);
  }
}

namespace {
bool DocumentHasItems(CAnalyzerDoc* document) {
  return document != nullptr && document->GetHeader() != nullptr && document->GetHeader()->GetItemCount() > 0;
}
}  // namespace

// Connects the menu commands with their actions, and several of them with an update handler that
// sets their state. The actions check document and options again themselves and do not rely on the
// menu item having been disabled.
void CTraceView::RegisterCommands() {
  // Trigger, items, markers, time.
  OnCommandId(kCmdGoToTrigger, [this] {
    CAnalyzerDoc* document = GetTraceDocument();
    if (document == nullptr || document->GetHeader() == nullptr) return;
    const std::int32_t trigger = document->GetHeader()->GetTriggerItem();
    // Here -1 alone means that there is no trigger; packet 0 is accepted as one.
    if (trigger == -1) return;
    GoToItem(MakeItemId(0, static_cast<std::uint32_t>(trigger)), true);
    LineUp();
  });
  OnCommandId(kCmdGoToItem, [this] {
    GetTraceViewServices().RunGoToItemDialog(
        *this, IsGeneratorDocumentView() ? "Segment/Packet" : "Packet/Transaction/Transfer");
  });
  // The command's distance from the first id of the range is the marker's index, so the first
  // command goes to marker 0.
  OnCommandRange(kCmdFirstGoToMarker, kCmdLastGoToMarker, [this](std::uint32_t id) { GoToMarker(static_cast<int>(id - kCmdFirstGoToMarker)); });
  OnCommandId(kCmdAllMarkers, [this] {
    const int index = GetTraceViewServices().RunAllMarkersDialog(*this, 0);
    // A negative result means that no marker was chosen.
    if (index >= 0) GoToMarker(index);
  });
  OnCommandId(kCmdGoToTime, [this] {
    std::vector<std::string> units;
    AddGoToTimeUnits(units);
    GetTraceViewServices().RunGoToTimeDialog(*this, true, 0, true, units);
  });

  // Find.
  OnCommandId(kCmdFind, [this] {
    CSearchOptions* main = GetSearchOptions();
    if (main == nullptr) return;
    // The dialog edits a copy, so cancelling leaves the view's search options untouched. Finding
    // all matches also uses only the copy, which goes to the new frame.
    CSearchOptions options;
    options.ResetState(0);
    options.CopySettings(*main);
    if (ShowFindDialog(options) != 1) return;
    if (options.FindAll != 0) {
      if (frame_ != nullptr) frame_->ShowMatchesInNewFrame(options);
      return;
    }
    // FindNext reads the view's own options, so the edited settings must be copied back first.
    main->CopySettings(options);
    FindNext();
  });
  OnUpdateId(kCmdFind, [this](platform::CmdUI& ui) {
    ui.Enable(HasFindDialog() && DocumentHasItems(GetTraceDocument()));
  });
  // Goes through StartFind rather than straight to FindNext, so that missing criteria give a
  // message and the search is marked as continuing.
  OnCommandId(kCmdFindNext, [this] { StartFind(); });
  OnUpdateId(kCmdFindNext, [this](platform::CmdUI& ui) {
    CSearchOptions* options = GetSearchOptions();
    ui.Enable(DocumentHasItems(GetTraceDocument()) && options != nullptr &&
              (options->HasPacketItems(0) || options->HasTraItems(0)));
  });
  // Keeps three places in step: the view's flag, the search options and the direction pane. The
  // commands below capture this function by value, because the local variable is gone by the time
  // they run.
  auto setDirection = [this](bool forward) {
    searchForward_ = forward;
    if (CSearchOptions* options = GetSearchOptions()) options->Direction = forward ? 1 : 0;
    GetTraceViewServices().SetSearchDirectionPane(forward ? 1 : 0);
  };
  OnCommandId(kCmdSearchForward, [setDirection] { setDirection(true); });
  OnCommandId(kCmdSearchBackward, [setDirection] { setDirection(false); });
  OnCommandId(kCmdSearchDirection, [this, setDirection] { setDirection(!IsSearchForward()); });
  OnUpdateId(kCmdSearchDirection, [this](platform::CmdUI& ui) {
    ui.SetText(IsSearchForward() ? "&Search Direction\tForward" : "&Search Direction\tBackward");
    ui.Enable(!IsGeneratorDocumentView());
  });

  // Hiding, timing, channels, export, save.
  OnCommandId(kCmdHideUnassociated, [this] {
    CSearchOptions* hideItems = GetHideItems();
    if (hideItems == nullptr) return;
    hideItems->OptionWord9 = hideItems->OptionWord9 != 0 ? 0 : 1;
    // The changed option takes effect only when hiding is applied again, and the rows follow only
    // after the jump to the top item.
    OnReapplyHiding(0, 0);
    GoToItem(topItem_, true);
  });
  OnUpdateId(kCmdHideUnassociated, [this](platform::CmdUI& ui) {
    CSearchOptions* hideItems = GetHideItems();
    ui.Enable(hideItems != nullptr);
    ui.SetCheck(hideItems != nullptr && hideItems->OptionWord9 != 0 ? 1 : 0);
  });
  OnCommandId(kCmdTimingCalculations, [this] {
    // The dialog is created on first use and then kept; later commands only switch its visibility.
    // Creation can fail, hence the second test.
    if (timing_ == nullptr) timing_.reset(CreateTimingDialog());
    if (timing_ == nullptr || timing_->Window() == nullptr) return;
    timing_->Window()->setVisible(!timing_->Window()->isVisible());
  });
  OnUpdateId(kCmdTimingCalculations, [this](platform::CmdUI& ui) {
    ui.Enable(HasTimingDialog() && DocumentHasItems(GetTraceDocument()));
    ui.SetCheck(timing_ != nullptr && timing_->Window() != nullptr && timing_->Window()->isVisible() ? 1 : 0);
  });
  OnCommandId(kCmdChannelSettings, [this] {
    if (CAnalyzerDoc* document = GetTraceDocument()) GetTraceViewServices().RunChannelSettingsDialog(*document, -1);
  });
  OnUpdateId(kCmdChannelSettings, [this](platform::CmdUI& ui) {
    ui.Enable(GetTraceDocument() != nullptr && GetTraceViewServices().HasChannelSettingsDialog());
  });
  OnCommandId(kCmdDataExport, [this] {
    CAnalyzerDoc* document = GetTraceDocument();
    // Owned here and declared before the dialog, which gets only a plain pointer, so the source
    // outlives it and is still there for the export.
    std::unique_ptr<CExportDataSource> source(CreateExportDataSource());
    // Without a data source there is nothing the dialog could export.
    if (document == nullptr || source == nullptr || document->GetTraPool() == nullptr) return;
    // The proposed range is a single item, with both ends the same, until the dialog is confirmed.
    source->from = GetDataExportItem();
    source->to = source->from;
    CExportDlg dialog(this, document);
    dialog.SetSource(source.get());
    if (dialog.DoModal() == platform::IDOK) ExportDocumentData(this, *document, *source);
  });
  OnCommandId(kCmdFileSaveAs, [this] {
    CAnalyzerDoc* document = GetTraceDocument();
    // A true result means that the service has dealt with the command; only otherwise is the
    // document's host asked to save.
    if (document == nullptr || GetTraceViewServices().SaveAs(*document, GetViewSettings())) return;
    if (document->Host() != nullptr) document->Host()->SaveDocumentAs(document);
  });

  // Developer dialogs.
  OnCommandId(kCmdItemTest, [this] {
    ItemTestChoice choice;
    if (!GetTraceViewServices().RunItemTestDialog(*this, choice)) return;
    CViewSettings* model = GetViewSettings();
    if (model != nullptr && choice.item != kNoItem) {
      switch (choice.operation) {
        case 0:
        case 1:
          // Hiding or unhiding edits the model directly, so its job is stopped first and a rebuild
          // requested afterwards. Operations 2 and 3 only hand a request to the model.
          model->CancelJob(false);
          if (choice.operation == 0) {
            model->HideItem(choice.item, ViewFlag::kHidExpl);
          } else {
            model->UnhideItem(choice.item, ViewFlag::kHidExpl);
          }
          model->RequestRebuild();
          break;
        case 2: model->RequestCollapse(choice.item); break;
        case 3: model->RequestExpand(choice.item); break;
        default: break;
      }
    }
    // Runs after each confirmed dialog, even when no item was chosen, so that the rows are laid
    // out from the model's present state.
    GoToItem(topItem_, true);
  });
  OnCommandId(kCmdRecordStoreTest, [this] { GetTraceViewServices().RunRecordStoreTestDialog(*this); });

  // Commands of the view's cells and menus (CTraceView_input.cpp).
  RegisterInputCommands();
}
