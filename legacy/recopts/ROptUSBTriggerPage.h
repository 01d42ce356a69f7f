// "Events" page (dialog 218) of the older program's recording options:
// eight event groups (PIDs, token patterns, frame patterns, device request,
// data pattern, bus conditions, errors, external signals) turned into the
// mask and value bytes of the working copy's event blocks and back. A
// group's check follows what its controls specify. User-interface thread.
#pragma once

#include "legacy/recopts/ROptsPSheet.h"

namespace legacy {

class CGroupCheckListBox;

// The "Unchec&k All" button of the page.
constexpr std::uint32_t kIdcUncheckAll = 1097;

class ROptUSBTriggerPage : public RecOptsPage {
  Q_OBJECT

 public:
  explicit ROptUSBTriggerPage(ROptsPSheet* sheet);
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  void OnOK() override;

  CGroupCheckListBox* Groups() const { return groups_; }
  // Shows a group's controls (what selecting it in the list does).
  void SelectGroup(int index);
  // A control changed (what its notification does; also the developer tool).
  void ControlChanged(std::uint32_t id);
  void OnUncheckAll();
  // Selects PIDs in the list (item, caret) as a click does.
  void ClickPid(int index);
  // "Edit" of the device request (true) or of the data pattern: the pattern
  // editor on the event's bytes.
  void EditPattern(bool request);

 private:
  void SyncGroup(int group);
  void GroupCheckChanged(int group);
  void TokenRule();
  void PidRule();
  void FrameRule();
  void TextRule(std::uint32_t id, int group);
  void BoxesRule(std::uint32_t first, std::uint32_t last, int group);
  void ErrorRule();
  void ClearGroup(int group);
  void ShowGroupControls(int group);
  CGroupCheckListBox* groups_ = nullptr;
  int shown_ = -1;  // the group whose controls show
};

}  // namespace legacy
