/*
 * Lets the user choose a colour by clicking a swatch, clicking or dragging in hue, saturation and
 * luminance areas, or typing numbers. Each of these routes computes a COLORREF, passes it to
 * ColorChosen, which stores it and calls the owner, and brings the fields and areas into line.
 * Filling fields in code fires the same signals as typing, so updating_ marks those stretches and
 * the change handlers return early. entryColor_ holds the colour to return to when a typed number
 * is out of range. SetColor changes the display without calling the owner.
 */
#include "displayoptions/dialogs/CNestedColorPicker.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/core/MessageBox.h"
#include "platform/ui/QtSupport.h"

// ---- conversions ----------------------------------------------------------------------------

namespace {

// Gives one colour channel for a hue measured in turns: a ramp up from m1 to m2, a plateau at m2,
// a ramp down, then m1. Callers pass hues shifted by a third, so the value is wrapped first;
// std::fmod keeps the sign, hence the extra 1.0 for negatives. For pure red (hue 0, m1 0, m2 1)
// the shifted hue 1/3 falls on the plateau and gives 1.
double HueValue(double m1, double m2, double hue) {
  hue = std::fmod(hue, 1.0);
  if (hue < 0) hue += 1.0;
  if (hue < 1.0 / 6.0) return m1 + (m2 - m1) * hue * 6.0;
  if (hue < 0.5) return m2;
  if (hue < 2.0 / 3.0) return m1 + (m2 - m1) * (2.0 / 3.0 - hue) * 6.0;
  return m1;
}

// Rounds to the nearest step and clamps: 0.5 becomes 128.
int Channel(double x) { return std::clamp(static_cast<int>(x * 255.0 + 0.5), 0, 255); }

}  // namespace

PickerHls RgbToPickerHls(COLORREF color) {
  const double r = RgbRed(color) / 255.0, g = RgbGreen(color) / 255.0, b = RgbBlue(color) / 255.0;
  const double maxc = std::max({r, g, b}), minc = std::min({r, g, b});
  PickerHls hls;
  hls.l = (minc + maxc) / 2.0;
  // For greys the range is 0 and would be a divisor below, so hue and saturation keep their
  // initial values.
  if (minc == maxc) return hls;
  const double range = maxc - minc;
  hls.s = hls.l <= 0.5 ? range / (maxc + minc) : range / (2.0 - maxc - minc);
  const double rc = (maxc - r) / range, gc = (maxc - g) / range, bc = (maxc - b) / range;
  double h = 0;
  // The largest channel picks the third of the circle, centred on 0, 2 or 4 sixths. Pure blue
  // gives 4 + 1 - 1 = 4, a hue of 4/6, shown as 170 in the field.
  if (r == maxc) {
    h = bc - gc;
  } else if (g == maxc) {
    h = 2.0 + rc - bc;
  } else {
    h = 4.0 + gc - rc;
  }
  h = std::fmod(h / 6.0, 1.0);
  // Reds leaning to blue come out negative: (255, 0, 128) gives about -0.084, wrapped to 0.916.
  if (h < 0) h += 1.0;
  hls.h = h;
  return hls;
}

COLORREF PickerHlsToRgb(const PickerHls& hls) {
  if (hls.s == 0.0) {
    const int v = Channel(hls.l);
    return MakeRgb(v, v, v);
  }
  // m2 is the largest channel and m1 the smallest; their mean is the luminance. Red and blue are
  // then read a third of a turn either side of the hue.
  const double m2 = hls.l <= 0.5 ? hls.l * (1.0 + hls.s) : hls.l + hls.s - hls.l * hls.s;
  const double m1 = 2.0 * hls.l - m2;
  return MakeRgb(Channel(HueValue(m1, m2, hls.h + 1.0 / 3.0)), Channel(HueValue(m1, m2, hls.h)),
                 Channel(HueValue(m1, m2, hls.h - 1.0 / 3.0)));
}

int HlsToField(double x) { return std::min(static_cast<int>(x * 255.0 + 0.5), 255); }
// Half a step is added before scaling, so 0 becomes about 0.002 rather than exactly 0, and 255 is
// capped at 1.0.
double FieldToHls(int v) { return std::min((v + 0.5) / 255.0, 1.0); }

// ---- swatches ----------------------------------------------------------------------------------

