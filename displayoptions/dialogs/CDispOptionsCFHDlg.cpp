// The colour, format and hiding page of the display-options sheet.
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include <functional>

#include "controls/CTreeListCtrl.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "displayoptions/dialogs/CDispOptionsPages.h"
#include "displayoptions/dialogs/CNestedColorPicker.h"
#include "packetkinds/CFieldNameTable.h"
#include "platform/ui/Dc.h"
#include "platform/ui/QtSupport.h"
#include "trace/WindowMessageIds.h"

using platform::ControlKind;

namespace {

using P = CDispOptionsCFHDlg;

// What the page remembers between openings, for the life of the process.
struct Remembered {
  // Category 100 stands for no category, and -1 in the three group fields says that no data row
  // was selected. AddDataRow turns category 100 away before it compares anything, so these
  // defaults select no data row.
  int category = 100;
  int color = -1, format = -1, hiding = -1;
  int pickerTab = 0;
  std::map<int, bool> expanded;  // category id -> expanded
};
// The destructor of one page writes this object through RememberState and OnInitDialog of the next
// page reads it, so expansion, selection and picker tab carry over without being stored on disk.
Remembered& Memory() {
  static Remembered memory;
  return memory;
}

constexpr int kNoCategory = 100;
// Handed to the picker while the selection has no single colour group; the picker is hidden at
// that time.
constexpr COLORREF kMixedColor = 0x7F7F7F;
const char* const kBullet = "\xE2\x80\xA2";  // the bullet of the path caption

platform::DialogTemplate CfhTemplate() {
  // The two placeholders are filled by OnInitDialog: the tree control takes over kTree, and the
  // format panels are attached in the area of kPanelPlace.
  return {P::kTemplate,
          "Color / Format / Hiding",
          {},
          // The tree on the left; on the right the "Options" group around
          // the groups that edit the selected rows.
          {{P::kTree, ControlKind::Placeholder, "", {}},
           {P::kExpandAll, ControlKind::Button, "&Expand All", {}},
           {P::kCollapseAll, ControlKind::Button, "&Collapse All", {}},
           platform::ColumnBreak(),
           {P::kOptionsGroup, ControlKind::GroupBox, "Options", {}},
           platform::Within({P::kFormatGroup, ControlKind::GroupBox, "Format", {}}),
           {P::kPanelPlace, ControlKind::Placeholder, "", {}},
           platform::GroupEnd(),
           platform::ColumnBreak(),
           platform::Within({P::kBitOrderGroup, ControlKind::GroupBox, "Bit Order", {}}),
           {P::kMsbToLsb, ControlKind::RadioButton, "MSB to LSB", {}},
           {P::kLsbToMsb, ControlKind::RadioButton, "LSB to MSB", {}},
           platform::GroupEnd(),
           platform::Within({P::kHidingGroup, ControlKind::GroupBox, "Hiding", {}}),
           {P::kHidden, ControlKind::CheckBox, "Hidden", {}},
           platform::GroupEnd(),
           platform::ColumnsEnd(),
           platform::Within({P::kColorGroup, ControlKind::GroupBox, "Color", {}}),
           {P::kNoColors, ControlKind::Static, "No colors available for selected item.", {}}}};
}

// The USB sheet's panel table: the radix panel for every group not named,
// idle time (105), end-of-packet time (USB 1010) and time stamps (101).
std::vector<std::unique_ptr<CFormatChoicePanel>> MakeUsbPanels() {
  // The USB constructor picks the panels by their position in this vector, so a change of order
  // here needs the same change in its table.
  std::vector<std::unique_ptr<CFormatChoicePanel>> panels;
  panels.push_back(std::make_unique<CRadixFormatPanel>());
  panels.push_back(std::make_unique<CIdleTimeFormatPanel>());
  panels.push_back(std::make_unique<CEopTimeFormatPanel>());
  panels.push_back(std::make_unique<CTimeStampFormatPanel>());
  return panels;
}

int Width(const QFont& font, const std::string& text) {
  return QFontMetrics(font).horizontalAdvance(platform::ToQString(text));
}

}  // namespace

// The options are borrowed, not copied: they must outlive the page or be replaced through
// SetOptions. Panels passed in the table are borrowed too; those in ownedPanels_ belong to the
// page.
CDispOptionsCFHDlg::CDispOptionsCFHDlg(CUsbDisplayOptions* working, std::vector<FormatPanelEntry> panels, bool sort)
    : CDispOptionsPage(CfhTemplate()), working_(working), panels_(std::move(panels)), sort_(sort) {
  OnControl(kExpandAll, platform::BN_CLICKED, [this] { ExpandAll(); });
  OnControl(kCollapseAll, platform::BN_CLICKED, [this] { CollapseAll(); });
  OnControl(kHidden, platform::BN_CLICKED, [this] { ApplyHidden(); });
  OnControl(kMsbToLsb, platform::BN_CLICKED, [this] { ApplyBitOrder(1); });
  OnControl(kLsbToMsb, platform::BN_CLICKED, [this] { ApplyBitOrder(2); });
  // The message carries the column in w and the check-box hit in bit 0 of l. With w = 3 and l = 1
  // the call is OnColumnClick(3, true), which toggles hiding.
  OnMessage(kMsgTreeColumnClick, [this](platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
    OnColumnClick(static_cast<int>(w), (l & 1) != 0);
    return 0;
  });
  OnMessage(kMsgTreeChoiceMade, [this](platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
    OnChoiceMade(static_cast<int>(w));
    return 0;
  });
}

