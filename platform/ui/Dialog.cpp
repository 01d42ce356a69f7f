#include "platform/ui/Dialog.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <QVariant>

#include "platform/ui/KeyboardReturn.h"
#include "platform/ui/PasteGuard.h"
#include "platform/ui/QtSupport.h"

namespace platform {

namespace {

Dialog::ModalHandler g_modalHandler;

// "&Name" -> "Name", "&&" -> "&": labels show no mnemonic marks.
QString StripMnemonic(const std::string& text) {
  QString out;
  const QString t = ToQString(text);
  for (int i = 0; i < t.size(); ++i) {
    if (t[i] == '&' && i + 1 < t.size()) {
      ++i;
    }
    out += t[i];
  }
  return out;
}

// The layout of a placeholder that holds pages: each page takes the whole
// area, shown or not, and the area asks for what the largest page needs.
// A page that may grow no wider than it is stands centred across the area,
// at its top.
class PageAreaLayout : public QLayout {
 public:
  explicit PageAreaLayout(QWidget* area) : QLayout(area) { setContentsMargins(0, 0, 0, 0); }
  ~PageAreaLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
  }
  QLayoutItem* takeAt(int index) override {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
  }
  QSize sizeHint() const override { return Largest(false); }
  QSize minimumSize() const override { return Largest(true); }
  Qt::Orientations expandingDirections() const override {
    Qt::Orientations directions;
    for (QLayoutItem* item : items_) {
      if (QWidget* w = item->widget()) {
        if ((w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) != 0) directions |= Qt::Horizontal;
        if ((w->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag) != 0) directions |= Qt::Vertical;
      }
    }
    return directions;
  }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    for (QLayoutItem* item : items_) {
      if (QWidget* w = item->widget())
        w->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignHCenter | Qt::AlignTop,
                                           rect.size().boundedTo(w->maximumSize()), rect));
    }
  }

 private:
  QSize Largest(bool minimum) const {
    QSize size(0, 0);
    for (QLayoutItem* item : items_) {
      if (QWidget* w = item->widget()) {
        QSize s = minimum ? w->minimumSizeHint() : w->sizeHint();
        s = s.expandedTo(w->minimumSize()).expandedTo(minimum ? QSize(0, 0) : w->minimumSizeHint());
        size = size.expandedTo(s);
      }
    }
    return size;
  }
  std::vector<QLayoutItem*> items_;
};

}  // namespace

Dialog::ModalHandler Dialog::SetModalHandler(ModalHandler handler) {
  ModalHandler old = std::move(g_modalHandler);
  g_modalHandler = std::move(handler);
  return old;
}

Dialog::Dialog(const DialogTemplate& t, QWidget* parent)
    : QDialog(parent != nullptr ? parent : DialogOwner()), Wnd(this), templateId_(t.id), templateSize_(t.size) {
  InstallKeyboardReturn();
  Build(t);
}

Dialog::~Dialog() = default;

Rect Dialog::MapDialogRect(const Rect& r) const { return platform::MapDialogRect(*this, r); }

Rect MapDialogRect(const QWidget& window, const Rect& r) {
  const QFontMetrics fm(window.font());
  const int bx = std::max(fm.averageCharWidth(), 1);
  const int by = std::max(fm.height(), 1);
  return {r.left * bx / 4, r.top * by / 8, r.right * bx / 4, r.bottom * by / 8};
}

namespace {

// Holds a window at least as wide as its title bar needs to show its
// caption whole and as its layout needs. The least width is only raised: a
// least size the window's own code set stays. (A window whose layout is
// switched off places its controls and sizes itself.)
void RaiseLeastWidth(QWidget& window) {
  QLayout* own = window.layout();
  if (own != nullptr && !own->isEnabled()) return;
  int width = CaptionWidth(window, window.windowTitle());
  if (own != nullptr) width = std::max(width, own->totalMinimumSize().width());
  if (window.minimumWidth() < width) window.setMinimumWidth(width);
  // (A window of a fixed size grows to it.)
  if (window.maximumWidth() < width) window.setMaximumWidth(width);
}

// The same for a window built by code after a template: before it shows,
// and as its caption, font or layout change.
class CaptionKeeper : public QObject {
 public:
  explicit CaptionKeeper(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::WindowTitleChange:
      case QEvent::FontChange:
      case QEvent::LayoutRequest:
        if (auto* window = qobject_cast<QWidget*>(watched); window != nullptr && window->isWindow())
          RaiseLeastWidth(*window);
        break;
      default: break;
    }
    return false;
  }
};

}  // namespace

