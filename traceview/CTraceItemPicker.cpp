/*
 * Lets the user pick one trace item through a level box, a number edit and a marker box that stay
 * in step. The picked item lives in level_ and itemNumber_, where -1 means no number. A user
 * action runs a handler that takes the new level, number or marker, clamps the number to the
 * level's count and then moves the marker box to match. SetItem does the same from code, and
 * GetItem clamps once more before it answers.
 */
#include "traceview/CTraceItemPicker.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

#include "documents/CAnalyzerDoc.h"
#include "documents/CMarkerList.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/QtSupport.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"

namespace {

// The number edit: only digits, Backspace and Delete reach it (keys that
// type nothing, such as the arrows, move the caret as usual); every change
// the user makes goes back to the picker.
class PickerNumberEdit : public QLineEdit {
 public:
  PickerNumberEdit(QWidget* parent, CTraceItemPicker& picker) : QLineEdit(parent), picker_(picker) {
    // textEdited reports edits by the user but not setText, so the picker can rewrite the edit
    // from inside its handler without being called again.
    connect(this, &QLineEdit::textEdited, this, [this] { picker_.OnNumberEdited(); });
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    // These keys are let through first because some of them, such as Backspace, carry a control
    // character as text and would be dropped further down.
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Tab || key == Qt::Key_Backtab ||
        key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      QLineEdit::keyPressEvent(event);
      return;
    }
    const QString text = event->text();
    bool digits = !text.isEmpty();
    bool printable = false;
    for (QChar c : text) {
      if (c.isPrint()) printable = true;
      if (c < QChar('0') || c > QChar('9')) digits = false;
    }
    // A character that is no digit is dropped, and so are control
    // characters (pasting would bring text that is no number).
    if (digits || (!printable && text.isEmpty())) {
      QLineEdit::keyPressEvent(event);
      return;
    }
    event->accept();
  }

 private:
  CTraceItemPicker& picker_;
};

// The drop-down list of a box as wide as its widest entry plus the scroll
// bar and the edges (at most limit pixels when limit is above 0).
void FitDropDown(QComboBox* box, int limit) {
  const QFontMetrics metrics(box->font());
  int widest = 0;
  for (int i = 0; i < box->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(box->itemText(i)));
  const QStyle* style = box->style();
  int width = widest + style->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth);
  if (limit > 0) width = std::min(width, limit);
  // The list is at least as wide as the closed box, even past the limit: a 450 pixel box with a
  // limit of 400 gets 450.
  box->view()->setMinimumWidth(std::max(width, box->width()));
}

}  // namespace

CTraceItemPicker::CTraceItemPicker(std::uint32_t baseId, LevelItemId item, const std::string& label,
                                   QWidget* parent, CAnalyzerDoc* document, const QRect& area, const QFont* font)
    : baseId_(baseId), parent_(parent), document_(document) {
  levelEntry_.fill(-1);
  CreateControls(label, area);
  if (font != nullptr) {
    for (QWidget* w : std::initializer_list<QWidget*>{label_.data(), levelBox_.data(), number_.data(), or_.data(),
                                                      markerBox_.data()})
      w->setFont(*font);
  }
  // The boxes have to be filled by now: SetItem uses their entries to find a valid level and a
  // matching marker.
  SetItem(item);
  widthFraction_ = 1.0;
  // Without markers the "or" and the marker box go; their room is left
  // unused. A document whose markers are all on levels not shown keeps
  // them: the box is there, with "Markers ..." alone.
  const bool noMarkers = document_ == nullptr || document_->GetMarkerList().GetCount() == 0;
  if (noMarkers) {
    const int w = area.width() > 0 ? area.width() : 1;
    const int orWidth = rects_[kOr].width(), markerWidth = rects_[kMarker].width();
    const int gap = rects_[kLevel].left() - rects_[kLabel].right() - 1;
    // With a width of 480, an "or" of 30, a marker box of 170 and a gap of 8, 208 / 480 goes and
    // about 0.57 stays. In a row layout the rectangles are still null, so the widths and the gap
    // come to 0 and the fraction stays 1.
    widthFraction_ -= static_cast<double>(orWidth + markerWidth + gap) / w;
    rects_[kOr].setWidth(0);
    rects_[kMarker].setWidth(0);
    or_->hide();
    markerBox_->hide();
  }
  if (listedLevels_.size() == 1) levelBox_->setEnabled(false);
  if (noMarkers || listedLevels_.size() == 1) MoveControls();
}

