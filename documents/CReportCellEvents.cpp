/*
 * Steps a trace view through the events behind a report cell and keeps the cell's event number in
 * line with what is shown. A step picks a candidate by searching the document, by indexing one
 * list or by merging several lists, and hands it to ShowFound. ShowFound unhides a hidden
 * candidate or has FindUnhidden move on in the current direction, then returns how many events
 * were skipped, or -1 when nothing could be shown. The callers add that count to the number, so
 * hidden events are still counted. The last match in options_ is the common state: it is where the
 * next search resumes and what a failed step restores.
 */
#include "documents/CReportCellEvents.h"

#include <utility>

#include "documents/CAnalyzerDoc.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "search/CSearchableThing.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"

namespace {

// Shared by all finders; ShowFound may change it when the user asks not to be asked again, but
// only SaveReportNavMode writes it to the profile.
int navMode = ReportNavMode::kAsk;
// A function-local static is built on first use, so an asker can be set during start-up whatever
// the order of static initialisation.
NavModeAsker& Asker() {
  static NavModeAsker asker;
  return asker;
}

constexpr const char* kSection = "Report";
constexpr const char* kNavModeKey = "NavMode";

// Holds a reference on the finder for the length of a step, so that a cell
// that drops the finder meanwhile (the report rebuilt) does not delete it
// under the step.
class StepGuard {
 public:
  // The finder must already be referenced by an owner: from a count of 0 the guard would raise it
  // to 1 and its destructor would delete the finder.
  explicit StepGuard(CReportObject* object) : object_(object) { object_->AddRef(); }
  ~StepGuard() { object_->Release(); }
  StepGuard(const StepGuard&) = delete;
  StepGuard& operator=(const StepGuard&) = delete;

 private:
  CReportObject* object_;
};

// n wrapped once into 1..count.
std::int32_t WrapOnce(std::int64_t n, std::int32_t count) {
  // The sum arrives as 64 bits so that it cannot overflow before the wrap. One wrap is enough
  // because a list finder skips at most count - 1 events: with count 5, 4 + 2 = 6 becomes 1, and 1
  // - 1 = 0 becomes 5.
  if (n > count) n -= count;
  if (n < 1) n += count;
  return static_cast<std::int32_t>(n);
}

}  // namespace

int GetReportNavMode() { return navMode; }
void SetReportNavMode(int mode) {
  // A value out of range is ignored, so a bad profile entry leaves the current mode as it was.
  if (mode >= ReportNavMode::kSkip && mode <= ReportNavMode::kAsk) navMode = mode;
}
void LoadReportNavMode() { SetReportNavMode(platform::Profile::User().GetInt(kSection, kNavModeKey, ReportNavMode::kAsk)); }
void SaveReportNavMode() { platform::Profile::User().WriteInt(kSection, kNavModeKey, navMode); }

// Returns the asker that was set before, so a caller can put it back later.
NavModeAsker SetNavModeAsker(NavModeAsker asker) {
  NavModeAsker previous = std::move(Asker());
  Asker() = std::move(asker);
  return previous;
}

// ---- the searching finder -----------------------------------------------------------------

CReportCellEvents::CReportCellEvents(ReportEventView* view, CAnalyzerDoc* document, const CSearchableThing* thing,
                                     int level)
    : view_(view), document_(document), level_(level) {
  if (document_ == nullptr && view_ != nullptr) document_ = view_->GetDocument();
  options_.Reset(0);
  // One bit per level, so only this level is searched: level 3 gives the mask 8.
  options_.LevelMask = 1u << level;
  if (thing != nullptr) options_.AddSearchableThing(Clone(thing));
}

CReportCellEvents::~CReportCellEvents() = default;

// Both ends belong to the range. With kNoItem as first, InRange accepts every event; with kNoItem
// as last, the range is open at its end.
void CReportCellEvents::SetRange(LevelItemId first, LevelItemId last) {
  rangeStart_ = {first, -1};
  rangeEnd_ = {last, -1};
}

