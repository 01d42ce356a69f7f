/*
 * Moves display options between dialog controls and a CUsbDisplayOptions object: the fill methods
 * set the controls from the options and the store methods write them back. OnInitDialog has to run
 * first, since it creates the panels, level boxes and tool boxes that filling and storing work on.
 * User edits end in SetModified, which hands the page's new state to whoever installed onModified.
 * The General page enforces rules between related boxes, both on clicks and while filling. The
 * Level Hiding page leaves its content to a panel from a process-wide factory, which must be
 * installed before the page is constructed.
 */
#include "displayoptions/dialogs/CDispOptionsPages.h"

#include <QBoxLayout>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>

#include "controls/CFontChooserCtrl.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "trace/CLevelDescriptor.h"

using platform::ControlKind;

namespace {

// The grid is filled column by column: the fourth box has index 3 and lands in row 3 % 3 = 0,
// column 3 / 3 = 1.
constexpr int kToolsPerColumn = 3;
constexpr int kFontSampleHeight = -13;

// The name, zoom and switches with the product panel beside the viewing
// levels; the analysis tools and the two fonts below them.
platform::DialogTemplate GeneralTemplate() {
  using D = CDispOptionsGeneralDlgEx;
  // The Placeholder entries only reserve a position and an id; the panel and the font choosers are
  // put there later through AddControl. The level and tool groups start empty and get their boxes
  // from CreateLevelBoxes and CreateToolBoxes.
  return {D::kTemplate,
          "General",
          {},
          {{1927, ControlKind::Static, "Configuration Name:", {}},
           platform::Beside({D::kConfigName, ControlKind::Edit, "", {}}),
           {1137, ControlKind::Static, "Zoom Level:", {}},
           platform::Beside({D::kZoom, ControlKind::ComboList, "", {}}),
           {D::kTips, ControlKind::CheckBox, "&Enable Tips", {}},
           {D::kWrap, ControlKind::CheckBox, "&Wrap", {}},
           {D::kHierarchyLines, ControlKind::CheckBox, "&Hierarchy Lines", {}},
           {D::kContextMenu, ControlKind::CheckBox, "&Right click cell context menu", {}},
           {D::kTimeStampFirst, ControlKind::CheckBox, "&Timestamp At The Beginning", {}, false, true},
           {D::kPanelPlace, ControlKind::Placeholder, "", {}},
           platform::ColumnBreak(),
           {D::kLevelGroup, ControlKind::GroupBox, "Trace Viewing Level", {}},
           platform::GroupEnd(),
           platform::ColumnsEnd(),
           {D::kToolGroup, ControlKind::GroupBox, "Analysis Tools", {}},
           {2925, ControlKind::GroupBox, "Fonts", {}},
           {1409, ControlKind::Static, "Fields:", {}},
           {D::kFieldsFont, ControlKind::Placeholder, "", {}},
           platform::ColumnBreak(),
           {1410, ControlKind::Static, "Data:", {}},
           {D::kDataFont, ControlKind::Placeholder, "", {}},
           platform::GroupEnd(),
           {D::kExecFlavorLabel, ControlKind::Static, "Exec flavor:", {}, false, true},
           platform::Beside({D::kExecFlavor, ControlKind::Edit, "", {}, false, true})}};
}

platform::DialogTemplate UsbPanelTemplate() {
  using P = CUsbGeneralOptionsPanel;
  return {P::kTemplate,
          "",
          {},
          {{P::kExpandDataFields, ControlKind::CheckBox, "E&xpand Packet Data Fields by default", {}},
           {P::kAnyToggle, ControlKind::CheckBox, "&Allow any Toggle value after Bus Reset (Int and Bulk Endpoints)", {}},
           {P::kExpandScriptInfo, ControlKind::CheckBox, "Expand S&cript-Based Decoded Info by default", {}},
           {P::kTwoStageSof, ControlKind::CheckBox,
            "&2-stage SOF Hiding  (First click of Hide SOF button hides only Empty Frame SOF's)", {}},
           {P::kNewRequestScripts, ControlKind::CheckBox, "Use new Std Reqs && Descriptors Scripts (for Video Class)",
            {}}}};
}

struct ToolBox {
  std::uint32_t id;
  const char* caption;
};
// The order here is the order on screen. An entry added here also needs its own line in
// FillFromOptions and StoreIntoOptions, which address the tools by id.
constexpr ToolBox kToolBoxes[] = {{CDispOptionsGeneralDlgEx::kErrorReport, "Error Report"},
                                  {CDispOptionsGeneralDlgEx::kTimingCalculator, "Timing Calculator"},
                                  {CDispOptionsGeneralDlgEx::kTrafficSummary, "Traffic Summary"},
                                  {CDispOptionsGeneralDlgEx::kBusUtilization, "Bus Utilization"},
                                  {CDispOptionsGeneralDlgEx::kNavigator, "Navigator"},
                                  {CDispOptionsGeneralDlgEx::kRealTimeStatistics, "Real-Time Statistics"}};

void SetChecked(platform::Dialog& dialog, std::uint32_t id, bool on) { dialog.CheckDlgButton(id, on ? 1 : 0); }

}  // namespace

