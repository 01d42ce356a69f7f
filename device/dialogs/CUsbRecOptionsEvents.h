// The Events page of the recording-options sheet: the list of event groups
// with a check mark for each group that holds a definition, the selected
// group's dialog beside it and its description below; leaving the page
// writes every group back and checks the recording mode against the
// defined events. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/PropertySheet.h"

struct RecOptionsWorkingCopy;
class CCoreRecOptions;
class CRecEventGroupDlg;
class QListWidget;

class CUsbRecOptionsEvents : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 11005, kList = 1180, kUncheckAll = 1181, kPlace = 2687,
                                 kDescription = 17005;

  CUsbRecOptionsEvents(RecOptionsWorkingCopy& working, int productType);
  ~CUsbRecOptionsEvents() override;

  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  void OnOK() override;

  void OnSelectionChange();
  void OnUncheckAll();
  void CheckTriggerMode();
  // Selects a group as a click on its list item does.
  void SelectGroup(int index);

  int GetGroupCount() const { return static_cast<int>(groups_.size()); }
  CRecEventGroupDlg* Group(int index) const { return groups_[static_cast<std::size_t>(index)].get(); }
  QListWidget* List() const;
  std::string ListText(int index) const;
  CCoreRecOptions& Options() const;
  void SetItemCheck(int index, bool on);
  bool IsItemChecked(int index) const;
  void AddDescriptionLine(const std::string& text);
  const std::string& Description() const { return description_; }

 private:
  RecOptionsWorkingCopy& working_;
  int productType_;
  std::vector<std::unique_ptr<CRecEventGroupDlg>> groups_;
  std::vector<std::string> texts_;
  int current_ = -1;
  // The mode and definitions the last page-leaving check saw (mode, then a
  // bit per channel with a definition; -1 none): OK asks no question on
  // the same state again.
  int checkedOnLeave_ = -1;
  int TriggerState();
  // Shows the group's panel at the top of the placeholder's area.
  void ShowGroupPanel(CRecEventGroupDlg* group);
  // Whether each channel has an enabled or owned event with a trigger action.
  void FindDefinedChannels(bool defined[2]);
  std::string description_;
};
