// The decode items of the trace view's cell menus: a SETUP token's request
// decoders and an IN or OUT token's endpoint decoders, from the program's
// definition files and the trace's associations, pop-ups kept as
// sub-menus. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

class QMenu;

#include "documents/RecFileInfo.h"
#include "legacy/DravoDefinitions.h"

namespace legacy {

class CScrutanelDoc;

// Appends the decode items of the token at packet (stored PID 0xB4, 0x96 or
// 0x87); nothing without the program's definitions, nor for an IN or OUT
// token of endpoint 0.
void AppendDecodeMenu(std::vector<MenuItem>& menu, CScrutanelDoc& doc, std::int64_t packet, std::uint8_t tokenPid);
// The menu items of a decode menu, its pop-ups as sub-menus.
void FlattenDecodeMenu(const std::vector<DravoMenuItem>& items, std::vector<MenuItem>& menu);
// Adds menu lines to a Qt menu: separators, sub-menus and items whose data
// is their command id.
void FillMenu(QMenu& menu, const std::vector<MenuItem>& items);

}  // namespace legacy
