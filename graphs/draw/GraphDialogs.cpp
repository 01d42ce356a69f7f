/*
 * Implements the dialogs that edit the graphs of an area and the fonts and colours of a view. On
 * opening, the area dialogs copy the graphs into entries with builders of their own; selecting a
 * row saves the controls into the old entry and loads them from the new one. Apply and OK check
 * that something is shown, carry the entries over to the graph list and then call the receiver, so
 * Cancel drops what was not applied. The dialog for one kind of series adds a settings page and
 * creating and deleting of graphs, and the one for several kinds adds a type list. They share the
 * flag filling_, which is set while code writes to the controls so that the resulting signals are
 * not taken for the user's edits. The view options have no entries and write to the look on OK.
 */
#include "graphs/draw/GraphDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <typeinfo>

#include "graphs/GraphIds.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"

using platform::ControlKind;

namespace {

// A COLORREF holds red in its lowest byte and blue in its third, so 0x0000FF gives QColor(255, 0,
// 0) and 0xFF0000 gives blue.
QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The 16-pixel sample of a style in front of a list row.
QIcon StyleSample(int style, COLORREF colour) {
  QPixmap pixmap(16, 16);
  // Without the fill the pixmap's contents are undefined; transparent lets the row's background
  // show between the lines.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  const QColor c = ToQColor(colour);
  // A small axis: bottom and left edges with two arrow pixels each.
  p.setPen(Qt::black);
  p.drawLine(2, 14, 13, 14);
  p.drawLine(2, 1, 2, 14);
  p.drawPoint(12, 13);
  p.drawPoint(3, 2);
  switch (style) {
    case kStyleBarsMultiColor:
    case kStyleBarsSingleColor: {
      // QRect takes both corners as part of the rectangle, so the first bar covers x 5 to 6 and y
      // 5 to 13: two pixels wide, one pixel from the next bar and ending just above the axis at y
      // 14.
      const int tops[3] = {4, 2, 6};
      const QColor fixed[3] = {QColor(255, 87, 255), QColor(0, 0, 255), QColor(0, 255, 255)};
      for (int i = 0; i < 3; ++i)
        p.fillRect(QRect(QPoint(2 + 3 * (i + 1), 1 + tops[i]), QPoint(3 + 3 * (i + 1), 13)),
                   style == kStyleBarsMultiColor ? fixed[i] : c);
      break;
    }
    case kStyleLine:
    case kStyleThickLine:
    case kStyleArea: {
      const QPoint points[4] = {{3, 12}, {6, 6}, {9, 9}, {13, 3}};
      // The area is the same curve as the line, closed down to y 13 at both ends so that it can be
      // filled.
      if (style == kStyleArea) {
        QPolygon poly;
        poly << QPoint(3, 13);
        for (const QPoint& q : points) poly << q;
        poly << QPoint(13, 13);
        p.setPen(c);
        p.setBrush(c);
        p.drawPolygon(poly);
      } else {
        p.setPen(QPen(c, style == kStyleThickLine ? 2 : 1));
        p.drawPolyline(points, 4);
      }
      break;
    }
    case kStyleSmallDots:
      p.setPen(c);
      for (QPoint q : {QPoint(4, 10), QPoint(8, 6), QPoint(12, 8)}) p.drawPoint(q);
      break;
    case kStyleLargeDots:
      p.setPen(c);
      for (QPoint q : {QPoint(4, 10), QPoint(8, 6), QPoint(12, 8)}) {
        // Two crossing three-pixel lines make a plus sign around the point, which tells large dots
        // from the single pixels of small dots.
        p.drawLine(q.x() - 1, q.y(), q.x() + 1, q.y());
        p.drawLine(q.x(), q.y() - 1, q.x(), q.y() + 1);
      }
      break;
    case kStyleEvents:
      // Events are dotted uprights; the solid pen is set again for the base line.
      p.setPen(QPen(c, 1, Qt::DotLine));
      p.drawLine(6, 3, 6, 13);
      p.drawLine(11, 3, 11, 13);
      p.setPen(c);
      p.drawLine(5, 13, 12, 13);
      break;
    // An unknown style leaves the bare axis as its sample.
    default: break;
  }
  return QIcon(pixmap);
}

}  // namespace

// ---- colour button and font chooser ----------------------------------------

GraphColorButton::GraphColorButton(QWidget* parent) : QPushButton(parent) {
  setMinimumWidth(48);
  connect(this, &QPushButton::clicked, this, [this] {
    const std::optional<COLORREF> chosen = platform::ChooseColor(colour_);
    // Cancel and the colour already set both end here, so onChanged runs on a real change and a
    // dialog is not marked modified for nothing. The handler runs after SetColor and can read the
    // new value with GetColor.
    if (!chosen || *chosen == colour_) return;
    SetColor(*chosen);
    if (onChanged) onChanged();
  });
  SetColor(0);
}

// Does not call onChanged. The dialogs rely on this when they load an entry's colour into the
// button, which must not count as an edit.
void GraphColorButton::SetColor(COLORREF colour) {
  colour_ = colour;
  QPixmap swatch(24, 12);
  swatch.fill(ToQColor(colour));
  setIcon(QIcon(swatch));
}

GraphFontChooser::GraphFontChooser(const std::string& caption, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(QString::fromStdString(caption), this));
  face_ = new QFontComboBox(this);
  size_ = new QSpinBox(this);
  size_->setRange(4, 72);
  bold_ = new QCheckBox("Bold", this);
  italic_ = new QCheckBox("Italic", this);
  layout->addWidget(face_, 1);
  layout->addWidget(size_);
  layout->addWidget(bold_);
  layout->addWidget(italic_);
}

