#include "controls/CTreeListCtrl.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

#include "packetkinds/ColorUtils.h"
#include "platform/ui/ClassicScrollBar.h"
#include "platform/ui/QtSupport.h"
#include "trace/WindowMessageIds.h"

namespace {

QColor ToQColor(COLORREF c) { return QColor(RgbRed(c), RgbGreen(c), RgbBlue(c)); }
COLORREF FromQColor(const QColor& c) { return MakeRgb(c.red(), c.green(), c.blue()); }

int CompareNoCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The text up to its first digit and the number of the digits from there.
std::pair<std::string, long long> SplitAtDigit(const std::string& t) {
  std::size_t i = 0;
  while (i < t.size() && !std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  long long number = 0;
  for (std::size_t j = i; j < t.size() && std::isdigit(static_cast<unsigned char>(t[j])); ++j) {
    number = std::min(number * 10 + (t[j] - '0'), 1LL << 60);
  }
  return {t.substr(0, i), number};
}

bool HasDigit(const std::string& t) {
  return std::any_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

bool g_treeListRegistered = false;

}  // namespace

std::string GetTextField(const std::string& text, int field) {
  const std::string sep = kTreeFieldSeparator;
  std::size_t start = 0;
  for (int i = 0; i < field; ++i) {
    const std::size_t next = text.find(sep, start);
    if (next == std::string::npos) return {};
    start = next + sep.size();
  }
  const std::size_t end = text.find(sep, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string SetTextField(const std::string& text, int field, const std::string& value) {
  const std::string sep = kTreeFieldSeparator;
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t next = text.find(sep, start);
    fields.push_back(text.substr(start, next == std::string::npos ? std::string::npos : next - start));
    if (next == std::string::npos) break;
    start = next + sep.size();
  }
  if (field < 0) return text;
  if (static_cast<std::size_t>(field) >= fields.size()) fields.resize(static_cast<std::size_t>(field) + 1);
  fields[static_cast<std::size_t>(field)] = value;
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i == 0 ? "" : sep) + fields[i];
  return out;
}

int CompareTreeTexts(const std::string& a, const std::string& b) {
  if (!HasDigit(a) && !HasDigit(b)) return CompareNoCase(a, b);
  const auto [pa, na] = SplitAtDigit(a);
  const auto [pb, nb] = SplitAtDigit(b);
  if (pa == pb && na != nb) return na < nb ? -1 : 1;
  return CompareNoCase(a, b);
}

void CChoiceTreeItemData::AddChoice(std::int32_t value, const std::string& text, COLORREF color) {
  Choice c;
  c.text = text.substr(0, 32);
  c.color = color;
  c.displayColor = color;
  c.value = value;
  choices.push_back(c);
  widthsStale = true;
  if (this->value == 0 && !c.text.empty()) {
    this->value = value;
    referenceChoice = static_cast<int>(choices.size()) - 1;
  }
}

// -------------------------------------------------------------------- tree

CComboTreeCtrl::CComboTreeCtrl(QWidget* parent) : QTreeWidget(parent), Wnd(this) {
  setObjectName("ComboTree");
  setColumnCount(1);
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setUniformRowHeights(true);
  choiceList_ = new QComboBox(viewport());
  choiceList_->setObjectName("ChoiceList");
  choiceList_->hide();
  choiceList_->installEventFilter(this);
  connect(choiceList_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    const std::int32_t value = choiceList_->itemData(index).toInt();
    choiceList_->hide();
    if (Wnd* parent = Wnd::FromWidgetOrParent(parentWidget())) {
      parent->Send(kMsgTreeChoiceMade, static_cast<platform::WPARAM>(value), 0);
    }
  });
}

CComboTreeCtrl::~CComboTreeCtrl() {
  // Every item's data goes with the tree, all levels, depth first.
  std::function<void(QTreeWidgetItem*)> drop = [&](QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) drop(item->child(i));
    delete DataOf(item);
    item->setData(0, Qt::UserRole, QVariant());
  };
  for (int i = 0; i < topLevelItemCount(); ++i) drop(topLevelItem(i));
}

