// The colour picker of the colour, format and hiding page: a "Standard" tab
// with a hexagon of colours and a grey scale, and a "Custom" tab with a
// colour spectrum (hue across, saturation up), a luminance bar for the
// spectrum's colour, and red, green, blue, hue, saturation and luminance
// fields (0 to 255). Whatever colour the user picks on either tab goes to
// onColorChosen at once. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/core/Types.h"
#include "platform/ui/Dialog.h"

class QTabWidget;
class QSpinBox;

// Hue, luminance and saturation, each 0 to 1 (the standard HLS model).
struct PickerHls {
  double h = 0, l = 0, s = 0;
};
PickerHls RgbToPickerHls(COLORREF color);
COLORREF PickerHlsToRgb(const PickerHls& hls);
// A 0-1 value as a field shows it (x * 255 + 0.5, at most 255) and back
// ((v + 0.5) / 255, at most 1).
int HlsToField(double x);
double FieldToHls(int v);

class CNestedColorPicker : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 1020, kTabPlace = 1940;
  static constexpr std::uint32_t kRed = 1948, kGreen = 1949, kBlue = 1950, kHue = 1945, kSaturation = 1946,
                                 kLuminance = 1947;

  explicit CNestedColorPicker(COLORREF initial, QWidget* parent = nullptr);

  // Shows a colour on both tabs without reporting it.
  void SetColor(COLORREF color);
  COLORREF Color() const { return color_; }
  int ActiveTab() const;
  void SetActiveTab(int index);
  // A colour picked on a tab: stored and reported.
  void ColorChosen(COLORREF color);
  // A click on the Standard tab's hexagon or grey scale (widget points).
  bool ClickHexagon(QPoint point);
  bool ClickGrey(QPoint point);
  // A click on the Custom tab's spectrum or luminance bar (widget points).
  void ClickSpectrum(QPoint point);
  void ClickLuminance(QPoint point);
  // A field typed into on the Custom tab.
  void SetField(std::uint32_t id, int value);
  int Field(std::uint32_t id) const;

  std::function<void(COLORREF)> onColorChosen;

 // The hexagon and the grey scale (cells of colour); the spectrum and the
 // luminance bar.
  class Swatches;
  class HlsArea;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The range check of a field (0 to 255): false, after the message, when
  // its value is outside; the entry is then taken back.
  bool InRange(std::uint32_t id);
  void FillFields(COLORREF color);
  // The same for a colour chosen by its hue, luminance and saturation.
  void FillFields(COLORREF color, const PickerHls& hls);
  void RgbChanged();
  void HlsChanged();
  // The spectrum and the luminance bar show the colour.
  void ShowHls(const PickerHls& hls);
  void PickHls(const PickerHls& hls);

  COLORREF color_;
  // The colour when the current entry in a field began.
  COLORREF entryColor_;
  QTabWidget* tabs_ = nullptr;
  Swatches* hexagon_ = nullptr;
  Swatches* grey_ = nullptr;
  HlsArea* spectrum_ = nullptr;
  HlsArea* luminance_ = nullptr;
  std::map<std::uint32_t, QSpinBox*> fields_;
  bool updating_ = false;
};