void SetWindowTemplate(QWidget& window, std::uint32_t id, Size size, QWidget* area, Rect areaRect) {
  if (window.findChild<CaptionKeeper*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) new CaptionKeeper(window);
  window.setProperty("platformTemplateId", QVariant::fromValue(id));
  window.setProperty("platformTemplateSize", QSize(size.cx, size.cy));
  window.setProperty("platformTemplateArea", QVariant::fromValue(static_cast<QObject*>(area)));
  window.setProperty("platformTemplateAreaRect",
                     QRect(QPoint(areaRect.left, areaRect.top), QPoint(areaRect.right - 1, areaRect.bottom - 1)));
}

QSize WindowTemplateGrowth(const QWidget& window) {
  auto* area = qobject_cast<QWidget*>(window.property("platformTemplateArea").value<QObject*>());
  if (area == nullptr || !area->isVisible()) return {0, 0};
  const QRect r = window.property("platformTemplateAreaRect").toRect();
  const Rect px = MapDialogRect(window, {r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  return QSize(std::max(0, area->width() - px.Width()), std::max(0, area->height() - px.Height()));
}

std::uint32_t WindowTemplateId(const QWidget& window) {
  if (auto* dialog = dynamic_cast<const Dialog*>(&window)) return dialog->TemplateId();
  return window.property("platformTemplateId").value<std::uint32_t>();
}

Size WindowTemplateSize(const QWidget& window) {
  if (auto* dialog = dynamic_cast<const Dialog*>(&window)) return dialog->TemplateSize();
  const QSize size = window.property("platformTemplateSize").toSize();
  return size.isValid() ? Size{size.width(), size.height()} : Size{};
}

namespace {

bool ExpandsHorizontally(const QWidget* w) {
  return (w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) != 0;
}
bool ExpandsVertically(const QWidget* w) { return (w->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag) != 0; }

// A multi-line edit of a template: its tab stops stand every 32 dialog
// units, the platform's default for such edits, converted as the
// platform converts an edit's tab stops: with the dialog base units of the
// system font (8 pixels wide at 96 dots per inch), whatever the edit's own
// font. Texts laid out with tabs (labels and values) line up on them.
class MultiLineEdit : public PasteGuarded<QPlainTextEdit> {
 public:
  MultiLineEdit(const QString& text, QWidget* parent) : PasteGuarded<QPlainTextEdit>(text, parent) {
    constexpr int kSystemBaseUnit = 8, kDefaultTabStop = 32;
    setTabStopDistance(kDefaultTabStop * kSystemBaseUnit / 4.0 * std::max(logicalDpiX(), 1) / 96.0);
  }
};

// The stretch under the bands of an area: what a taller window has to
// spare goes below the last band, not into gaps between them.
class BandsStretch : public QSpacerItem {
 public:
  BandsStretch() : QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding) {}
};

// The controls of a dialog or of a group box without rectangles: bands
// one below the other, each with columns side by side, each column a stack
// of rows, each row controls side by side.
class LayoutArea {
 public:
  explicit LayoutArea(QBoxLayout* host) : host_(host) { NewBand(); }
  int ColumnIndex() const { return index_; }
  bool TakesSpareHeight() const { return expandsVertically_; }
  void NewBand() {
    FinishColumn();
    ++bands_;
    columns_ = new QHBoxLayout;
    host_->addLayout(columns_);
    column_ = nullptr;
    index_ = -1;
    NewColumn();
  }
  void NewColumn() {
    FinishColumn();
    column_ = new QVBoxLayout;
    columns_->addLayout(column_);
    ++index_;
    columnExpands_ = false;
  }
  void Add(QWidget* w, Flow flow) {
    if (flow != Flow::Beside || row_ == nullptr) {
      FinishRow();
      row_ = new QHBoxLayout;
      column_->addLayout(row_);
      rowExpands_ = false;
    }
    row_->addWidget(w);
    if (ExpandsHorizontally(w)) rowExpands_ = true;
    if (ExpandsVertically(w)) columnExpands_ = expandsVertically_ = true;
  }
  // Rows without a control that takes the spare width keep their controls
  // at the left; columns without one that takes the spare height keep theirs
  // at the top, and bands without one keep theirs together at the top.
  void Finish() {
    FinishColumn();
    if (bands_ > 1 && !expandsVertically_) {
      host_->addSpacerItem(new BandsStretch);
      host_->setStretch(host_->count() - 1, 1);
    }
  }

 private:
  void FinishRow() {
    if (row_ != nullptr && !rowExpands_) row_->addStretch(1);
    row_ = nullptr;
  }
  void FinishColumn() {
    FinishRow();
    if (column_ != nullptr && !columnExpands_) column_->addStretch(1);
    column_ = nullptr;
  }
  QBoxLayout* host_;
  QHBoxLayout* columns_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  int index_ = -1;
  int bands_ = 0;
  bool rowExpands_ = false;
  bool columnExpands_ = false;
  bool expandsVertically_ = false;
};

}  // namespace

void Dialog::Build(const DialogTemplate& t) {
  setWindowTitle(ToQString(t.caption));
  for (const ControlTemplate& c : t.controls) {
    if (!c.rect.IsEmpty()) absolute_ = true;
  }
  std::unique_ptr<LayoutArea> dialogArea;
  // The open group boxes, outermost first; a group's area is made with its
  // first control: a group that the template leaves empty is filled by
  // code, with a layout of its own.
  struct OpenGroup {
    QGroupBox* box;
    std::unique_ptr<LayoutArea> area;
    std::vector<std::size_t> members;  // placements the group holds
  };
  std::vector<OpenGroup> groups;
  QVBoxLayout* root = nullptr;
  QHBoxLayout* buttons = nullptr;
  int buttonCount = 0;
  if (!absolute_ && !t.controls.empty()) {
    root = new QVBoxLayout(this);
    dialogArea = std::make_unique<LayoutArea>(root);
    buttons = new QHBoxLayout;
    buttons->addStretch(1);
  }
  auto currentArea = [&]() -> LayoutArea* {
    if (groups.empty()) return dialogArea.get();
    OpenGroup& open = groups.back();
    if (open.area == nullptr) open.area = std::make_unique<LayoutArea>(new QVBoxLayout(open.box));
    return open.area.get();
  };
  // The controls of the groups the template leaves open to its end, and
  // which controls are push buttons that the button row would take.
  std::vector<bool> leftOpen, rowButton;
  auto closeGroup = [&](bool ended) {
    if (groups.empty()) return;
    OpenGroup open = std::move(groups.back());
    groups.pop_back();
    if (!ended)
      for (std::size_t member : open.members) leftOpen[member] = true;
    if (open.area == nullptr) return;
    open.area->Finish();
    // A group that holds a list (or another control that takes the spare
    // height) takes the spare height of its column.
    if (open.area->TakesSpareHeight())
      open.box->setSizePolicy(open.box->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  };
  for (const ControlTemplate& c : t.controls) {
    if (c.kind == ControlKind::GroupEnd || c.kind == ControlKind::ColumnBreak || c.kind == ControlKind::ColumnsEnd) {
      if (absolute_) continue;
      if (c.kind == ControlKind::GroupEnd) {
        closeGroup(true);
      } else {
        LayoutArea* area = currentArea();
        if (c.kind == ControlKind::ColumnBreak) area->NewColumn(); else area->NewBand();
      }
      continue;
    }
    QWidget* w = nullptr;
    bool isButton = false;
    switch (c.kind) {
      case ControlKind::Static: w = new QLabel(StripMnemonic(c.text), this); break;
      case ControlKind::Button:
      case ControlKind::DefButton: {
        auto* b = new PushButton(ToQString(c.text), this);
        b->setAutoDefault(false);
        b->setDefault(c.kind == ControlKind::DefButton);
        w = b;
        isButton = true;
        break;
      }
      case ControlKind::CheckBox: w = new QCheckBox(ToQString(c.text), this); break;
      case ControlKind::RadioButton: {
        auto* r = new QRadioButton(ToQString(c.text), this);
        r->setAutoExclusive(false);  // groups follow the template order
        w = r;
        break;
      }
      // A group box's title keeps its mnemonic ("&&" shows one "&").
      case ControlKind::GroupBox: w = new QGroupBox(ToQString(c.text), this); break;
      case ControlKind::Edit: w = new QLineEdit(ToQString(c.text), this); break;
      case ControlKind::MultiLineEdit: w = new MultiLineEdit(ToQString(c.text), this); break;
      case ControlKind::ComboList: w = new QComboBox(this); break;
      case ControlKind::ComboEdit: {
        auto* combo = new QComboBox(this);
        combo->setEditable(true);
        w = combo;
        break;
      }
      case ControlKind::ListBox: w = new QListWidget(this); break;
      case ControlKind::Progress: w = new QProgressBar(this); break;
      case ControlKind::Slider: w = new QSlider(Qt::Horizontal, this); break;
      case ControlKind::Placeholder: w = new QWidget(this); break;
      case ControlKind::GroupEnd:
      case ControlKind::ColumnBreak:
      case ControlKind::ColumnsEnd: break;
    }
    if (absolute_) {
      const Rect px = MapDialogRect(c.rect);
      int height = px.Height();
      // A drop-down's rectangle reaches down over its open list: the field
      // itself is as high as the style makes it.
      if (c.kind == ControlKind::ComboList || c.kind == ControlKind::ComboEdit)
        height = std::min(height, std::max(w->sizeHint().height(), 1));
      w->setGeometry(px.left, px.top, px.Width(), height);
    } else if (c.kind == ControlKind::GroupBox && !c.hidden) {
      // A group box goes inside the open one when the template says so,
      // else it ends the open groups. (A hidden one only keeps a place for
      // something code puts there: it holds no controls.)
      if (c.flow != Flow::Within) {
        while (!groups.empty()) closeGroup(true);
      }
      auto* box = static_cast<QGroupBox*>(w);
      // Groups fill the width of their column.
      box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      if (!groups.empty()) box->setParent(groups.back().box);
      currentArea()->Add(box, c.flow == Flow::Within ? Flow::Below : c.flow);
      groups.push_back({box, nullptr});
    } else if (isButton && groups.empty() && c.flow == Flow::Below &&
               (c.id == static_cast<std::uint32_t>(IDOK) || c.id == static_cast<std::uint32_t>(IDCANCEL) ||
                dialogArea->ColumnIndex() == 0)) {
      buttons->addWidget(w);
      ++buttonCount;
    } else {
      // Inside a group its controls are the group's children.
      if (!groups.empty()) w->setParent(groups.back().box);
      currentArea()->Add(w, c.flow == Flow::Within ? Flow::Below : c.flow);
    }
    Placement placement;
    placement.control = w;
    placement.flow = c.flow;
    placement.rect = c.rect;
    // (A group box that opened just now is in the group around it.)
    const std::size_t open = groups.size() - (!groups.empty() && groups.back().box == w ? 1 : 0);
    if (!absolute_ && open > 0) {
      placement.group = groups[open - 1].box;
      groups[open - 1].members.push_back(placements_.size());
    }
    placements_.push_back(placement);
    leftOpen.push_back(false);
    rowButton.push_back(isButton && c.flow == Flow::Below);
    if (c.disabled) w->setEnabled(false);
    if (c.hidden) w->setVisible(false);
    if (c.id != 0 && c.id != 0xFFFF) {
      controls_[c.id] = w;
      order_.push_back(c.id);
      Connect(c.id, w);
    } else {
      order_.push_back(0xFFFF);
    }
  }
  if (!absolute_ && dialogArea != nullptr) {
    while (!groups.empty()) closeGroup(false);
    // The push buttons that end the template after the other controls of
    // a group it leaves open fell into that group.
    std::size_t first = placements_.size();
    while (first > 0 && leftOpen[first - 1] && rowButton[first - 1]) --first;
    if (first > 0 && first < placements_.size() && leftOpen[first - 1] &&
        placements_[first - 1].group == placements_[first].group)
      for (std::size_t i = first; i < placements_.size(); ++i) placements_[i].fellIn = true;
    dialogArea->Finish();
    // The button row below everything (none without buttons).
    if (buttonCount > 0) {
      root->addLayout(buttons);
    } else {
      delete buttons;
    }
  }
  // Placed by rectangles, a control belongs to the smallest group box whose
  // rectangle holds its own (a drop-down's field: its rectangle reaches
  // down over the open list).
  if (absolute_) {
    for (Placement& placement : placements_) {
      long smallest = 0;
      Rect r = placement.rect;
      if (qobject_cast<QComboBox*>(placement.control) != nullptr) r.bottom = std::min(r.bottom, r.top + 14);
      for (const Placement& group : placements_) {
        const Rect& g = group.rect;
        if (&group == &placement || qobject_cast<QGroupBox*>(group.control) == nullptr || r.IsEmpty() ||
            r.left < g.left || r.top < g.top || r.right > g.right || r.bottom > g.bottom)
          continue;
        const long area = static_cast<long>(g.Width()) * g.Height();
        if (placement.group.isNull() || area < smallest) {
          placement.group = group.control;
          smallest = area;
        }
      }
    }
  }
  if (absolute_ && t.size.cx > 0 && t.size.cy > 0) {
    const Rect px = MapDialogRect({0, 0, t.size.cx, t.size.cy});
    resize(px.Width(), px.Height());
  }
}

QSize PushButton::sizeHint() const { return Padded(QPushButton::sizeHint()); }
QSize PushButton::minimumSizeHint() const { return Padded(QPushButton::minimumSizeHint()); }
QSize PushButton::Padded(QSize size) const {
  if (!text().isEmpty()) size.rwidth() += 2 * fontMetrics().averageCharWidth();
  return size;
}

QSize Dialog::sizeHint() const {
  if (!absolute_) return QDialog::sizeHint();
  QRect covered;
  for (QObject* o : children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w != nullptr && !w->isWindow() && !w->isHidden()) covered |= w->geometry();
  }
  const QSize controls = covered.isEmpty() ? QSize(0, 0) : QSize(covered.right() + 1 + 4, covered.bottom() + 1 + 4);
  // The template's size, or more where code placed controls beyond it (not
  // the size a page was given by the area that holds it: a sheet would
  // grow to that).
  if (templateSize_.cx > 0 && templateSize_.cy > 0) {
    const Rect px = MapDialogRect({0, 0, templateSize_.cx, templateSize_.cy});
    return QSize(px.Width(), px.Height()).expandedTo(controls);
  }
  if (testAttribute(Qt::WA_Resized)) return size();
  return covered.isEmpty() ? QDialog::sizeHint() : controls;
}

QSize Dialog::minimumSizeHint() const { return absolute_ ? sizeHint() : QDialog::minimumSizeHint(); }

void Dialog::Connect(std::uint32_t id, QWidget* w) {
  if (auto* radio = qobject_cast<QRadioButton*>(w)) {
    connect(radio, &QRadioButton::clicked, this, [this, id] {
      // Exclusive within the run of radio buttons around this one.
      auto pos = std::find(order_.begin(), order_.end(), id);
      auto first = pos;
      while (first != order_.begin() && qobject_cast<QRadioButton*>(GetDlgItem(*(first - 1)))) --first;
      for (auto it = first; it != order_.end() && qobject_cast<QRadioButton*>(GetDlgItem(*it)); ++it) {
        qobject_cast<QRadioButton*>(GetDlgItem(*it))->setChecked(*it == id);
      }
      Notify(id, BN_CLICKED);
    });
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    connect(button, &QAbstractButton::clicked, this, [this, id] { Notify(id, BN_CLICKED); });
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    connect(edit, &QLineEdit::textChanged, this, [this, id] { Notify(id, EN_CHANGE); });
    connect(edit, &QLineEdit::editingFinished, this, [this, id] { Notify(id, EN_KILLFOCUS); });
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
    connect(text, &QPlainTextEdit::textChanged, this, [this, id] { Notify(id, EN_CHANGE); });
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    connect(combo, qOverload<int>(&QComboBox::activated), this, [this, id] { Notify(id, CBN_SELCHANGE); });
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    connect(list, &QListWidget::currentRowChanged, this, [this, id] { Notify(id, LBN_SELCHANGE); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this, id] { Notify(id, LBN_DBLCLK); });
  }
}

namespace {

QLayout* FindInLayout(QLayout* layout, const QWidget* widget) {
  if (layout == nullptr) return nullptr;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == widget) return layout;
    if (QLayout* found = FindInLayout(item->layout(), widget)) return found;
  }
  return nullptr;
}

}  // namespace