// Delegates with an empty table because the entries point at panels that exist only once
// ownedPanels_ is filled in the body. The first number of an entry is the index that ShowPanel and
// FindFormatPanel work with, the second the format group it serves.
CDispOptionsCFHDlg::CDispOptionsCFHDlg(CUsbDisplayOptions* working) : CDispOptionsCFHDlg(working, {}, false) {
  ownedPanels_ = MakeUsbPanels();
  panels_ = {{0, 100, ownedPanels_[0].get()},
             {1, 105, ownedPanels_[1].get()},
             {2, 1010, ownedPanels_[2].get()},
             {3, 101, ownedPanels_[3].get()}};
}

CDispOptionsCFHDlg::~CDispOptionsCFHDlg() {
  // Has to run while the tree still exists, since it reads the expanded rows and the current row.
  // The pointer is null if the page was never opened, and the remembered state then stays as it
  // was.
  if (treeList_ != nullptr) RememberState();
  // The panels are owned here, not by the page's window.
  for (auto& panel : ownedPanels_) {
    // A Qt parent deletes its children, so the panel is taken out of the widget tree and the
    // unique_ptr remains its one owner.
    if (panel) panel->setParent(nullptr);
  }
}

void CDispOptionsCFHDlg::ResetRemembered() { Memory() = Remembered{}; }

// ---- usable groups ------------------------------------------------------------------------

bool CDispOptionsCFHDlg::UsableColor(int group) const {
  // A row can carry ids that name no real colour group: 100, or FirstProductId, which AddGroupRows
  // uses as filler. Testing here keeps such rows out of the display and the edits. UsableFormat
  // and UsableHiding apply the same rule to their own tables.
  const CColorGroupsDisplayOptions* h = working_->CellOptions->ColorGroups;
  return group != 100 && h->IsKnown(group) && group != h->FirstProductId();
}

bool CDispOptionsCFHDlg::UsableFormat(int group) const {
  const CFormatGroupsDisplayOptions* h = working_->CellOptions->FormatGroups;
  return group != 100 && h->IsKnown(group) && group != h->FirstProductId();
}

bool CDispOptionsCFHDlg::UsableHiding(int group) const {
  const CHidingGroupsDisplayOptions* h = working_->CellOptions->HidingGroups;
  return group != 100 && h->IsKnown(group) && group != h->FirstProductId();
}

// ---- opening --------------------------------------------------------------------------------

bool CDispOptionsCFHDlg::OnInitDialog() {
  CDispOptionsPage::OnInitDialog();
  // A second call must not build another tree, a second set of rows or another picker.
  if (treeList_ != nullptr) return true;
  if (!IsTreeListClassRegistered()) RegisterTreeListClass();
  auto* hidden = Item<QCheckBox>(kHidden);
  // The third state is needed for a selection whose rows disagree about hiding; OnSelectionChanged
  // shows it as partially checked.
  hidden->setTristate(true);
  GetDlgItem(kTree)->setMinimumSize(360, 300);
  treeList_ = new CTreeListCtrl;
  // The tree takes the page's spare room.
  treeList_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  if (!treeList_->SubclassDlgItem(kTree, this)) {
    // Without the tree the page stays open but inert: treeList_ is null again, and the handlers
    // that test it return early.
    delete treeList_;
    treeList_ = nullptr;
    return true;
  }
  treeList_->setMinimumSize(360, 300);
  CComboTreeCtrl* tree = treeList_->Tree();
  connect(tree, &QTreeWidget::currentItemChanged, this, [this] {
    // Adding rows can change the current item before the panels and the picker are ready, so the
    // handler stays quiet while Fill runs.
    if (!filling_) OnSelectionChanged();
  });

  // The panels sit one at a time in the format group's place.
  panelPlace_ = GetDlgItem(kPanelPlace);
  int formatWidth = Width(font(), "Format") + 16;
  for (const FormatPanelEntry& entry : panels_) {
    CFormatChoicePanel* panel = entry.panel;
    // The options pointer is set before ListChoices is called, so that the panel has its data when
    // it is asked for its names.
    panel->options = working_;
    panel->Create(panelPlace_);
    AttachToArea(kPanelPlace, panel);
    panel->hide();
    panel->onChoice = [this] { ApplyPanelChoice(); };
    std::vector<std::string> names;
    std::vector<int> values;
    int current = 0;
    panel->ListChoices(names, values, current);
    // The format column is made wide enough for the longest choice of any panel, so a later choice
    // does not need a wider column.
    for (const std::string& name : names) formatWidth = std::max(formatWidth, Width(font(), name) + 8);
  }
  // Width 100 is provisional; Fill replaces it once the rows can be measured. The columns must
  // exist before Fill runs.
  tree->InsertHeaderColumn(0, "Group and Color", 0, 100, CComboTreeCtrl::kTextColumn);
  tree->InsertHeaderColumn(1, "Format", 0, formatWidth, CComboTreeCtrl::kTextColumn);
  tree->InsertHeaderColumn(
      2, "Bit Order", 0, std::max(Width(font(), "MSB to LSB") + 8, Width(font(), "Bit Order") + 16),
      CComboTreeCtrl::kTextColumn);
  tree->InsertHeaderColumn(3, "Hidden", 2, Width(font(), "Hidden") + 16, CComboTreeCtrl::kCheckColumn);

  Fill();

  if (!panels_.empty()) {
    // Relies on a non-empty table having an entry with index 0: ShowPanel finds current_ through
    // it, and the next line uses that pointer untested.
    ShowPanel(0);
    current_->ShowForGroup(100, 0);
  }
  // The picker sits in the colour group beside the "no colours" text; it
  // shows while the selection has one common colour.
  picker_ = new CNestedColorPicker(MakeRgb(35, 235, 12), this);
  // If the colour group has a layout the picker joins it; otherwise it is added to the page as a
  // control of its own.
  if (auto* group = GetDlgItem(kColorGroup); group != nullptr && group->layout() != nullptr) {
    group->layout()->addWidget(picker_);
  } else {
    AddControl(CNestedColorPicker::kTemplate, picker_);
  }
  picker_->SetActiveTab(Memory().pickerTab);
  picker_->onColorChosen = [this](COLORREF color) { ApplyColor(color); };
  // Hidden, it keeps its room: the sheet opens large enough for it, and
  // the page does not grow under the user once a colour is chosen.
  QSizePolicy keep = picker_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  picker_->setSizePolicy(keep);
  picker_->hide();
  ShowItem(kNoColors, true);

  // The remembered row is selected last, with the panels and the picker in
  // place, so that the selection handler shows its options: its path as
  // the caption, its format panel, hiding state and colour.
  if (QTreeWidgetItem* row = toSelect_) {
    // Cleared before use because the request to select a row is good for one time.
    toSelect_ = nullptr;
    // QTreeView opens the closed parents of an item it scrolls to, so the remembered row becomes
    // visible even below a collapsed category.
    tree->scrollToItem(row);
    tree->setCurrentItem(row);
  }
  // Fill creates rows with names alone; this pass writes the format, bit order and hiding columns.
  // Opening is not an edit, hence false.
  RefreshTexts(false);
  return true;
}

