/*
 * Paints toolbars, tool buttons, dock titles and progress bars as a Qt proxy style and passes
 * whatever it does not paint itself to QProxyStyle. The constructor reads the profile choices, the
 * button pictures and the two toolbar colours once; the paint methods then only read those
 * members, so SetParams affects later paints and asks for no repaint itself. For a plain toolbar
 * button, drawComplexControl has drawPrimitive paint the interior and then drawControl the label,
 * an order that keeps the label on top. The byte conversion, the colour parser and the gripper
 * fills need no painter.
 */
#include "app/CZedaFancyStyle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>

#include "documents/CommandIds.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"
#include "platform/ui/FrameWnd.h"

namespace {

QColor ToQColor(COLORREF c) { return QColor(RgbRed(c), RgbGreen(c), RgbBlue(c)); }

// The level toolbar's buttons carry the level commands.
std::uint32_t CommandOf(const QWidget* widget) {
  // qobject_cast yields null for a null widget, so the widget of a paint call can be passed on
  // unchecked.
  const auto* button = qobject_cast<const QToolButton*>(widget);
  // Buttons without an action (a toolbar's extension arrow) carry none.
  const QAction* action = button != nullptr ? button->defaultAction() : nullptr;
  return action != nullptr ? platform::FrameWnd::CommandIdOf(action) : 0;
}

// The level buttons: kCmdFirstLevel + level, below kCmdLastLevel (which
// reaches one past the last level and has no button).
bool IsLevelCommand(std::uint32_t id) { return id >= kCmdFirstLevel && id < kCmdLastLevel; }

// A plain toolbar button: a tool button on a toolbar without a menu of its
// own.
bool IsPlainToolbarButton(const QWidget* widget) {
  const auto* button = qobject_cast<const QToolButton*>(widget);
  // Buttons with a menu or a split arrow stay with the base style, because drawComplexControl
  // paints just a panel and a label and would lose the arrow.
  return button != nullptr && qobject_cast<const QToolBar*>(button->parentWidget()) != nullptr &&
         button->menu() == nullptr && button->popupMode() != QToolButton::MenuButtonPopup;
}

}  // namespace

// ------------------------------------------------------------------ choices

VisManParams VisManParams::FromBytes(const std::vector<std::uint8_t>& bytes) {
  VisManParams p;
  // The array starts with the defaults, so a value that the bytes do not reach keeps its own.
  std::int32_t values[7] = {p.buttons, p.background, p.grippers, p.separators, static_cast<std::int32_t>(p.c1),
                            static_cast<std::int32_t>(p.c2), static_cast<std::int32_t>(p.c3)};
  // Only whole groups of four bytes count: 10 bytes set buttons and background and the last two
  // are ignored, as is everything past byte 28.
  for (std::size_t i = 0; i < 7 && (i + 1) * 4 <= bytes.size(); ++i) {
    // Low byte first: 02 01 00 00 gives 258. The top byte is made unsigned before its shift, since
    // a byte of 128 or more would otherwise be shifted into the sign bit of an int.
    values[i] = static_cast<std::int32_t>(bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (bytes[i * 4 + 2] << 16) |
                                          (static_cast<std::uint32_t>(bytes[i * 4 + 3]) << 24));
  }
  p.buttons = values[0];
  p.background = values[1];
  p.grippers = values[2];
  p.separators = values[3];
  p.c1 = static_cast<COLORREF>(values[4]);
  p.c2 = static_cast<COLORREF>(values[5]);
  p.c3 = static_cast<COLORREF>(values[6]);
  return p;
}

std::vector<std::uint8_t> VisManParams::ToBytes() const {
  // The order must match that of FromBytes, as the bytes carry no names. Unsigned copies make the
  // shifts below plain bit moves for negative choices too.
  const std::uint32_t values[7] = {static_cast<std::uint32_t>(buttons), static_cast<std::uint32_t>(background),
                                   static_cast<std::uint32_t>(grippers), static_cast<std::uint32_t>(separators),
                                   c1, c2, c3};
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t v : values) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  }
  return bytes;
}