QLayout* LayoutHolding(const QWidget* widget) {
  QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr;
  return parent != nullptr ? FindInLayout(parent->layout(), widget) : nullptr;
}

void FitEditToCharacters(QLineEdit& edit, int characters) {
  const QFontMetrics metrics(edit.font());
  const int glyph = std::max(metrics.horizontalAdvance(QLatin1Char('0')), metrics.horizontalAdvance(QLatin1Char('M')));
  QStyleOptionFrame frame;
  frame.initFrom(&edit);
  const int text = glyph * std::max(characters, 3);
  const QSize size =
      edit.style()->sizeFromContents(QStyle::CT_LineEdit, &frame, QSize(text + 8, metrics.height()), &edit);
  edit.setFixedWidth(size.width());
  if (auto* line = qobject_cast<QHBoxLayout*>(LayoutHolding(&edit));
      line != nullptr && (line->count() == 0 || line->itemAt(line->count() - 1)->spacerItem() == nullptr))
    line->addStretch(1);
}

namespace {

void RemoveTrailingStretch(QLayout* layout) {
  if (layout == nullptr || layout->count() == 0) return;
  if (layout->itemAt(layout->count() - 1)->spacerItem() != nullptr) delete layout->takeAt(layout->count() - 1);
}

void RemoveBandsStretch(QLayout* layout) {
  for (int i = layout->count() - 1; i >= 0; --i) {
    if (dynamic_cast<BandsStretch*>(layout->itemAt(i)) != nullptr) delete layout->takeAt(i);
  }
}

// A control that code put in place of a placeholder and that takes spare
// room (a tree, a list, a page) gets it: the stretch at the end of its row
// or column goes, and the group boxes and page areas around it grow with it.
void GiveSpareRoom(QWidget* control) {
  // A dialog put inside another one (a panel, a page) lines up with the
  // controls around it: no margin of its own.
  if (auto* inner = dynamic_cast<Dialog*>(control); inner != nullptr && inner->layout() != nullptr)
    inner->layout()->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w = control; w != nullptr && !w->isWindow();) {
    const bool wide = ExpandsHorizontally(w), tall = ExpandsVertically(w);
    if (!wide && !tall) return;
    QLayout* holder = LayoutHolding(w);
    if (holder == nullptr) return;
    if (dynamic_cast<PageAreaLayout*>(holder) == nullptr) {
      if (wide && qobject_cast<QHBoxLayout*>(holder) != nullptr) RemoveTrailingStretch(holder);
      if (tall) {
        RemoveTrailingStretch(qobject_cast<QLayout*>(holder->parent()));
        // The column and the band that hold it take the spare height now,
        // before the stretches of other columns and bands.
        for (QLayout* l = holder; l != nullptr; l = qobject_cast<QLayout*>(l->parent())) {
          RemoveBandsStretch(l);
          auto* around = qobject_cast<QVBoxLayout*>(l->parent());
          if (around != nullptr) around->setStretchFactor(l, 1);
        }
      }
    }
    QWidget* around = w->parentWidget();
    if (around == nullptr || around->isWindow()) return;
    QSizePolicy policy = around->sizePolicy();
    if (wide) policy.setHorizontalPolicy(QSizePolicy::Expanding);
    if (tall) policy.setVerticalPolicy(QSizePolicy::Expanding);
    around->setSizePolicy(policy);
    w = around;
  }
}

}  // namespace

