// Colour arithmetic on plain COLORREF values (0x00BBGGRR): the text colour
// that reads on a background (black or white by its CIE lightness), greys,
// blends, and the integer HLS model (0..600) used to recolour images to a
// chosen colour. Pure functions; any thread.
#pragma once

#include "platform/core/Types.h"

// Hue, lightness and saturation on a 0..600 scale; a grey has hue 400.
struct HlsColor {
  int hue = 0;
  int lightness = 0;
  int saturation = 0;
  bool operator==(const HlsColor&) const = default;
};

constexpr int kHlsScale = 600;
constexpr int kHlsUndefinedHue = 400;

// CIE L* (0..100) of a colour.
double CieLightness(COLORREF color);

// Black when the colour's L* is above 85, else white.
COLORREF ContrastTextColor(COLORREF color);
// A grey that stands out from the colour: L* - 30 on light colours,
// 0.6 * L* + 40 on dark ones.
COLORREF ContrastGray(COLORREF color);

HlsColor RgbToHls(COLORREF color);
COLORREF HlsToRgb(int hue, int lightness, int saturation);
inline COLORREF HlsToRgb(const HlsColor& hls) { return HlsToRgb(hls.hue, hls.lightness, hls.saturation); }

// a := a - b per channel, 0 where negative.
void SubtractColor(COLORREF& a, COLORREF b);
// a + (b - a) * percent / 100 per channel.
COLORREF BlendColor(COLORREF a, COLORREF b, int percent);

// Writes into `destination` the `count` colours of `source` shifted so that
// source[referenceIndex] takes the target's hue, lightness and saturation;
// the other entries move with it. Nothing happens when the reference index
// lies outside the table.
void RecolorTable(const COLORREF* source, COLORREF* destination, int count, COLORREF target,
                  int referenceIndex);