void GraphFontChooser::SetFont(const platform::FontDesc& font) {
  // The whole description is kept, since GetFont starts from it and replaces just the four values
  // that have controls here.
  font_ = font;
  face_->setCurrentFont(QFont(QString::fromStdString(font.faceName)));
  // LOGFONT heights are pixels at 96 per inch; the list shows points.
  const int pixels = font.height < 0 ? -font.height : font.height;
  // Rounds to the nearest point: height -12 gives (12 * 72 + 48) / 96 = 9. Height 0, which leaves
  // the size open, shows as 9, and results below the spin box's minimum are raised to 4.
  size_->setValue(pixels == 0 ? 9 : std::max(4, (pixels * 72 + 48) / 96));
  // Weights from 601 up show as bold; 600 and lighter do not.
  bold_->setChecked(font.weight > 600);
  italic_->setChecked(font.italic);
}

platform::FontDesc GraphFontChooser::GetFont() const {
  platform::FontDesc font = font_;
  font.faceName = face_->currentFont().family().toStdString();
  // The reverse rounding, with the minus sign that marks a character height in a LOGFONT: 9 points
  // give (9 * 96 + 36) / 72 = 12, stored as -12.
  font.height = -((size_->value() * 96 + 36) / 72);
  // The weight comes back as one of two values, so a font set with 500 is returned with 400.
  font.weight = bold_->isChecked() ? 700 : 400;
  font.italic = italic_->isChecked();
  return font;
}

// Ties each style's mask bit to its code and its name. The order matters twice: it is the order of
// the appearance list, and SelectType takes the first supported row when an entry's style does not
// fit its new kind.
const std::vector<GraphStyleName>& GraphStyleNames() {
  static const std::vector<GraphStyleName> names = {
      {kStyleMaskBarsMultiColor, kStyleBarsMultiColor, "Bars (multiple colors)"},
      {kStyleMaskBarsSingleColor, kStyleBarsSingleColor, "Bars (single color)"},
      {kStyleMaskLine, kStyleLine, "Line"},
      {kStyleMaskThickLine, kStyleThickLine, "Thick Line"},
      {kStyleMaskSmallDots, kStyleSmallDots, "Small dots"},
      {kStyleMaskLargeDots, kStyleLargeDots, "Large dots"},
      {kStyleMaskArea, kStyleArea, "Area"},
      {kStyleMaskEvents, kStyleEvents, "Events"}};
  return names;
}

// ---- set-up dialogs -----------------------------------------------------------

platform::DialogTemplate CBUGraphAreaSetupNoBuildersDlg::MakeTemplate(std::uint32_t id, int kind) {
  // kind grows the same template in steps: 1 is the plain list with its fields, 2 adds the
  // settings page and the New, Delete and Restore buttons, and 3 also adds the type list.
  // Placeholders reserve an id and a place for widgets that the constructors make.
  platform::DialogTemplate t{id, "Graph area properties", {}, {}};
  auto add = [&t](std::uint32_t cid, ControlKind k, const char* text, platform::Flow flow = platform::Flow::Below) {
    platform::ControlTemplate c{cid, k, text, {}};
    c.flow = flow;
    t.controls.push_back(c);
  };
  // The graphs' list over the fields of the selected graph; the series'
  // own settings page beside them, as high as the list and the fields
  // together; the buttons in a row below.
  add(kList, ControlKind::Placeholder, "");
  if (kind == 3) {
    add(0xFFFF, ControlKind::Static, "Type:");
    add(kType, ControlKind::Placeholder, "");
  }
  add(0xFFFF, ControlKind::Static, "Title:");
  add(kTitle, ControlKind::Edit, "");
  add(0xFFFF, ControlKind::Static, "Appearance:");
  add(kAppearance, ControlKind::ComboList, "");
  // This label has an id of its own, unlike the other labels with 0xFFFF, because UpdateButtons
  // enables and disables it together with the colour button.
  add(2760, ControlKind::Static, "Color", platform::Flow::Beside);
  add(kColor, ControlKind::Placeholder, "", platform::Flow::Beside);
  if (kind >= 2) {
    // The series' own settings page, shown while the current kind has one.
    t.controls.push_back(platform::ColumnBreak());
    // ShowBuilderPage hides this group by its id when the selected entry has no settings page.
    add(kPageGroup, ControlKind::GroupBox, kind == 2 ? "Graph properties" : "Filtering Options");
    add(kPagePlaceholder, ControlKind::Placeholder, "");
    t.controls.push_back(platform::GroupEnd());
    t.controls.push_back(platform::ColumnsEnd());
    add(kNew, ControlKind::Button, "New");
    add(kDelete, ControlKind::Button, "Delete");
    add(kRestore, ControlKind::Button, "Restore defaults");
  }
  add(platform::IDOK, ControlKind::DefButton, "OK");
  add(platform::IDCANCEL, ControlKind::Button, "Cancel");
  add(kApply, ControlKind::Button, "Apply");
  return t;
}

// The plain dialog uses template kind 1; derived dialogs pass their own template to the
// constructor below.
CBUGraphAreaSetupNoBuildersDlg::CBUGraphAreaSetupNoBuildersDlg(
    GraphOwnerList& graphs, int templateId, std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver,
    QWidget* parent)
    : CBUGraphAreaSetupNoBuildersDlg(MakeTemplate(2014, 1), graphs, templateId, std::move(receiver), parent) {}

