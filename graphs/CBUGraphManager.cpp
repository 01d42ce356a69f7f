/*
 * Adds markers unless their item, 0 included, already has one.
 */
#include "graphs/CBUGraphManager.h"

int CGraphMarkerList::AddMarker(const GraphMarker& marker) {
  for (const GraphMarker& m : markers_)
    if (m.item == marker.item) return 0;
  markers_.push_back(marker);
  return 1;
}
