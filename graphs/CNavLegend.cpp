/*
 * Edits a pane's shown flag and group priorities in a list of its own. Fill lifts switched-off
 * groups by 1000 so that they sort among the others, the moves change priorities and sort again,
 * and Apply writes the result back. The row holds a plain pointer, so the pane must outlive it.
 */
#include "graphs/CNavLegend.h"

#include <algorithm>

#include "graphs/CNavModel.h"

void CNavLegendRow::Fill() {
  shown = pane_->shown;
  items_.clear();
  for (const auto& [id, group] : pane_->Groups()) {
    const bool enabled = !group->IsSwitchedOff();
    // A stored -997 is listed as 3; Apply turns it back into -997 while the item stays disabled.
    items_.push_back({id, enabled ? group->priority : group->priority + CNavGroup::kSwitchedOff, enabled});
  }
  Sort();
}

void CNavLegendRow::Sort() {
  std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    return a.priority != b.priority ? a.priority > b.priority : a.id < b.id;
  });
}

void CNavLegendRow::Apply() const {
  pane_->shown = shown;
  for (const Item& item : items_)
    if (CNavGroup* group = pane_->FindGroup(item.id))
      group->priority = item.enabled ? item.priority : item.priority - CNavGroup::kSwitchedOff;
}

bool CNavLegendRow::MoveUp(int index) {
  if (index < 1 || index >= static_cast<int>(items_.size())) return false;
  Item& a = items_[index];
  Item& b = items_[index - 1];
  if (a.priority == b.priority) {
    // Equal priorities sort by id: make the moved one strictly higher.
    a.priority = b.priority + 1;
  } else {
    std::swap(a.priority, b.priority);
  }
  Sort();
  return true;
}

bool CNavLegendRow::MoveDown(int index) {
  if (index < 0 || index + 1 >= static_cast<int>(items_.size())) return false;
  // Raising the item below has the same effect, so MoveUp holds the only swapping code.
  return MoveUp(index + 1);
}

void CNavLegendRow::ToggleEnabled(int index) {
  if (index >= 0 && index < static_cast<int>(items_.size())) items_[index].enabled = !items_[index].enabled;
}

std::vector<CNavLegendRow> MakeLegendRows(CNavModel& model) {
  std::vector<CNavLegendRow> rows;
  for (const auto& [key, pane] : model.Panes()) rows.emplace_back(*pane);
  return rows;
}
