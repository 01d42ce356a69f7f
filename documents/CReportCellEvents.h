// The event finders behind report count cells: they step the trace view
// through the events a cell counts. CReportCellEvents searches with the
// document's search job from the last match; CReportCellDataEvents steps
// through one list of item handles, CReportCellListEvents through several
// lists merged in trace order. Hidden items are skipped, unhidden or asked
// about by the program-wide navigation mode. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "documents/CReport.h"
#include "search/CSearchOptions.h"
#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CSearchableThing;
class CViewSettings;

// The trace view a finder steps (the trace view's side implements it).
class ReportEventView {
 public:
  virtual ~ReportEventView() = default;
  virtual CAnalyzerDoc* GetDocument() = 0;
  // The view's level model (null: nothing is hidden).
  virtual CViewSettings* GetLevelModel() = 0;
  // Adds the level to the levels the view shows when it lacks it.
  virtual void ShowLevel(int level) = 0;
  virtual void GoToItem(LevelItemId item, bool select) = 0;
  // Clears the hidden flags of the item and of its hidden ancestors, then
  // shows it.
  virtual void UnhideItem(LevelItemId item) = 0;
  // Whether the view's hiding rules hide the item (by default its level
  // model's hidden flags).
  virtual bool IsItemHidden(LevelItemId item);
};

// The program-wide navigation mode for hidden items: 0 skip, 1 unhide,
// 2 ask each time (stored as "NavMode" in section "Report", default 2).
namespace ReportNavMode {
constexpr int kSkip = 0;
constexpr int kUnhide = 1;
constexpr int kAsk = 2;
}  // namespace ReportNavMode
int GetReportNavMode();
void SetReportNavMode(int mode);
// Reads and writes the mode in the user's profile.
void LoadReportNavMode();
void SaveReportNavMode();

// The question of the ask mode: the choice (0 skip, 1 unhide) and whether
// it becomes the program-wide mode. The report frame installs the dialog;
// without one the first choice (skip) answers.
struct NavModeAnswer {
  int mode = ReportNavMode::kSkip;
  bool doNotAskAgain = false;
};
using NavModeAsker = std::function<NavModeAnswer()>;
NavModeAsker SetNavModeAsker(NavModeAsker asker);

// A shared, immutable list of item handles in trace order.
using ReportHandleList = std::shared_ptr<const std::vector<LevelItemId>>;

class CReportCellEvents : public CReportEventFinder {
 public:
  // view may be null (nothing is shown then); thing is cloned.
  CReportCellEvents(ReportEventView* view, CAnalyzerDoc* document, const CSearchableThing* thing, int level);
  ~CReportCellEvents() override;

  void Next() override;
  void Previous() override;
  void GoTo(std::int32_t n) override;
  void ShowCurrent() override;
  std::string GetText() override;

  // The report's range (level item ids; -1 unbounded).
  void SetRange(LevelItemId first, LevelItemId last);
  SearchHandlePair GetLastMatch() const { return options_.LastMatch; }

 protected:
  // Shows a found item (hidden ones by the navigation mode): the items
  // skipped, or -1 when nothing was shown (the user was told why).
  virtual int ShowFound(SearchHandlePair found, SearchHandlePair previous, bool select, bool refreshMode);
  // Steps count matches in the current direction: count plus the hidden
  // items skipped, or 0 when nothing was found.
  virtual int Search(int count);
  // The next match after found that is not hidden, in the step's
  // direction, counting the hidden ones passed into skipped (which starts
  // at 1): kNoItem when none.
  virtual LevelItemId FindUnhidden(LevelItemId found, int& skipped);
  bool IsHidden(LevelItemId item);
  bool InRange(LevelItemId item) const;
  std::string LevelName(LevelItemId item) const;

  ReportEventView* view_;
  CAnalyzerDoc* document_;
  int level_;
  CSearchOptions options_;
  SearchHandlePair rangeStart_, rangeEnd_;
  int hiddenMode_ = ReportNavMode::kAsk;
  int direction_ = 1;  // of the running step: 1 forward, -1 backward
};

// Steps through one list of handles: the n-th handle is the n-th event.
class CReportCellDataEvents : public CReportCellEvents {
 public:
  CReportCellDataEvents(ReportEventView* view, CAnalyzerDoc* document, ReportHandleList list);

  void Next() override { GoTo(current_ + 1); }
  void Previous() override { GoTo(current_ - 1); }
  void ShowCurrent() override { GoTo(current_); }
  void GoTo(std::int32_t n) override;
  std::string GetText() override;
  std::int32_t GetEventCount() const { return static_cast<std::int32_t>(list_ ? list_->size() : 0); }

 protected:
  LevelItemId FindUnhidden(LevelItemId found, int& skipped) override;

 private:
  ReportHandleList list_;
  std::int32_t shownIndex_ = -1;  // index of the handle being shown
};

// Steps through several lists merged in trace order (on equal positions
// the later list first).
class CReportCellListEvents : public CReportCellEvents {
 public:
  CReportCellListEvents(ReportEventView* view, CAnalyzerDoc* document);

  void AddEventList(ReportHandleList list);
  void Next() override { GoTo(current_ + 1); }
  void Previous() override { GoTo(current_ - 1); }
  void ShowCurrent() override { GoTo(current_); }
  void GoTo(std::int32_t n) override;
  std::string GetText() override;
  std::int32_t GetEventCount() const { return total_; }
  LevelItemId GetCurrentHandle() const { return currentHandle_; }

 protected:
  LevelItemId FindUnhidden(LevelItemId found, int& skipped) override;

 private:
  // true when a comes before b in the trace.
  bool Before(LevelItemId a, LevelItemId b) const;
  // Moves the merge to event n (1-based), stepping from where it stands
  // when n is next to it; returns the handle of event n.
  LevelItemId SeekTo(std::int32_t n);
  LevelItemId StepForward();
  LevelItemId StepBackward();

  std::vector<ReportHandleList> lists_;
  std::int32_t total_ = 0;
  std::vector<std::size_t> cursors_;  // handles taken from each list
  std::int32_t position_ = 0;         // events taken by the merge
  LevelItemId currentHandle_ = kNoItem;
};