// Adds a row below its category and records its three group ids in rowData_. Returns null and adds
// nothing if the category is 100, the first id of the name table, or has no row of its own. That
// is why AddCategoryRows must have run before.
QTreeWidgetItem* CDispOptionsCFHDlg::AddDataRow(int category, const std::string& name, const RowData& data,
                                                COLORREF color) {
  auto it = categoryRows_.find(category);
  const CFieldGroupNames* names = working_->CellOptions->FieldGroupNames;
  if (category == kNoCategory || static_cast<std::uint32_t>(category) == names->FirstId() ||
      it == categoryRows_.end()) {
    return nullptr;
  }
  QTreeWidgetItem* row = treeList_->Tree()->AddItemOrChoice(name, it->second, 0, false, color);
  rowData_[row] = data;
  const Remembered& memory = Memory();
  // The category and all three ids must agree, as one group can appear in several rows. A match
  // replaces the category row that AddCategoryRows may have put in toSelect_; without a match that
  // category row remains the one to select.
  if (category == memory.category && data.color == memory.color && data.format == memory.format &&
      data.hiding == memory.hiding) {
    toSelect_ = row;
  }
  return row;
}

void CDispOptionsCFHDlg::AddCategoryRows() {
  const CFieldGroupNames* names = working_->CellOptions->FieldGroupNames;
  std::vector<int> ids;
  // Ids 101 to 105 come first, then the range after FirstId up to and including LastId. A parent
  // has to precede its children in this list, since a child looks its parent up among the rows
  // already made.
  for (int id = 101; id <= 105; ++id) ids.push_back(id);
  for (auto id = names->FirstId() + 1; id <= names->LastId(); ++id) ids.push_back(static_cast<int>(id));
  for (int id : ids) {
    const std::string name = names->GetName(static_cast<std::uint32_t>(id));
    // An id without a name gets no row, and so neither do its child categories nor the data rows
    // that belong to it.
    if (name.empty()) continue;
    const auto parentId = names->GetParent(static_cast<std::uint32_t>(id));
    QTreeWidgetItem* parent = nullptr;
    // Parent 100 or FirstId means the top level: parent stays null and the row is added at the
    // root.
    if (parentId != 100 && parentId != names->FirstId()) {
      auto it = categoryRows_.find(static_cast<int>(parentId));
      if (it == categoryRows_.end()) continue;
      parent = it->second;
    }
    QTreeWidgetItem* row = treeList_->Tree()->AddItemOrChoice(name, parent, 0, false, 0);
    categoryRows_[id] = row;
    categoryOf_[row] = id;
    if (id == Memory().category) toSelect_ = row;
  }
}