int CComboTreeCtrl::InsertHeaderColumn(int index, const std::string& title, int alignment, int width, int kind) {
  index = std::clamp(index, 0, GetColumnCount());
  HeaderColumn c{title, alignment, width == -1 ? 100 : width, kind};
  columns_.insert(columns_.begin() + index, c);
  SetColumnWidth(index, c.width);
  return index;
}

void CComboTreeCtrl::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= GetColumnCount()) return;
  columns_[static_cast<std::size_t>(column)].width = std::max(width, 0);
  totalWidth_ = 0;
  for (const HeaderColumn& c : columns_) totalWidth_ += c.width;
  viewport()->update();
}

CTreeItemData* CComboTreeCtrl::DataOf(const QTreeWidgetItem* item) {
  if (item == nullptr) return nullptr;
  return reinterpret_cast<CTreeItemData*>(item->data(0, Qt::UserRole).value<quintptr>());
}

QTreeWidgetItem* CComboTreeCtrl::AddItemOrChoice(const std::string& text, QTreeWidgetItem* parent, std::int32_t value,
                                                 bool withChoices, COLORREF color, QTreeWidgetItem* insertAfter) {
  CTreeItemData* data = nullptr;
  if (withChoices) {
    data = new CChoiceTreeItemData;
  } else if (auto* choices = dynamic_cast<CChoiceTreeItemData*>(DataOf(parent))) {
    choices->AddChoice(value, text, color);
    Relayout();
    return parent;
  } else {
    data = new CTreeItemData;
  }
  data->SetText(text);
  data->value = value;
  data->color = FromQColor(palette().color(QPalette::WindowText));
  auto* item = new QTreeWidgetItem;
  item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(data)));
  item->setText(0, platform::ToQString(GetTextField(text, 0)));
  if (parent == nullptr) {
    const int at = insertAfter != nullptr ? indexOfTopLevelItem(insertAfter) + 1 : topLevelItemCount();
    insertTopLevelItem(at, item);
  } else {
    const int at = insertAfter != nullptr ? parent->indexOfChild(insertAfter) + 1 : parent->childCount();
    parent->insertChild(at, item);
  }
  Relayout();
  return item;
}

void CComboTreeCtrl::Relayout() {
  if (auto* list = dynamic_cast<CTreeListCtrl*>(parentWidget())) list->RecalcLayout();
}

void CComboTreeCtrl::SetItemField(QTreeWidgetItem* item, int field, const std::string& text) {
  CTreeItemData* data = DataOf(item);
  if (data == nullptr) return;
  data->SetText(SetTextField(data->text, field, text));
  item->setText(0, platform::ToQString(GetTextField(data->text, 0)));
  viewport()->update();
}

std::string CComboTreeCtrl::GetItemField(const QTreeWidgetItem* item, int field) const {
  const CTreeItemData* data = DataOf(item);
  return data != nullptr ? GetTextField(data->text, field) : std::string();
}

std::int32_t CComboTreeCtrl::GetItemChoice(const QTreeWidgetItem* item, int choice) const {
  const CTreeItemData* data = DataOf(item);
  if (data == nullptr) return 0;
  const auto* choices = dynamic_cast<const CChoiceTreeItemData*>(data);
  if (choices != nullptr && choice >= 0 && choice < static_cast<int>(choices->choices.size())) {
    return choices->choices[static_cast<std::size_t>(choice)].value;
  }
  return data->value;
}

bool CComboTreeCtrl::ItemHasChoices(const QTreeWidgetItem* item) const {
  const CTreeItemData* data = DataOf(item);
  return data != nullptr && data->hasChoices;
}

void CComboTreeCtrl::SetItemUserValue(QTreeWidgetItem* item, std::int32_t value) {
  if (CTreeItemData* data = DataOf(item)) data->userValue = value;
}

