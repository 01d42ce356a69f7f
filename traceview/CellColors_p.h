// Colour arithmetic of cells and rows: the contrasting text colour of a part,
// the blend of the faded style and the colour of tree lines. Pure functions.
#pragma once

#include "platform/core/Types.h"

// Black on colours whose CIE L* lightness is above 85, else white.
COLORREF CellContrastColor(COLORREF color);
// Per channel (percent * a + (100 - percent) * b) / 100, integer division.
COLORREF CellBlend(COLORREF a, COLORREF b, int percent);
// The pen colour of tree lines over the trace background: the background
// lightened by 40 % towards white when white text reads on it, else the
// background darkened by 0x22 per channel.
COLORREF TreeLineColor(COLORREF background);
