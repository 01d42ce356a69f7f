/*
 * Paints a bit string as two mirrored line levels, D+ and D-, under a ruler with bit values and
 * field names, and lets the user scroll and zoom it. Initialise comes first, as it supplies the
 * layout and the owner callback. A new string then goes in as Reset, SetData, colours and labels:
 * SetData wipes the colours, and only Reset sets the label count back. First bit and bit width
 * decide what is visible; most changes to them pass through AfterChange, which brings the scroll
 * bar, the owner and the read-out into line. Painting derives the levels from the bits each time
 * and stores none.
 */
#include "traceview/CRawBitsCtrl.h"

#include <algorithm>

#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace {

// COLORREF keeps red in the lowest byte: 0x0000FF is pure red.
QColor ToColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

CRawBitsCtrl::CRawBitsCtrl(QWidget* parent) : QWidget(parent) {
  // Without tracking Qt reports moves only while a button is down, and the read-out would not
  // follow the pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

void CRawBitsCtrl::Initialise(std::function<void(int, int)> owner, QScrollBar* scrollBar, QLabel* readOut,
                              bool showDPlus, bool showDMinus, bool showMarkers, int bitWidth, int firstBit,
                              int marginLeft, int marginRight, int marginTop, int marginBottom, int labelWidth) {
  // Stored before the width is applied, because ApplyBitWidth already calls the owner with the
  // visible range.
  owner_ = std::move(owner);
  scrollBar_ = scrollBar;
  readOut_ = readOut;
  showDPlus_ = showDPlus;
  showDMinus_ = showDMinus;
  showMarkers_ = showMarkers;
  marginLeft_ = marginLeft;
  marginRight_ = marginRight;
  marginTop_ = marginTop;
  marginBottom_ = marginBottom;
  labelWidth_ = labelWidth;
  firstBit_ = std::max(firstBit, 0);
  // Must precede ApplyBitWidth, which divides the plot's width into columns.
  ComputeGeometry();
  ApplyBitWidth(bitWidth);
}

// Splits the inner height into header and ruler (an eighth each), two line rows of 35 percent and
// the marker strip with the rest. For a height of 200 that is 25, 25, 70, 70 and 10. Each row
// loses a tenth at top and bottom, so its band is 56 high, equal to the swing. QRect corners are
// inclusive, hence the many steps of one pixel.
void CRawBitsCtrl::ComputeGeometry() {
  inner_ = QRect(QPoint(marginLeft_, marginTop_), QPoint(width() - marginRight_ - 1, height() - marginBottom_ - 1));
  const int h = inner_.height();
  const int left = inner_.left() + labelWidth_;
  const int right = inner_.right();
  header_ = QRect(QPoint(left, inner_.top()), QPoint(right, inner_.top() + static_cast<int>(h * 0.125) - 1));
  ruler_ = QRect(QPoint(left, header_.bottom() + 1), QPoint(right, header_.bottom() + static_cast<int>(h * 0.125)));
  const int m = static_cast<int>(h * 0.35);
  const int v = static_cast<int>(0.1 * m);
  const QRect dPlusRow(QPoint(inner_.left(), ruler_.bottom() + 1), QPoint(right, ruler_.bottom() + m));
  const QRect dMinusRow(QPoint(inner_.left(), dPlusRow.bottom() + 1), QPoint(right, dPlusRow.bottom() + m));
  dPlusLabel_ = QRect(dPlusRow.topLeft(), QPoint(left - 1, dPlusRow.bottom()));
  dMinusLabel_ = QRect(dMinusRow.topLeft(), QPoint(left - 1, dMinusRow.bottom()));
  dPlusBand_ = QRect(QPoint(left, dPlusRow.top() + v), QPoint(right, dPlusRow.bottom() - v));
  dMinusBand_ = QRect(QPoint(left, dMinusRow.top() + v), QPoint(right, dMinusRow.bottom() - v));
  markers_ = QRect(QPoint(left, dMinusRow.bottom() + 1), QPoint(right, inner_.bottom()));
  swing_ = static_cast<int>(0.8 * m);
  plot_ = QRect(QPoint(left, dPlusBand_.top()), QPoint(right, dMinusBand_.bottom()));
}

void CRawBitsCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ComputeGeometry();
  // A string fitted to the plot keeps filling it (a dialog takes its final
  // size after its first packet is set); a width the user chose stays.
  ApplyBitWidth(fitted_ && bitCount_ > 0 ? plot_.width() / bitCount_ : bitWidth_);
}