CTraceItemPicker* CTraceItemPicker::ConstructForItemRef(std::uint32_t baseId, const LevelItemId& item,
                                                        const std::string& label, QWidget* parent,
                                                        CAnalyzerDoc* document, const QRect& area,
                                                        const QFont* font) {
  return new CTraceItemPicker(baseId, item, label, parent, document, area, font);
}

CTraceItemPicker* CTraceItemPicker::CreateOver(QWidget* placeholder, std::uint32_t baseId, LevelItemId item,
                                               const std::string& label, CAnalyzerDoc* document) {
  if (placeholder == nullptr || placeholder->parentWidget() == nullptr) return nullptr;
  placeholder->hide();
  // In a laid-out dialog the controls go into a row in the group box's
  // place.
  if (QLayout* holder = platform::LayoutHolding(placeholder)) {
    auto* row = new QWidget(placeholder->parentWidget());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // replaceWidget hands back the old widget's layout item for the caller to free; deleting it
    // leaves the hidden placeholder itself alive.
    delete holder->replaceWidget(placeholder, row);
    row->show();
    // The empty rectangle together with the row's QHBoxLayout makes CreateControls add the
    // controls to the layout instead of placing them by coordinates.
    auto* picker = new CTraceItemPicker(baseId, item, label, row, document, QRect());
    picker->ownsRow_ = true;
    return picker;
  }
  return new CTraceItemPicker(baseId, item, label, placeholder->parentWidget(), document, placeholder->geometry());
}

CTraceItemPicker::~CTraceItemPicker() {
  delete label_;
  delete levelBox_;
  delete number_;
  delete or_;
  delete markerBox_;
  // Only a row made by CreateOver is deleted; one that came in as the caller's parent stays with
  // the caller.
  if (ownsRow_) delete row_;
}

void CTraceItemPicker::CreateControls(const std::string& label, const QRect& area) {
  label_ = new QLabel(platform::ToQString(label), parent_);
  or_ = new QLabel("or", parent_);
  or_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  number_ = new PickerNumberEdit(parent_, *this);
  levelBox_ = new QComboBox(parent_);
  markerBox_ = new QComboBox(parent_);
  // activated is sent for a choice by the user, not for setCurrentIndex. The lambdas hold the
  // picker's address, which stays valid for them because the destructor deletes both boxes.
  QObject::connect(levelBox_, qOverload<int>(&QComboBox::activated), levelBox_, [this] { OnLevelChosen(); });
  QObject::connect(markerBox_, qOverload<int>(&QComboBox::activated), markerBox_, [this] { OnMarkerChosen(); });
  if (auto* line = qobject_cast<QHBoxLayout*>(parent_->layout()); line != nullptr && area.isEmpty()) {
    row_ = parent_;
    or_->setAlignment(Qt::AlignCenter);
    markerBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QWidget* w : std::initializer_list<QWidget*>{label_.data(), levelBox_.data(), number_.data(), or_.data(),
                                                      markerBox_.data()})
      line->addWidget(w);
    FillLevelBox();
    FillMarkerBox();
    FitDropDown(levelBox_, 0);
    FitDropDown(markerBox_, 400);
    return;
  }

  const QFontMetrics metrics(parent_->font());
  const int labelWidth = metrics.horizontalAdvance(label_->text());
  const int orWidth = metrics.horizontalAdvance("or");
  const int t = metrics.height();
  const int w = area.width();
  // The width left after the label is shared out by the scale x: five gaps of 4 plus 35, 55 and 85
  // for the boxes make 195, and the "or" is added. With a width of 480, a label of 60 and an "or"
  // of 15, x is 420 / 210 = 2. The gaps are then 8 and the parts 70, 110, 170 and 30, which fill
  // the 480 exactly.
  const double x = static_cast<double>(w - labelWidth) / (orWidth + 195);
  const int gap = static_cast<int>(std::floor(4 * x));
  const int numberWidth = static_cast<int>(std::floor(35 * x));
  const int levelWidth = static_cast<int>(std::floor(55 * x));
  const int markerWidth = static_cast<int>(std::floor(85 * x));
  // The texts share the centre of the taller boxes: with a text height of 16, m is 10, the label
  // runs from c - 8 to c + 11 and a box from c - 10 to c + 13.
  const int m = (t + 4) / 2;
  const int c = area.top() + area.height() / 2;
  int left = area.left() + gap;
  rects_[kLabel] = QRect(QPoint(left, c - m + 2), QPoint(left + labelWidth - 1, c + m + 2 - 1));
  left += labelWidth + gap;
  rects_[kLevel] = QRect(left, c - m, levelWidth, t + 8);
  left += levelWidth + gap;
  rects_[kNumber] = QRect(left, c - m, numberWidth, t + 8);
  left += numberWidth + gap;
  const int orShown = static_cast<int>(std::floor(x * orWidth));
  rects_[kOr] = QRect(QPoint(left, c - m + 2), QPoint(left + orShown - 1, c + m + 2 - 1));
  left += orShown + gap;
  rects_[kMarker] = QRect(left, c - m, markerWidth, t + 8);
  MoveControls();

  FillLevelBox();
  FillMarkerBox();
  FitDropDown(levelBox_, 0);
  FitDropDown(markerBox_, 400);
  for (QWidget* w2 : std::initializer_list<QWidget*>{label_.data(), levelBox_.data(), number_.data(), or_.data(),
                                                     markerBox_.data()})
    w2->show();
}