bool ReportEventView::IsItemHidden(LevelItemId item) {
  CViewSettings* model = GetLevelModel();
  return model != nullptr && (model->GetFlags(item) & ViewFlag::kHiddenNotCollapsed) != 0;
}

bool CReportCellEvents::IsHidden(LevelItemId item) {
  return view_ != nullptr && item != kNoItem && view_->IsItemHidden(item);
}

bool CReportCellEvents::InRange(LevelItemId item) const {
  if (rangeStart_.handle == kNoItem) return true;
  // Indexes are compared only within one level; an event of another level is outside the range.
  if (ItemLevel(item) != ItemLevel(rangeStart_.handle)) return false;
  if (ItemIndex(item) < ItemIndex(rangeStart_.handle)) return false;
  return rangeEnd_.handle == kNoItem || ItemIndex(item) <= ItemIndex(rangeEnd_.handle);
}

std::string CReportCellEvents::LevelName(LevelItemId item) const {
  return GetActiveLevelDescriptor().GetLevelName(static_cast<int>(ItemLevel(item)));
}

std::string CReportCellEvents::GetText() {
  const LevelItemId item = options_.LastMatch.handle;
  if (item == kNoItem) return {};
  return LevelName(item) + platform::StrFormat(" #%ld", static_cast<long>(ItemIndex(item)));
}

// Moves count matches on from the last one and returns how far the event number moves: count plus
// the hidden events skipped, or 0 when nothing was shown. If ShowFound reports 2 skipped,
// Search(1) returns 3 and Next goes from event 4 to event 7.
int CReportCellEvents::Search(int count) {
  if (document_ == nullptr) return 0;
  CViewSettings* model = view_ != nullptr ? view_->GetLevelModel() : nullptr;
  if (model != nullptr && !model->GetShownLevels().Has(level_)) view_->ShowLevel(level_);
  // A match hidden since the last step is forgotten, so a failing step has no previous event to
  // fall back on.
  if (IsHidden(options_.LastMatch.handle)) options_.LastMatch = {};
  const SearchHandlePair previous = options_.LastMatch;
  // Hidden events are found too, because the event number counts them; ShowFound then decides what
  // to do with each.
  options_.SearchInHidden = 1;
  options_.WrapState = 2;  // a finder never offers to resume at the other end

  LevelItemId start = kNoItem;
  const std::uint32_t lastIndex = 0x7FFFFFF;
  // To include the first event of the range, the search starts one before it: a range start at
  // index 10 gives a start at index 9. Index 0 has no predecessor, and the unsigned subtraction
  // would wrap, so it keeps origin 3.
  if (options_.Origin == 3 && rangeStart_.handle != kNoItem && ItemIndex(rangeStart_.handle) != 0) {
    const std::uint32_t index = ItemIndex(rangeStart_.handle);
    start = MakeItemId(level_, index - 1);
    options_.Origin = 1;
  } else if (options_.Origin == 4 && rangeEnd_.handle != kNoItem &&
             ItemIndex(rangeEnd_.handle) + 1 < document_->GetLevelItemCount(level_)) {
    const std::uint32_t index = ItemIndex(rangeEnd_.handle);
    start = index >= lastIndex ? kNoItem : MakeItemId(level_, index + 1);
    options_.Origin = 1;
  }
  const LevelItemId found = document_->SearchJob(start, -1, options_, model, count, nullptr);
  const SearchHandlePair foundPair = found == kNoItem ? SearchHandlePair{} : SearchHandlePair{found, -1};
  const int result = ShowFound(foundPair, previous, true, true);
  return result == -1 ? 0 : count + result;
}

// Resumes from the hidden event with hidden ones excluded, and lets SearchJob go on counting in
// skipped. SearchInHidden is set back to 1 afterwards.
LevelItemId CReportCellEvents::FindUnhidden(LevelItemId found, int& skipped) {
  CViewSettings* model = view_ != nullptr ? view_->GetLevelModel() : nullptr;
  options_.LastMatch = {found, -1};
  options_.Origin = 2;
  options_.SearchInHidden = 0;
  options_.WrapState = 2;
  std::int32_t counter = skipped;
  const LevelItemId next = document_->SearchJob(kNoItem, -1, options_, model, 1, &counter);
  options_.SearchInHidden = 1;
  skipped = counter;
  return next;
}

