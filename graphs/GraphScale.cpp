/*
 * Does the arithmetic of the axes: number texts, mapping between values and pixels on linear (0)
 * and logarithmic (1) scales, tick steps, scroll bar figures and colour lightening. MapToPixel and
 * MapToValue are inverses and must be changed together. ComputeScrollInfo builds on MapToPixel,
 * and ComputeTicks measures texts from FormatNumber to see how much room labels need. The
 * functions keep no state between calls.
 */
#include "graphs/GraphScale.h"

#include <cmath>
#include <cstdio>

// Drops the fraction and builds the text from the right in groups of three: 1234567.8 gives
// ",567", then ",234", then "1", so "1,234,567".
std::string FormatNumber(double value) {
  if (!std::isfinite(value)) return value != value ? "0" : (value < 0 ? "-inf" : "inf");
  if (std::fabs(value) <= kGraphEpsilon) return "0";
  double b = std::fabs(value);
  std::string text;
  char group[32];
  while (b > kGraphEpsilon) {
    const double g = std::fmod(b, 1000.0);
    b = std::floor(b * 0.001);
    const long digits = static_cast<long>(g);
    // b already holds what is above this group; at 0 this is the leading group, which takes no
    // comma or zero padding.
    std::snprintf(group, sizeof group, b != 0.0 ? ",%03ld" : "%ld", digits);
    text = group + text;
  }
  // A negative value whose whole part is 0 reads "0", not "-0".
  if (value < 0 && text != "0") text = "-" + text;
  return text;
}

namespace {
// Adding 1 makes 0 map to 0 and keeps the logarithm defined down to just above -1.
double L(double u) { return std::log10(u + 1.0); }
}  // namespace

// min lands on p0 and max on p1, which may be the smaller pixel; v is not clamped. Logarithmic
// from 0 to 99 over pixels 0 to 100, the value 9 gives 50, as the logarithms are 0, 1 and 2.
double MapToPixel(int scaleType, double min, double max, double p0, double p1, double v) {
  if (std::fabs(max - min) <= kGraphEpsilon) return p0;
  if (scaleType == 0) return p0 + (v - min) * (p1 - p0) / (max - min);
  if (scaleType == 1) {
    if (min > 0) return p0 + (L(v) - L(min)) * (p1 - p0) / (L(max) - L(min));
    // For a min of 0 or less the values are measured from min. A v more than 1 below min then
    // gives NaN, which LimitPixel turns into 0.
    return p0 + (L(v - min) - L(0)) * (p1 - p0) / (L(max - min) - L(0));
  }
  return 0.0;
}

// Undoes MapToPixel branch by branch: pixel 50 of 0 to 100 on a logarithmic 0 to 99 gives 10 - 1 =
// 9.
double MapToValue(int scaleType, double min, double max, double p0, double p1, double p) {
  if (std::fabs(p1 - p0) <= kGraphEpsilon) return min;
  if (scaleType == 0) return min + (max - min) * (p - p0) / (p1 - p0);
  if (scaleType == 1) {
    const double t = (p - p0) / (p1 - p0);
    if (min > 0) return std::pow(10.0, L(min) + (L(max) - L(min)) * t) - 1.0;
    return min + std::pow(10.0, L(0) + (L(max - min) - L(0)) * t) - 1.0;
  }
  return 0.0;
}

int LimitPixel(double pixel) {
  if (pixel != pixel) return 0;
  // Converting a double outside int's range is undefined, so the limits come before the cast.
  // Halves round up: 2.5 gives 3, -2.5 gives -2.
  if (pixel > 2147483647.0) pixel = 2147483646.0;
  if (pixel < -2147483648.0) pixel = -2147483647.0;
  return static_cast<int>(std::floor(pixel + 0.5));
}