void CTraceItemPicker::MoveControls() {
  if (row_ != nullptr) return;  // the row's layout places them
  label_->setGeometry(rects_[kLabel]);
  levelBox_->setGeometry(rects_[kLevel]);
  number_->setGeometry(rects_[kNumber]);
  or_->setGeometry(rects_[kOr]);
  markerBox_->setGeometry(rects_[kMarker]);
}

std::uint32_t CTraceItemPicker::ItemCount(int level) const {
  if (document_ == nullptr || level < 0 || level >= kLevelCount) return 0;
  // Level 0 is counted by the document even when there is a pool; a higher level comes from the
  // pool once it is set up there.
  if (level == 0) return document_->GetLevelItemCount(0);
  CTraPool* store = document_->GetTraPool();
  if (store != nullptr && store->IsSetUp(level)) return store->GetItemCount(level);
  return document_->GetLevelItemCount(level);
}

void CTraceItemPicker::FillLevelBox() {
  const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
  LevelMask candidates;
  CTraPool* store = document_ != nullptr ? document_->GetTraPool() : nullptr;
  if (store == nullptr) {
    candidates.Add(0);
  } else {
    for (int level = 0; level < kLevelCount; ++level) {
      if (store->IsSetUp(level)) candidates.Add(level);
    }
  }
  const LevelMask known = descriptor.ExpandWithDerivedLevels();
  for (int level = 0; level < kLevelCount; ++level) {
    if (known.Has(level) && document_ != nullptr && document_->GetLevelItemCount(level) != 0) candidates.Add(level);
  }
  levelEntry_.fill(-1);
  listedLevels_.clear();
  updating_ = true;
  levelBox_->clear();
  for (int level = 0; level < kLevelCount; ++level) {
    // A level that is set up but empty is left out, so entries and levels can differ. If levels 0
    // and 2 are listed, levelEntry_ holds 0 for level 0, -1 for level 1 and 1 for level 2.
    if (!candidates.Has(level) || ItemCount(level) == 0) continue;
    levelEntry_[static_cast<std::size_t>(level)] = levelBox_->count();
    levelBox_->addItem(platform::ToQString(descriptor.GetLevelName(level)), level);
    listedLevels_.push_back(level);
  }
  hasLevels_ = !listedLevels_.empty();
  level_ = 0;
  SelectLevelEntry();
  updating_ = false;
}