// ---- page base ----------------------------------------------------------------------

void CDispOptionsPage::SetModified(bool modified) {
  // The state is stored before the callback runs, so a callback that asks IsModified sees the new
  // value. The callback runs even when the state did not change.
  modified_ = modified;
  if (onModified) onModified(*this, modified);
}

// ---- USB panel ----------------------------------------------------------------------

CUsbGeneralOptionsPanel::CUsbGeneralOptionsPanel() : Dialog(UsbPanelTemplate(), nullptr) {
  // Clears the dialog's window type, so that the panel is embedded in the page instead of opening
  // as a window of its own.
  setWindowFlags(Qt::Widget);
  for (std::uint32_t id : {kExpandDataFields, kAnyToggle, kExpandScriptInfo, kTwoStageSof, kNewRequestScripts}) {
    // onClick is looked up at the time of the click, so the page can install it after
    // construction.
    OnControl(id, platform::BN_CLICKED, [this] {
      if (onClick) onClick();
    });
  }
}

// A nonzero option counts as on, and storing writes back 0 or 1: a value of 2 shows as checked and
// is stored as 1.
void CUsbGeneralOptionsPanel::FillFromOptions(const CUsbDisplayOptions& o) {
  SetChecked(*this, kExpandDataFields, o.ExpandDataFields != 0);
  SetChecked(*this, kAnyToggle, o.AnyToggleAfterReset != 0);
  SetChecked(*this, kExpandScriptInfo, o.ExpandScriptInfo != 0);
  SetChecked(*this, kTwoStageSof, o.TwoStageSofHiding != 0);
  SetChecked(*this, kNewRequestScripts, o.NewRequestScripts != 0);
}

void CUsbGeneralOptionsPanel::StoreIntoOptions(CUsbDisplayOptions& o) const {
  o.ExpandDataFields = IsDlgButtonChecked(kExpandDataFields) != 0 ? 1 : 0;
  o.AnyToggleAfterReset = IsDlgButtonChecked(kAnyToggle) != 0 ? 1 : 0;
  o.ExpandScriptInfo = IsDlgButtonChecked(kExpandScriptInfo) != 0 ? 1 : 0;
  o.TwoStageSofHiding = IsDlgButtonChecked(kTwoStageSof) != 0 ? 1 : 0;
  o.NewRequestScripts = IsDlgButtonChecked(kNewRequestScripts) != 0 ? 1 : 0;
}

// ---- General page ---------------------------------------------------------------------

CDispOptionsGeneralDlgEx::CDispOptionsGeneralDlgEx(CUsbDisplayOptions* working, CUsbDisplayOptions* defaults,
                                                   bool realTimeBox)
    : CDispOptionsPage(GeneralTemplate()), working_(working), defaults_(defaults), realTimeBox_(realTimeBox) {
  for (std::uint32_t id : {kConfigName, kExecFlavor}) {
    OnControl(id, platform::EN_CHANGE, [this] { SetModified(); });
  }
  OnControl(kZoom, platform::CBN_SELCHANGE, [this] { SetModified(); });
  for (std::uint32_t id : {kTips, kWrap, kContextMenu, kHierarchyLines, kTimeStampFirst}) {
    OnControl(id, platform::BN_CLICKED, [this] { SetModified(); });
  }
}