// Keeps a pointer to the caller's graph list, so that list must live as long as the dialog uses it
// or be exchanged through Rebind. The entries are made later, in OnInitDialog.
CBUGraphAreaSetupNoBuildersDlg::CBUGraphAreaSetupNoBuildersDlg(
    platform::DialogTemplate t, GraphOwnerList& graphs, int templateId,
    std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver, QWidget* parent)
    : platform::Dialog(t, parent), graphs_(&graphs), receiver_(std::move(receiver)), templateId_(templateId) {
  list_ = new QListWidget(this);
  AddControl(kList, list_);
  colorButton_ = new GraphColorButton(this);
  AddControl(kColor, colorButton_);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!filling_) SelectRow(row);
  });
  // itemChanged also fires when a row's text or icon is set. Comparing the check state with the
  // entry filters those out, for instance when SelectStyle replaces the icon without setting
  // filling_.
  connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (filling_) return;
    const int row = list_->row(item);
    if (row == currentIndex_ && current_ != nullptr) {
      const int checked = item->checkState() == Qt::Checked ? 1 : 0;
      if (checked != current_->shown) {
        current_->shown = checked;
        SetModified(true);
      }
    }
  });
  OnControl(kTitle, platform::EN_CHANGE, [this] {
    if (!filling_) SetTitleText(GetDlgItemText(kTitle));
  });
  OnControl(kAppearance, platform::CBN_SELCHANGE, [this] {
    if (filling_) return;
    // Index -1 means that no style is chosen, and then there is no code to read.
    if (auto* combo = Item<QComboBox>(kAppearance); combo != nullptr && combo->currentIndex() >= 0)
      SelectStyle(combo->currentData().toInt());
  });
  colorButton_->onChanged = [this] { ChooseColor(colorButton_->GetColor()); };
  OnControl(kApply, platform::BN_CLICKED, [this] { PressApply(); });
}

// Makes one entry per graph. The builder is cloned, because the settings page writes into the
// entry's builder and the graph must keep its own until Apply.
bool CBUGraphAreaSetupNoBuildersDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  std::uint32_t mask = 0;
  filling_ = true;
  for (const auto& g : *graphs_) {
    auto e = std::make_unique<GraphEntry>();
    e->state = GraphEntry::kUnchanged;
    e->graph = g.get();
    e->name = g->name;
    e->colour = g->colour;
    e->shown = g->shown;
    e->style = g->style;
    e->secondary = g->secondary;
    if (g->GetBuilder() != nullptr) {
      e->builder = g->GetBuilder()->Clone();
      mask |= g->GetBuilder()->GetSupportedStyles();
    }
    entries_.push_back(std::move(e));
    // The row stores the entry's address. It stays valid while entries_ grows, since the vector
    // moves the owning pointers and not the entries.
    AddRow(*entries_.back());
  }
  filling_ = false;
  EnableEditing(false);
  // Until a row is selected the list offers the styles of all the builders together, with none
  // chosen; ShowEntry then narrows it to those of one entry.
  FillAppearance(mask, -1);
  if (!graphs_->empty()) {
    // filling_ is off again here, so the row change runs SelectRow and loads the first entry. That
    // can set the modified flag, as when shown holds 2 and the check box reads 1, so the flag is
    // cleared afterwards.
    list_->setCurrentRow(0);
    SetModified(false);
  }
  // Needed for an empty list, where no selection has brought the buttons up to date.
  UpdateButtons();
  return true;
}

// The list owns the item, and the item merely points to the entry. Callers set filling_ around
// this so that adding the row does not count as a selection or an edit.
void CBUGraphAreaSetupNoBuildersDlg::AddRow(GraphEntry& entry) {
  auto* item = new QListWidgetItem(StyleSample(entry.style, entry.colour), QString::fromStdString(entry.name));
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(entry.shown != 0 ? Qt::Checked : Qt::Unchecked);
  item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(&entry)));
  list_->addItem(item);
}

// Moves the open dialog to another graph list. Graphs are compared by address and not read, so an
// entry may refer to a graph that no longer exists.
void CBUGraphAreaSetupNoBuildersDlg::Rebind(GraphOwnerList& graphs,
                                            std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver) {
  graphs_ = &graphs;
  receiver_ = std::move(receiver);
  // Entries whose graph the new area refused are new again.
  for (auto& e : entries_) {
    if (e->graph == nullptr) continue;
    const bool kept = std::any_of(graphs.begin(), graphs.end(), [&e](const auto& g) { return g.get() == e->graph; });
    if (!kept) {
      e->graph = nullptr;
      // A deleted entry keeps its state; without a graph, Apply has nothing to erase for it and
      // just drops it.
      if (e->state != GraphEntry::kDeleted) e->state = GraphEntry::kNew;
    }
  }
}

void CBUGraphAreaSetupNoBuildersDlg::SetModified(bool on) {
  modified_ = on;
  UpdateButtons();
}

void CBUGraphAreaSetupNoBuildersDlg::UpdateButtons() {
  EnableItem(kApply, modified_);
  // Multi-coloured bars do not use the entry's colour, so the button and its label are disabled
  // for them, as they are while no entry is selected.
  const bool colourAllowed = current_ != nullptr && current_->style != kStyleBarsMultiColor;
  EnableItem(kColor, colourAllowed);
  EnableItem(2760, colourAllowed);
}

void CBUGraphAreaSetupNoBuildersDlg::EnableEditing(bool on) {
  for (std::uint32_t id : {kTitle, kAppearance, kColor}) EnableItem(id, on);
  // The loop above enables the colour button regardless of the style; UpdateButtons then corrects
  // that for the current entry.
  if (on) UpdateButtons();
}

