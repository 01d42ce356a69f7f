/*
 * Turns a zoom level and a base unit into the sizes and fonts of trace rows. ComputeZoomMetrics
 * derives each size from the one before, unit to font height to row height, and MakeFont adds the
 * user's face and style.
 */
#include "traceview/TraceViewZoom.h"

#include <algorithm>

#include "displayoptions/CDisplayOptions.h"

namespace {
// The pixels between the row font's height and the standard row height.
constexpr int kRowMargin = 5;

// A null entry keeps FontDesc's own face, weight and slant; size and character set are still set.
platform::FontDesc MakeFont(int height, bool narrow, const CFontDescription* entry) {
  platform::FontDesc font;
  font.height = height;
  font.width = narrow ? static_cast<int>(height * 0.5) : 0;
  font.charSet = static_cast<std::uint8_t>(kRowFontCharSet);
  if (entry != nullptr) {
    font.faceName = entry->FaceName;
    font.weight = entry->Weight();
    font.italic = entry->Italic != 0;
  }
  return font;
}
}  // namespace

int ScreenBaseUnit(int screenHeight) {
  switch (screenHeight) {
    case 480:
    case 600: return 6;
    case 1024: return 12;
    case 1200: return 14;
    default: return 10;
  }
}

ZoomMetrics ComputeZoomMetrics(int level, int baseUnit, bool printing, const CDisplayOptions* options) {
  level = std::clamp(level, 0, kMaxZoomLevel);
  ZoomMetrics m;
  // On the screen, base unit 10 at level 3 gives unit 16, font height 13 (80 / 6, cut) and row
  // height 18.
  m.rowUnit = baseUnit + (printing ? 4 : 2) * level;
  m.fontHeight = m.rowUnit * 5 / 6;
  const bool narrow = !printing && level <= 2;
  m.rowFont = MakeFont(m.fontHeight, narrow, options != nullptr ? options->FieldsFont.get() : nullptr);
  m.rowHeight = m.fontHeight + kRowMargin;
  // Data dumps line their units up in columns: the data font is fixed pitch.
  m.dataFont = MakeFont(m.fontHeight, narrow, options != nullptr ? options->DataFont.get() : nullptr);
  m.dataFont.pitchAndFamily = kFixedPitchModern;
  m.tipFont = MakeFont(m.fontHeight + 2, narrow, options != nullptr ? options->DataFont.get() : nullptr);
  m.tipFont.pitchAndFamily = kFixedPitchModern;
  return m;
}