// The tests for existing controls let this run again without making a second set. The boxes must
// exist before FillFromOptions, which sets the level boxes without a null check.
bool CDispOptionsGeneralDlgEx::OnInitDialog() {
  CDispOptionsPage::OnInitDialog();
  if (panel_ == nullptr) {
    panel_ = new CUsbGeneralOptionsPanel();
    panel_->onClick = [this] { SetModified(); };
    AddControl(kPanelPlace, panel_);
    panel_->OnInitDialog();
    panel_->show();
  }
  // The list index is the value stored in ZoomLevel, so the order of the texts is part of the
  // option's meaning: index 5 is "100%".
  if (auto* zoom = Item<QComboBox>(kZoom); zoom != nullptr && zoom->count() == 0) {
    for (const char* text : {"10%", "20%", "40%", "60%", "80%", "100%", "120%", "140%", "160%", "180%", "200%"}) {
      zoom->addItem(text);
    }
  }
  if (GetDlgItem(kFirstLevelBox) == nullptr && GetDlgItem(kLevelGroup) != nullptr) CreateLevelBoxes();
  if (GetDlgItem(kErrorReport) == nullptr) CreateToolBoxes();
  ShowItem(kTimeStampFirst, true);
  FillFromOptions(*working_);
  // Must follow the fill: FillFromOptions runs LevelRule for visible levels, and that marks the
  // page modified. A caller that fills the page without this reset may leave it modified.
  SetModified(false);
  return true;
}

// Makes one box for each level the active descriptor defines, derived levels included, and records
// those levels in levels_ in ascending order. The control id is kFirstLevelBox plus the level, so
// level 3 has id 2703.
void CDispOptionsGeneralDlgEx::CreateLevelBoxes() {
  auto* group = Item<QGroupBox>(kLevelGroup);
  auto* column = new QVBoxLayout(group);
  const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
  const LevelMask defined = descriptor.ExpandWithDerivedLevels();
  levels_.clear();
  for (int level = 0; level < kLevelCount; ++level) {
    if (defined.Has(level)) levels_.push_back(level);
  }
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    const int level = levels_[i];
    std::string caption = descriptor.GetLevelName(level);
    // Only the first box gets a mnemonic, its first letter.
    if (i == 0) caption = "&" + caption;
    auto* box = new QCheckBox(QString::fromStdString(caption), group);
    // With a single level there is nothing to choose between; the third state lets LevelRule hold
    // the box at "partially checked".
    if (levels_.size() == 1) box->setTristate(true);
    column->addWidget(box);
    AddControl(kFirstLevelBox + static_cast<std::uint32_t>(level), box);
    OnControl(kFirstLevelBox + static_cast<std::uint32_t>(level), platform::BN_CLICKED, [this, level] {
      LevelRule(level);
    });
  }
}

void CDispOptionsGeneralDlgEx::CreateToolBoxes() {
  auto* group = Item<QGroupBox>(kToolGroup);
  auto* grid = new QGridLayout(group);
  int index = 0;
  for (const ToolBox& tool : kToolBoxes) {
    // Skipped before index is advanced, so the grid keeps no empty cell for the missing box.
    if (tool.id == kRealTimeStatistics && !realTimeBox_) continue;
    auto* box = new QCheckBox(tool.caption, group);
    grid->addWidget(box, index % kToolsPerColumn, index / kToolsPerColumn);
    ++index;
    AddControl(tool.id, box);
    OnControl(tool.id, platform::BN_CLICKED, [this, id = tool.id] { ToolRule(id); });
  }
}

QCheckBox* CDispOptionsGeneralDlgEx::LevelBox(int level) const {
  return Item<QCheckBox>(kFirstLevelBox + static_cast<std::uint32_t>(level));
}

