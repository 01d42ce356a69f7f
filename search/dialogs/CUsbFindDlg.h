// The USB trace view's "Find..." dialog: the levels dialog with one entry
// per trace level 0-3, each showing that level's "Packets To Search For"
// page whose event groups are the USB criteria pages that fit the level.
// While "Frames" is ticked on the packets page, the criteria can only be
// united and not excluded. User-interface thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "search/dialogs/CFindDlg.h"

// The event-group page of one level, owning its criteria pages.
class CUsbLevelSearchPage : public CPacketsToSearchForDlg {
  Q_OBJECT

 public:
  static constexpr int kFramesGroup = 5;
  explicit CUsbLevelSearchPage(int level, QWidget* parent = nullptr);
  ~CUsbLevelSearchPage() override;
  void OnPageChanged(int cookie, bool hasSelection) override;
  void OnListSelChange() override;
  void ClearSelection() override;
  int Level() const { return level_; }
  CSearchCriteriaDlg* Page(int index) { return pages_[static_cast<std::size_t>(index)].get(); }

 private:
  void ApplyFramesRule();
  int level_;
  std::vector<std::unique_ptr<CSearchCriteriaDlg>> pages_;
};

class CUsbFindDlg : public CFindDlg {
  Q_OBJECT

 public:
  CUsbFindDlg(const std::string& title, CTraceView* view, QWidget* parent, CSearchOptions& options);
  ~CUsbFindDlg() override;
  CUsbLevelSearchPage& LevelPage(int level) { return *levels_[static_cast<std::size_t>(level)]; }

 private:
  std::vector<std::unique_ptr<CUsbLevelSearchPage>> levels_;
};