void CBUGraphAreaSetupNoBuildersDlg::FillAppearance(std::uint32_t mask, int selected) {
  auto* combo = Item<QComboBox>(kAppearance);
  if (combo == nullptr) return;
  // The old value is restored instead of being set to false: ShowEntry calls this with filling_
  // already on and still has a check box to write afterwards.
  const bool was = filling_;
  filling_ = true;
  combo->clear();
  for (const GraphStyleName& s : GraphStyleNames()) {
    if ((mask & s.mask) == 0) continue;
    combo->addItem(s.name, s.code);
    if (s.code == selected) combo->setCurrentIndex(combo->count() - 1);
  }
  // A combo box selects its first item by itself when it is filled. With no wanted style, or one
  // the mask excludes, that choice must be undone, or SaveEntry would store a style nobody picked.
  if (selected < 0 || combo->findData(selected) < 0) combo->setCurrentIndex(-1);
  filling_ = was;
}

// Makes a row current, for the user's clicks as well as for calls from code. A row out of range
// changes nothing.
void CBUGraphAreaSetupNoBuildersDlg::SelectRow(int row) {
  if (row < 0 || row >= list_->count()) return;
  EnableEditing(true);
  // Must come before current_ changes, because the controls still show the old entry and SaveEntry
  // writes them into whatever current_ points to.
  if (current_ != nullptr) SaveEntry();
  auto* entry = static_cast<GraphEntry*>(list_->item(row)->data(Qt::UserRole).value<void*>());
  current_ = entry;
  currentIndex_ = row;
  // The itemChanged handler ignores rows that are not current, so a tick changed in the meantime
  // is taken over here.
  const int checked = list_->item(row)->checkState() == Qt::Checked ? 1 : 0;
  if (checked != entry->shown) {
    entry->shown = checked;
    SetModified(true);
  }
  // When the call came from code, the list still has to follow. filling_ keeps this row change
  // from running SelectRow a second time.
  if (list_->currentRow() != row) {
    filling_ = true;
    list_->setCurrentRow(row);
    filling_ = false;
  }
  ShowEntry();
  UpdateButtons();
}

void CBUGraphAreaSetupNoBuildersDlg::CheckRow(int row, bool checked) {
  if (row < 0 || row >= list_->count()) return;
  // For the current row this fires itemChanged, whose handler updates the entry; the branch below
  // does the same for the other rows, which the handler skips.
  list_->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  if (row != currentIndex_) {
    auto* entry = static_cast<GraphEntry*>(list_->item(row)->data(Qt::UserRole).value<void*>());
    if (entry->shown != (checked ? 1 : 0)) {
      entry->shown = checked ? 1 : 0;
      SetModified(true);
    }
  }
}

// Reads the controls back into the current entry without marking it modified. With no style chosen
// in the list, the entry keeps the style it had.
void CBUGraphAreaSetupNoBuildersDlg::SaveEntry() {
  if (current_ == nullptr) return;
  current_->name = GetDlgItemText(kTitle);
  current_->colour = colorButton_->GetColor();
  if (auto* combo = Item<QComboBox>(kAppearance); combo != nullptr && combo->currentIndex() >= 0)
    current_->style = combo->currentData().toInt();
  if (currentIndex_ >= 0 && currentIndex_ < list_->count())
    current_->shown = list_->item(currentIndex_)->checkState() == Qt::Checked ? 1 : 0;
}

void CBUGraphAreaSetupNoBuildersDlg::ShowEntry() {
  if (current_ == nullptr) return;
  filling_ = true;
  SetDlgItemText(kTitle, current_->name);
  colorButton_->SetColor(current_->colour);
  // Without a builder the mask is 0: the list is empty with index -1, and SaveEntry then leaves
  // the style alone.
  FillAppearance(current_->builder ? current_->builder->GetSupportedStyles() : 0, current_->style);
  if (currentIndex_ >= 0 && currentIndex_ < list_->count())
    list_->item(currentIndex_)->setCheckState(current_->shown != 0 ? Qt::Checked : Qt::Unchecked);
  filling_ = false;
}

// Serves typing and calls from code alike. Equal text returns early, so setting the same title
// does not enable Apply.
void CBUGraphAreaSetupNoBuildersDlg::SetTitleText(const std::string& text) {
  if (current_ == nullptr || currentIndex_ < 0 || text == current_->name) return;
  current_->name = text;
  // While the user types, the control already holds the text. Writing it again would move the
  // caret to the end of the field.
  if (GetDlgItemText(kTitle) != text) {
    filling_ = true;
    SetDlgItemText(kTitle, text);
    filling_ = false;
  }
  // The row shows the new name; its check box and selection stay.
  filling_ = true;
  list_->item(currentIndex_)->setText(QString::fromStdString(text));
  filling_ = false;
  SetModified(true);
}

void CBUGraphAreaSetupNoBuildersDlg::SelectStyle(int code) {
  if (current_ == nullptr) return;
  if (auto* combo = Item<QComboBox>(kAppearance)) {
    const int index = combo->findData(code);
    // A style that the entry's builder does not offer is not in the list and is ignored.
    if (index < 0) return;
    filling_ = true;
    combo->setCurrentIndex(index);
    filling_ = false;
  }
  current_->style = code;
  if (currentIndex_ >= 0) list_->item(currentIndex_)->setIcon(StyleSample(code, current_->colour));
  // Also updates the colour button, which depends on the style just stored.
  SetModified(true);
}

void CBUGraphAreaSetupNoBuildersDlg::ChooseColor(COLORREF colour) {
  // Equal colours stop here, so the dialog is marked modified for a new colour alone.
  if (current_ == nullptr || colour == current_->colour) return;
  current_->colour = colour;
  colorButton_->SetColor(colour);
  if (currentIndex_ >= 0) list_->item(currentIndex_)->setIcon(StyleSample(current_->style, colour));
  SetModified(true);
}