// A set of coloured cells (hexagons for the colour hexagon, squares for the
// grey scale); a click on a cell picks its colour.
class CNestedColorPicker::Swatches : public QWidget {
 public:
  struct Cell {
    QPolygon shape;
    COLORREF color;
  };
  explicit Swatches(std::vector<Cell> cells, QWidget* parent) : QWidget(parent), cells_(std::move(cells)) {
    QRect bounds;
    for (const Cell& c : cells_) bounds = bounds.united(c.shape.boundingRect());
    // The widget has no layout of its own to size it, so the minimum comes from the cells, with a
    // small margin for the outline.
    setMinimumSize(bounds.right() + 2, bounds.bottom() + 2);
  }
  std::function<void(COLORREF)> onPick;
  // The first cell containing the point wins. A miss returns false and leaves the selection as it
  // was.
  bool PickAt(QPoint p) {
    for (const Cell& c : cells_) {
      if (c.shape.containsPoint(p, Qt::OddEvenFill)) {
        selected_ = c.color;
        update();
        if (onPick) onPick(c.color);
        return true;
      }
    }
    return false;
  }
  // Moves the highlight without calling onPick, so the picker can call it while handling a change
  // without starting another one.
  void Select(COLORREF color) {
    selected_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (const Cell& c : cells_) {
      p.setBrush(platform::ToQColor(c.color));
      // The highlight goes by colour, not by cell: cells sharing the selected colour are all
      // outlined, and a colour found in no cell outlines nothing.
      p.setPen(c.color == selected_ ? QPen(Qt::black, 2) : QPen(Qt::gray));
      p.drawPolygon(c.shape);
    }
  }
  void mousePressEvent(QMouseEvent* e) override { PickAt(e->position().toPoint()); }

 private:
  std::vector<Cell> cells_;
  COLORREF selected_ = 0xFFFFFFFF;
};

// The spectrum (hue from left to right, saturation from the bottom up, at
// the middle luminance) or the luminance bar (the colour's hue and
// saturation, luminance from the bottom up); a click picks the point's
// values, a cross or a mark shows the current ones.
class CNestedColorPicker::HlsArea : public QWidget {
 public:
  HlsArea(bool spectrum, QSize size, QWidget* parent) : QWidget(parent), spectrum_(spectrum) {
    setFixedSize(size);
    setCursor(Qt::CrossCursor);
  }
  std::function<void(const PickerHls&)> onPick;
  void Show(const PickerHls& hls) {
    hls_ = hls;
    update();
  }
  void PickAt(QPoint p) {
    // Dividing by width - 1 makes the last pixel exactly 1.0 (159 of 160), and the inner maximum
    // avoids dividing by zero. The clamp is needed because a drag can leave the widget and report
    // points outside it.
    const double x = std::clamp(p.x() / double(std::max(1, width() - 1)), 0.0, 1.0);
    const double y = std::clamp(1.0 - p.y() / double(std::max(1, height() - 1)), 0.0, 1.0);
    PickerHls picked = hls_;
    if (spectrum_) {
      // A hue of 1.0 is the same red as 0, so the right edge stops just short of it.
      picked.h = std::min(x, 0.999);
      picked.s = y;
      // At black or white a new hue or saturation would not show, so the pick moves to middle
      // luminance.
      if (picked.l <= 0.0 || picked.l >= 1.0) picked.l = 0.5;
    } else {
      picked.l = y;
    }
    Show(picked);
    if (onPick) onPick(picked);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int w = width(), h = height();
    if (spectrum_) {
      QImage image(w, h, QImage::Format_RGB32);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          image.setPixel(x, y, platform::ToQColor(PickerHlsToRgb({x / double(w), 0.5, 1.0 - y / double(h - 1)})).rgb());
      p.drawImage(0, 0, image);
      // Reverses the mapping in PickAt: hue 0.5 and saturation 1 in a 160 by 96 area give the
      // point (79, 0). The arms start two pixels away, leaving the chosen colour visible in the
      // gap.
      const int cx = static_cast<int>(hls_.h * (w - 1)), cy = static_cast<int>((1.0 - hls_.s) * (h - 1));
      p.setPen(QPen(Qt::black, 1));
      p.drawLine(cx - 6, cy, cx - 2, cy);
      p.drawLine(cx + 2, cy, cx + 6, cy);
      p.drawLine(cx, cy - 6, cx, cy - 2);
      p.drawLine(cx, cy + 2, cx, cy + 6);
    } else {
      for (int y = 0; y < h; ++y) {
        // The members go in the order hue, luminance, saturation. The bar stops at w - 6 to leave
        // the right-hand columns for the triangular mark.
        p.setPen(platform::ToQColor(PickerHlsToRgb({hls_.h, 1.0 - y / double(h - 1), hls_.s})));
        p.drawLine(0, y, w - 6, y);
      }
      const int my = static_cast<int>((1.0 - hls_.l) * (h - 1));
      p.setPen(Qt::black);
      p.setBrush(Qt::black);
      p.drawPolygon(QPolygon({QPoint(w - 1, my - 4), QPoint(w - 5, my), QPoint(w - 1, my + 4)}));
    }
    p.setPen(Qt::gray);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, (spectrum_ ? w : w - 6) - 1, h - 1);
  }
  void mousePressEvent(QMouseEvent* e) override { PickAt(e->position().toPoint()); }
  void mouseMoveEvent(QMouseEvent* e) override {
    if ((e->buttons() & Qt::LeftButton) != 0) PickAt(e->position().toPoint());
  }

 private:
  bool spectrum_;
  PickerHls hls_;
};

