// "Go To Time": goes to the item at a time, either counted from the view's
// time reference or before or after a given item. The dialog knows no time
// format itself: the view adds one page per time unit before it runs (at
// most five), and the dialog shows a radio button per unit when there is
// more than one. User-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "trace/CBusTimeStamp.h"
#include "trace/LevelItemId.h"

class CTimeFormatPage;
class CTraceView;

class CGoToTimeDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 1044;
  static constexpr std::uint32_t kFormatGroupId = 3013;
  static constexpr std::uint32_t kTimeGroupId = 3014;
  static constexpr std::uint32_t kPlaceholderId = 3015;
  static constexpr std::uint32_t kFirstUnitId = 3020;  // 3020-3024
  static constexpr int kMaxPages = 5;

  // absolute: the time counts from the view's time reference; otherwise
  // after (1) or before (0) the item.
  CGoToTimeDlg(CTraceView& view, int absolute, LevelItemId item, int after);
  ~CGoToTimeDlg() override;

  // Adds a time unit (the dialog takes the page); false when five exist.
  bool AddPage(CTimeFormatPage* page, const std::string& label);
  int GetPageCount() const { return pageCount_; }
  CTimeFormatPage* GetCurrentPage() const { return current_; }
  CTimeFormatPage* GetPage(int index) const;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // A unit's radio button was chosen.
  void SelectUnit(std::uint32_t radioId);

  // When set, the dialog only computes the time and does not move the view.
  void SetNoMove(bool noMove) { noMove_ = noMove ? 1 : 0; }
  // The window told of mouse activity, a confirmed time and a cancel.
  void SetNotifyWindow(platform::Wnd* window) { notify_ = window; }
  const CBusTimeStamp& GetTime() const { return time_; }
  const std::string& GetTimeText() const { return timeText_; }

  // The unit chosen last in this run of the program (the radio's index).
  static int LastChosenUnit();
  static void SetLastChosenUnit(int unit);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FitFormatGroup();
  void MoveBelow(int top, int dy);
  void Resize(QSize size);

  // state
  CBusTimeStamp time_;
  std::string timeText_;
  CTraceView& view_;
  LevelItemId item_;
  int after_;
  int absolute_;
  int pageCount_ = 0;
  CTimeFormatPage* current_ = nullptr;
  platform::Wnd* notify_ = nullptr;
  std::map<std::uint32_t, CTimeFormatPage*> pages_;
  std::map<std::uint32_t, std::string> labels_;
  int noMove_ = 0;
};

// Runs the dialog for a view with a page for each of its time units
// ("Seconds"); units without a page are left out.
int RunGoToTimeDialog(CTraceView& view, bool absolute, LevelItemId item, bool after,
                      const std::vector<std::string>& units);