// Expects the clicked box to be in its new state already. It makes one pass and does not call
// itself for the boxes it sets, so the reach of a click is just the mask the descriptor returns.
void CDispOptionsGeneralDlgEx::LevelRule(int level) {
  const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
  if (levels_.size() == 1) {
    // A click cannot switch the only level off: the box goes back to partially checked, which
    // StoreIntoOptions counts as visible.
    if (QCheckBox* box = LevelBox(levels_.front())) box->setCheckState(Qt::PartiallyChecked);
  } else if (QCheckBox* clicked = LevelBox(level)) {
    // Showing a level shows what it is built from; hiding it hides what is
    // built from it.
    const bool on = clicked->isChecked();
    const LevelMask others = on ? descriptor.GetSourceLevelsOf(level, false) : descriptor.GetDerivedLevelsOf(level, false);
    // Walks levels_ rather than all bits of the mask, because a related level without a box has
    // nothing to set.
    for (int other : levels_) {
      if (others.Has(other)) LevelBox(other)->setChecked(on);
    }
  }
  SetModified();
}

void CDispOptionsGeneralDlgEx::ToolRule(std::uint32_t id) {
  // The error report and the traffic summary share one report pane.
  if (id == kErrorReport && IsDlgButtonChecked(kErrorReport) != 0) CheckDlgButton(kTrafficSummary, 1);
  // Keeps the rule that the error report is never on without the traffic summary. Checking the
  // summary alone or unchecking the error report alone leaves the other box as it is.
  if (id == kTrafficSummary && IsDlgButtonChecked(kTrafficSummary) == 0) CheckDlgButton(kErrorReport, 0);
  SetModified();
}

void CDispOptionsGeneralDlgEx::ClickLevel(int level) {
  if (QCheckBox* box = LevelBox(level)) box->click();
}

void CDispOptionsGeneralDlgEx::ClickTool(std::uint32_t id) {
  if (auto* box = Item<QCheckBox>(id)) box->click();
}

void CDispOptionsGeneralDlgEx::FillFromOptions(const CUsbDisplayOptions& o) {
  SetDlgItemText(kConfigName, o.GetConfigName());
  // An index outside 0 to 10, such as -1 or 11, falls back to 5, "100%".
  if (auto* zoom = Item<QComboBox>(kZoom)) zoom->setCurrentIndex(o.ZoomLevel >= 0 && o.ZoomLevel <= 10 ? o.ZoomLevel : 5);
  SetChecked(*this, kTips, o.EnableTips != 0);
  SetChecked(*this, kWrap, o.Wrap != 0);
  SetChecked(*this, kHierarchyLines, o.HierarchyLines != 0);
  SetChecked(*this, kTimeStampFirst, o.TimeStampFirst != 0);
  if (GetDlgItem(kContextMenu) != nullptr) SetChecked(*this, kContextMenu, o.CellContextMenu != 0);

  SetChecked(*this, kNavigator, o.NavigatorPane != 0);
  SetChecked(*this, kErrorReport, o.ErrorReportPane != 0);
  SetChecked(*this, kTimingCalculator, o.TimingCalculatorPane != 0);
  SetChecked(*this, kBusUtilization, o.BusUtilizationPane != 0);
  // Applies the rule of ToolRule to filled values: options with ErrorReportPane 1 and
  // TrafficSummaryPane 0 show both boxes checked, and the next store writes 1 for both.
  SetChecked(*this, kTrafficSummary, o.TrafficSummaryPane != 0 || o.ErrorReportPane != 0);
  // Read from the default options, not from o, so filling from other options does not change this
  // box. Without default options it is unchecked.
  if (realTimeBox_) SetChecked(*this, kRealTimeStatistics, defaults_ != nullptr && defaults_->RealTimeStatisticsPane != 0);

  // All boxes are cleared before any is set, because LevelRule also checks the source levels of a
  // visible level; clearing within the second loop could undo that. The result may exceed the
  // stored mask: if level 5 is built from level 2 and only 5 is visible, both end up checked.
  for (int level : levels_) LevelBox(level)->setChecked(false);
  const LevelMask visible(o.GetVisibleLevels());
  for (int level : levels_) {
    if (!visible.Has(level)) continue;
    LevelBox(level)->setChecked(true);
    LevelRule(level);
  }
  ShowItem(kExecFlavor, false);
  ShowItem(kExecFlavorLabel, false);

  // Stands in for a font the options do not have; the two references may point to it, so it has to
  // live until SetFont is done.
  const CFontDescription none;
  const CFontDescription& fields = o.FieldsFont ? *o.FieldsFont : none;
  const CFontDescription& data = o.DataFont ? *o.DataFont : none;
  // The choosers are made by the first fill and reused by later ones. StoreIntoOptions tests the
  // same pointer and leaves the fonts alone if no fill has happened.
  if (fieldsFont_ == nullptr) {
    fieldsFont_ = new CFontChooserCtrl(CFontChooserCtrl::kTemplateWithoutSizes, this);
    fieldsFont_->setWindowFlags(Qt::Widget);
    AddControl(kFieldsFont, fieldsFont_);
    fieldsFont_->OnInitDialog();
    dataFont_ = new CFontChooserCtrl(CFontChooserCtrl::kTemplateWithoutSizes, this);
    dataFont_->setWindowFlags(Qt::Widget);
    AddControl(kDataFont, dataFont_);
    dataFont_->OnInitDialog();
    // A font picked alone is a change of the page like any other.
    fieldsFont_->onChanged = [this] { SetModified(); };
    dataFont_->onChanged = [this] { SetModified(); };
    // Data columns line up only in a fixed-pitch font: "Data:" lists no other.
    if (auto* faces = dataFont_->Item<QComboBox>(CFontChooserCtrl::kFaceList)) {
      // Runs from the end, since removing an entry shifts the indexes of those after it.
      for (int i = faces->count() - 1; i >= 0; --i) {
        if (!QFontDatabase::isFixedPitch(faces->itemText(i))) faces->removeItem(i);
      }
    }
  }
  fieldsFont_->SetFont("AaBbYyZz", fields.FaceName, fields.Bold != 0, fields.Italic != 0, kFontSampleHeight);
  dataFont_->SetFont("0123 ABCD", data.FaceName, data.Bold != 0, data.Italic != 0, kFontSampleHeight);
  if (panel_ != nullptr) panel_->FillFromOptions(o);
}

