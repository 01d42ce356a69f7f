// The pages of the display-options sheet: the General page with its USB
// panel, the colour/format/hiding page and the Level Hiding page. Each page
// reads from and writes to the options it is given (the sheet's working
// copy). User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "displayoptions/dialogs/CFormatChoicePanel.h"
#include "platform/core/Types.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"

class CDisplayOptions;
class CUsbDisplayOptions;
class CFontChooserCtrl;
class QCheckBox;
class QTreeWidgetItem;
class CTreeListCtrl;
class CNestedColorPicker;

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
  // default options, which hold the real-time statistics flag (may be null);
  // realTimeBox: the program has real-time statistics (edition B has none,
  // and no box for them).
  CDispOptionsGeneralDlgEx(CUsbDisplayOptions* working, CUsbDisplayOptions* defaults, bool realTimeBox = true);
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
  bool realTimeBox_;
  CUsbGeneralOptionsPanel* panel_ = nullptr;
  CFontChooserCtrl* fieldsFont_ = nullptr;
  CFontChooserCtrl* dataFont_ = nullptr;
  std::vector<int> levels_;  // the levels that have a box
};

// The colour, format and hiding page: one tree of the field categories with
// their cells, colour groups, format groups and hiding groups (columns
// "Group and Color", "Format", "Bit Order", "Hidden"); an edit on the right
// applies to the selected row and every row below it. The page edits the
// working copy itself; collecting copies its group holders into a target.
class CDispOptionsCFHDlg : public CDispOptionsPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 1017;
  static constexpr std::uint32_t kTree = 2898, kExpandAll = 2899, kCollapseAll = 2900, kHidingGroup = 2901,
                                 kHidden = 2902, kOptionsGroup = 2903, kFormatGroup = 2904, kPanelPlace = 2905,
                                 kMsbToLsb = 2906, kLsbToMsb = 2907, kBitOrderGroup = 2909, kColorGroup = 2912,
                                 kNoColors = 2913;

  // panels: the format panel table (generic entries first); sort: sort the
  // top-level rows by name.
  CDispOptionsCFHDlg(CUsbDisplayOptions* working, std::vector<FormatPanelEntry> panels, bool sort = false);
  // The table of the USB sheet: radix, idle-time, end-of-packet time and
  // time-stamp panels (owned by the page).
  explicit CDispOptionsCFHDlg(CUsbDisplayOptions* working);
  ~CDispOptionsCFHDlg() override;

  bool OnInitDialog() override;
  void StoreIntoOptions(CUsbDisplayOptions& options) const;
  void SetOptions(CUsbDisplayOptions* options);
  virtual void RefreshTexts(bool markModified = true);
  bool OnSetActive() override;
  // Called before the page's window goes: remembers the selection, the
  // expanded categories and the picker's tab for the next opening.
  void RememberState();

  // The edits (what the page's controls do).
  void ApplyColor(COLORREF color);
  void ApplyPanelChoice();
  void ApplyBitOrder(int order);
  void ApplyHidden();
  void OnColumnClick(int column, bool inCheckBox);
  void OnChoiceMade(int value);
  void ExpandAll();
  void CollapseAll();
  void OnSelectionChanged();

  CTreeListCtrl* TreeList() const { return treeList_; }
  CFormatChoicePanel* CurrentPanel() const { return current_; }
  // The row of a category id, null when none was made.
  QTreeWidgetItem* CategoryRow(int category) const;
  // The first row below parent whose name is text, null when none.
  QTreeWidgetItem* FindRow(QTreeWidgetItem* parent, const std::string& text) const;
  // The colour the picker shows (the selection's common colour).
  COLORREF PickerColor() const { return pickerColor_; }
  CNestedColorPicker* Picker() const { return picker_; }

  // Remembered for the life of the process; ResetRemembered restores the
  // start values (tests).
  static void ResetRemembered();

 private:
  struct RowData {
    int color, format, hiding;
  };
  struct Combined {
    int panel = -1;          // the panel of the first usable format group
    int formatGroup = 100;   // that group
    int format = 0;          // its current format, 0 when rows differ
    bool formatPresent = false, formatMixed = false;
    std::vector<int> choiceValues;
    int bitOrder = 0;        // 0 none, 1, 2, 3 mixed
    int hiding = -1;         // -1 none, 0 shown, 1 hidden, 2 mixed
    int colorGroup = -1;     // -1 none, -2 mixed
  };

  void Fill();
  void AddCategoryRows();
  void AddCellRows();
  void AddGroupRows();
  QTreeWidgetItem* AddDataRow(int category, const std::string& name, const RowData& data, COLORREF color);
  const RowData* DataOf(const QTreeWidgetItem* item) const;
  // Combines the row and every row below it (formats: the format state too).
  void Combine(QTreeWidgetItem* item, Combined& c, bool formats) const;
  // Calls f for the selected row and every row below it.
  void ForSelection(const std::function<void(const RowData&)>& f) const;
  void RefreshRow(QTreeWidgetItem* item);
  int RefreshCategory(QTreeWidgetItem* item);  // -1 none, 0, 1, 2
  std::string PathCaption(QTreeWidgetItem* item) const;
  bool UsableColor(int group) const;
  bool UsableFormat(int group) const;
  bool UsableHiding(int group) const;
  void Edited();
  void ShowPanel(int index);

  CUsbDisplayOptions* working_;
  std::vector<FormatPanelEntry> panels_;
  std::vector<std::unique_ptr<CFormatChoicePanel>> ownedPanels_;
  CFormatChoicePanel* current_ = nullptr;
  CTreeListCtrl* treeList_ = nullptr;
  QWidget* panelPlace_ = nullptr;
  bool sort_ = false;
  std::map<int, QTreeWidgetItem*> categoryRows_;
  std::map<const QTreeWidgetItem*, int> categoryOf_;
  std::map<const QTreeWidgetItem*, RowData> rowData_;
  COLORREF pickerColor_ = 0;
  CNestedColorPicker* picker_ = nullptr;
  bool filling_ = false;
  QTreeWidgetItem* toSelect_ = nullptr;  // the remembered row, found while filling
  int dropColumn_ = -1;  // the column whose drop-down is open
  int hiddenState_ = 0;  // the "Hidden" box before a click (2 mixed)
};