void Dialog::AddControl(std::uint32_t id, QWidget* control) {
  auto it = controls_.find(id);
  if (it != controls_.end() && it->second != control) {
    QWidget* old = it->second;
    for (Placement& placement : placements_)
      if (placement.control == old) placement.control = control;
    control->setParent(this);
    control->setGeometry(old->geometry());
    QLayoutItem* replaced = old->parentWidget() && old->parentWidget()->layout()
                                ? old->parentWidget()->layout()->replaceWidget(old, control)
                                : nullptr;
    old->hide();
    old->deleteLater();
    if (replaced != nullptr) {
      delete replaced;
      GiveSpareRoom(control);
    }
  } else if (it == controls_.end()) {
    order_.push_back(id);
    if (control->parent() == nullptr) control->setParent(this);
  }
  controls_[id] = control;
  Connect(id, control);
}


void Dialog::TakeSpareRoom(std::uint32_t id) {
  if (QWidget* control = GetDlgItem(id)) GiveSpareRoom(control);
}

bool Dialog::AttachToArea(std::uint32_t placeholderId, QWidget* window) {
  QWidget* area = GetDlgItem(placeholderId);
  if (area == nullptr || window == nullptr) return false;
  if (absolute_ || LayoutHolding(area) == nullptr) {
    window->setParent(area->parentWidget() != nullptr ? area->parentWidget() : this);
    window->setGeometry(area->geometry());
    window->raise();
    return true;
  }
  auto* pages = dynamic_cast<PageAreaLayout*>(area->layout());
  if (pages == nullptr) {
    delete area->layout();
    pages = new PageAreaLayout(area);
  }
  // (The window's caller shows it, or leaves it hidden until its turn.)
  window->setParent(area);
  pages->addWidget(window);
  GiveSpareRoom(window);
  // The area holds what shows there (a template may keep the placeholder
  // itself hidden).
  area->show();
  return true;
}