void CDispOptionsGeneralDlgEx::StoreIntoOptions(CUsbDisplayOptions& o) {
  // With no selection the index is -1, and the zoom already in o is kept.
  if (auto* zoom = Item<QComboBox>(kZoom); zoom != nullptr && zoom->currentIndex() >= 0) o.ZoomLevel = zoom->currentIndex();
  o.EnableTips = IsDlgButtonChecked(kTips) != 0 ? 1 : 0;
  o.Wrap = IsDlgButtonChecked(kWrap) != 0 ? 1 : 0;
  o.HierarchyLines = IsDlgButtonChecked(kHierarchyLines) != 0 ? 1 : 0;
  // The page has no control for this mode, so a different target gets the value of the working
  // options.
  if (&o != working_) o.IdleTimeMode = working_->IdleTimeMode;

  o.NavigatorPane = IsDlgButtonChecked(kNavigator) != 0 ? 1 : 0;
  o.TrafficSummaryPane = IsDlgButtonChecked(kTrafficSummary) != 0 ? 1 : 0;
  o.ErrorReportPane = IsDlgButtonChecked(kErrorReport) != 0 ? 1 : 0;
  o.TimingCalculatorPane = IsDlgButtonChecked(kTimingCalculator) != 0 ? 1 : 0;
  o.BusUtilizationPane = IsDlgButtonChecked(kBusUtilization) != 0 ? 1 : 0;
  // Without the box, the flag in o and in the default options stays as it was.
  if (realTimeBox_) {
    o.RealTimeStatisticsPane = IsDlgButtonChecked(kRealTimeStatistics) != 0 ? 1 : 0;
    // The real-time statistics window belongs to the main frame: its flag
    // goes into the default options at once.
    if (defaults_ != nullptr) defaults_->RealTimeStatisticsPane = o.RealTimeStatisticsPane;
  }

  o.TimeStampFirst = IsDlgButtonChecked(kTimeStampFirst) != 0 ? 1 : 0;
  if (GetDlgItem(kContextMenu) != nullptr) o.CellContextMenu = IsDlgButtonChecked(kContextMenu) != 0 ? 1 : 0;
  o.SetConfigName(GetDlgItemText(kConfigName));

  // Builds the mask with one bit per level: boxes 0 and 3 give 1 + 8 = 9. A level without a box is
  // never in the result, even if the options had it visible before.
  std::uint32_t mask = 0;
  for (int level : levels_) {
    if (LevelBox(level)->checkState() != Qt::Unchecked) mask |= 1u << level;
  }
  o.SetVisibleLevels(mask);

  if (fieldsFont_ != nullptr) {
    // The chooser holds a weight but the options hold a bold flag: 700 and above is bold, 600 is
    // not.
    o.FieldsFont = std::make_unique<CFontDescription>(fieldsFont_->Font().FaceName(), fieldsFont_->Font().weight > 699,
                                                      fieldsFont_->Font().italic != 0);
    o.DataFont = std::make_unique<CFontDescription>(dataFont_->Font().FaceName(), dataFont_->Font().weight > 699,
                                                    dataFont_->Font().italic != 0);
  }
  if (panel_ != nullptr) panel_->StoreIntoOptions(o);
}