// Bits count from the top of each byte: index 10 is byte 1, shifted right by 5. An index outside
// the string reads as 0.
int CRawBitsCtrl::Bit(int index) const {
  if (index < 0 || index >= bitCount_) return 0;
  return (bytes_[static_cast<std::size_t>(index / 8)] >> (7 - index % 8)) & 1;
}

// The line level just before `bit`: it starts high and each earlier 0 flips it, so three zeros in
// front give low. The bytes are read without a bounds test, so `bit` must not exceed the string's
// length.
bool CRawBitsCtrl::DPlusHighAt(const std::uint8_t* bytes, int bit) {
  bool high = true;
  for (int i = 0; i < bit; ++i) {
    if (((bytes[i / 8] >> (7 - i % 8)) & 1) == 0) high = !high;
  }
  return high;
}

void CRawBitsCtrl::SetData(const std::uint8_t* bytes, int bitCount) {
  bitCount_ = std::max(bitCount, 0);
  // Copies the bytes, rounding up to whole ones: 13 bits need 2 bytes in the caller's buffer.
  bytes_.assign(bytes, bytes + (bitCount_ + 7) / 8);
  colors_.assign(static_cast<std::size_t>(bitCount_), 0);
  labels_.resize(bytes_.size());
  // A reset keeps the first bit of the string before: a shorter string
  // must not start past its own end (the levels are counted up to it).
  if (bitCount_ > 0) firstBit_ = std::min(firstBit_, MaxFirstBit());
  // Only a string shorter than the view is stretched. With a plot of 800 and columns of 2 the view
  // holds 400 bits, so 100 bits get columns of 8. The first bit is already 0 then, because
  // MaxFirstBit is 0 for such a string.
  fitted_ = autoFit_ && bitCount_ > 0 && bitCount_ < bitsPerView_;
  if (fitted_) {
    // Goes past SetBitWidth, which would clear fitted_ and stop later resizes from refitting.
    ApplyBitWidth(plot_.width() / bitCount_);
  } else {
    UpdateScrollBar();
  }
  update();
}

void CRawBitsCtrl::SetBitColor(int index, COLORREF color) {
  if (index >= 0 && index < bitCount_) colors_[static_cast<std::size_t>(index)] = color;
}

COLORREF CRawBitsCtrl::GetBitColor(int index) const {
  return index >= 0 && index < bitCount_ ? colors_[static_cast<std::size_t>(index)] : 0;
}

void CRawBitsCtrl::AddFieldLabel(int firstBit, int lastBit, const std::string& name) {
  // SetData makes one slot for each byte; further labels add slots one by one.
  if (static_cast<std::size_t>(labelCount_) >= labels_.size()) labels_.resize(static_cast<std::size_t>(labelCount_) + 1);
  labels_[static_cast<std::size_t>(labelCount_++)] = {firstBit, lastBit, name};
  update();
}

void CRawBitsCtrl::UpdateScrollBar() {
  if (scrollBar_ == nullptr) return;
  // Keeps the scroll bar from signalling these changes back as if the user had scrolled.
  const QSignalBlocker block(scrollBar_);
  scrollBar_->setRange(0, std::max(0, bitCount_ - bitsPerView_ + 1));
  scrollBar_->setPageStep(bitsPerView_);
  scrollBar_->setValue(firstBit_);
}

void CRawBitsCtrl::AfterChange() {
  UpdateScrollBar();
  if (owner_) owner_(firstBit_, firstBit_ + bitsPerView_ - 1);
  RefreshReadOut();
  update();
}

void CRawBitsCtrl::SetBitWidth(int width) {
  // A width set from outside ends the fitting, so resizeEvent keeps it.
  fitted_ = false;
  ApplyBitWidth(width);
}