std::vector<std::uint32_t> Dialog::ControlIds() const {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id : order_) {
    if (id != 0xFFFF) ids.push_back(id);
  }
  return ids;
}

QWidget* Dialog::GetDlgItem(std::uint32_t id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void Dialog::OnControl(std::uint32_t id, std::uint32_t code, std::function<void()> handler) {
  notify_[{id, code}] = std::move(handler);
}

void Dialog::Notify(std::uint32_t id, std::uint32_t code) {
  auto it = notify_.find({id, code});
  if (it != notify_.end()) {
    it->second();
    return;
  }
  if (code != BN_CLICKED) return;
  if (id == static_cast<std::uint32_t>(IDOK)) {
    OnOK();
  } else if (id == static_cast<std::uint32_t>(IDCANCEL)) {
    OnCancel();
  } else {
    OnCmdMsg(id, nullptr);
  }
}

void Dialog::ClickButton(std::uint32_t id) {
  if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) {
    if (button->isEnabled()) button->click();
    return;
  }
  Notify(id, BN_CLICKED);
}

int Dialog::DoModal() {
  if (running_) return -1;
  running_ = true;
  ended_ = false;
  result_ = IDCANCEL;
  QPointer<Dialog> self(this);
  // A parent destroyed while the dialog runs (its frame closed meanwhile)
  // would delete the dialog with it, which the caller usually keeps on its
  // stack: the dialog ends as cancelled and leaves the parent first.
  QMetaObject::Connection parentGone;
  if (QObject* owner = parent()) {
    parentGone = connect(owner, &QObject::destroyed, this, [this] {
      EndDialog(IDCANCEL);
      setParent(nullptr, windowFlags());
    });
  }
  int answer = IDCANCEL;
  if (g_modalHandler) {
    OnInitDialog();
    answer = ended_ ? result_ : g_modalHandler(*this);
  } else {
    OnInitDialog();
    answer = ended_ ? result_ : exec();
  }
  if (self.isNull()) return IDCANCEL;
  disconnect(parentGone);
  running_ = false;
  return ended_ ? result_ : answer;
}

void Dialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (isVisible()) QDialog::done(result);
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::accept() { OnOK(); }

void Dialog::reject() { OnCancel(); }

// A dialog placed inside another (a property page, a panel) leaves Enter and
// Escape to the dialog that holds it, which ends with its default button or
// Cancel; QDialog's own handling would take them and do nothing.
void Dialog::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (!isWindow() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool Dialog::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::WindowTitleChange:
    case QEvent::FontChange:
    case QEvent::StyleChange: KeepLeastSize(); break;
    default: break;
  }
  return handled;
}

void Dialog::setVisible(bool visible) {
  // Before the window opens, so that it opens no smaller.
  if (visible) KeepLeastSize();
  QLayout* own = layout();
  if (visible && isWindow() && !absolute_ && !testAttribute(Qt::WA_Resized) && own != nullptr && own->isEnabled()) {
    // Opened as large as its layout asks. (Qt opens a window whose layout
    // could take more height at least 100 pixels high: in a dialog of a
    // row or two the spare height stood as an empty band above the
    // buttons.)
    adjustSize();
    own->activate();
    const int height = own->hasHeightForWidth() ? own->totalHeightForWidth(width()) : own->totalSizeHint().height();
    resize(width(), std::max(height, minimumHeight()));
  }
  QDialog::setVisible(visible);
}