int CComboTreeCtrl::SetItemColor(QTreeWidgetItem* item, COLORREF color, bool redraw) {
  CTreeItemData* data = DataOf(item);
  if (data == nullptr) return 0;
  if (auto* choices = dynamic_cast<CChoiceTreeItemData*>(data)) {
    std::vector<COLORREF> source, target(choices->choices.size());
    for (const auto& c : choices->choices) source.push_back(c.color);
    target = source;
    if (!source.empty()) {
      RecolorTable(source.data(), target.data(), static_cast<int>(source.size()), color, choices->referenceChoice);
    }
    for (std::size_t i = 0; i < target.size(); ++i) choices->choices[i].displayColor = target[i];
    data->color = FromQColor(palette().color(QPalette::Base));
  } else {
    data->color = color;
  }
  if (redraw) viewport()->update();
  return 1;
}

void CComboTreeCtrl::MeasureChoiceWidths(QTreeWidgetItem* item) {
  auto* data = dynamic_cast<CChoiceTreeItemData*>(DataOf(item));
  if (data == nullptr || !data->widthsStale) return;
  const QFontMetrics fm(font());
  data->labelWidth = 0;
  data->choiceWidths.clear();
  // The item and its siblings with choices: the previous ones first.
  QTreeWidgetItem* parent = item->parent();
  const int count = parent != nullptr ? parent->childCount() : topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* sibling = parent != nullptr ? parent->child(i) : topLevelItem(i);
    auto* s = dynamic_cast<CChoiceTreeItemData*>(DataOf(sibling));
    if (s == nullptr) continue;
    data->labelWidth =
        std::max(data->labelWidth, fm.horizontalAdvance(platform::ToQString(GetTextField(s->text, 0))));
    for (std::size_t n = 0; n < s->choices.size(); ++n) {
      if (data->choiceWidths.size() <= n) data->choiceWidths.push_back(0);
      data->choiceWidths[n] =
          std::max(data->choiceWidths[n], fm.horizontalAdvance(platform::ToQString(s->choices[n].text)) + 6);
    }
  }
  data->widthsStale = false;
}

void CComboTreeCtrl::ShowChoiceBox(QTreeWidgetItem* item, int column, const std::vector<std::string>& texts,
                                   const std::vector<std::int32_t>& values, int selected) {
  if (item == nullptr || column < 0 || column >= GetColumnCount()) return;
  choiceList_->clear();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    choiceList_->addItem(platform::ToQString(texts[i]), i < values.size() ? values[i] : 0);
  }
  choiceList_->setCurrentIndex(selected);
  int left = offset_;
  for (int c = 0; c < column; ++c) left += columns_[static_cast<std::size_t>(c)].width;
  const QRect r = visualItemRect(item);
  choiceList_->setGeometry(left, r.top() - 2, columns_[static_cast<std::size_t>(column)].width, 5 * r.height());
  choiceList_->show();
  choiceList_->setFocus();
  choiceList_->showPopup();
}

void CComboTreeCtrl::SortChildren(QTreeWidgetItem* parent, int column, bool ascending) {
  if (parent == nullptr) return;
  QList<QTreeWidgetItem*> children = parent->takeChildren();
  std::stable_sort(children.begin(), children.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    const int r = CompareTreeTexts(GetItemField(a, column), GetItemField(b, column));
    return ascending ? r < 0 : r > 0;
  });
  parent->addChildren(children);
}

int CComboTreeCtrl::LabelLeft(const QTreeWidgetItem* item) const {
  int depth = 0;
  for (const QTreeWidgetItem* p = item != nullptr ? item->parent() : nullptr; p != nullptr; p = p->parent()) ++depth;
  return indentation() * (depth + 1);
}

int CComboTreeCtrl::ColumnAt(int x, const QTreeWidgetItem* item) const {
  x -= offset_;
  if (x < LabelLeft(item) && item != nullptr) return -1;
  int left = 0;
  for (int c = 0; c < GetColumnCount(); ++c) {
    const int w = columns_[static_cast<std::size_t>(c)].width;
    if (x >= left && x < left + w) return c;
    left += w;
  }
  return -1;
}