void CRawBitsCtrl::ApplyBitWidth(int width) {
  const int plot = std::max(plot_.width(), 1);
  // At least 2 pixels, and at most an eighth of the plot so that eight columns fit; on a plot
  // under 16 pixels the lower limit wins. A plot of 803 allows 100 and shows 9 columns, the last
  // one only in part.
  bitWidth_ = std::max(2, std::min(width, plot / 8));
  bitsPerView_ = plot / bitWidth_ + (plot % bitWidth_ != 0 ? 1 : 0);
  AfterChange();
}

// The extra 1 allows for a last column that is cut off. With 100 bits and 9 columns the limit is
// 92, which brings bit 99 into the eighth column, a full one.
int CRawBitsCtrl::MaxFirstBit() const { return std::max(0, bitCount_ - bitsPerView_ + 1); }

void CRawBitsCtrl::ScrollToBit(int bit) {
  firstBit_ = std::max(bit, 0);
  // The upper limit applies only when there is data, so an empty control keeps its position for
  // the next string.
  if (bitCount_ > 0) firstBit_ = std::min(firstBit_, MaxFirstBit());
  AfterChange();
}

// Differs from ScrollToBit in that it tells the owner and repaints but leaves the scroll bar and
// the read-out alone.
void CRawBitsCtrl::SetFirstVisibleBit(int bit) {
  firstBit_ = std::max(bit, 0);
  if (bitCount_ > 0) firstBit_ = std::min(firstBit_, MaxFirstBit());
  if (owner_) owner_(firstBit_, firstBit_ + bitsPerView_ - 1);
  update();
}

void CRawBitsCtrl::HighlightBit(int bit) {
  // Not checked against the string: paintEvent compares it with the bits it draws, so -1 marks
  // none.
  highlight_ = bit;
  update();
}

void CRawBitsCtrl::Reset() {
  autoFit_ = true;
  trackingArmed_ = true;
  bitWidth_ = 2;
  bytes_.clear();
  colors_.clear();
  labels_.clear();
  labelCount_ = 0;
  bitCount_ = 0;
  highlight_ = -1;
  SetBitWidth(2);
  // With the bit count now 0 this leaves firstBit_ where it was, and the next SetData limits it to
  // the new string.
  ScrollToBit(firstBit_);
}

std::string CRawBitsCtrl::ReadOutAt(QPoint point) const {
  if (point.x() < ruler_.left() || !inner_.contains(point)) return {};
  // With first bit 16 and columns of 10, a point 57 pixels into the ruler is bit 21, shown as byte
  // 2, bit 5. Bit 0 is the top bit of its byte, as in Bit().
  const int bit = firstBit_ + (point.x() - ruler_.left()) / std::max(bitWidth_, 1);
  if (bit >= bitCount_) return {};
  return "Byte : " + std::to_string(bit / 8) + "  Bit : " + std::to_string(bit % 8);
}

void CRawBitsCtrl::RefreshReadOut() {
  if (readOut_ == nullptr) return;
  // Where the mouse is now: the last move over the control, else the
  // pointer's position (away from the control: no read-out, which also
  // replaces the label's own text when the control is set up).
  const QPoint at = mouse_.x() >= 0 ? mouse_ : mapFromGlobal(QCursor::pos());
  readOut_->setText(QString::fromStdString(rect().contains(at) ? ReadOutAt(at) : std::string()));
}

void CRawBitsCtrl::mouseMoveEvent(QMouseEvent* event) {
  // Qt reports leaving without a request; the flag keeps the sequence.
  trackingArmed_ = false;
  // Remembered so that scrolling or zooming by key can refresh the read-out without a new move.
  mouse_ = event->position().toPoint();
  RefreshReadOut();
}

void CRawBitsCtrl::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // The pointer came without a move: the window opened under it where it
  // rests (or the control was placed under it). The read-out names the bit
  // under it at once, as a move there would.
  mouse_ = event->position().toPoint();
  RefreshReadOut();
}

void CRawBitsCtrl::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // The negative x tells RefreshReadOut that no position is stored and that it must ask for the
  // pointer's.
  mouse_ = QPoint(-1, -1);
  trackingArmed_ = true;
  if (readOut_ != nullptr) readOut_->clear();
}