namespace {

constexpr int kCellRadius = 9;
constexpr int kFieldMax = 255;

// A colour field: any number of up to three digits can be typed (the
// picker checks its range), while the arrows stay within 0 to 255.
class PickerField : public QSpinBox {
 public:
  explicit PickerField(QWidget* parent) : QSpinBox(parent) {
    // The range is wider than the valid one on purpose: with a maximum of 255 the spin box would
    // refuse 256 itself and InRange would have nothing to report.
    setRange(0, 999);
    setAccelerated(false);
  }
  void stepBy(int steps) override { setValue(std::clamp(value() + steps, 0, kFieldMax)); }

 protected:
  // The base class would judge by the range 0 to 999 and leave the up arrow enabled at 255.
  StepEnabled stepEnabled() const override {
    StepEnabled enabled = StepNone;
    if (value() > 0) enabled |= StepDownEnabled;
    if (value() < kFieldMax) enabled |= StepUpEnabled;
    return enabled;
  }
};

QPolygon Hexagon(double cx, double cy) {
  QPolygon shape;
  for (int i = 0; i < 6; ++i) {
    // Starting at 30 degrees puts a corner at the top and bottom, which makes a cell sqrt(3) radii
    // wide and rows 1.5 radii apart, the spacing HexagonCells uses.
    const double a = std::numbers::pi / 3.0 * i + std::numbers::pi / 6.0;
    shape << QPoint(static_cast<int>(std::lround(cx + kCellRadius * std::cos(a))),
                    static_cast<int>(std::lround(cy + kCellRadius * std::sin(a))));
  }
  return shape;
}

// A hexagon of hexagonal cells: white in the middle, full colours at the
// rim, the hue going round.
std::vector<CNestedColorPicker::Swatches::Cell> HexagonCells() {
  constexpr int kRings = 6;
  const double w = std::sqrt(3.0) * kCellRadius;
  const double centre = kRings * w + kCellRadius + 2;
  std::vector<CNestedColorPicker::Swatches::Cell> cells;
  for (int q = -kRings; q <= kRings; ++q) {
    // q and r are axial hexagon coordinates. These limits keep q, r and q + r all within -6 to 6,
    // which cuts a hexagon of 127 cells out of the slanted grid.
    for (int r = std::max(-kRings, -q - kRings); r <= std::min(kRings, -q + kRings); ++r) {
      const double x = w * (q + r / 2.0), y = 1.5 * kCellRadius * r;
      // The number of steps from the middle cell, 0 to 6.
      const int ring = std::max({std::abs(q), std::abs(r), std::abs(q + r)});
      PickerHls hls;
      // y is negated because it grows downwards on the screen. The angle is -0.5 to 0.5 turns;
      // adding 1 and taking the remainder brings it into 0 to 1.
      hls.h = std::fmod(std::atan2(-y, x) / (2.0 * std::numbers::pi) + 1.0, 1.0);
      hls.s = ring == 0 ? 0.0 : 1.0;
      // Falls from 1.0 (white) in the middle through 0.75 at ring 3 to 0.5 at the rim.
      hls.l = 1.0 - 0.5 * ring / kRings;
      cells.push_back({Hexagon(centre + x, centre + y), PickerHlsToRgb(hls)});
    }
  }
  return cells;
}

std::vector<CNestedColorPicker::Swatches::Cell> GreyCells() {
  std::vector<CNestedColorPicker::Swatches::Cell> cells;
  constexpr int kSteps = 16, kSize = 14;
  for (int i = 0; i < kSteps; ++i) {
    // Steps of 17 from 255 down to exactly 0.
    const int v = 255 - i * 255 / (kSteps - 1);
    cells.push_back({QPolygon(QRect(1 + i * kSize, 1, kSize, kSize)), MakeRgb(v, v, v)});
  }
  return cells;
}

}  // namespace