void CTraceItemPicker::FillMarkerBox() {
  updating_ = true;
  markerBox_->clear();
  markerBox_->addItem("Markers ...", QVariant::fromValue<quint32>(0));
  if (document_ != nullptr) {
    const CMarkerList& markers = document_->GetMarkerList();
    for (std::size_t i = 0; i < markers.GetCount(); ++i) {
      const LevelItemId item = markers.GetMarkerInfo(i);
      // Skipped markers make the box entries drift from the marker indexes, which is why each
      // entry carries its item id as data.
      if (item == kNoItem) continue;
      std::string text;
      bool unresolved = false;
      markers.GetMarkerDescription(i, text, unresolved);
      markerBox_->addItem(platform::ToQString(text), QVariant::fromValue<quint32>(item));
    }
  }
  markerBox_->setCurrentIndex(0);
  updating_ = false;
}

void CTraceItemPicker::SelectLevelEntry() {
  const int entry = level_ >= 0 && level_ < kLevelCount ? levelEntry_[static_cast<std::size_t>(level_)] : -1;
  if (entry >= 0) levelBox_->setCurrentIndex(entry);
}

void CTraceItemPicker::MakeLevelValid() {
  // A level with items is kept even if the box does not list it. An empty one gives way to the
  // lowest listed level with items; if there is none, level_ stays and ClampNumber clears the
  // number.
  if (ItemCount(level_) != 0) return;
  for (int level = 0; level < kLevelCount; ++level) {
    if (ItemCount(level) != 0 && levelEntry_[static_cast<std::size_t>(level)] >= 0) {
      level_ = level;
      SelectLevelEntry();
      return;
    }
  }
}

void CTraceItemPicker::ShowNumber() {
  const QString text = itemNumber_ == -1 ? QString() : QString::number(itemNumber_);
  updating_ = true;
  // setText moves the caret to the end, so equal text is left alone; otherwise typing in the
  // middle of a number would throw the caret back.
  if (number_->text() != text) number_->setText(text);
  updating_ = false;
}

void CTraceItemPicker::ClampNumber() {
  const std::uint32_t count = ItemCount(level_);
  // With 100 items, 99 stays and 250 becomes 99. With no items a number becomes -1 and the edit
  // goes blank.
  if (itemNumber_ < 0 || static_cast<std::uint32_t>(itemNumber_) < count) return;
  itemNumber_ = count == 0 ? -1 : static_cast<std::int32_t>(count - 1);
  ShowNumber();
  number_->selectAll();
  number_->end(false);
}

void CTraceItemPicker::SyncMarkerBox() {
  int entry = 0;
  if (itemNumber_ >= 0) {
    const LevelItemId item = MakeItemId(level_, static_cast<std::uint32_t>(itemNumber_));
    // The search starts at 1 because the heading entry carries 0 as well, and a marker on packet 0
    // has to be found at its own entry. Of two markers on one item the first is shown.
    for (int i = 1; i < markerBox_->count(); ++i) {
      if (markerBox_->itemData(i).toUInt() == item) {
        entry = i;
        break;
      }
    }
  }
  markerBox_->setCurrentIndex(entry);
}

void CTraceItemPicker::SetItem(LevelItemId item) {
  if (item != kNoItem) {
    itemNumber_ = ItemIndex(item);
    level_ = ItemLevel(item);
  }
  // The level is settled first: the count that limits the number and the id the marker box looks
  // for both depend on it.
  MakeLevelValid();
  ClampNumber();
  SyncMarkerBox();
  ShowNumber();
  SelectLevelEntry();
}

LevelItemId CTraceItemPicker::GetItem() {
  // The count is read afresh, so a number that was valid when typed is cut down if the level holds
  // fewer items by now. An empty edit gives kNoItem too.
  ClampNumber();
  if (itemNumber_ < 0) return kNoItem;
  return MakeItemId(level_, static_cast<std::uint32_t>(itemNumber_));
}