// A hiding-criteria panel that the Level Hiding page shows: it fills
// itself from display options and applies itself to them. The product's
// panel comes from the factory that the application installs.
class CHidingCriteriaPage : public platform::Dialog {
  Q_OBJECT

 public:
  using platform::Dialog::Dialog;
  // Makes the panel a child window of parent and initialises it.
  virtual void CreateAsChild(QWidget* parent);
  virtual void FillFromOptions(CDisplayOptions& options) {}
  virtual void ApplyToOptions(CDisplayOptions& options) {}
  // Tells the hosting page of a change (lParam of message 0x8001).
  std::function<void(int changed)> onChanged;

 protected:
  void NotifyChanged(int changed = 1) {
    if (onChanged) onChanged(changed);
  }
};
using HidingPanelFactory = std::function<std::unique_ptr<CHidingCriteriaPage>()>;
// Installs the factory of the product's panel; returns the previous one.
HidingPanelFactory SetHidingPanelFactory(HidingPanelFactory factory);

// The Level Hiding page: the hiding criteria of the working copy, edited
// by the product's panel.
class CDispOptionsHidingDlgEx : public CDispOptionsPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 1030, kPlaceholder = 2921;
  explicit CDispOptionsHidingDlgEx(CUsbDisplayOptions* working);
  ~CDispOptionsHidingDlgEx() override;
  bool OnInitDialog() override;
  void StoreIntoOptions(CUsbDisplayOptions& options) const;
  void FillFromOptions(CUsbDisplayOptions* options);
  CHidingCriteriaPage* Panel() const { return panel_.get(); }
  int hidingChanged = 0;  // set once the hiding was refilled or edited

 private:
  CUsbDisplayOptions* working_;
  std::unique_ptr<CHidingCriteriaPage> panel_;
};