// Runs before a graph is touched: if it returns false, Apply leaves the graph list as it was.
// Deleted entries do not count as shown, and a dialog without entries fails too.
bool CBUGraphAreaSetupNoBuildersDlg::SaveCheck() {
  SaveEntry();
  const bool anyShown = std::any_of(entries_.begin(), entries_.end(), [](const auto& e) {
    return e->state != GraphEntry::kDeleted && e->shown != 0;
  });
  if (!anyShown) platform::MessageBox("Please select at least on graph to display", platform::MB_OK | platform::MB_ICONWARNING);
  return anyShown;
}

// Copies the look of the graph but not its builder. Changed series settings go through Reset in
// the derived Apply, since they cost the graph its samples.
void CBUGraphAreaSetupNoBuildersDlg::CopyToGraph(GraphEntry& e) {
  if (e.graph == nullptr) return;
  e.graph->name = e.name;
  e.graph->colour = e.colour;
  e.graph->shown = e.shown;
  e.graph->style = e.style;
}

bool CBUGraphAreaSetupNoBuildersDlg::Apply() {
  if (!SaveCheck()) return false;
  for (auto& e : entries_) {
    CopyToGraph(*e);
    e->state = GraphEntry::kUnchanged;
  }
  return true;
}

void CBUGraphAreaSetupNoBuildersDlg::PressApply() {
  if (!modified_) return;
  if (!Apply()) return;
  // The flag is cleared before the receiver is called, so the receiver finds the graphs updated
  // and Apply disabled.
  SetModified(false);
  if (receiver_) receiver_(*this);
}

void CBUGraphAreaSetupNoBuildersDlg::OnOK() {
  // Applies even when nothing was modified, unlike the Apply button. If no graph is shown, the
  // dialog stays open.
  if (!Apply()) return;
  SetModified(false);
  if (receiver_) receiver_(*this);
  EndDialog(platform::IDOK);
}

// ---- one kind of series ----------------------------------------------------------

CBUGraphAreaSetupOneBuilderDlg::CBUGraphAreaSetupOneBuilderDlg(
    GraphOwnerList& graphs, CBUGraphManager* manager, const CBUGraphBuilder* defaultBuilder, int templateId,
    std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver, QWidget* parent)
    : CBUGraphAreaSetupOneBuilderDlg(MakeTemplate(2016, 2), graphs, manager, defaultBuilder, templateId,
                                     std::move(receiver), parent) {}

// The manager may be null, and so may the default builder; both are used through plain pointers
// and must outlive the dialog.
CBUGraphAreaSetupOneBuilderDlg::CBUGraphAreaSetupOneBuilderDlg(
    platform::DialogTemplate t, GraphOwnerList& graphs, CBUGraphManager* manager, const CBUGraphBuilder* defaultBuilder,
    int templateId, std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver, QWidget* parent)
    : CBUGraphAreaSetupNoBuildersDlg(std::move(t), graphs, templateId, std::move(receiver), parent),
      manager_(manager),
      defaultBuilder_(defaultBuilder) {
  OnControl(kNew, platform::BN_CLICKED, [this] { PressNew(); });
  OnControl(kDelete, platform::BN_CLICKED, [this] { PressDelete(); });
  OnControl(kRestore, platform::BN_CLICKED, [this] { PressRestoreDefaults(); });
  if (QWidget* host = GetDlgItem(kPagePlaceholder)) {
    // ShowBuilderPage adds its page through host->layout(), so the placeholder needs a layout from
    // the start.
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
  }
}

// The builders whose pages the dialog must have room for: those of the existing graphs, or the
// default one while no graph has a builder.
std::vector<const CBUGraphBuilder*> CBUGraphAreaSetupOneBuilderDlg::PageBuilders() const {
  std::vector<const CBUGraphBuilder*> out;
  for (const auto& g : *graphs_)
    if (g->GetBuilder() != nullptr) out.push_back(g->GetBuilder());
  if (out.empty() && defaultBuilder_ != nullptr) out.push_back(defaultBuilder_);
  return out;
}

// Reserves the largest width and the largest height of the pages, so switching entries does not
// call for more room: pages of 200 x 80 and 150 x 120 give 200 x 120.
void CBUGraphAreaSetupOneBuilderDlg::FitBuilderPages() {
  QWidget* host = GetDlgItem(kPagePlaceholder);
  if (host == nullptr) return;
  // Each page is made, measured and destroyed again.
  QSize united(0, 0);
  for (const CBUGraphBuilder* builder : PageBuilders()) {
    std::unique_ptr<CGraphBuilderPage> probe = builder->CreatePropertiesPage();
    if (!probe) continue;
    probe->Create(host);
    if (QWidget* w = probe->GetPage()) united = united.expandedTo(w->sizeHint());
  }
  host->setMinimumSize(united);
}

// Brings the settings page in line with the current entry by one of three ways: keep a page of the
// same class and reload it, replace it by a new one, or show none. The values in the old page are
// lost here, so SaveEntry has to run before the entry changes.
void CBUGraphAreaSetupOneBuilderDlg::ShowBuilderPage() {
  QWidget* host = GetDlgItem(kPagePlaceholder);
  std::unique_ptr<CGraphBuilderPage> fresh =
      current_ != nullptr && current_->builder ? current_->builder->CreatePropertiesPage() : nullptr;
  if (fresh && page_ && typeid(*fresh) == typeid(*page_)) {
    // A page of the same kind stays and shows the new entry's builder.
    loadingPage_ = true;
    page_->LoadFrom(*current_->builder);
    loadingPage_ = false;
  } else if (fresh && host != nullptr) {
    fresh->Create(host);
    if (QWidget* w = fresh->GetPage()) {
      host->layout()->addWidget(w);
      w->show();
    }
    // Loading a page can fire its change callback; loadingPage_ makes OnPageChanged ignore that.
    fresh->onChange = [this] { OnPageChanged(); };
    loadingPage_ = true;
    fresh->LoadFrom(*current_->builder);
    loadingPage_ = false;
    page_ = std::move(fresh);  // the old page goes
  } else {
    // Reached when there is no entry, no builder, no page for the builder, or no place to put one.
    page_.reset();
  }
  if (host != nullptr) host->setVisible(page_ != nullptr);
  ShowItem(kPageGroup, page_ != nullptr);
}