// Returns 0 when found itself is shown or unhidden, the number of events skipped when a later one
// is shown instead, and -1 after telling the user that there is nothing to show.
int CReportCellEvents::ShowFound(SearchHandlePair found, SearchHandlePair previous, bool select, bool refreshMode) {
  if (refreshMode) hiddenMode_ = navMode;
  if (view_ == nullptr && document_ == nullptr) return 0;
  int result = 0;
  if (found.handle != kNoItem && IsHidden(found.handle)) {
    int mode = hiddenMode_;
    if (mode == ReportNavMode::kAsk) {
      NavModeAnswer answer;
      if (Asker()) answer = Asker()();
      // Any answer but kUnhide counts as kSkip, so the mode is settled from here on.
      mode = answer.mode == ReportNavMode::kUnhide ? ReportNavMode::kUnhide : ReportNavMode::kSkip;
      if (answer.doNotAskAgain) navMode = mode;
      hiddenMode_ = mode;
    }
    if (mode == ReportNavMode::kUnhide) {
      // view_ cannot be null here, since IsHidden is true only with a view.
      view_->UnhideItem(found.handle);
    } else {
      // Starts at 1 for the hidden event itself; FindUnhidden adds the further ones it passes.
      int skipped = 1;
      const LevelItemId next = FindUnhidden(found.handle, skipped);
      found = next == kNoItem ? SearchHandlePair{} : SearchHandlePair{next, -1};
      result = skipped;
    }
  }
  if (found.handle != kNoItem && InRange(found.handle)) {
    options_.LastMatch = found;
    if (view_ != nullptr) view_->GoToItem(found.handle, select);
    return result;
  }
  // FindUnhidden may have moved the last match, so it is put back and the next step starts from
  // the event shown before.
  options_.LastMatch = previous;
  if (previous.handle == kNoItem) {
    platform::MessageBox("All trace data for current report cell is hidden");
  } else {
    platform::MessageBox("No more " + LevelName(previous.handle));
  }
  return -1;
}

// The step is relative to the last match. Search returns 0 on failure, which leaves the number
// unchanged.
void CReportCellEvents::Next() {
  StepGuard guard(this);
  direction_ = 1;
  options_.Direction = 1;
  options_.Origin = 2;
  options_.WrapState = 2;
  options_.Continuing = 1;
  current_ += Search(1);
}

void CReportCellEvents::Previous() {
  StepGuard guard(this);
  direction_ = -1;
  options_.Direction = 0;
  options_.Origin = 2;
  options_.WrapState = 2;
  options_.Continuing = 1;
  current_ -= Search(1);
}

// Searches only the distance from the current number: from 3 to 10 is Search(7) forwards. The
// number is not wrapped here.
void CReportCellEvents::GoTo(std::int32_t n) {
  StepGuard guard(this);
  options_.Origin = 2;
  options_.Continuing = 0;
  if (n > current_) {
    direction_ = 1;
    options_.Direction = 1;
    current_ += Search(n - current_);
  } else if (n < current_) {
    direction_ = -1;
    options_.Direction = 0;
    current_ -= Search(current_ - n);
  } else {
    ShowFound(options_.LastMatch, options_.LastMatch, true, true);
  }
}

void CReportCellEvents::ShowCurrent() {
  StepGuard guard(this);
  options_.Continuing = 0;
  if (view_ == nullptr || options_.LastMatch.handle == kNoItem || IsHidden(options_.LastMatch.handle)) {
    direction_ = 1;
    options_.Direction = 1;
    options_.Origin = 3;
    // Starting over from the front, the result is the number itself: 1, plus the hidden events
    // skipped, or 0 when nothing could be shown.
    current_ = Search(1);
  } else {
    ShowFound(options_.LastMatch, options_.LastMatch, true, true);
  }
}