// Makes one row for each cell kind that has a record: kinds 101 to 148, then those above
// FirstProductKind up to LastProductKind. Such a row can carry a colour, a format and a hiding
// group at once, unlike the rows of AddGroupRows.
void CDispOptionsCFHDlg::AddCellRows() {
  const CCellDisplayOptions* cells = working_->CellOptions;
  const CFieldNameTable* fieldNames = GetFieldNameTable();
  std::vector<int> kinds;
  for (int kind = 101; kind <= 148; ++kind) kinds.push_back(kind);
  for (int kind = cells->FirstProductKind() + 1; kind <= cells->LastProductKind(); ++kind) kinds.push_back(kind);
  for (int kind : kinds) {
    const CellKindRecord* record = cells->FindKind(kind);
    if (record == nullptr) continue;
    std::string name;
    if (kind == 106) {
      name = "Pre-Trigger Number";
    } else if (kind == 107) {
      name = "Post-Trigger Number";
    } else {
      if (fieldNames != nullptr) name = fieldNames->GetName(kind);
      // Kinds without a field name are called after their colour group.
      if (name.empty() || name == CFieldNameTable::kUnknownName) {
        name = cells->ColorGroups->GetCaption(record->colorGroup);
      }
    }
    AddDataRow(record->fieldGroup, name, {record->colorGroup, record->formatGroup, record->hidingGroup}, 0);
  }
}

void CDispOptionsCFHDlg::AddGroupRows() {
  CCellDisplayOptions* cells = working_->CellOptions;
  // Each group row edits a single property. The other two slots take the FirstProductId of their
  // table, which the Usable tests reject, so a colour row never changes a format or a hiding
  // state.
  const int noColor = cells->ColorGroups->FirstProductId();
  const int noFormat = cells->FormatGroups->FirstProductId();
  const int noHiding = cells->HidingGroups->FirstProductId();
  for (bool generic : {true, false}) {
    for (int at = generic ? 1 : 1; const ColorGroupDesc* d = cells->ColorGroups->GetDescriptor(at, generic); ++at) {
      AddDataRow(cells->ColorGroups->GetFieldGroup(d->id), cells->ColorGroups->GetCaption(d->id),
                 {d->id, noFormat, noHiding}, cells->ColorGroups->GetGroupColor(d->id));
    }
  }
  // GetDescriptor counts from 1 and its null result ends the loop; the generic groups are listed
  // before the others.
  for (bool generic : {true, false}) {
    for (int at = 1; const FormatGroupDesc* d = cells->FormatGroups->GetDescriptor(at, generic); ++at) {
      AddDataRow(cells->FormatGroups->GetFieldGroup(d->id), cells->FormatGroups->GetCaption(d->id),
                 {noColor, d->id, noHiding}, 0);
    }
  }
  for (bool generic : {true, false}) {
    for (int at = 1; const HidingGroupDesc* d = cells->HidingGroups->GetDescriptor(at, generic); ++at) {
      AddDataRow(cells->HidingGroups->GetFieldGroup(d->id), cells->HidingGroups->GetCaption(d->id),
                 {noColor, noFormat, d->id}, 0);
    }
  }
}

