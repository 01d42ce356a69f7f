// The layout unit, row height and fonts of the trace view at each of its
// eleven zoom steps (0 to 10), on the screen and on a printer. The view sets
// them with its zoom; rows and cells measure everything in row heights.
// Pure functions: any thread.
#pragma once

#include "platform/ui/Dc.h"

class CDisplayOptions;

// The layout unit at zoom 0 for a screen of the height: 480 and 600 lines
// 6, 1024 lines 12, 1200 lines 14, other heights 10.
int ScreenBaseUnit(int screenHeight);

// The base unit of printing until a printer context gives its own.
constexpr int kPrintBaseUnit = 50;
// The row font's character set.
constexpr int kRowFontCharSet = 186;
constexpr int kMaxZoomLevel = 10;
// Pitch and family of the data and tip fonts: fixed pitch, modern family.
constexpr std::uint8_t kFixedPitchModern = 0x31;

struct ZoomMetrics {
  int rowUnit = 0;     // layout unit in device pixels
  int fontHeight = 0;  // height of the row font
  int rowHeight = 0;   // the standard row height: font height plus the row margin
  platform::FontDesc rowFont;  // cell texts: the options' fields font
  platform::FontDesc dataFont;  // data dumps: the options' data font, fixed pitch
  platform::FontDesc tipFont;   // tips: the options' data font, two pixels taller
};

// The metrics of a zoom level (clamped to 0..10): the unit grows by 2 per
// step on the screen and by 4 on a printer; the font is 5/6 of the unit,
// half as wide as high on the screen up to zoom 2.
ZoomMetrics ComputeZoomMetrics(int level, int baseUnit, bool printing, const CDisplayOptions* options);
