// The pages of the display-options sheet: the General page with its USB
// panel, the colour/format/hiding page and the Level Hiding page. Each page
// reads from and writes to the options it is given (the sheet's working
// copy). User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"

class CDisplayOptions;
class CUsbDisplayOptions;
class CFontChooserCtrl;
class QCheckBox;

// A sheet page that tells its sheet when the user changed something
// (the sheet enables Apply).
class CDispOptionsPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  using platform::PropertyPage::PropertyPage;
  void SetModified(bool modified = true);
  bool IsModified() const { return modified_; }
  // Called with the page's new state; the sheet installs it.
  std::function<void(CDispOptionsPage&, bool)> onModified;

 private:
  bool modified_ = false;
};

// The product's own switches on the General page (template 14913).
class CUsbGeneralOptionsPanel : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 14913;
  static constexpr std::uint32_t kExpandDataFields = 15374, kAnyToggle = 15364, kExpandScriptInfo = 15391,
                                 kTwoStageSof = 15395, kNewRequestScripts = 15414;
  CUsbGeneralOptionsPanel();
  void FillFromOptions(const CUsbDisplayOptions& options);
  void StoreIntoOptions(CUsbDisplayOptions& options) const;
  std::function<void()> onClick;  // any box clicked
};

class CDispOptionsGeneralDlgEx : public CDispOptionsPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 1031;
  static constexpr std::uint32_t kConfigName = 1928, kZoom = 1932, kTips = 1921, kWrap = 1922,
                                 kHierarchyLines = 1935, kContextMenu = 1923, kTimeStampFirst = 1937,
                                 kFieldsFont = 1407, kDataFont = 1408, kLevelGroup = 1136, kToolGroup = 3050,
                                 kPanelPlace = 2924, kExecFlavor = 1929, kExecFlavorLabel = 1930;
  static constexpr std::uint32_t kFirstLevelBox = 2700;
  static constexpr std::uint32_t kErrorReport = 3051, kTimingCalculator = 3052, kTrafficSummary = 3053,
                                 kBusUtilization = 3054, kNavigator = 3057, kRealTimeStatistics = 3059;

  // working: the options the page starts from; defaults: the main frame's
  // default options, which hold the real-time statistics flag (may be null).
  CDispOptionsGeneralDlgEx(CUsbDisplayOptions* working, CUsbDisplayOptions* defaults);
  bool OnInitDialog() override;
  void FillFromOptions(const CUsbDisplayOptions& options);
  void StoreIntoOptions(CUsbDisplayOptions& options);

  // Clicks on the level and tool boxes (the rules run as for a user click).
  void ClickLevel(int level);
  void ClickTool(std::uint32_t id);

 private:
  void CreateLevelBoxes();
  void CreateToolBoxes();
  void LevelRule(int level);
  void ToolRule(std::uint32_t id);
  QCheckBox* LevelBox(int level) const;

  CUsbDisplayOptions* working_;
  CUsbDisplayOptions* defaults_;
  CUsbGeneralOptionsPanel* panel_ = nullptr;
  CFontChooserCtrl* fieldsFont_ = nullptr;
  CFontChooserCtrl* dataFont_ = nullptr;
  std::vector<int> levels_;  // the levels that have a box
};

// The colour, format and hiding page: its groups are those of the working
// copy; collecting copies the working copy's group holders into a target.
class CDispOptionsCFHDlg : public CDispOptionsPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 1017;
  explicit CDispOptionsCFHDlg(CUsbDisplayOptions* working);
  void StoreIntoOptions(CUsbDisplayOptions& options) const;
  void SetOptions(CUsbDisplayOptions* options) { working_ = options; }

 private:
  CUsbDisplayOptions* working_;
};

// The Level Hiding page: the hiding criteria of the working copy.
class CDispOptionsHidingDlgEx : public CDispOptionsPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 1030;
  explicit CDispOptionsHidingDlgEx(CUsbDisplayOptions* working);
  void StoreIntoOptions(CUsbDisplayOptions& options) const;
  void FillFromOptions(CUsbDisplayOptions* options) { working_ = options; }
  int hidingChanged = 0;  // set once the hiding was refilled or edited

 private:
  CUsbDisplayOptions* working_;
};
