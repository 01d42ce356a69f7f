/*
 * Derives the text, faded and tree-line colours of the trace view from the given colours, channel
 * by channel or through the shared colour helpers.
 */
#include "traceview/CellColors_p.h"

#include "packetkinds/ColorUtils.h"

COLORREF CellContrastColor(COLORREF color) { return ContrastTextColor(color); }

COLORREF CellBlend(COLORREF a, COLORREF b, int percent) {
  auto mix = [percent](unsigned x, unsigned y) {
    // With percent 40, x 255 and y 0 the channel becomes 40 * 255 / 100 = 102.
    return static_cast<unsigned>((percent * static_cast<int>(x) + (100 - percent) * static_cast<int>(y)) / 100);
  };
  return MakeRgb(mix(RgbRed(a), RgbRed(b)), mix(RgbGreen(a), RgbGreen(b)), mix(RgbBlue(a), RgbBlue(b)));
}

COLORREF TreeLineColor(COLORREF background) {
  if (ContrastTextColor(background) == 0xFFFFFF) return BlendColor(background, 0xFFFFFF, 40);
  COLORREF color = background;
  SubtractColor(color, 0x222222);
  return color;
}