// ---- one list -----------------------------------------------------------------------------------

CReportCellDataEvents::CReportCellDataEvents(ReportEventView* view, CAnalyzerDoc* document, ReportHandleList list)
    : CReportCellEvents(view, document, nullptr, 0), list_(std::move(list)) {}

// Walks the list from shownIndex_ in the current direction, wrapping at the ends; adding count
// keeps the remainder from going negative, so 0 - 1 with 5 events gives 4. It takes at most count
// - 1 steps and so never returns to its start.
LevelItemId CReportCellDataEvents::FindUnhidden(LevelItemId, int& skipped) {
  const std::int32_t count = GetEventCount();
  std::int32_t i = shownIndex_;
  for (std::int32_t step = 1; step < count; ++step) {
    i = (i + direction_ + count) % count;
    const LevelItemId item = (*list_)[static_cast<std::size_t>(i)];
    if (!IsHidden(item)) return item;
    ++skipped;
  }
  return kNoItem;
}

void CReportCellDataEvents::GoTo(std::int32_t n) {
  StepGuard guard(this);
  const std::int32_t count = GetEventCount();
  if (count == 0) return;
  // Stepping past an end wraps to the other one and keeps the direction of travel, so hidden
  // events there are skipped the same way.
  if (n < 1) {
    n = count;
    direction_ = -1;
  } else if (n > count) {
    n = 1;
    direction_ = 1;
  } else {
    direction_ = n < current_ ? -1 : 1;
  }
  // Must be set before ShowFound, because FindUnhidden starts from it.
  shownIndex_ = n - 1;
  const int result = ShowFound({(*list_)[static_cast<std::size_t>(n - 1)], -1}, options_.LastMatch, true, true);
  if (result < 0) return;  // nothing shown: the number stays
  // With events 3 and 4 hidden, GoTo(3) forwards skips 2 and the number becomes 5.
  current_ = WrapOnce(static_cast<std::int64_t>(n) + static_cast<std::int64_t>(direction_) * result, count);
}

std::string CReportCellDataEvents::GetText() {
  if (!list_ || current_ < 1 || current_ > GetEventCount() || options_.LastMatch.handle == kNoItem) return {};
  const LevelItemId item = (*list_)[static_cast<std::size_t>(current_ - 1)];
  return LevelName(item) + platform::StrFormat(" #%ld", static_cast<long>(ItemIndex(item)));
}

// ---- merged lists --------------------------------------------------------------------------------

CReportCellListEvents::CReportCellListEvents(ReportEventView* view, CAnalyzerDoc* document)
    : CReportCellEvents(view, document, nullptr, 0) {}

// A null list is ignored. A new list changes the merged order, so the merge restarts. Each list
// must already be in the order of Before, since the merge compares only the entries at the
// cursors.
void CReportCellListEvents::AddEventList(ReportHandleList list) {
  if (!list) return;
  total_ += static_cast<std::int32_t>(list->size());
  lists_.push_back(std::move(list));
  cursors_.assign(lists_.size(), 0);
  position_ = 0;
}

// Events of different levels are ordered by the trace pool, or by raw id when there is none.
bool CReportCellListEvents::Before(LevelItemId a, LevelItemId b) const {
  if (ItemLevel(a) == ItemLevel(b)) return ItemIndex(a) < ItemIndex(b);
  CTraPool* pool = document_ != nullptr ? document_->GetTraPool() : nullptr;
  return pool != nullptr ? pool->CompareOrder(a, b) < 0 : a < b;
}