void CComboTreeCtrl::SetHorizontalOffset(int offset) {
  offset_ = std::min(offset, 0);
  viewport()->update();
}

void CComboTreeCtrl::drawRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QTreeWidgetItem* item = itemFromIndex(index);
  CTreeItemData* data = DataOf(item);
  const QRect row = option.rect;
  p->save();
  p->translate(offset_, 0);
  p->fillRect(QRect(0, row.top(), std::max(totalWidth_ + 1, viewport()->width() - offset_), row.height()),
              palette().color(QPalette::Base));
  const int labelLeft = LabelLeft(item);
  drawBranches(p, QRect(0, row.top(), labelLeft, row.height()), index);
  if (data == nullptr || columns_.empty()) {
    p->restore();
    return;
  }
  const bool highlighted = item->isSelected();
  const int col0Right = columns_[0].width;
  const QColor highlight = palette().color(QPalette::Highlight);
  const QColor window = palette().color(QPalette::Base);
  // The label on the item's colour; the rest of the row by the selection.
  QColor labelBack = ToQColor(data->color);
  if (highlighted && data->value == 0) labelBack = highlight;
  const int rowLeft = GetColumnCount() > 1 ? std::min(labelLeft, col0Right) : labelLeft;
  p->fillRect(QRect(rowLeft, row.top(), totalWidth_ - rowLeft, row.height()), highlighted ? highlight : window);
  QRect label(labelLeft, row.top(), col0Right - labelLeft, row.height());
  auto* choices = dynamic_cast<CChoiceTreeItemData*>(data);
  if (choices != nullptr) {
    const_cast<CComboTreeCtrl*>(this)->MeasureChoiceWidths(item);
    label.setWidth(std::min(choices->labelWidth + 4, label.width()));
  }
  p->fillRect(label, labelBack);
  QFont f = font();
  f.setBold(data->bold);
  p->setFont(f);
  const QString text0 = platform::ToQString(GetTextField(data->text, 0));
  if (!text0.isEmpty() && label.width() > 2) {
    p->setPen(ToQColor(ContrastTextColor(FromQColor(labelBack))));
    p->drawText(label.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::TextSingleLine,
                p->fontMetrics().elidedText(text0, Qt::ElideRight, label.width() - 2));
  }
  if (choices != nullptr) {
    int x = label.right() + 1;
    p->setFont(font());
    for (std::size_t n = 0; n < choices->choices.size() && x < col0Right; ++n) {
      const int w = n < choices->choiceWidths.size() ? choices->choiceWidths[n] : 0;
      const QRect box(x, row.top(), std::min(w, col0Right - x), row.height());
      const auto& c = choices->choices[n];
      p->fillRect(box, ToQColor(c.displayColor));
      if (!c.text.empty()) {
        p->setPen(ToQColor(ContrastTextColor(c.displayColor)));
        p->drawText(box, Qt::AlignCenter, platform::ToQString(c.text));
      }
      x += w;
    }
  }
  int x = col0Right;
  p->setFont(font());
  for (int c = 1; c < GetColumnCount(); ++c) {
    const HeaderColumn& column = columns_[static_cast<std::size_t>(c)];
    const std::string field = GetTextField(data->text, c);
    const QRect cell(x, row.top(), column.width, row.height());
    if (column.kind == kTextColumn) {
      p->setPen(highlighted ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
      const int align = column.alignment == 1 ? Qt::AlignRight : column.alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
      p->drawText(cell.adjusted(4, 0, 0, 0), align | Qt::AlignVCenter | Qt::TextSingleLine,
                  p->fontMetrics().elidedText(platform::ToQString(field), Qt::ElideRight, cell.width() - 4));
    } else if ((field == "0" || field == "1" || field == "2") && cell.width() >= checkBoxSize) {
      const QRect box(cell.left() + (cell.width() - checkBoxSize) / 2, cell.top() + (cell.height() - checkBoxSize) / 2,
                      checkBoxSize, checkBoxSize);
      p->fillRect(box, Qt::white);
      p->setPen(QColor(0xC0, 0xC0, 0xC0));
      p->drawRect(box.adjusted(0, 0, -1, -1));
      if (field != "0") {
        p->setPen(QPen(field == "2" ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black), 2));
        p->drawLine(box.left() + 3, box.center().y(), box.center().x(), box.bottom() - 3);
        p->drawLine(box.center().x(), box.bottom() - 3, box.right() - 2, box.top() + 3);
      }
    }
    x += column.width;
  }
  if (highlighted) {
    p->setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
    p->drawRect(QRect(rowLeft, row.top(), totalWidth_ - rowLeft - 1, row.height() - 1));
  }
  p->restore();
}