// Builds the rows once, from OnInitDialog. Categories come first because the other two steps look
// up their parent rows. Sorting and measuring wait until all rows are there.
void CDispOptionsCFHDlg::Fill() {
  filling_ = true;
  CComboTreeCtrl* tree = treeList_->Tree();
  toSelect_ = nullptr;
  AddCategoryRows();
  AddCellRows();
  AddGroupRows();
  if (sort_) tree->SortChildren(nullptr, 0, true);
  for (const auto& [id, row] : categoryRows_) {
    auto it = Memory().expanded.find(id);
    // A category missing from the remembered map, as on the first opening, starts collapsed.
    row->setExpanded(it != Memory().expanded.end() && it->second);
  }
  // Column 0 takes the widest row.
  int widest = Width(font(), "Group and Color") + 16;
  std::function<void(QTreeWidgetItem*, int)> measure = [&](QTreeWidgetItem* item, int depth) {
    // A row needs its text, one indentation for each level including its own, and 8 pixels more.
    // At depth 1 with an indentation of 20 that is the text plus 48.
    widest = std::max(widest, Width(font(), item->text(0).toStdString()) + (depth + 1) * tree->indentation() + 8);
    for (int i = 0; i < item->childCount(); ++i) measure(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) measure(tree->topLevelItem(i), 0);
  tree->SetColumnWidth(0, widest);
  // The control asks for room for all columns but for no more than 900 pixels, so one long name
  // cannot force a huge sheet.
  treeList_->setMinimumWidth(std::min(tree->GetTotalColumnWidth() + 20, 900));
  filling_ = false;
}

// ---- texts ------------------------------------------------------------------------------------

const CDispOptionsCFHDlg::RowData* CDispOptionsCFHDlg::DataOf(const QTreeWidgetItem* item) const {
  // Category rows have no entry in rowData_; a null result is how the callers tell them from data
  // rows.
  auto it = rowData_.find(item);
  return it != rowData_.end() ? &it->second : nullptr;
}

QTreeWidgetItem* CDispOptionsCFHDlg::CategoryRow(int category) const {
  auto it = categoryRows_.find(category);
  return it != categoryRows_.end() ? it->second : nullptr;
}

// Looks at the direct children only and returns the first whose first column equals the text
// exactly; null if there is none.
QTreeWidgetItem* CDispOptionsCFHDlg::FindRow(QTreeWidgetItem* parent, const std::string& text) const {
  if (parent == nullptr || treeList_ == nullptr) return nullptr;
  for (int i = 0; i < parent->childCount(); ++i) {
    if (parent->child(i)->text(0).toStdString() == text) return parent->child(i);
  }
  return nullptr;
}

// Writes the columns of a row from the working options. A category goes to RefreshCategory, which
// calls back here for its children, so a call on a top-level row updates its whole branch.
void CDispOptionsCFHDlg::RefreshRow(QTreeWidgetItem* item) {
  const RowData* data = DataOf(item);
  CComboTreeCtrl* tree = treeList_->Tree();
  if (data == nullptr) {
    RefreshCategory(item);
    return;
  }
  const CCellDisplayOptions* cells = working_->CellOptions;
  // A row without a usable colour group is painted in the window colour, so it looks uncoloured.
  const COLORREF color = UsableColor(data->color) ? cells->ColorGroups->GetGroupColor(data->color)
                                                  : platform::GetSysColor(platform::COLOR_WINDOW);
  tree->SetItemColor(item, color, false);
  CFormatChoicePanel* panel = nullptr;
  if (!panels_.empty()) {
    const int index = FindFormatPanel(panels_, data->format);
    for (const FormatPanelEntry& entry : panels_) {
      if (entry.index == index) panel = entry.panel;
    }
  }
  tree->SetItemField(item, 1, UsableFormat(data->format) && panel != nullptr ? panel->CurrentText(data->format) : "");
  tree->SetItemField(item, 2,
                     CFormatGroupsDisplayOptions::GetBitOrderName(cells->FormatGroups->GetGroupBitOrder(data->format)));
  // The check column takes its state as text: "1" checked, "0" unchecked, and empty where the row
  // has no hiding group.
  tree->SetItemField(item, 3,
                     UsableHiding(data->hiding) ? (cells->HidingGroups->GetGroupState(data->hiding) != 0 ? "1" : "0")
                                                : "");
  for (int i = 0; i < item->childCount(); ++i) RefreshRow(item->child(i));
}

// A category shows the joint hiding state of its branch: 0 or 1 if the rows agree, 2 if they
// differ, empty if none can be hidden. Formats are left out of Combine here so that refreshing the
// tree does not disturb the panels.
int CDispOptionsCFHDlg::RefreshCategory(QTreeWidgetItem* item) {
  for (int i = 0; i < item->childCount(); ++i) RefreshRow(item->child(i));
  Combined c;
  Combine(item, c, false);
  treeList_->Tree()->SetItemField(item, 3, c.hiding < 0 ? "" : std::to_string(c.hiding));
  return c.hiding;
}

// Goes over the whole tree, not just the selection, because rows elsewhere can share a changed
// group: a cell row and the group's own row refer to the same id.
void CDispOptionsCFHDlg::RefreshTexts(bool markModified) {
  if (treeList_ == nullptr) return;
  CComboTreeCtrl* tree = treeList_->Tree();
  for (int i = 0; i < tree->topLevelItemCount(); ++i) RefreshRow(tree->topLevelItem(i));
  tree->viewport()->update();
  if (markModified) SetModified();
}

// ---- combining --------------------------------------------------------------------------------

void CDispOptionsCFHDlg::Combine(QTreeWidgetItem* item, Combined& c, bool formats) const {
  // Adds this row and then its whole branch to the summary in c, which the caller hands in fresh.
  // A category row adds nothing itself and merely passes the call on to its children.
  if (const RowData* data = DataOf(item)) {
    const CCellDisplayOptions* cells = working_->CellOptions;
    // Listing a panel's choices shows the group on the panel: the caller
    // shows the selection's group again afterwards.
    if (formats && UsableFormat(data->format) && !c.formatMixed) {
      const int index = FindFormatPanel(panels_, data->format);
      CFormatChoicePanel* panel = nullptr;
      for (const FormatPanelEntry& entry : panels_) {
        if (entry.index == index) panel = entry.panel;
      }
      const int format = cells->FormatGroups->GetGroupFormat(data->format);
      std::vector<std::string> names;
      std::vector<int> values;
      int current = 0;
      if (panel != nullptr) {
        panel->ShowForGroup(data->format, format);
        panel->ListChoices(names, values, current);
      }
      if (!c.formatPresent) {
        // The first row with a usable format sets the standard that later rows are compared with.
        c.formatPresent = true;
        c.panel = index;
        c.formatGroup = data->format;
        c.format = format;
        c.choiceValues = values;
      } else if (index != c.panel || values != c.choiceValues) {
        // Another panel or another list of choices leaves no common set to offer. The flag also
        // stops later rows from being examined for their format.
        c.formatMixed = true;
      } else if (format != c.format) {
        // The choices agree but the current ones do not, so the panel stays usable with no common
        // format. Rows with formats 1 and 2 on the same list give 0.
        c.format = 0;
      }
    }
    // Group 100 is refused by UsableFormat, yet it still counts for the bit order.
    if (UsableFormat(data->format) || data->format == 100) {
      const int order = cells->FormatGroups->GetGroupBitOrder(data->format);
      // Order 0 means that the group has none and is passed over. Otherwise 1 and 1 give 1, while
      // 1 and 2 give 3 for mixed; 3 equals neither order, so it stays.
      if (order != 0) c.bitOrder = c.bitOrder == 0 || c.bitOrder == order ? order : 3;
    }
    if (UsableHiding(data->hiding)) {
      const int state = cells->HidingGroups->GetGroupState(data->hiding) != 0 ? 1 : 0;
      // Starts below zero for no hiding group. States 0 and 1 give 2, which no single row can
      // match, so the mixed result is kept.
      c.hiding = c.hiding < 0 || c.hiding == state ? state : 2;
    }
    if (UsableColor(data->color)) {
      if (c.colorGroup == -1) {
        // Group ids are compared, not colours: two groups that happen to have the same colour
        // still count as mixed. -1 stands for none so far and -2 for several.
        c.colorGroup = data->color;
      } else if (c.colorGroup != data->color) {
        c.colorGroup = -2;
      }
    }
  }
  for (int i = 0; i < item->childCount(); ++i) Combine(item->child(i), c, formats);
}

// The edit methods reach their rows through this walk: the current row first, then everything
// below it. One group can come up more than once, so f must tolerate being repeated.
void CDispOptionsCFHDlg::ForSelection(const std::function<void(const RowData&)>& f) const {
  if (treeList_ == nullptr) return;
  QTreeWidgetItem* selected = treeList_->Tree()->currentItem();
  if (selected == nullptr) return;
  std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
    if (const RowData* data = DataOf(item)) f(*data);
    for (int i = 0; i < item->childCount(); ++i) visit(item->child(i));
  };
  visit(selected);
}