void Dialog::KeepLeastSize() {
  if (!isWindow() || !keepLeastSize_) return;
  if (!absolute_) {
    // Laid out: the layout keeps the height and the least width it needs,
    // widened for the caption (not before the layout is made).
    if (layout() != nullptr) RaiseLeastWidth(*this);
    return;
  }
  // Placed by rectangles: the template's size holds them all, unless the
  // code gave the window a least size of its own (one other than the one
  // set here last); the caption widens it.
  // A least size set since the last pass (one other than the one set
  // here last) is the code's own, and stays so at every later pass.
  if (minimumSize() != leastSet_) ownLeast_ = minimumSize();
  QSize least = ownLeast_;
  if (least.isNull() && templateSize_.cx > 0 && templateSize_.cy > 0) {
    const Rect px = MapDialogRect({0, 0, templateSize_.cx, templateSize_.cy});
    least = QSize(px.Width(), px.Height());
  }
  least.setWidth(std::max(least.width(), CaptionWidth(*this, windowTitle())));
  if (minimumSize() != least) setMinimumSize(least);
  leastSet_ = minimumSize();
  // (A window of a fixed size grows to it.)
  if (maximumWidth() < least.width()) setMaximumWidth(least.width());
  if (maximumHeight() < least.height()) setMaximumHeight(least.height());
}

bool Dialog::UpdateData(bool saveAndValidate) {
  DataExchange dx{this, saveAndValidate};
  DoDataExchange(dx);
  return !dx.failed;
}

void Dialog::SetDlgItemText(std::uint32_t id, const std::string& text) {
  QWidget* w = GetDlgItem(id);
  if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(StripMnemonic(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(ToQString(text));
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(ToQString(text));
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    plain->setPlainText(ToQString(text));
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    if (combo->isEditable()) combo->setEditText(ToQString(text));
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(ToQString(text));
  }
}

std::string Dialog::GetDlgItemText(std::uint32_t id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* label = qobject_cast<QLabel*>(w)) return FromQString(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return FromQString(button->text());
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return FromQString(edit->text());
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return FromQString(plain->toPlainText());
  if (auto* combo = qobject_cast<QComboBox*>(w)) return FromQString(combo->currentText());
  if (auto* group = qobject_cast<QGroupBox*>(w)) return FromQString(StripMnemonic(FromQString(group->title())));
  return {};
}

void Dialog::SetDlgItemInt(std::uint32_t id, int value) { SetDlgItemText(id, std::to_string(value)); }

int Dialog::GetDlgItemInt(std::uint32_t id, bool* ok) const {
  bool converted = false;
  const int value = ToQString(GetDlgItemText(id)).trimmed().toInt(&converted);
  if (ok != nullptr) *ok = converted;
  return converted ? value : 0;
}

void Dialog::CheckDlgButton(std::uint32_t id, int state) {
  if (auto* check = qobject_cast<QCheckBox*>(GetDlgItem(id))) {
    if (state == 2) {
      check->setTristate(true);
      check->setCheckState(Qt::PartiallyChecked);
    } else {
      check->setCheckState(state ? Qt::Checked : Qt::Unchecked);
    }
  } else if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) {
    button->setChecked(state != 0);
  }
}

