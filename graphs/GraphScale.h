// The mapping between values and pixels on linear and logarithmic scales,
// the number format of axis labels, the choice of tick steps and label
// units, the scroll bars' view of a visible range and the lightening of bar
// colours. Pure arithmetic: text sizes come from a measurer that the
// drawing code supplies.
#pragma once

#include <string>

#include "graphs/CGraphValueType.h"
#include "platform/core/Types.h"

constexpr double kGraphEpsilon = 2.220446049250313e-16;
constexpr int kScrollRange = 32000;

// Measures single-line texts in the current axis font.
class GraphTextMeasurer {
 public:
  virtual ~GraphTextMeasurer() = default;
  virtual int TextWidth(const std::string& text) = 0;
  virtual int TextHeight(const std::string& text) = 0;
};

// Groups of three digits with commas; fractions dropped; "0" near zero.
std::string FormatNumber(double value);

// The pixel of v on an axis whose visible range min..max runs from p0 to
// p1; scale type 0 linear, 1 logarithmic (log10(u + 1), shifted so that a
// minimum at or below 0 becomes 0); other types answer 0.
double MapToPixel(int scaleType, double min, double max, double p0, double p1, double v);
// The inverse of MapToPixel.
double MapToValue(int scaleType, double min, double max, double p0, double p1, double p);
// A mapped coordinate limited to 32-bit pixels and rounded.
int LimitPixel(double pixel);

struct TickChoice {
  double step = 0.0;
  double first = 0.0;
  UnitScale unit;
};
// Chooses the tick step (1, 2, 5 x 10^k times the base unit, jumping to the
// next unit's factor) so that the ticks of min..max on pixelLength pixels are
// at least as far apart as the labels need, the first tick and the label
// unit (which keeps its previous value when none fits). False, step 0, when
// the range holds no tick, or when the range or the room is not finite.
bool ComputeTicks(double min, double max, double pixelLength, GraphTextMeasurer& measurer, bool measureWidth,
                  const CGraphValueType& valueType, TickChoice& ticks);

struct ScrollInfo {
  int page = kScrollRange;
  int position = 0;
};
// The scroll bar of one screen axis: data range dmin..dmax, visible range
// vmin..vmax (limited to the data range), plot edges near..far in pixels.
ScrollInfo ComputeScrollInfo(int scaleType, double dmin, double dmax, double vmin, double vmax, int nearEdge,
                             int farEdge, bool reversed);

// Each colour byte c becomes c + (255 - c) x (100 - percent) / 100.
COLORREF Lighten(COLORREF colour, int percent);
