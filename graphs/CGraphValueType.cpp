/*
 * Turns an axis value into label text through FormatNumber, applying no unit.
 */
#include "graphs/CGraphValueType.h"

#include "graphs/GraphScale.h"

std::string CGraphValueType::Format(double value) const { return FormatNumber(value); }