int Dialog::IsDlgButtonChecked(std::uint32_t id) const {
  if (auto* check = qobject_cast<QCheckBox*>(GetDlgItem(id))) {
    return check->checkState() == Qt::PartiallyChecked ? 2 : check->isChecked() ? 1 : 0;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) return button->isChecked() ? 1 : 0;
  return 0;
}

void Dialog::CheckRadioButton(std::uint32_t first, std::uint32_t last, std::uint32_t checked) {
  for (std::uint32_t id = first; id <= last; ++id) {
    if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) button->setChecked(id == checked);
  }
}

void Dialog::EnableItem(std::uint32_t id, bool enable) {
  if (QWidget* w = GetDlgItem(id)) w->setEnabled(enable);
}

void Dialog::ShowItem(std::uint32_t id, bool show) {
  if (QWidget* w = GetDlgItem(id)) w->setVisible(show);
}

void DDX_Text(DataExchange& dx, std::uint32_t id, std::string& value) {
  if (dx.failed) return;
  if (dx.saveAndValidate) {
    value = dx.dialog->GetDlgItemText(id);
  } else {
    dx.dialog->SetDlgItemText(id, value);
  }
}

void DDX_Text(DataExchange& dx, std::uint32_t id, int& value) {
  if (dx.failed) return;
  if (!dx.saveAndValidate) {
    dx.dialog->SetDlgItemInt(id, value);
    return;
  }
  bool ok = false;
  const int v = dx.dialog->GetDlgItemInt(id, &ok);
  if (!ok) {
    MessageBox("Please enter an integer.", MB_OK);
    // As after a range refusal: the field has the keyboard, its text
    // selected for the next try.
    if (QWidget* w = dx.dialog->GetDlgItem(id)) {
      w->setFocus();
      if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
    }
    dx.failed = true;
    return;
  }
  value = v;
}

void DDV_MinMaxInt(DataExchange& dx, std::uint32_t id, int value, int min, int max) {
  if (dx.failed || !dx.saveAndValidate || (value >= min && value <= max)) return;
  MessageBox("Please enter an integer between " + std::to_string(min) + " and " + std::to_string(max) + ".",
             MB_OK | MB_ICONWARNING);
  if (QWidget* w = dx.dialog->GetDlgItem(id)) {
    w->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
  }
  dx.failed = true;
}

void DDX_Check(DataExchange& dx, std::uint32_t id, int& value) {
  if (dx.failed) return;
  if (dx.saveAndValidate) {
    value = dx.dialog->IsDlgButtonChecked(id);
  } else {
    dx.dialog->CheckDlgButton(id, value);
  }
}

void DDX_Radio(DataExchange& dx, std::uint32_t firstId, int& value) {
  if (dx.failed) return;
  const std::vector<std::uint32_t> ids = dx.dialog->ControlIds();
  auto it = std::find(ids.begin(), ids.end(), firstId);
  std::vector<QRadioButton*> run;
  for (; it != ids.end(); ++it) {
    auto* radio = qobject_cast<QRadioButton*>(dx.dialog->GetDlgItem(*it));
    if (radio == nullptr) break;
    run.push_back(radio);
  }
  if (dx.saveAndValidate) {
    value = -1;
    for (std::size_t i = 0; i < run.size(); ++i) {
      if (run[i]->isChecked()) value = static_cast<int>(i);
    }
  } else {
    for (std::size_t i = 0; i < run.size(); ++i) run[i]->setChecked(static_cast<int>(i) == value);
  }
}

void DDX_CBIndex(DataExchange& dx, std::uint32_t id, int& value) {
  auto* combo = dx.dialog->Item<QComboBox>(id);
  if (dx.failed || combo == nullptr) return;
  if (dx.saveAndValidate) {
    value = combo->currentIndex();
  } else {
    combo->setCurrentIndex(value);
  }
}

void DDX_CBString(DataExchange& dx, std::uint32_t id, std::string& value) {
  auto* combo = dx.dialog->Item<QComboBox>(id);
  if (dx.failed || combo == nullptr) return;
  if (dx.saveAndValidate) {
    value = FromQString(combo->currentText());
  } else if (combo->isEditable()) {
    combo->setEditText(ToQString(value));
  } else {
    combo->setCurrentIndex(combo->findText(ToQString(value)));
  }
}

void DDX_LBIndex(DataExchange& dx, std::uint32_t id, int& value) {
  auto* list = dx.dialog->Item<QListWidget>(id);
  if (dx.failed || list == nullptr) return;
  if (dx.saveAndValidate) {
    value = list->currentRow();
  } else {
    list->setCurrentRow(value);
  }
}

}  // namespace platform
