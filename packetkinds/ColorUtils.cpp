/*
 * Measures how light a colour looks, picks a contrasting black, white or grey from that, and
 * subtracts, blends or recolours colours channel by channel. Recolouring goes through hue,
 * lightness and saturation: RecolorTable converts the reference, the target and each entry with
 * RgbToHls, shifts the hue, scales the other two, and hands the result to HlsToRgb. No state is
 * kept between calls.
 */
#include "packetkinds/ColorUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

double CieLightness(COLORREF color) {
  const double y = (0.212671 * RgbRed(color) + 0.71516 * RgbGreen(color) + 0.072169 * RgbBlue(color)) / 255.0;
  // At or below 0.008856 the straight line takes over from the cube root, so that black yields 0
  // and not -16.
  return y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.3 * y;
}

COLORREF ContrastTextColor(COLORREF color) { return CieLightness(color) > 85.0 ? 0x000000 : 0xFFFFFF; }

COLORREF ContrastGray(COLORREF color) {
  const double l = CieLightness(color);
  const double v = l > 85.0 ? l - 30.0 : 0.6 * l + 40.0;
  // v lies between 40 and 91, so the product fits a byte: white gives 70 * 2.55, cut to 178.
  const unsigned level = static_cast<unsigned>(static_cast<int>(v * 2.55)) & 0xFF;
  return MakeRgb(level, level, level);
}

HlsColor RgbToHls(COLORREF color) {
  const int r = static_cast<int>(RgbRed(color));
  const int g = static_cast<int>(RgbGreen(color));
  const int b = static_cast<int>(RgbBlue(color));
  const int max = std::max({r, g, b});
  const int min = std::min({r, g, b});
  HlsColor hls;
  hls.lightness = ((max + min) * kHlsScale + 255) / 510;
  // A grey must leave here, since span would be 0 and is a divisor below. Pure blue also has hue
  // 400, so saturation 0 is what marks a grey.
  if (max == min) {
    hls.saturation = 0;
    hls.hue = kHlsUndefinedHue;
    return hls;
  }
  const int span = max - min;
  const int s = hls.lightness <= kHlsScale / 2 ? max + min : 510 - max - min;
  hls.saturation = (span * kHlsScale + s / 2) / s;
  const auto delta = [&](int c) { return ((max - c) * 100 + span / 2) / span; };
  int hue;
  // The largest channel sets the sector: red around 0, green around 200, blue around 400. RGB 255,
  // 0, 128 gives 50 - 100 = -50, which wraps to 550.
  if (r == max) {
    hue = delta(b) - delta(g);
  } else if (g == max) {
    hue = 200 + delta(r) - delta(b);
  } else {
    hue = 400 + delta(g) - delta(r);
  }
  if (hue < 0) hue += kHlsScale;
  if (hue > kHlsScale) hue -= kHlsScale;
  hls.hue = hue;
  return hls;
}

namespace {

// One channel's value (0..600) at a hue; the hue wraps as a 16-bit value.
int HueToValue(int m1, int m2, int hue) {
  // HlsToRgb passes hue - 200, negative for hues below 200: -200 becomes 65336, then 64736, and
  // ends at m1 just as 400 does.
  int h = static_cast<std::uint16_t>(hue);
  if (h > kHlsScale) h -= kHlsScale;
  if (h < 100) return m1 + ((m2 - m1) * h + 50) / 100;
  if (h < 300) return m2;
  if (h > 399) return m1;
  return m1 + ((m2 - m1) * (400 - h) + 50) / 100;
}

unsigned ToChannel(int v) { return static_cast<unsigned>((v * 255 + kHlsScale / 2) / kHlsScale) & 0xFF; }

}  // namespace

COLORREF HlsToRgb(int hue, int lightness, int saturation) {
  if (saturation == 0) {
    const unsigned v = static_cast<unsigned>(lightness * 255 / kHlsScale) & 0xFF;
    return MakeRgb(v, v, v);
  }
  const int m2 = lightness <= kHlsScale / 2
                     ? (lightness * (kHlsScale + saturation) + kHlsScale / 2) / kHlsScale
                     : lightness + saturation - (lightness * saturation + kHlsScale / 2) / kHlsScale;
  const int m1 = 2 * lightness - m2;
  return MakeRgb(ToChannel(HueToValue(m1, m2, hue + 200)), ToChannel(HueToValue(m1, m2, hue)),
                 ToChannel(HueToValue(m1, m2, hue - 200)));
}

void SubtractColor(COLORREF& a, COLORREF b) {
  const auto sub = [](unsigned x, unsigned y) { return x > y ? x - y : 0u; };
  a = MakeRgb(sub(RgbRed(a), RgbRed(b)), sub(RgbGreen(a), RgbGreen(b)), sub(RgbBlue(a), RgbBlue(b)));
}

COLORREF BlendColor(COLORREF a, COLORREF b, int percent) {
  // The difference is taken signed because b may be darker: 200 towards 100 at 25 percent gives
  // 200 - 25 = 175.
  const auto mix = [percent](unsigned x, unsigned y) {
    const int from = static_cast<int>(x);
    return static_cast<unsigned>(from + (static_cast<int>(y) - from) * percent / 100) & 0xFF;
  };
  return MakeRgb(mix(RgbRed(a), RgbRed(b)), mix(RgbGreen(a), RgbGreen(b)), mix(RgbBlue(a), RgbBlue(b)));
}

void RecolorTable(const COLORREF* source, COLORREF* destination, int count, COLORREF target,
                  int referenceIndex) {
  if (source == nullptr || destination == nullptr || referenceIndex < 0 || referenceIndex >= count) return;
  const HlsColor reference = RgbToHls(source[referenceIndex]);
  const HlsColor wanted = RgbToHls(target);
  const int s1 = reference.saturation == 0 ? 1 : reference.saturation;
  int base;
  float kl;
  // Lightening scales the distance to white, darkening the distance to black, so that end stays
  // fixed. With reference 300 and target 450, kl is 0.5 and an entry of 200 becomes 600 - 200 =
  // 400.
  if (reference.lightness < wanted.lightness) {
    base = kHlsScale;
    kl = static_cast<float>(kHlsScale - wanted.lightness) / static_cast<float>(kHlsScale - reference.lightness);
  } else {
    base = 0;
    const int l1 = reference.lightness == 0 ? 1 : reference.lightness;
    kl = static_cast<float>(wanted.lightness) / static_cast<float>(l1);
  }
  const float ks = static_cast<float>(wanted.saturation) / static_cast<float>(s1);
  for (int i = 0; i < count; ++i) {
    const HlsColor hls = RgbToHls(source[i]);
    const int hue = hls.hue + wanted.hue - reference.hue;
    const int lightness = base + static_cast<int>(static_cast<float>(hls.lightness - base) * kl);
    const int saturation = std::min(kHlsScale, static_cast<int>(static_cast<float>(hls.saturation) * ks));
    destination[i] = HlsToRgb(hue, lightness, saturation);
  }
}