void CRawBitsCtrl::keyPressEvent(QKeyEvent* event) {
  const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
  switch (event->key()) {
    case Qt::Key_End: ScrollToBit(MaxFirstBit()); return;
    case Qt::Key_Home: ScrollToBit(0); return;
    case Qt::Key_Left: ScrollToBit(firstBit_ - 1); return;
    case Qt::Key_Right: ScrollToBit(firstBit_ + 1); return;
    case Qt::Key_Up: GrowBitWidth(1); return;
    case Qt::Key_Down: GrowBitWidth(-1); return;
    // Plus and minus zoom only from the keypad; on the main keys they fall through to the base
    // class like other unused keys.
    case Qt::Key_Plus:
      if (keypad) {
        GrowBitWidth(1);
        return;
      }
      break;
    case Qt::Key_Minus:
      if (keypad) {
        GrowBitWidth(-1);
        return;
      }
      break;
    default: break;
  }
  QWidget::keyPressEvent(event);
}

void CRawBitsCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(224, 224, 224));
  const int w = bitWidth_;
  // Grid.
  p.setPen(QColor(196, 196, 196));
  const int gridTop = std::min(dPlusBand_.top(), dMinusBand_.top());
  const int gridBottom = std::max(dPlusBand_.bottom(), dMinusBand_.bottom());
  for (int x = plot_.left(); x <= plot_.right(); x += w) p.drawLine(x, gridTop, x, gridBottom);
  // Trace labels.
  p.setPen(Qt::black);
  if (showDPlus_) p.drawText(dPlusLabel_, Qt::AlignCenter, "D+");
  if (showDMinus_) p.drawText(dMinusLabel_, Qt::AlignCenter, "D-");
  const QFontMetrics metrics(font());
  // Field labels.
  const int tick = static_cast<int>(header_.height() * 0.8);
  for (int i = 0; i < labelCount_; ++i) {
    const FieldLabel& label = labels_[static_cast<std::size_t>(i)];
    // Skips fields that end left of the view.
    if (label.last < firstBit_) continue;
    // The unclipped extent, which can start left of the header. With columns of 10, first bit 8
    // and the header at 50, a field of bits 4 to 15 runs from 10 to 130. Its name is centred over
    // that whole extent and clipped to the visible part, so it scrolls along with the field.
    const int fullLeft = header_.left() + (label.first - firstBit_) * w;
    const int fullRight = header_.left() + (label.last + 1 - firstBit_) * w;
    const int left = std::max(fullLeft, header_.left());
    const int right = std::min(fullRight, plot_.right());
    const QRect full(QPoint(fullLeft, header_.top()), QPoint(fullRight - 1, header_.bottom()));
    const QString name = QString::fromStdString(label.name);
    p.setPen(QColor(0, 0, 255));
    if (metrics.horizontalAdvance(name) < fullRight - fullLeft) {
      p.save();
      p.setClipRect(QRect(QPoint(left, header_.top()), QPoint(right, header_.bottom())));
      p.drawText(full, Qt::AlignHCenter | Qt::AlignTop, name);
      p.restore();
    }
    // The left tick is drawn only where the field really begins, not where the view cuts it.
    if (fullLeft >= header_.left()) p.drawLine(left, header_.top(), left, header_.top() + tick);
    p.drawLine(right, header_.top(), right, header_.top() + tick);
    // Relies on labels having been added in ascending order: everything after a field that passes
    // the right edge is taken to lie outside.
    if (fullRight > plot_.right()) break;
  }
  // Bits and lines.
  if (bitCount_ == 0) return;
  const int c = static_cast<int>(ruler_.height() * 0.8);
  const int digitWidth = std::max(metrics.horizontalAdvance('0'), metrics.horizontalAdvance('1'));
  // Counts from bit 0 once for the first visible column; the loop then carries the level on bit by
  // bit.
  bool high = DPlusHighAt(bytes_.data(), firstBit_);
  const int upperPlus = dPlusBand_.top(), lowerPlus = dPlusBand_.top() + swing_;
  const int lowerMinus = dMinusBand_.bottom(), upperMinus = dMinusBand_.bottom() - swing_;
  for (int i = 0; i < bitsPerView_ && firstBit_ + i < bitCount_; ++i) {
    const int bit = firstBit_ + i;
    const int x = plot_.left() + i * w;
    // The last column may be narrower than the others, so its lines end at the plot's edge.
    const int columnRight = std::min(x + w, plot_.right() + 1);
    const bool full = x + w <= plot_.right() + 1;
    const QColor color = ToColor(colors_[static_cast<std::size_t>(bit)]);
    const int value = Bit(bit);
    p.setPen(color);
    if (digitWidth < w) {
      p.drawText(QRect(x, ruler_.top() + static_cast<int>(ruler_.height() * 0.1), w, metrics.height()),
                 Qt::AlignHCenter | Qt::AlignTop, value ? "1" : "0");
    }
    const int position = bit % 8;
    // Byte starts get a full tick, the middle of a byte half, other bits a quarter.
    const int length = position == 0 ? c : position == 4 ? c / 2 : c / 4;
    const int base = ruler_.top() + c;
    p.drawLine(x, base - length, x, base);
    p.drawLine(x, base, columnRight - 1, base);
    if (full) {
      // The closing tick belongs to the following bit: after bit 7 it is a full one, so the last
      // column also shows where its byte ends.
      const int next = (bit + 1) % 8;
      const int rise = next == 0 ? c : next == 4 ? c / 2 : c / 4;
      p.drawLine(columnRight - 1, base, columnRight - 1, base - rise);
    }
    // A 0 toggles both lines at the column's left edge.
    const bool before = high;
    if (value == 0) high = !high;
    const int yPlus = high ? upperPlus : lowerPlus;
    const int yMinus = high ? lowerMinus : upperMinus;
    if (before != high) {
      p.drawLine(x, before ? upperPlus : lowerPlus, x, yPlus);
      p.drawLine(x, before ? lowerMinus : upperMinus, x, yMinus);
    }
    if (showDPlus_) p.drawLine(x, yPlus, columnRight - 1, yPlus);
    if (showDMinus_) p.drawLine(x, yMinus, columnRight - 1, yMinus);
    if (bit == highlight_) {
      const COLORREF raw = colors_[static_cast<std::size_t>(bit)];
      // Darkens by lowering only the red part, by 100 and not below 0: 255 becomes 155, 60 becomes
      // 0.
      const int red = std::max(0, static_cast<int>(raw & 0xFF) - 100);
      QColor hatch = ToColor((raw & 0xFFFF00) | static_cast<COLORREF>(red));
      // Spans from the higher to the lower level whichever the line is on, so the hatch fills the
      // full swing for both states.
      p.fillRect(QRect(QPoint(x, std::min(yPlus, high ? lowerPlus : upperPlus)),
                       QPoint(columnRight - 1, std::max(yPlus, high ? lowerPlus : upperPlus))),
                 QBrush(hatch, Qt::BDiagPattern));
      p.fillRect(QRect(QPoint(x, std::min(yMinus, high ? upperMinus : lowerMinus)),
                       QPoint(columnRight - 1, std::max(yMinus, high ? upperMinus : lowerMinus))),
                 QBrush(hatch, Qt::BDiagPattern));
      if (showMarkers_) {
        const int fifth = markers_.height() / 5;
        // Keeps the triangle symmetric for odd widths: at 9 the tip is at x + 4 and the corner at
        // x + 8; at 10 they are x + 5 and x + 10.
        const int narrow = w % 2 != 0 ? 1 : 0;
        QPainterPath triangle;
        triangle.moveTo(x + w / 2, markers_.top() + fifth);
        triangle.lineTo(x + w - narrow, markers_.bottom() - fifth);
        triangle.lineTo(x, markers_.bottom() - fifth);
        triangle.closeSubpath();
        p.save();
        p.setClipRect(markers_);
        p.setPen(Qt::black);
        p.setBrush(QColor(192, 192, 192));
        p.drawPath(triangle);
        p.restore();
      }
    }
  }
}