// Tries rising steps of 1, 2 and 5 times a base and takes the first whose ticks are at least a
// label apart. For 0 to 100 over 200 pixels, labels 20 high and no units, steps 1, 2 and 5 give 2,
// 4 and 10 pixels, and step 10 gives 20 and is taken. On failure the step is 0.
bool ComputeTicks(double min, double max, double pixelLength, GraphTextMeasurer& measurer, bool measureWidth,
                  const CGraphValueType& valueType, TickChoice& ticks) {
  ticks.step = 0.0;
  ticks.first = min;
  const auto& units = valueType.GetUnits();
  if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(max - min) || !std::isfinite(pixelLength))
    return false;
  const double f0 = units.empty() || units[0].factor == 0 ? 1.0 : units[0].factor;
  std::size_t next = 1;  // index of the next unit
  double s = measureWidth ? measurer.TextWidth(FormatNumber(max / f0)) + 8 : measurer.TextHeight("0");
  static constexpr int kMultipliers[3] = {1, 2, 5};
  double base = f0;
  int i = 0;
  bool noMoreUnits = next >= units.size();
  if (s > 0) {
    // Each pass raises the step; the step outgrows any finite range within a
    // few hundred passes, and the cap guards the arithmetic's corner cases.
    for (int pass = 0;; ++pass) {
      ticks.step = kMultipliers[i] * base;
      // The room this step needs: that of its own labels. A step that
      // carries the base into the next unit is still labelled in the
      // current one, so the next unit's (shorter) labels only count from
      // the next pass on.
      const double need = s;
      double n = (max - min) / ticks.step;
      if (!(n > kGraphEpsilon) || pass > 2000 || !std::isfinite(ticks.step)) {
        ticks.step = 0.0;
        return false;
      }
      // Past 2^53 adding 1 no longer changes n: stop there, not loop.
      while (ticks.step * n < max - min && n + 1 != n) n += 1;
      const double r = pixelLength / n;
      if (++i == 3) {
        i = 0;
        base *= 10;
        // On reaching the next unit the base changes to that unit's factor: with factors 1 and 60
        // the steps run 10, 20, 50, 60, 120, 300. The factors must therefore ascend.
        if (!noMoreUnits && base >= units[next].factor) {
          base = units[next].factor;
          if (next + 1 < units.size()) {
            if (measureWidth) s = measurer.TextWidth(FormatNumber(max / units[next].factor)) + 8;
            ++next;
          } else {
            noMoreUnits = true;
          }
        }
      }
      if (r >= need) break;
    }
  } else {
    return false;
  }
  // The first multiple of the step not below min: for min 13 and step 5 this gives 10, and the
  // loop moves it to 15.
  ticks.first = std::floor(min / ticks.step) * ticks.step;
  while (ticks.first < min) ticks.first += ticks.step;
  // The last match wins, so with ascending factors it is the largest unit dividing both the first
  // tick and the step.
  for (const UnitScale& u : units) {
    if (u.factor != 0 && std::fmod(ticks.first, u.factor) == 0.0 && std::fmod(ticks.step, u.factor) == 0.0)
      ticks.unit = u;
  }
  return true;
}

// Maps the data's ends as if the visible range filled the track, then scales to 32000. For data 0
// to 100, visible 25 to 75 and a track of 100, the ends fall at -50 and 150, giving page 16000 and
// position 8000. Reversed, the position counts from the far end.
ScrollInfo ComputeScrollInfo(int scaleType, double dmin, double dmax, double vmin, double vmax, int nearEdge,
                             int farEdge, bool reversed) {
  ScrollInfo info;
  if (vmax > dmax || vmax < dmin) vmax = dmax;
  if (vmin < dmin || vmin > dmax) vmin = dmin;
  if (vmin == vmax) return info;
  const double c = nearEdge, d = farEdge;
  const double h = MapToPixel(scaleType, vmin, vmax, c, d, dmin);
  const double g = MapToPixel(scaleType, vmin, vmax, c, d, dmax);
  if (!std::isfinite(g - h) || std::fabs(g - h) <= kGraphEpsilon) return info;
  const int o = static_cast<int>((d - c) * -31999.0 / (g - h));
  info.page = 1 - o;
  info.position = reversed ? static_cast<int>((g - d) * 32000.0 / (g - h)) : static_cast<int>((c - h) * 32000.0 / (g - h));
  return info;
}

// 100 percent keeps the colour and 0 gives white; at 50 a channel of 0 becomes 127. A percent
// outside 0 to 100 would take channels out of their range.
COLORREF Lighten(COLORREF colour, int percent) {
  auto one = [percent](unsigned c) {
    return static_cast<unsigned>(c + (255.0 - c) * (100 - percent) * 0.01);
  };
  return MakeRgb(one(RgbRed(colour)), one(RgbGreen(colour)), one(RgbBlue(colour)));
}