void CComboTreeCtrl::ClickAt(QPoint pos) {
  setFocus();
  QTreeWidgetItem* item = itemAt(pos);
  if (item == nullptr) return;
  const int column = ColumnAt(pos.x(), item);
  if (pos.x() - offset_ >= totalWidth_) return;  // right of the last column: nothing
  setCurrentItem(item);
  item->setSelected(true);
  if (column < 0) return;
  lastColumn_ = column;
  // Inside the cell's check box?
  int left = offset_;
  for (int c = 0; c < column; ++c) left += columns_[static_cast<std::size_t>(c)].width;
  const int w = columns_[static_cast<std::size_t>(column)].width;
  const QRect r = visualItemRect(item);
  bool inBox = false;
  if (columns_[static_cast<std::size_t>(column)].kind == kCheckColumn && w >= checkBoxSize) {
    const QRect box(left + (w - checkBoxSize) / 2, r.top() + (r.height() - checkBoxSize) / 2, checkBoxSize,
                    checkBoxSize);
    inBox = box.contains(pos);
  }
  if (Wnd* parent = Wnd::FromWidgetOrParent(parentWidget())) {
    parent->Send(kMsgTreeColumnClick, static_cast<platform::WPARAM>(column), inBox ? 1 : 0);
  }
}

void CComboTreeCtrl::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QTreeWidget::mousePressEvent(e);
    return;
  }
  const QPoint pos = e->position().toPoint();
  QTreeWidgetItem* item = itemAt(pos);
  // The expand button toggles the item.
  if (item != nullptr && item->childCount() > 0) {
    const int x = pos.x() - offset_;
    const int left = LabelLeft(item);
    if (x >= left - indentation() && x < left) {
      item->setExpanded(!item->isExpanded());
      setCurrentItem(item);
      Relayout();
      return;
    }
  }
  ClickAt(pos);
}

void CComboTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (!columns_.empty() && pos.x() - offset_ >= columns_[0].width) return;
  if (QTreeWidgetItem* item = itemAt(pos)) item->setExpanded(!item->isExpanded());
  Relayout();
}

bool CComboTreeCtrl::eventFilter(QObject* watched, QEvent* e) {
  // The drop-down list goes when it loses the focus (not to its own popup).
  if (watched == choiceList_ && e->type() == QEvent::FocusOut) {
    const auto* focus = static_cast<QFocusEvent*>(e);
    if (focus->reason() != Qt::PopupFocusReason) choiceList_->hide();
  }
  return QTreeWidget::eventFilter(watched, e);
}

void CComboTreeCtrl::keyPressEvent(QKeyEvent* e) {
  QTreeWidget::keyPressEvent(e);
  Relayout();
}

// --------------------------------------------------------------- tree-list

void RegisterTreeListClass() { g_treeListRegistered = true; }
void UnregisterTreeListClass() { g_treeListRegistered = false; }
bool IsTreeListClassRegistered() { return g_treeListRegistered; }