void CBUGraphAreaSetupOneBuilderDlg::OnPageChanged() {
  if (loadingPage_ || current_ == nullptr) return;
  // The changed state makes Apply reset the graph and drop its samples, while a new name, colour
  // or style leaves the entry unchanged and the samples in place. A new entry stays new, because
  // Apply still has to create its graph.
  if (current_->state == GraphEntry::kUnchanged) current_->state = GraphEntry::kChanged;
  SetModified(true);
}

void CBUGraphAreaSetupOneBuilderDlg::SaveEntry() {
  CBUGraphAreaSetupNoBuildersDlg::SaveEntry();
  // The page writes into the entry's own clone, so the graph's builder is not affected yet.
  if (page_ && current_ != nullptr && current_->builder) page_->SaveTo(*current_->builder);
}

void CBUGraphAreaSetupOneBuilderDlg::ShowEntry() {
  CBUGraphAreaSetupNoBuildersDlg::ShowEntry();
  ShowBuilderPage();
}

bool CBUGraphAreaSetupOneBuilderDlg::OnInitDialog() {
  // Comes before the base call, which selects the first row and thereby puts the first page into
  // the placeholder.
  FitBuilderPages();
  CBUGraphAreaSetupNoBuildersDlg::OnInitDialog();
  // An empty area gets its first graph at once.
  if (graphs_->empty()) QTimer::singleShot(0, this, [this] {
      // Runs from the event loop after the dialog is initialised. The entries are tested again
      // because one may have been added since the timer was set.
      if (entries_.empty()) PressNew();
    });
  return true;
}

std::int64_t CBUGraphAreaSetupOneBuilderDlg::Capacity(const CBUGraphBuilder& builder) const {
  return manager_ != nullptr ? manager_->GetSampleCapacity(builder) : 0;
}

void CBUGraphAreaSetupOneBuilderDlg::UpdateButtons() {
  CBUGraphAreaSetupNoBuildersDlg::UpdateButtons();
  // Graphs marked secondary, such as those PressNew makes, can be deleted, but not the last row.
  // Restoring works the other way round: it needs a graph that is not secondary and already
  // exists.
  EnableItem(kDelete, current_ != nullptr && list_->count() > 1 && current_->secondary != 0);
  EnableItem(kRestore, current_ != nullptr && current_->secondary == 0 && current_->graph != nullptr);
}

// The new entry starts with the series settings of the current one, or of the default builder if
// there is none. The graph itself is made in Apply.
void CBUGraphAreaSetupOneBuilderDlg::PressNew() {
  const CBUGraphBuilder* from = current_ != nullptr && current_->builder ? current_->builder.get() : defaultBuilder_;
  if (from == nullptr) return;
  auto e = std::make_unique<GraphEntry>();
  e->state = GraphEntry::kNew;
  e->name = "New graph";
  e->colour = 0x808080;
  e->shown = 1;
  e->secondary = 1;
  e->builder = from->Clone();
  if (!e->builder) return;
  const std::uint32_t m = e->builder->GetSupportedStyles();
  // Takes the first supported style in this order, with multi-coloured bars tried first just for
  // the first row. A second graph whose builder draws lines and areas thus starts as a line.
  if (list_->count() == 0 && (m & kStyleMaskBarsMultiColor)) e->style = kStyleBarsMultiColor;
  else if (m & kStyleMaskBarsSingleColor) e->style = kStyleBarsSingleColor;
  else if (m & kStyleMaskLine) e->style = kStyleLine;
  else if (m & kStyleMaskThickLine) e->style = kStyleThickLine;
  else if (m & kStyleMaskLargeDots) e->style = kStyleLargeDots;
  else if (m & kStyleMaskSmallDots) e->style = kStyleSmallDots;
  else if (m & kStyleMaskArea) e->style = kStyleArea;
  else if (m & kStyleMaskEvents) e->style = kStyleEvents;
  else e->style = kStyleBarsMultiColor;
  entries_.push_back(std::move(e));
  filling_ = true;
  AddRow(*entries_.back());
  filling_ = false;
  // Saves the entry selected before and then shows the new one, so the focus and text selection
  // below apply to the new title.
  SelectRow(list_->count() - 1);
  if (auto* edit = Item<QLineEdit>(kTitle)) {
    edit->setFocus();
    edit->selectAll();
  }
  SetModified(true);
  // A second entry narrows the types on offer, so the type list is rebuilt after every addition
  // and deletion.
  RefreshTypes();
}

void CBUGraphAreaSetupOneBuilderDlg::PressDelete() {
  if (current_ == nullptr || list_->count() <= 1 || current_->secondary == 0) return;
  const int row = currentIndex_;
  // The entry stays in entries_ with this mark, because Apply still has to find its graph and
  // erase it.
  current_->state = GraphEntry::kDeleted;
  // Without this, SelectRow would save the controls into the deleted entry, using a row index that
  // by then belongs to another row.
  current_ = nullptr;
  currentIndex_ = -1;
  filling_ = true;
  // takeItem hands the item over to the caller, who must delete it.
  delete list_->takeItem(row);
  filling_ = false;
  // The next row moves up into the gap. Deleting row 2 of three rows leaves two, and min(2, 1)
  // selects the new last row.
  SelectRow(std::min(row, list_->count() - 1));
  SetModified(true);
  RefreshTypes();
}