VisManParams VisManParams::Load() {
  const auto bytes = platform::Profile::User().GetBinary(kSection, kValue);
  // A stored but empty value goes through FromBytes and ends with the defaults as well.
  return bytes.has_value() ? FromBytes(*bytes) : VisManParams{};
}

ToolbarColors ToolbarColors::Parse(const std::string& text) {
  ToolbarColors colors;
  std::istringstream lines(text);
  std::string line;
  int index = 0;
  // The position of a line decides which key it may hold: the background on the first, the
  // highlight on the second. A blank first line or swapped lines therefore leave colours unset,
  // and later lines are not read.
  while (index < 2 && std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int r = 0, g = 0, b = 0;
    const char* format = index == 0 ? "ToolbarBackgroundColor(RGB)=%d,%d,%d" : "ToolbarBackgroundHighLightColor(RGB)=%d,%d,%d";
    // All three numbers must be read or the colour stays empty, which callers can tell from black.
    // Out-of-range numbers are clamped: 300,-5,10 becomes 255,0,10.
    if (std::sscanf(line.c_str(), format, &r, &g, &b) == 3) {
      const COLORREF c = MakeRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
      (index == 0 ? colors.background : colors.highlight) = c;
    }
    ++index;
  }
  return colors;
}

// Works inwards in rings, each one pixel smaller on every side, and returns overlapping fills that
// must be painted in order. A horizontal 10 by 20 rectangle at 0,0 shrinks to x 2 to 8 and y 3 to
// 17, a span of 6; the rings have spans 6, 4 and 2 and give two fills each.
std::vector<GripperFill> RoundGripperFills(QRect rect, bool horizontal, COLORREF highlight, COLORREF c3) {
  std::vector<GripperFill> fills;
  // Edges as the window system keeps them: right and bottom exclusive.
  int l = rect.left(), t = rect.top(), r = rect.left() + rect.width(), b = rect.top() + rect.height();
  if (horizontal) {
    l += 2, r -= 2, t += 3, b -= 3;
  } else {
    l += 3, r -= 3, t += 2, b -= 2;
  }
  int span = horizontal ? r - l : b - t;
  // Nothing is left after the shrink (and a span of -1 would divide by 0).
  if (span < 1) return fills;
  const int hl[3] = {static_cast<int>(RgbRed(highlight)), static_cast<int>(RgbGreen(highlight)),
                     static_cast<int>(RgbBlue(highlight))};
  const int lo[3] = {static_cast<int>(RgbRed(c3)), static_cast<int>(RgbGreen(c3)), static_cast<int>(RgbBlue(c3))};
  int step[3], outer[3], inner[3];
  for (int i = 0; i < 3; ++i) {
    // The outer colour runs from the highlight towards c3 and the inner one the other way. With
    // red 255 and 132 and a span of 6 the step is 123 / 7 = 17, so outer takes 255, 238, 221 and
    // inner 149, 166, 183; they approach each other but do not cross.
    step[i] = (hl[i] - lo[i]) / (span + 1);
    outer[i] = hl[i];
    inner[i] = lo[i] + step[i];
  }
  auto colour = [](const int c[3]) {
    return MakeRgb(std::clamp(c[0], 0, 255), std::clamp(c[1], 0, 255), std::clamp(c[2], 0, 255));
  };
  while (span >= 1) {
    fills.push_back({QRect(l, t, r - l, b - t), colour(outer)});
    // The inner fill leaves the outer colour visible along the left and top edges only, and the
    // next ring leaves the inner colour along the right and bottom, which gives the rounded look.
    // At a span of 1 the inner rectangle would have no width, so it is left out.
    if (span > 1) fills.push_back({QRect(l + 1, t + 1, r - l - 1, b - t - 1), colour(inner)});
    ++l, ++t, --r, --b;
    for (int i = 0; i < 3; ++i) {
      outer[i] -= step[i];
      inner[i] += step[i];
    }
    // Both sides moved, so the span drops by 2 and the loop ends at 0 or -1.
    span = horizontal ? r - l : b - t;
  }
  return fills;
}