// ---- selection ----------------------------------------------------------------------------------

std::string CDispOptionsCFHDlg::PathCaption(QTreeWidgetItem* item) const {
  // Expects a non-null item, since names[0] is read below. OnSelectionChanged calls this only if
  // Combine found something, which needs a selected row.
  std::vector<std::string> names;
  for (QTreeWidgetItem* row = item; row != nullptr; row = row->parent()) names.insert(names.begin(), row->text(0).toStdString());
  std::string rest;
  for (std::size_t i = 1; i < names.size(); ++i) rest += kBullet + names[i];
  // The star shows that the options apply to the rows below as well.
  if (item->childCount() > 0) rest += std::string(kBullet) + "*";
  std::string caption = kBullet + names[0] + rest;
  auto* group = Item<QGroupBox>(kOptionsGroup);
  const int room = group->contentsRect().width() - Width(group->font(), "WW");
  if (room > 0 && Width(group->font(), caption) > room) {
    const std::string head = kBullet + names[0] + kBullet + "...";
    // Cuts the path from its left end, so the top category and the end of the path survive.
    // "•Fields•Time•Idle" may become "•Fields•...me•Idle". Working on a QString removes the bullet
    // as one character, not as three UTF-8 bytes.
    QString tail = platform::ToQString(rest);
    while (!tail.isEmpty() && Width(group->font(), head + tail.toStdString()) > room) tail.remove(0, 1);
    caption = head + tail.toStdString();
  }
  return caption;
}

void CDispOptionsCFHDlg::ShowPanel(int index) {
  for (const FormatPanelEntry& entry : panels_) {
    // An index without an entry leaves the current panel in place.
    if (entry.index == index) current_ = entry.panel;
  }
  for (const FormatPanelEntry& entry : panels_) entry.panel->setVisible(entry.panel == current_);
  if (current_ != nullptr) current_->options = working_;
}

void CDispOptionsCFHDlg::OnSelectionChanged() {
  if (treeList_ == nullptr) return;
  QTreeWidgetItem* selected = treeList_->Tree()->currentItem();
  Combined c;
  if (selected != nullptr) Combine(selected, c, true);
  // A selection with nothing to edit disables the whole group and restores its plain title. A
  // colour value of -2 still counts, as the rows do have colours.
  const bool any = c.formatPresent || c.bitOrder != 0 || c.hiding >= 0 || c.colorGroup != -1;
  auto* options = Item<QGroupBox>(kOptionsGroup);
  options->setEnabled(any);
  options->setTitle(platform::ToQString(any ? PathCaption(selected) : "Options"));

  // Hiding.
  auto* hidden = Item<QCheckBox>(kHidden);
  // Kept apart from the check box because a QCheckBox has already moved to its next state when it
  // reports a click; ApplyHidden decides from this value.
  hiddenState_ = c.hiding < 0 ? 0 : c.hiding;
  hidden->setCheckState(hiddenState_ == 2 ? Qt::PartiallyChecked : hiddenState_ == 1 ? Qt::Checked : Qt::Unchecked);
  EnableItem(kHidden, c.hiding >= 0);
  EnableItem(kHidingGroup, c.hiding >= 0);

  // Bit order.
  CheckRadioButton(kMsbToLsb, kLsbToMsb, c.bitOrder == 1 ? kMsbToLsb : c.bitOrder == 2 ? kLsbToMsb : 0);
  if (c.bitOrder == 3 || c.bitOrder == 0) {
    for (std::uint32_t id : {kMsbToLsb, kLsbToMsb}) {
      auto* radio = Item<QRadioButton>(id);
      // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
      // lifted for a moment to show neither order.
      radio->setAutoExclusive(false);
      radio->setChecked(false);
      radio->setAutoExclusive(true);
    }
  }
  for (std::uint32_t id : {kBitOrderGroup, kMsbToLsb, kLsbToMsb}) EnableItem(id, c.bitOrder != 0);

  // Format.
  const bool format = c.formatPresent && !c.formatMixed;
  EnableItem(kFormatGroup, format);
  // With mixed formats the panel of the first row is shown but disabled; with no format at all,
  // panel 0.
  ShowPanel(c.formatPresent ? c.panel : 0);
  if (current_ != nullptr) {
    current_->setEnabled(format);
    current_->ShowForGroup(c.formatPresent ? c.formatGroup : 100, c.format);
  }

  // Colour.
  const bool colour = c.colorGroup >= 0;
  EnableItem(kColorGroup, colour);
  ShowItem(kNoColors, !colour);
  pickerColor_ = colour ? working_->CellOptions->ColorGroups->GetGroupColor(c.colorGroup) : kMixedColor;
  if (picker_ != nullptr) {
    picker_->setVisible(colour);
    picker_->SetColor(pickerColor_);
  }
}