// ---- picker ------------------------------------------------------------------------------------

CNestedColorPicker::CNestedColorPicker(COLORREF initial, QWidget* parent)
    : Dialog({kTemplate, "", {}, {{kTabPlace, platform::ControlKind::Placeholder, "Tab Placeholder", {}}}}, parent),
      color_(initial),
      entryColor_(initial) {
  setWindowFlags(Qt::Widget);
  QWidget* place = GetDlgItem(kTabPlace);
  auto* layout = new QVBoxLayout(place);
  layout->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(place);
  layout->addWidget(tabs_);

  auto* standard = new QWidget;
  auto* standardLayout = new QVBoxLayout(standard);
  hexagon_ = new Swatches(HexagonCells(), standard);
  grey_ = new Swatches(GreyCells(), standard);
  standardLayout->addWidget(hexagon_);
  standardLayout->addWidget(grey_);
  // A click is a finished choice, so entryColor_ moves with it.
  hexagon_->onPick = [this](COLORREF c) {
    ColorChosen(c);
    entryColor_ = c;
    FillFields(c);
  };
  grey_->onPick = [this](COLORREF c) {
    ColorChosen(c);
    entryColor_ = c;
    FillFields(c);
  };
  standardLayout->insertWidget(0, new QLabel("Colors:", standard));
  tabs_->addTab(standard, "Standard");

  // The spectrum and the luminance bar above the fields: hue, saturation
  // and luminance beside red, green and blue.
  auto* custom = new QWidget;
  auto* customLayout = new QVBoxLayout(custom);
  auto* areas = new QHBoxLayout;
  spectrum_ = new HlsArea(true, QSize(160, 96), custom);
  luminance_ = new HlsArea(false, QSize(20, 96), custom);
  areas->addWidget(spectrum_);
  areas->addWidget(luminance_);
  areas->addStretch(1);
  customLayout->addLayout(areas);
  spectrum_->onPick = [this](const PickerHls& hls) { PickHls(hls); };
  luminance_->onPick = [this](const PickerHls& hls) { PickHls(hls); };
  auto* grid = new QGridLayout;
  customLayout->addLayout(grid);
  customLayout->addStretch(1);
  struct FieldDef {
    std::uint32_t id;
    const char* label;
    int row, column;
  };
  const FieldDef defs[] = {{kHue, "Hue:", 0, 0},   {kSaturation, "Sat:", 1, 0}, {kLuminance, "Lum:", 2, 0},
                           {kRed, "Red:", 0, 2},   {kGreen, "Green:", 1, 2},    {kBlue, "Blue:", 2, 2}};
  for (const FieldDef& def : defs) {
    auto* box = new PickerField(custom);
    grid->addWidget(new QLabel(def.label, custom), def.row, def.column);
    grid->addWidget(box, def.row, def.column + 1);
    // All six fields must be in the map before SetColor runs at the end, since FillFields uses the
    // pointers it finds there without a test.
    fields_[def.id] = box;
    AddControl(def.id, box);
    box->installEventFilter(this);
    const bool rgb = def.id == kRed || def.id == kGreen || def.id == kBlue;
    // Every typed digit counts at once, before the field loses the focus.
    connect(box, &QSpinBox::valueChanged, this, [this, rgb, id = def.id] {
      // The range check comes first, so a number above 255 does not reach the colour calculation.
      if (!InRange(id)) return;
      rgb ? RgbChanged() : HlsChanged();
    });
  }
  tabs_->addTab(custom, "Custom");
  SetColor(initial);
}

bool CNestedColorPicker::eventFilter(QObject* watched, QEvent* event) {
  // An entry starts when a field takes the focus and ends when it loses
  // it: a value out of range takes back the whole entry.
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) entryColor_ = color_;
  return platform::Dialog::eventFilter(watched, event);
}

bool CNestedColorPicker::InRange(std::uint32_t id) {
  // Values set by the picker itself are not checked; the change handlers ignore them too.
  if (updating_) return true;
  QSpinBox* box = fields_[id];
  if (box->value() <= kFieldMax) return true;
  // The range check of the field: the user is told, and the entry changes
  // nothing: the fields and the colour are as before it.
  platform::MessageBox("Please enter an integer between 0 and 255.", platform::MB_OK | platform::MB_ICONWARNING);
  const COLORREF before = entryColor_;
  FillFields(before);
  hexagon_->Select(before);
  grey_->Select(before);
  // Earlier digits of the entry may already have been reported as colours, so the owner is called
  // again only if the colour really goes back.
  if (color_ != before) ColorChosen(before);
  box->setFocus();
  // With the text selected, the next digit typed replaces the restored value.
  box->selectAll();
  return false;
}

