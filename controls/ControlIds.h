// Control ids and private window messages of the shared controls.
#pragma once

#include <cstdint>

namespace controlids {

// The first private message number of a window.
constexpr std::uint32_t kFirstPrivateMessage = 0x0400;

// Choice tree -> tree-list -> dialog: a click in a column (wParam: the
// column, lParam: 1 inside its check box) and a chosen drop-down entry
// (wParam: the entry's value).
constexpr std::uint32_t WM_TREE_COLUMN_CLICK = kFirstPrivateMessage + 30;  // 1054
constexpr std::uint32_t WM_TREE_CHOICE_MADE = kFirstPrivateMessage + 31;   // 1055
// Range selector -> parent: a value changed (wParam: 0 start, 1 end, 2
// both).
constexpr std::uint32_t WM_RANGE_SELECTOR_CHANGED = kFirstPrivateMessage + 500;  // 1524

// Children of the tree-list control.
constexpr std::uint32_t kTreeListHeaderId = 337;
constexpr std::uint32_t kTreeListTreeId = 373;
constexpr std::uint32_t kTreeListScrollBarId = 377;
constexpr std::uint32_t kTreeChoiceListId = 378;

// The hex edit's bit-cell mode tells its parent to move on: a command
// with the arrow key's code as id.
constexpr std::uint32_t kHexEditNextCellCommand = 39;  // the right-arrow key code

// The auto-repeat button's timer.
constexpr std::uint32_t kAutoRepeatTimerId = 100;

}  // namespace controlids