// The header of the tree's columns: dragging a divider changes a width.
class CTreeListCtrl::Header_ : public QWidget {
 public:
  Header_(CTreeListCtrl* owner) : QWidget(owner), owner_(owner) { setMouseTracking(true); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    int x = 0;
    for (const auto& c : owner_->tree_->Columns()) {
      const QRect r(x, 0, c.width, height());
      p.setPen(palette().color(QPalette::Mid));
      p.drawLine(r.right(), 1, r.right(), height() - 2);
      p.setPen(palette().color(QPalette::ButtonText));
      const int align = c.alignment == 1 ? Qt::AlignRight : c.alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
      p.drawText(r.adjusted(4, 0, -4, 0), align | Qt::AlignVCenter,
                 fontMetrics().elidedText(platform::ToQString(c.title), Qt::ElideRight, std::max(r.width() - 8, 0)));
      x += c.width;
    }
  }
  int DividerAt(int x) const {
    int right = 0;
    const auto& columns = owner_->tree_->Columns();
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      right += columns[static_cast<std::size_t>(c)].width;
      if (std::abs(x - right) <= 3) return c;
    }
    return -1;
  }
  void mousePressEvent(QMouseEvent* e) override { dragging_ = DividerAt(e->position().toPoint().x()); }
  void mouseMoveEvent(QMouseEvent* e) override {
    const int x = e->position().toPoint().x();
    if (dragging_ < 0) {
      setCursor(DividerAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
      return;
    }
    int left = 0;
    for (int c = 0; c < dragging_; ++c) left += owner_->tree_->Columns()[static_cast<std::size_t>(c)].width;
    // A width change lays everything out at once and keeps the focus in
    // the tree.
    owner_->tree_->SetColumnWidth(dragging_, std::max(x - left, 0));
    owner_->tree_->setFocus();
    owner_->RecalcLayout();
    update();
  }
  void mouseReleaseEvent(QMouseEvent*) override { dragging_ = -1; }

 private:
  CTreeListCtrl* owner_;
  int dragging_ = -1;
};

CTreeListCtrl::CTreeListCtrl() : QWidget(nullptr), Wnd(this) {
  setObjectName(kClassName);
  setAutoFillBackground(true);
  // The tree's messages go to the dialog unchanged.
  for (std::uint32_t message : {kMsgTreeColumnClick, kMsgTreeChoiceMade}) {
    OnMessage(message, [this, message](platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
      if (Wnd* parent = Wnd::FromWidgetOrParent(parentWidget())) parent->Send(message, w, l);
      return 0;
    });
  }
}

CTreeListCtrl::~CTreeListCtrl() = default;

QWidget* CTreeListCtrl::Header() const { return header_; }

bool CTreeListCtrl::SubclassDlgItem(std::uint32_t id, platform::Dialog* dialog) {
  if (dialog == nullptr || !g_treeListRegistered || dialog->GetDlgItem(id) == nullptr) return false;
  dialog->AddControl(id, this);
  header_ = new Header_(this);
  header_->setFont(dialog->font());
  const int headerH = QFontMetrics(dialog->font()).boundingRect("A").height() + 4;
  header_->setGeometry(-1, -1, width() + 1, headerH);
  tree_ = new CComboTreeCtrl(this);
  tree_->setFont(dialog->font());
  tree_->setGeometry(0, headerH, width(), std::max(height() - headerH, 0));
  // Both bars drawn as the program's other scroll bars (the trace view's):
  // a raised thumb on a dithered track, plainly told from it.
  tree_->setVerticalScrollBar(new platform::ClassicScrollBar(Qt::Vertical));
  bar_ = new platform::ClassicScrollBar(Qt::Horizontal, this);
  bar_->setObjectName("TreeListScrollBar");
  bar_->setEnabled(false);
  bar_->hide();
  connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) {
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: HScroll(SB_LINEDOWN); break;
      case QAbstractSlider::SliderSingleStepSub: HScroll(SB_LINEUP); break;
      case QAbstractSlider::SliderPageStepAdd: HScroll(SB_PAGEDOWN); break;
      case QAbstractSlider::SliderPageStepSub: HScroll(SB_PAGEUP); break;
      case QAbstractSlider::SliderToMinimum: HScroll(6); break;
      case QAbstractSlider::SliderToMaximum: HScroll(7); break;
      case QAbstractSlider::SliderMove: HScroll(SB_THUMBTRACK, bar_->sliderPosition()); break;
      default: break;
    }
  });
  show();
  RecalcLayout();
  return true;
}