void CBUGraphAreaSetupOneBuilderDlg::PressRestoreDefaults() {
  if (current_ == nullptr || current_->secondary != 0 || current_->graph == nullptr) return;
  // The graph's companion supplies the default values; without one nothing is changed.
  const CBUGraph* defaults = current_->graph->GetCompanion();
  if (defaults == nullptr) return;
  current_->name = defaults->name;
  current_->colour = defaults->colour;
  current_->shown = defaults->shown;
  current_->style = defaults->style;
  if (defaults->GetBuilder() != nullptr) current_->builder = defaults->GetBuilder()->Clone();
  // Set even if the settings happen to be equal, so the next Apply resets the graph and its
  // samples go.
  current_->state = GraphEntry::kChanged;
  filling_ = true;
  list_->item(currentIndex_)->setText(QString::fromStdString(current_->name));
  list_->item(currentIndex_)->setIcon(StyleSample(current_->style, current_->colour));
  filling_ = false;
  // Loads the controls straight from the entry. A SaveEntry before this point would overwrite the
  // restored values with those still on screen.
  ShowEntry();
  SetModified(true);
}

// Carries the entries over to the graph list by their state, and ends with entries that are all
// unchanged and match the list.
bool CBUGraphAreaSetupOneBuilderDlg::Apply() {
  if (!SaveCheck()) return false;
  for (auto& e : entries_) {
    switch (e->state) {
      case GraphEntry::kNew: {
        if (!e->builder) break;
        auto graph = std::make_unique<CBUGraph>(*e->builder, e->name, e->colour, e->style, Capacity(*e->builder), 1,
                                                e->shown);
        // The address is taken before the graph is moved into the list and stays valid afterwards,
        // so later changes to this entry reach the same graph.
        e->graph = graph.get();
        graphs_->push_back(std::move(graph));
        break;
      }
      case GraphEntry::kDeleted:
        // An entry added and deleted before any Apply has no graph to erase.
        if (e->graph != nullptr) {
          CBUGraph* gone = e->graph;
          graphs_->erase(std::remove_if(graphs_->begin(), graphs_->end(), [gone](const auto& g) { return g.get() == gone; }),
                         graphs_->end());
          e->graph = nullptr;
        }
        break;
      case GraphEntry::kChanged:
        // A fresh copy of the settings: the samples go.
        if (e->graph != nullptr && e->builder) e->graph->Reset(e->builder.get(), Capacity(*e->builder));
        CopyToGraph(*e);
        break;
      // Unchanged entries are copied too, since edits of name, colour, style or visibility do not
      // alter the state. Without a reset the graph keeps its samples.
      default: CopyToGraph(*e); break;
    }
    if (e->state != GraphEntry::kDeleted) e->state = GraphEntry::kUnchanged;
  }
  // Deleted entries have done their work.
  std::erase_if(entries_, [](const auto& e) { return e->state == GraphEntry::kDeleted; });
  // Neither current_ nor a list row refers to the erased entries, because PressDelete detached
  // both when it set the mark.
  return true;
}

// ---- several kinds ----------------------------------------------------------------

CBUGraphAreaSetupMulBuildersDlg::CBUGraphAreaSetupMulBuildersDlg(
    GraphOwnerList& graphs, const std::vector<std::unique_ptr<CBUGraphBuilder>>& builders, CBUGraphManager* manager,
    int templateId, std::function<void(CBUGraphAreaSetupNoBuildersDlg&)> receiver, QWidget* parent)
    : CBUGraphAreaSetupOneBuilderDlg(MakeTemplate(2010, 3), graphs, manager,
                                     builders.empty() ? nullptr : builders.front().get(), templateId,
                                     std::move(receiver), parent),
      builders_(builders) {
  // The base constructor has already built the template, whose kind 3 reserves the place for this
  // list.
  types_ = new QComboBox(this);
  AddControl(kType, types_);
  connect(types_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (!filling_) SelectType(text.toStdString());
  });
}

bool CBUGraphAreaSetupMulBuildersDlg::OnInitDialog() {
  CBUGraphAreaSetupOneBuilderDlg::OnInitDialog();
  // The base call has shown the first entry while the type list was still empty, so the list is
  // filled and the entry's type selected here.
  RefreshTypes();
  return true;
}

// Lists the kinds that the current entry may take. One live entry may become anything; with more,
// a kind must match the X and Y value types of the first live entry, unless its Y type is -1. If
// the first has X 1 and Y 5, then 1/5 and 1/-1 are offered and 1/7 is not.
void CBUGraphAreaSetupMulBuildersDlg::RefreshTypes() {
  const GraphEntry* first = nullptr;
  int live = 0;
  for (const auto& e : entries_) {
    if (e->state == GraphEntry::kDeleted || !e->builder) continue;
    if (first == nullptr) first = e.get();
    ++live;
  }
  const bool was = filling_;
  filling_ = true;
  types_->clear();
  for (const auto& b : builders_) {
    if (live > 1 && b->GetYValueTypeId() != -1 &&
        (b->GetXValueTypeId() != first->builder->GetXValueTypeId() ||
         b->GetYValueTypeId() != first->builder->GetYValueTypeId()))
      continue;
    types_->addItem(QString::fromStdString(b->GetName()));
  }
  // A name that is not in the list gives index -1, which selects nothing.
  if (current_ != nullptr && current_->builder)
    types_->setCurrentIndex(types_->findText(QString::fromStdString(current_->builder->GetName())));
  filling_ = was;
}