void CNestedColorPicker::SetColor(COLORREF color) {
  color_ = color;
  entryColor_ = color;
  hexagon_->Select(color);
  grey_->Select(color);
  FillFields(color);
}

int CNestedColorPicker::ActiveTab() const { return tabs_->currentIndex(); }
void CNestedColorPicker::SetActiveTab(int index) {
  if (index >= 0 && index < tabs_->count()) tabs_->setCurrentIndex(index);
}

// The colour is stored before the callback runs, so the owner can already read the new one from
// the picker.
void CNestedColorPicker::ColorChosen(COLORREF color) {
  color_ = color;
  if (onColorChosen) onColorChosen(color);
}

bool CNestedColorPicker::ClickHexagon(QPoint point) { return hexagon_->PickAt(point); }
bool CNestedColorPicker::ClickGrey(QPoint point) { return grey_->PickAt(point); }

// A changed value raises valueChanged and so acts like typing, including the range warning above
// 255. Unknown ids are ignored.
void CNestedColorPicker::SetField(std::uint32_t id, int value) {
  if (auto it = fields_.find(id); it != fields_.end()) it->second->setValue(value);
}

int CNestedColorPicker::Field(std::uint32_t id) const {
  auto it = fields_.find(id);
  return it != fields_.end() ? it->second->value() : 0;
}

void CNestedColorPicker::ShowHls(const PickerHls& hls) {
  if (spectrum_ != nullptr) spectrum_->Show(hls);
  if (luminance_ != nullptr) luminance_->Show(hls);
}

// Passes the picked values on instead of deriving them from the colour again. Rounding to RGB
// loses them: at saturation 0 the result is grey, which carries no hue, and the cross would jump
// sideways.
void CNestedColorPicker::PickHls(const PickerHls& hls) {
  const COLORREF color = PickerHlsToRgb(hls);
  FillFields(color, hls);
  ColorChosen(color);
  entryColor_ = color;
  hexagon_->Select(color);
  grey_->Select(color);
}

void CNestedColorPicker::ClickSpectrum(QPoint point) { spectrum_->PickAt(point); }
void CNestedColorPicker::ClickLuminance(QPoint point) { luminance_->PickAt(point); }

void CNestedColorPicker::FillFields(COLORREF color) { FillFields(color, RgbToPickerHls(color)); }

void CNestedColorPicker::FillFields(COLORREF color, const PickerHls& hls) {
  // Each setValue may emit valueChanged at once. Without the flag, the new red would be combined
  // with the old green and blue and reported as a colour. The flag is a plain bool, so calling
  // this inside another guarded stretch would end that guard early.
  updating_ = true;
  ShowHls(hls);
  fields_[kRed]->setValue(RgbRed(color));
  fields_[kGreen]->setValue(RgbGreen(color));
  fields_[kBlue]->setValue(RgbBlue(color));
  fields_[kHue]->setValue(HlsToField(hls.h));
  fields_[kLuminance]->setValue(HlsToField(hls.l));
  fields_[kSaturation]->setValue(HlsToField(hls.s));
  updating_ = false;
}

void CNestedColorPicker::RgbChanged() {
  if (updating_) return;
  const COLORREF color = MakeRgb(Field(kRed), Field(kGreen), Field(kBlue));
  ColorChosen(color);
  FillFields(color);
  hexagon_->Select(color);
  grey_->Select(color);
}

// Writes the red, green and blue fields but leaves the three typed ones alone, since values
// derived back from rounded RGB could change under the user's hands. Hue 0, luminance 127 and
// saturation 255 become 0.002, 0.5 and 1.0, which gives (255, 3, 0).
void CNestedColorPicker::HlsChanged() {
  if (updating_) return;
  const COLORREF color =
      PickerHlsToRgb({FieldToHls(Field(kHue)), FieldToHls(Field(kLuminance)), FieldToHls(Field(kSaturation))});
  updating_ = true;
  fields_[kRed]->setValue(RgbRed(color));
  fields_[kGreen]->setValue(RgbGreen(color));
  fields_[kBlue]->setValue(RgbBlue(color));
  updating_ = false;
  ColorChosen(color);
  hexagon_->Select(color);
  grey_->Select(color);
  // The areas get the field values rather than ones derived from the colour, so the cross keeps
  // its hue even where the result is grey, black or white.
  ShowHls(PickerHls{FieldToHls(Field(kHue)), FieldToHls(Field(kLuminance)), FieldToHls(Field(kSaturation))});
}