void CTreeListCtrl::RecalcLayout() {
  if (tree_ == nullptr || laying_) return;
  laying_ = true;
  const int headerH = header_->height() - 1;
  const int w = tree_->GetTotalColumnWidth();
  const int c = std::max(width(), 1);
  const int barH = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int fullH = std::max(height() - headerH, 0);
  // The tree's client width B: the control's, less the tree's vertical
  // bar when it has a vertical range at the height it is given.
  const auto clientWidth = [&](int treeHeight) {
    tree_->setGeometry(0, headerH, width(), treeHeight);
    return width() - (tree_->verticalScrollBar()->maximum() > 0 ? barH : 0);
  };
  int b = clientWidth(fullH);
  if (b < w) {
    const int treeH = std::max(fullH - barH, 0);
    b = clientWidth(treeH);
    bar_->setGeometry(0, headerH + treeH, b, barH);
    scrollMax_ = w;
    scrollPage_ = b;
    {
      // The range 0 .. W with the page B ends at position W - B + 1; a
      // position beyond it comes back to it.
      const QSignalBlocker block(bar_);
      bar_->setRange(0, std::max(w - b + 1, 0));
      bar_->setPageStep(b);
    }
    bar_->setEnabled(true);
    bar_->show();
    // The offset follows the position (at the limit it is B - W - 1).
    ScrollTo(bar_->value());
  } else {
    {
      const QSignalBlocker block(bar_);
      bar_->setRange(0, 0);
    }
    bar_->setEnabled(false);
    bar_->hide();
    scrollMax_ = scrollPage_ = 0;
    tree_->SetHorizontalOffset(0);
    header_->setGeometry(0, header_->y(), c * (w / c + 1), header_->height());
  }
  update();
  laying_ = false;
}

void CTreeListCtrl::ScrollTo(int position) {
  {
    const QSignalBlocker block(bar_);
    bar_->setValue(position);
  }
  tree_->SetHorizontalOffset(-bar_->value());
  // The header stands at the offset and reaches past the last column, and
  // at least across the control.
  const int b = std::max(scrollPage_, 1);
  const int w = tree_->GetTotalColumnWidth();
  header_->setGeometry(-bar_->value(), header_->y(), std::max(width(), b * (w / b + 1)), header_->height());
}

void CTreeListCtrl::HScroll(int code, int position) {
  if (tree_ == nullptr) return;
  tree_->setFocus();
  const int b = scrollPage_;
  int pos = bar_->value();
  switch (code) {
    case SB_LINEUP: pos -= 6; break;
    case SB_LINEDOWN: pos += 6; break;
    case SB_PAGEUP: pos -= b; break;
    case SB_PAGEDOWN: pos += b; break;
    case 6: pos = bar_->minimum(); break;
    case 7: pos = bar_->maximum(); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = position; break;
    default: return;
  }
  ScrollTo(std::clamp(pos, bar_->minimum(), bar_->maximum()));
}

void CTreeListCtrl::SortAllLevels(int column, bool ascending) {
  if (tree_ == nullptr) return;
  std::function<void(QTreeWidgetItem*)> sortBelow = [&](QTreeWidgetItem* item) {
    if (item->childCount() == 0) return;
    tree_->SortChildren(item, column, ascending);
    for (int i = 0; i < item->childCount(); ++i) sortBelow(item->child(i));
  };
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) sortBelow(tree_->topLevelItem(i));
}

void CTreeListCtrl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The layout gives the header its width: across the control and, while
  // the columns are scrolled, past the last one (cut to the control's
  // width at a negative x, the last titles would go undrawn).
  RecalcLayout();
}

void CTreeListCtrl::focusInEvent(QFocusEvent*) {
  if (tree_ != nullptr) tree_->setFocus();
}