// Any kind may be chosen later, so the page's room is measured for all of them and not just for
// those in use.
std::vector<const CBUGraphBuilder*> CBUGraphAreaSetupMulBuildersDlg::PageBuilders() const {
  std::vector<const CBUGraphBuilder*> out;
  for (const auto& b : builders_) out.push_back(b.get());
  return out;
}

// Reads the list itself, so kinds that RefreshTypes left out are missing here too.
std::vector<std::string> CBUGraphAreaSetupMulBuildersDlg::TypeNames() const {
  std::vector<std::string> out;
  for (int i = 0; i < types_->count(); ++i) out.push_back(types_->itemText(i).toStdString());
  return out;
}

void CBUGraphAreaSetupMulBuildersDlg::ShowEntry() {
  CBUGraphAreaSetupOneBuilderDlg::ShowEntry();
  // The base has updated the page; the type list follows under filling_, as the change of text
  // would otherwise run SelectType.
  if (current_ == nullptr || !current_->builder || types_ == nullptr) return;
  filling_ = true;
  types_->setCurrentIndex(types_->findText(QString::fromStdString(current_->builder->GetName())));
  filling_ = false;
}

// Replaces the current entry's builder by a clone of the named kind. An unknown name, or a kind
// with the graph id the entry already has, changes nothing and so keeps the settings.
void CBUGraphAreaSetupMulBuildersDlg::SelectType(const std::string& name) {
  if (current_ == nullptr) return;
  const CBUGraphBuilder* chosen = nullptr;
  for (const auto& b : builders_)
    if (b->GetName() == name) chosen = b.get();
  if (chosen == nullptr || (current_->builder && current_->builder->GetGraphId() == chosen->GetGraphId())) return;
  // Keeps the title and colour on screen. It must run before the builder is exchanged, as the
  // visible page belongs to the old kind and would write into the new builder.
  SaveEntry();
  // Cloned before the old builder is given up, so the entry still has one if no clone is made.
  std::unique_ptr<CBUGraphBuilder> replacement = chosen->Clone();
  if (!replacement) return;
  current_->builder = std::move(replacement);
  if (current_->state == GraphEntry::kUnchanged) current_->state = GraphEntry::kChanged;
  // The style must be one the new kind draws.
  const std::uint32_t mask = current_->builder->GetSupportedStyles();
  const auto allowed = [mask](int code) {
    for (const GraphStyleName& s : GraphStyleNames())
      if (s.code == code) return (mask & s.mask) != 0;
    return false;
  };
  // Takes the first supported style in table order: a line entry whose new kind draws small dots
  // and events becomes small dots. The old style stays if the new kind can draw it.
  if (!allowed(current_->style))
    for (const GraphStyleName& s : GraphStyleNames())
      if (mask & s.mask) {
        current_->style = s.code;
        break;
      }
  SetModified(true);
  // Swaps the page for one of the new kind and refills the appearance list with its styles.
  ShowEntry();
}

// ---- view options ----------------------------------------------------------------

CBUViewOptionsDlg::CBUViewOptionsDlg(GraphViewLook& look, QWidget* parent)
    : platform::Dialog({2012,
                        "View options",
                        {},
                        {{kTitleFont, ControlKind::Placeholder, "", {}},
                         {kAxisFont, ControlKind::Placeholder, "", {}},
                         {0xFFFF, ControlKind::Static, "Title:", {}},
                         {kTitleColor, ControlKind::Placeholder, "", {}},
                         {0xFFFF, ControlKind::Static, "Axis:", {}},
                         {kAxisColor, ControlKind::Placeholder, "", {}},
                         {0xFFFF, ControlKind::Static, "Grid:", {}},
                         {kGridColor, ControlKind::Placeholder, "", {}},
                         {0xFFFF, ControlKind::Static, "Background:", {}},
                         {kBackgroundColor, ControlKind::Placeholder, "", {}},
                         {platform::IDOK, ControlKind::DefButton, "OK", {}},
                         {platform::IDCANCEL, ControlKind::Button, "Cancel", {}}}},
                       parent),
      look_(look) {
  titleFont_ = new GraphFontChooser("Title:", this);
  AddControl(kTitleFont, titleFont_);
  axisFont_ = new GraphFontChooser("Axis:", this);
  AddControl(kAxisFont, axisFont_);
  // These buttons get no onChanged handler; their colours are simply read when OK is pressed.
  for (std::uint32_t id : {kTitleColor, kAxisColor, kGridColor, kBackgroundColor}) AddControl(id, new GraphColorButton(this));
}

// Gives null for an id that is not a colour button. The callers here use the result unchecked,
// with the four ids the constructor registers.
GraphColorButton* CBUViewOptionsDlg::ColorButton(std::uint32_t id) const {
  return dynamic_cast<GraphColorButton*>(GetDlgItem(id));
}

bool CBUViewOptionsDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  titleFont_->SetFont(look_.titleFont);
  axisFont_->SetFont(look_.axisFont);
  ColorButton(kTitleColor)->SetColor(look_.title);
  ColorButton(kAxisColor)->SetColor(look_.axis);
  ColorButton(kGridColor)->SetColor(look_.grid);
  ColorButton(kBackgroundColor)->SetColor(look_.background);
  return true;
}

// The look is written in this one place, so until OK the view keeps its old fonts and colours, and
// Cancel needs nothing undone.
void CBUViewOptionsDlg::OnOK() {
  look_.titleFont = titleFont_->GetFont();
  look_.axisFont = axisFont_->GetFont();
  look_.title = ColorButton(kTitleColor)->GetColor();
  look_.axis = ColorButton(kAxisColor)->GetColor();
  look_.grid = ColorButton(kGridColor)->GetColor();
  look_.background = ColorButton(kBackgroundColor)->GetColor();
  EndDialog(platform::IDOK);
}