// ---- Level Hiding page ---------------------------------------------------------------

namespace {
HidingPanelFactory& PanelFactory() {
  // Created on first use, so a factory can be installed during static initialisation regardless of
  // the order of source files.
  static HidingPanelFactory factory;
  return factory;
}
}  // namespace

HidingPanelFactory SetHidingPanelFactory(HidingPanelFactory factory) {
  // The old factory is handed back so that a caller can put it in place again later.
  HidingPanelFactory previous = std::move(PanelFactory());
  PanelFactory() = std::move(factory);
  return previous;
}

// Changing the parent or the window flags hides a Qt widget, so the caller must call show()
// afterwards.
void CHidingCriteriaPage::CreateAsChild(QWidget* parent) {
  setParent(parent);
  setWindowFlags(Qt::Widget);
  OnInitDialog();
}

CDispOptionsHidingDlgEx::CDispOptionsHidingDlgEx(CUsbDisplayOptions* working)
    : CDispOptionsPage({kTemplate, "Level Hiding", {}, {{kPlaceholder, ControlKind::Static, "Packet Hiding", {}, false, true}}}),
      working_(working) {
  // The factory is asked once, here; replacing it later does not affect this page. Without a
  // factory or a panel, filling and storing do nothing.
  if (PanelFactory()) panel_ = PanelFactory()();
}

CDispOptionsHidingDlgEx::~CDispOptionsHidingDlgEx() {
  // The panel is both a Qt child of the page and owned by panel_. Detaching it leaves the
  // unique_ptr as its one owner.
  if (panel_ && panel_->parent() != nullptr) panel_->setParent(nullptr);
}

bool CDispOptionsHidingDlgEx::OnInitDialog() {
  CDispOptionsPage::OnInitDialog();
  if (!panel_) return true;
  panel_->CreateAsChild(this);
  if (auto* column = qobject_cast<QBoxLayout*>(layout())) {
    column->insertWidget(0, panel_.get());
  }
  // Installed before the fill below, so a change that the panel reports while filling is recorded
  // too. A report of 0 clears the modified state again.
  panel_->onChanged = [this](int changed) {
    hidingChanged = changed;
    SetModified(changed != 0);
  };
  if (working_ != nullptr) panel_->FillFromOptions(*working_);
  panel_->show();
  return true;
}

// Before initialisation only the pointer is kept, and OnInitDialog fills the panel from it later.
// Null leaves the panel's contents unchanged.
void CDispOptionsHidingDlgEx::FillFromOptions(CUsbDisplayOptions* options) {
  working_ = options;
  if (panel_ && Initialized() && options != nullptr) panel_->FillFromOptions(*options);
}

void CDispOptionsHidingDlgEx::StoreIntoOptions(CUsbDisplayOptions& options) const {
  // Unlike filling, this does not ask whether the page is initialised: a panel whose page was
  // never opened is also told to apply itself.
  if (panel_) panel_->ApplyToOptions(options);
}
