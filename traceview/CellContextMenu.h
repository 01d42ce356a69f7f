// The context menu of a cell part as the trace view shows it: a caption line
// (the title the cell set, else the part's text), the cell's own entries,
// the level-flag entries of decoded fields, then the standard entries
// "Format" (a submenu of the part's formats), "Color" (the colour picker,
// command 9416) and "Hide" (command 9415) when the part's kind has any of
// them. The view opens the menu and carries its commands out.
// User-interface thread.
#pragma once

#include <memory>

#include "traceview/CCaptionMenu.h"

class CCell;
class CTraceRowHost;

// The menu of the caption part (or of the value part) of the cell, with the
// part's default command as its default entry; null when there is nothing
// to show, or when the value part was asked for and the cell has none.
std::unique_ptr<CCaptionMenu> BuildCellContextMenu(CCell& cell, bool captionPart, CTraceRowHost* view);