// The pages of the sheet edit the same working options, so the panel, the picker colour and the
// row texts are read again whenever this page comes to the front.
bool CDispOptionsCFHDlg::OnSetActive() {
  if (treeList_ == nullptr) return true;
  if (QTreeWidgetItem* selected = treeList_->Tree()->currentItem()) {
    int formatGroup = 100, colorGroup = -1, format = 0;
    if (const RowData* data = DataOf(selected)) {
      formatGroup = data->format;
      colorGroup = data->color;
      format = working_->CellOptions->FormatGroups->GetGroupFormat(formatGroup);
    } else {
      Combined c;
      Combine(selected, c, true);
      formatGroup = c.formatGroup;
      format = c.format;
      colorGroup = c.colorGroup;
    }
    if (current_ != nullptr) current_->ShowForGroup(formatGroup, format);
    // A negative value means no group or several, and the picker colour is then left alone.
    if (colorGroup >= 0) pickerColor_ = working_->CellOptions->ColorGroups->GetGroupColor(colorGroup);
    if (picker_ != nullptr) picker_->SetColor(pickerColor_);
  }
  RefreshTexts(false);
  return true;
}

// ---- edits ----------------------------------------------------------------------------------------

void CDispOptionsCFHDlg::Edited() { RefreshTexts(true); }

void CDispOptionsCFHDlg::ApplyColor(COLORREF color) {
  pickerColor_ = color;
  ForSelection([&](const RowData& row) {
    if (UsableColor(row.color)) working_->CellOptions->ColorGroups->SetGroupColor(row.color, color);
  });
  Edited();
}

void CDispOptionsCFHDlg::ApplyPanelChoice() {
  if (current_ == nullptr) return;
  ForSelection([&](const RowData& row) {
    if (!UsableFormat(row.format)) return;
    // Null passes no explicit value, in contrast to OnChoiceMade, which hands over the value
    // picked in the tree's drop-down list.
    current_->StoreIntoGroup(row.format, nullptr);
    current_->SelectForGroup(row.format);
  });
  Edited();
}

void CDispOptionsCFHDlg::ApplyBitOrder(int order) {
  ForSelection([&](const RowData& row) {
    CFormatGroupsDisplayOptions* formats = working_->CellOptions->FormatGroups;
    // A group with order 0 has no bit order and must not be given one through a selection that
    // includes it.
    if (formats->GetGroupBitOrder(row.format) != 0) formats->SetGroupBitOrder(row.format, order);
  });
  Edited();
}

void CDispOptionsCFHDlg::ApplyHidden() {
  // Unchecked becomes checked; checked and mixed become unchecked (a click
  // never leaves the box mixed).
  const int state = hiddenState_ == 0 ? 1 : 0;
  // Edited does not evaluate the selection again, so the new state is noted here; the next click
  // toggles from it.
  hiddenState_ = state;
  Item<QCheckBox>(kHidden)->setCheckState(state != 0 ? Qt::Checked : Qt::Unchecked);
  ForSelection([&](const RowData& row) {
    if (UsableHiding(row.hiding)) working_->CellOptions->HidingGroups->SetGroupState(row.hiding, state);
  });
  Edited();
}