void CTraceItemPicker::ReadNumber() {
  const std::string text = number_->text().toStdString();
  if (text.empty()) {
    itemNumber_ = -1;
  } else {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits beyond the signed 32-bit range read as 0.
    itemNumber_ = error == std::errc() && end == text.data() + text.size() ? value : 0;
  }
  // The edit is rewritten from the value read: "007" becomes "7" and "2147483648" becomes "0".
  ShowNumber();
}

void CTraceItemPicker::OnNumberEdited() {
  if (updating_) return;
  ReadNumber();
  ClampNumber();
  SyncMarkerBox();
}

void CTraceItemPicker::OnLevelChosen() {
  if (updating_) return;
  const int entry = levelBox_->currentIndex();
  if (entry < 0) return;
  level_ = levelBox_->itemData(entry).toInt();
  // The number is carried over to the new level and clamped there: 500 on a level with 20 items
  // becomes 19.
  ReadNumber();
  ClampNumber();
  SyncMarkerBox();
}

void CTraceItemPicker::OnMarkerChosen() {
  if (updating_) return;
  const int entry = markerBox_->currentIndex();
  if (entry < 0) return;
  // "Markers ..." carries 0: packet 0.
  SetItem(static_cast<LevelItemId>(markerBox_->itemData(entry).toUInt()));
}

void CTraceItemPicker::SetFocus() { number_->setFocus(); }

void CTraceItemPicker::SelectNumber(int start, int end) {
  const int length = static_cast<int>(number_->text().size());
  // end is exclusive and start is held at or below it: on "12345", (1, 3) selects "23" and (9, -1)
  // selects nothing.
  if (end < 0 || end > length) end = length;
  start = std::clamp(start, 0, end);
  number_->setSelection(start, end - start);
}

void CTraceItemPicker::CopyFrom(CTraceItemPicker& other) {
  if (row_ != nullptr && other.row_ != nullptr) {
    // Laid out: each control as wide as the wider of the two.
    const std::array<std::pair<QWidget*, QWidget*>, kPartCount> parts = {
        {{label_, other.label_}, {levelBox_, other.levelBox_}, {number_, other.number_}, {or_, other.or_},
         {markerBox_, other.markerBox_}}};
    for (const auto& [a, b] : parts) {
      const int width = std::max(a->sizeHint().width(), b->sizeHint().width());
      a->setMinimumWidth(width);
      b->setMinimumWidth(width);
    }
    return;
  }
  for (int part = 0; part < kPartCount; ++part) {
    QRect& a = rects_[static_cast<std::size_t>(part)];
    QRect& b = other.rects_[static_cast<std::size_t>(part)];
    int left = 0, right = 0;
    // Texts take the outer edges of the two pickers and boxes the inner ones, so a longer label
    // pushes both level boxes to the right. Labels at 10 to 60 and 10 to 80 both become 10 to 80;
    // level boxes at 68 to 170 and 88 to 180 both become 88 to 170.
    if (part == kLabel || part == kOr) {
      left = std::min(a.left(), b.left());
      right = std::max(a.right(), b.right());
    } else {
      left = std::max(a.left(), b.left());
      right = std::min(a.right(), b.right());
    }
    // A part that one picker has hidden (zero width) keeps its place.
    if (a.width() > 0) a = QRect(QPoint(left, a.top()), QPoint(right, a.bottom()));
    if (b.width() > 0) b = QRect(QPoint(left, b.top()), QPoint(right, b.bottom()));
  }
  MoveControls();
  other.MoveControls();
}

void CTraceItemPicker::EnableAll() {
  for (QWidget* w : std::initializer_list<QWidget*>{label_.data(), number_.data(), or_.data(), markerBox_.data()})
    w->setEnabled(true);
  levelBox_->setEnabled(levelBox_->count() > 1);
}

// This touches the widgets alone: the picked item stays and GetItem still answers.
void CTraceItemPicker::DisableAll() {
  for (QWidget* w : std::initializer_list<QWidget*>{label_.data(), levelBox_.data(), number_.data(), or_.data(),
                                                    markerBox_.data()})
    w->setEnabled(false);
}