// -------------------------------------------------------------------- style

CZedaFancyStyle::CZedaFancyStyle() : params_(VisManParams::Load()) {
  // The order must follow the enumerators of ButtonState, because Picture uses the state as the
  // index.
  const char* const names[3] = {"button_normal.bmp", "button_pressed.bmp", "button_active.bmp"};
  for (int i = 0; i < 3; ++i) {
    const std::string path = platform::FindDataFile(names[i]);
    // A picture that is missing or cannot be loaded stays a null image, which ButtonPicture
    // reports as nullptr.
    if (!path.empty()) pictures_[static_cast<std::size_t>(i)].load(QString::fromStdString(path));
  }
  const std::string colors = platform::FindDataFile("colors.ini");
  QFile file(QString::fromStdString(colors));
  // Without the file both colours stay empty: the base style then paints the toolbar background
  // and the grippers use white as their highlight.
  if (!colors.empty() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    colors_ = ToolbarColors::Parse(file.readAll().toStdString());
  }
}

const QImage* CZedaFancyStyle::ButtonPicture(ButtonState state, bool pressedOrChecked) const {
  // Starts from the normal picture and replaces it by state. A highlighted button that is also
  // pressed or checked gets the pressed picture. If the chosen picture did not load, the result is
  // null and no other picture stands in for it.
  const QImage* picture = &Picture(ButtonState::Normal);
  if (state == ButtonState::Pressed) picture = &Picture(ButtonState::Pressed);
  if (state == ButtonState::Highlighted) {
    picture = pressedOrChecked ? &Picture(ButtonState::Pressed) : &Picture(ButtonState::Highlighted);
  }
  return picture->isNull() ? nullptr : picture;
}

std::optional<COLORREF> CZedaFancyStyle::LevelButtonFill(ButtonState state, bool pressedOrChecked) const {
  // Hovering alone does not change the colour: a highlighted button has c1 unless it is pressed or
  // checked, when it has c2.
  if (params_.buttons != 2) return std::nullopt;
  switch (state) {
    case ButtonState::Normal: return params_.c1;
    case ButtonState::Pressed: return params_.c2;
    case ButtonState::Highlighted: return pressedOrChecked ? params_.c2 : params_.c1;
  }
  return std::nullopt;
}

void CZedaFancyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
  switch (element) {
    case PE_PanelButtonTool: {
      // A break goes on to the base style at the end of the method, while a return ends the
      // painting here. So choice 0 gives the standard panel and a value above 3 gives no interior
      // at all.
      if (!IsPlainToolbarButton(widget) || params_.buttons == 0) break;
      if (params_.buttons > 3) return;
      // As the kit draws its buttons: under the mouse highlighted, else
      // pressed while pressed or checked, else normal.
      const bool sunken = (option->state & (State_Sunken | State_On)) != 0;
      const bool hover = (option->state & State_MouseOver) != 0;
      // Hover wins over sunken, so the sunken flag is passed on separately; a checked button under
      // the mouse is Highlighted with sunken true and still looks pressed.
      const ButtonState state = hover    ? ButtonState::Highlighted
                                : sunken ? ButtonState::Pressed
                                         : ButtonState::Normal;
      if (params_.buttons == 3) {
        if (const QImage* picture = ButtonPicture(state, sunken)) {
          painter->save();
          // The picture is drawn at its own size from the top left corner, not scaled to the
          // button. When there is none, the interior stays unpainted.
          painter->drawImage(option->rect.topLeft(), *picture);
          painter->restore();
        }
        return;  // no border with pictures
      }
      // 1 and 2: every button shows its border all the time.
      if (IsLevelCommand(CommandOf(widget))) {
        if (auto fill = LevelButtonFill(state, sunken)) {
          // The colour, then only the border over it: the base style's
          // raised panel is opaque and would hide the colour.
          painter->fillRect(option->rect, ToQColor(*fill));
          painter->save();
          painter->setPen(option->palette.color(QPalette::Dark));
          painter->setBrush(Qt::NoBrush);
          // An outline drawn with a one-pixel pen covers one pixel more than the rectangle's width
          // and height, so a 24 by 22 button passes 23 by 21 to keep its right and bottom lines
          // inside.
          painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
          painter->restore();
          return;
        }
      }
      // The option is const, so the extra flags go into a copy. They ask the base style for the
      // border of a hovered button; the sunken and checked flags are kept.
      QStyleOption raised(*option);
      raised.state |= State_Raised | State_MouseOver;
      // The qualified call reaches the base style; an unqualified one would come back to this
      // method without end.
      QProxyStyle::drawPrimitive(element, &raised, painter, widget);
      return;
    }
    // Just the drawing is dropped. The class overrides no metrics, so the gap between the buttons
    // remains.
    case PE_IndicatorToolBarSeparator:
      // Invisible separators on the toolbars (other bars keep theirs).
      if (params_.separators == 1) return;
      if (params_.separators != 0) return;
      break;
    case PE_IndicatorToolBarHandle: {
      const bool horizontal = (option->state & State_Horizontal) != 0;
      const COLORREF highlight = colors_.highlight.value_or(MakeRgb(255, 255, 255));
      if (params_.grippers == 1) {
        // The body is inset by 3 and its shadow is the same rectangle moved by 2 right and down.
        // In a 12 by 24 handle at 0,0 the body is 6 by 18 at 3,3 and the shadow starts at 5,5. The
        // shadow is translucent and goes first, so the body covers the overlap.
        const QRect r = option->rect.adjusted(3, 3, -3, -3);
        painter->fillRect(r.adjusted(2, 2, 2, 2), QColor(0, 0, 0, 60));
        QLinearGradient g(r.topLeft(), horizontal ? r.topRight() : r.bottomLeft());
        g.setColorAt(0, ToQColor(params_.c3));
        g.setColorAt(1, ToQColor(highlight));
        painter->fillRect(r, g);
        return;
      }
      if (params_.grippers == 2) {
        // Later fills lie on top of earlier ones, so the order of the list must be kept.
        for (const GripperFill& f : RoundGripperFills(option->rect, horizontal, highlight, params_.c3)) {
          painter->fillRect(f.rect, ToQColor(f.color));
        }
        return;
      }
      break;
    }
    case PE_PanelToolBar:
      if (colors_.background.has_value() && qobject_cast<const QToolBar*>(widget) != nullptr) {
        painter->fillRect(option->rect, ToQColor(*colors_.background));
        return;
      }
      break;
    default: break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void CZedaFancyStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                         QPainter* painter, const QWidget* widget) const {
  const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
  // Everything outside choices 1 to 3 and plain toolbar buttons is drawn whole by the base style.
  if (control != CC_ToolButton || tool == nullptr || !IsPlainToolbarButton(widget) || params_.buttons < 1 ||
      params_.buttons > 3) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  // The button's interior by the style's choice on every button, then its
  // picture and text.
  drawPrimitive(PE_PanelButtonTool, option, painter, widget);
  QStyleOptionToolButton label(*tool);
  // Picture and text move one pixel right and down while the button is pressed or checked: a label
  // at 10,4 is drawn at 11,5. The interior does not move.
  const int shift = (tool->state & (State_Sunken | State_On)) != 0 ? 1 : 0;
  label.rect = tool->rect.translated(shift, shift);
  drawControl(CE_ToolButtonLabel, &label, painter, widget);
}

void CZedaFancyStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
  // A progress bar is a plain bar of the highlight colour as far as its
  // value reaches in a sunken frame, as the system's progress control draws
  // it, with solid fills only: the base style's antialiased lines and
  // gradients are filled on the threads of Qt's global pool while the
  // drawing thread waits for them, and on a busy machine every progress
  // report of a trace's jobs held the windows that long.
  if (element == CE_ProgressBarGroove) {
    // Its frame: a sunken rectangle of single lines.
    const QRect r = option->rect;
    painter->fillRect(r.adjusted(1, 1, -1, -1), option->palette.brush(QPalette::Base));
    const QBrush dark = option->palette.brush(QPalette::Mid);
    const QBrush light = option->palette.brush(QPalette::Light);
    painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), dark);
    painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), dark);
    // The light lines come after the dark ones and so own the bottom left and top right corners.
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), light);
    painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), light);
    return;
  }
  if (element == CE_ProgressBarContents) {
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    // Computed in 64 bits because the difference of two ints can overflow. A range of 0, the busy
    // indicator, goes on to the base style.
    const qint64 range = bar != nullptr ? qint64{bar->maximum} - bar->minimum : 0;
    if (bar != nullptr && range > 0) {
      // The value can lie below the minimum, as after a reset, and then counts as no progress.
      // With 0 to 200, a value of 50 and an inner width of 100, the filled width is 100 * 50 / 200
      // = 25.
      const qint64 done = std::clamp<qint64>(qint64{bar->progress} - bar->minimum, 0, range);
      const QRect r = bar->rect.adjusted(1, 1, -1, -1);
      const bool horizontal = (bar->state & State_Horizontal) != 0;
      QRect filled = r;
      if (horizontal) {
        const int w = static_cast<int>(r.width() * done / range);
        filled.setWidth(w);
        // The bar fills from the right when exactly one of inverted appearance and right-to-left
        // layout holds; both together cancel out.
        if (bar->invertedAppearance != (bar->direction == Qt::RightToLeft)) filled.moveRight(r.right());
      } else {
        const int h = static_cast<int>(r.height() * done / range);
        // The bottom of a QRect is inclusive, hence the + 1: with a bottom row of 40 and a height
        // of 10, rows 31 to 40 are filled.
        filled.setTop(r.bottom() - h + 1);
        if (bar->invertedAppearance) filled.moveTop(r.top());
      }
      if (!filled.isEmpty()) painter->fillRect(filled, bar->palette.brush(QPalette::Highlight));
      return;
    }
  }
  // Docking bars get the gradient background (toolbars and the menu bar
  // keep theirs).
  if (element == CE_DockWidgetTitle && params_.background >= 1 && params_.background <= 3 &&
      qobject_cast<const QDockWidget*>(widget) != nullptr) {
    const QRect r = option->rect;
    const QColor face = option->palette.color(QPalette::Button);
    const QColor c3 = ToQColor(params_.c3);
    painter->save();
    painter->setClipRect(r);
    if (params_.background == 1) {
      // The gradient takes the rightmost 100 pixels, 200 to 299 when the right edge is 299, and
      // the rest is plain face colour. On a narrower title the band starts left of it, and the
      // clip keeps it from painting outside.
      const QRect band(r.right() - 99, r.top(), 100, r.height());
      QLinearGradient g(band.topRight(), band.topLeft());
      g.setColorAt(0, face);
      g.setColorAt(1, c3);
      painter->fillRect(r, face);
      painter->fillRect(band, g);
    } else {
      QLinearGradient g(r.topLeft(), r.bottomLeft());
      // Choice 2 has the face colour at the top and c3 at the bottom; choice 3 swaps them.
      g.setColorAt(params_.background == 2 ? 0 : 1, face);
      g.setColorAt(params_.background == 2 ? 1 : 0, c3);
      painter->fillRect(r, g);
    }
    // There is no return here: the base style still has to draw the title itself over the
    // gradient.
    painter->restore();
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void InstallProgramStyle() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  // A repeated call keeps the installed style with its parameters. The test is a dynamic_cast
  // because the class has no Q_OBJECT macro, which qobject_cast relies on.
  if (dynamic_cast<CZedaFancyStyle*>(QApplication::style()) != nullptr) return;
  // QApplication takes ownership of the style.
  QApplication::setStyle(new CZedaFancyStyle);
}
