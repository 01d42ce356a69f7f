// The fill colour of an event's box in the event-sequence diagram, taken
// from the event's match bytes and the default display colours.
// User-interface thread.
#pragma once

#include "platform/core/Types.h"

class CCoreRecOptions;

COLORREF RecEventColour(const CCoreRecOptions& options, int id);
