// The rows of the navigator legend: for each pane its shown flag and its
// groups in drawing order (higher priority first, ties to the lower id, so
// the list shows them in the order the strips use), each switched on or
// off. Edited apart from the model and written back by Apply, under the
// model's lock. No user interface.
#pragma once

#include <vector>

class CNavModel;
class CNavPane;

class CNavLegendRow {
 public:
  struct Item {
    int id;
    int priority;  // a switched-off group's priority + 1000
    bool enabled;
  };

  explicit CNavLegendRow(CNavPane& pane) : pane_(&pane) { Fill(); }
  // Loads the row from the pane.
  void Fill();
  // Writes the row into the pane.
  void Apply() const;
  // Swaps the priorities of item index and its neighbour above or below;
  // false (nothing changed) at the ends.
  bool MoveUp(int index);
  bool MoveDown(int index);
  void ToggleEnabled(int index);

  CNavPane& Pane() const { return *pane_; }
  bool shown = true;
  const std::vector<Item>& Items() const { return items_; }

 private:
  void Sort();
  CNavPane* pane_;
  std::vector<Item> items_;
};

// One row per pane of the model, in key order.
std::vector<CNavLegendRow> MakeLegendRows(CNavModel& model);
