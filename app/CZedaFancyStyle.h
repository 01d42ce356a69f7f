// The program's own look of toolbars, bars and their buttons: a Qt proxy
// style that follows the style choices of "Misc" "VisManParams" (seven
// 32-bit values, 28 bytes), two toolbar colours from "colors.ini" and three
// button pictures ("button_normal.bmp", "button_pressed.bmp",
// "button_active.bmp") read from the data folders, the user's first.
// User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>
#include <QProxyStyle>
#include <QRect>

#include "platform/core/Types.h"

// The style choices.
struct VisManParams {
  static constexpr const char* kSection = "Misc";
  static constexpr const char* kValue = "VisManParams";
  std::int32_t buttons = 0;     // 0 standard; 1 always visible; 2 with coloured level buttons; 3 pictures
  std::int32_t background = 0;  // 0 none; 1 right to left; 2 top to bottom; 3 bottom to top
  std::int32_t grippers = 0;    // 0 standard; 1 gradient with shadow; 2 round
  std::int32_t separators = 0;  // 0 standard; 1 invisible
  COLORREF c1 = MakeRgb(220, 220, 192);  // level button, normal
  COLORREF c2 = MakeRgb(251, 251, 232);  // level button, pressed
  COLORREF c3 = MakeRgb(132, 118, 132);  // gradients

  // From the profile; a missing value gives the defaults, a shorter one
  // keeps the defaults of the values it lacks.
  static VisManParams Load();
  static VisManParams FromBytes(const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> ToBytes() const;
};

// The two colours of "colors.ini".
struct ToolbarColors {
  std::optional<COLORREF> background;
  std::optional<COLORREF> highlight;
  static ToolbarColors Parse(const std::string& text);
};

// One fill of the round gripper: the rectangle and its colour.
struct GripperFill {
  QRect rect;
  COLORREF color;
};
// The fills that draw a round gripper in the rectangle, outermost first.
std::vector<GripperFill> RoundGripperFills(QRect rect, bool horizontal, COLORREF highlight, COLORREF c3);

class CZedaFancyStyle : public QProxyStyle {
 public:
  // Button pictures by state.
  enum class ButtonState { Normal, Pressed, Highlighted };

  CZedaFancyStyle();

  const VisManParams& Params() const { return params_; }
  void SetParams(const VisManParams& params) { params_ = params; }
  const QImage& Picture(ButtonState state) const { return pictures_[static_cast<std::size_t>(state)]; }
  const ToolbarColors& Colors() const { return colors_; }
  // The picture for a plain toolbar button in a state (null when none).
  const QImage* ButtonPicture(ButtonState state, bool pressedOrChecked) const;
  // The fill of a level button (choice 2), or none.
  std::optional<COLORREF> LevelButtonFill(ButtonState state, bool pressedOrChecked) const;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;

 private:
  VisManParams params_;
  ToolbarColors colors_;
  std::array<QImage, 3> pictures_;
};

// Makes the style the program's (once, before the main window shows).
void InstallProgramStyle();