// Takes the earliest entry not yet taken. An event held by two lists is taken, and counted, twice:
// {2, 5} and {2, 7} give the second list's 2, the first's 2, then 5 and 7.
LevelItemId CReportCellListEvents::StepForward() {
  int best = -1;
  for (std::size_t i = 0; i < lists_.size(); ++i) {
    if (cursors_[i] >= lists_[i]->size()) continue;
    const LevelItemId id = (*lists_[i])[cursors_[i]];
    // On equal positions the later list wins.
    if (best < 0 || !Before((*lists_[static_cast<std::size_t>(best)])[cursors_[static_cast<std::size_t>(best)]], id)) {
      best = static_cast<int>(i);
    }
  }
  if (best < 0) return kNoItem;
  ++position_;
  return (*lists_[static_cast<std::size_t>(best)])[cursors_[static_cast<std::size_t>(best)]++];
}

LevelItemId CReportCellListEvents::StepBackward() {
  // The event taken last: the latest among the lists' last taken ones; on
  // equal positions the earlier list, the reverse of the forward rule.
  int best = -1;
  for (std::size_t i = 0; i < lists_.size(); ++i) {
    if (cursors_[i] == 0) continue;
    const LevelItemId id = (*lists_[i])[cursors_[i] - 1];
    if (best < 0 || Before((*lists_[static_cast<std::size_t>(best)])[cursors_[static_cast<std::size_t>(best)] - 1], id)) {
      best = static_cast<int>(i);
    }
  }
  if (best < 0) return kNoItem;
  --position_;
  return (*lists_[static_cast<std::size_t>(best)])[--cursors_[static_cast<std::size_t>(best)]];
}

// Returns event n, counted from 1, and leaves the merge just after it. From position 100, event 10
// restarts and takes 10 steps, while event 60 walks back.
LevelItemId CReportCellListEvents::SeekTo(std::int32_t n) {
  if (n < 1 || n > total_) return kNoItem;
  // The merge stands after event position_; event n is the one taken when
  // the merge moves from n - 1 to n.
  // Backwards the merge walks back, unless starting over from the first
  // event is shorter: the cost follows the distance, not the number.
  if (n < position_ - 1 && n < position_ - n) {
    std::fill(cursors_.begin(), cursors_.end(), 0);
    position_ = 0;
  }
  while (position_ > n) StepBackward();
  // Below, position_ is at most n - 1 before the last loop, so that loop runs at least once and
  // fills item.
  LevelItemId item = kNoItem;
  if (position_ == n) {
    // Take event n again: one step back and forward.
    StepBackward();
  }
  while (position_ < n) item = StepForward();
  return item;
}

// Each SeekTo moves the merge, so position_ is also the walk's own counter; total_ - 1 steps visit
// every other event once.
LevelItemId CReportCellListEvents::FindUnhidden(LevelItemId, int& skipped) {
  for (std::int32_t step = 1; step < total_; ++step) {
    std::int32_t n = position_ + direction_;
    if (n > total_) n = 1;
    if (n < 1) n = total_;
    const LevelItemId item = SeekTo(n);
    if (!IsHidden(item)) return item;
    ++skipped;
  }
  return kNoItem;
}

void CReportCellListEvents::GoTo(std::int32_t n) {
  StepGuard guard(this);
  if (total_ == 0) return;
  if (n < 1) {
    n = total_;
    direction_ = -1;
  } else if (n > total_) {
    n = 1;
    direction_ = 1;
  } else {
    direction_ = n < current_ ? -1 : 1;
  }
  const LevelItemId item = SeekTo(n);
  const int result = ShowFound({item, -1}, options_.LastMatch, true, true);
  if (result < 0) {
    // The search for a visible event moved the cursors, so the merge goes back to the event the
    // number still names.
    SeekTo(current_);
    return;
  }
  // Taken from the last match and not from item, since ShowFound may have gone on to another
  // event.
  currentHandle_ = options_.LastMatch.handle;
  current_ = WrapOnce(static_cast<std::int64_t>(n) + static_cast<std::int64_t>(direction_) * result, total_);
}

std::string CReportCellListEvents::GetText() {
  if (currentHandle_ == kNoItem) return {};
  return LevelName(currentHandle_) + platform::StrFormat(" #%ld", static_cast<long>(ItemIndex(currentHandle_)));
}