void CDispOptionsCFHDlg::OnColumnClick(int column, bool inCheckBox) {
  if (treeList_ == nullptr) return;
  QTreeWidgetItem* selected = treeList_->Tree()->currentItem();
  if (selected == nullptr) return;
  const RowData* data = DataOf(selected);
  if (column == 1 && current_ != nullptr) {
    // A row with a format of its own may open the list even if the format group is disabled; a
    // category depends on that group being enabled.
    const bool rowFormat = data != nullptr && UsableFormat(data->format) &&
                           working_->CellOptions->FormatGroups->GetGroupFormat(data->format) != 0;
    if (!rowFormat && !GetDlgItem(kFormatGroup)->isEnabled()) return;
    std::vector<std::string> names;
    std::vector<int> values;
    int current = -1;
    // With fewer than two choices there is nothing to pick, so no list opens.
    if (current_->ListChoices(names, values, current) < 2) return;
    // The answer arrives later in OnChoiceMade with nothing but a value; this field tells which
    // column it belongs to.
    dropColumn_ = 1;
    treeList_->Tree()->ShowChoiceBox(selected, 1, names, std::vector<std::int32_t>(values.begin(), values.end()),
                                     current);
  } else if (column == 2) {
    const bool rowOrder = data != nullptr && working_->CellOptions->FormatGroups->GetGroupBitOrder(data->format) != 0;
    if (!rowOrder && !GetDlgItem(kMsbToLsb)->isEnabled()) return;
    dropColumn_ = 2;
    // The values 1 and 2 are the orders ApplyBitOrder takes, whereas the last argument is a
    // position in the list, 0 or 1.
    treeList_->Tree()->ShowChoiceBox(selected, 2, {"MSB to LSB", "LSB to MSB"}, {1, 2},
                                     IsDlgButtonChecked(kLsbToMsb) != 0 ? 1 : 0);
  } else if (column == 3 && inCheckBox) {
    // A disabled check box means that no selected row can be hidden, so the click in the tree is
    // ignored too.
    if (GetDlgItem(kHidden)->isEnabled()) ApplyHidden();
  }
}

void CDispOptionsCFHDlg::OnChoiceMade(int value) {
  if (dropColumn_ == 1 && current_ != nullptr) {
    ForSelection([&](const RowData& row) {
      if (!UsableFormat(row.format)) return;
      current_->StoreIntoGroup(row.format, &value);
      current_->SelectForGroup(row.format);
    });
    Edited();
  } else if (dropColumn_ == 2) {
    // The choice was made in the tree, so the radio buttons are brought into line before the order
    // is stored.
    CheckRadioButton(kMsbToLsb, kLsbToMsb, value == 2 ? kLsbToMsb : kMsbToLsb);
    ApplyBitOrder(value == 2 ? 2 : 1);
  }
}

void CDispOptionsCFHDlg::ExpandAll() {
  if (treeList_ == nullptr) return;
  CComboTreeCtrl* tree = treeList_->Tree();
  tree->setFocus();
  // Painting is held back until all rows are open and the selected one is in view.
  tree->setUpdatesEnabled(false);
  tree->expandAll();
  if (QTreeWidgetItem* selected = tree->currentItem()) tree->scrollToItem(selected);
  tree->setUpdatesEnabled(true);
  treeList_->RecalcLayout();
}

void CDispOptionsCFHDlg::CollapseAll() {
  if (treeList_ == nullptr) return;
  CComboTreeCtrl* tree = treeList_->Tree();
  tree->setFocus();
  tree->setUpdatesEnabled(false);
  tree->collapseAll();
  // Scrolling opens the parents of the selected row again, so its branch stays visible while the
  // others are closed.
  if (QTreeWidgetItem* selected = tree->currentItem()) tree->scrollToItem(selected);
  tree->setUpdatesEnabled(true);
  treeList_->RecalcLayout();
  OnSelectionChanged();
}

// ---- options ----------------------------------------------------------------------------------------

void CDispOptionsCFHDlg::StoreIntoOptions(CUsbDisplayOptions& options) const {
  // The sheet passes the very object this page edits, in which case the values are already in
  // place. Copying is needed only for another options object.
  if (&options == working_ || working_ == nullptr) return;
  options.IdleTimeMode = working_->IdleTimeMode;
  options.EopTimeMode = working_->EopTimeMode;
  options.TimeStampUnits = working_->TimeStampUnits;
  options.CellOptions->ColorGroups->CopyFrom(*working_->CellOptions->ColorGroups);
  options.CellOptions->FormatGroups->CopyFrom(*working_->CellOptions->FormatGroups);
  options.CellOptions->HidingGroups->CopyFrom(*working_->CellOptions->HidingGroups);
}

void CDispOptionsCFHDlg::SetOptions(CUsbDisplayOptions* options) {
  working_ = options;
  // The panels hold their own pointer to the options, so they must be switched together with
  // working_ before the selection is shown again.
  for (const FormatPanelEntry& entry : panels_) entry.panel->options = options;
  if (treeList_ != nullptr) {
    OnSelectionChanged();
    RefreshTexts(false);
  }
}

void CDispOptionsCFHDlg::RememberState() {
  if (treeList_ == nullptr) return;
  Remembered& memory = Memory();
  for (const auto& [id, row] : categoryRows_) memory.expanded[id] = row->isExpanded();
  QTreeWidgetItem* selected = treeList_->Tree()->currentItem();
  QTreeWidgetItem* categoryRow = selected;
  memory.color = memory.format = memory.hiding = -1;
  // A data row is remembered by its ids together with its parent category. A selected row with
  // children is remembered as a category, and the three ids stay at -1.
  if (selected != nullptr && selected->childCount() == 0) {
    if (const RowData* data = DataOf(selected)) {
      memory.color = data->color;
      memory.format = data->format;
      memory.hiding = data->hiding;
    }
    categoryRow = selected->parent();
  }
  auto it = categoryOf_.find(categoryRow);
  // With no selection the lookup of a null row fails and category 100 is stored.
  memory.category = it != categoryOf_.end() ? it->second : kNoCategory;
  if (picker_ != nullptr) memory.pickerTab = picker_->ActiveTab();
}
