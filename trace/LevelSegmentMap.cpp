/*
 * Turns two name tables into two arrays indexed by id, one per direction, each filled by looking
 * up the names of one table in the other.
 */
#include "trace/LevelSegmentMap.h"

#include <algorithm>

#include "trace/CLevelNameTable.h"

void LevelSegmentMap::Build(const CLevelNameTable& first, const CLevelNameTable& second) {
  first_ = &first;
  second_ = &second;
  BuildOne(first, second, forwardCount_, forward_);
  BuildOne(second, first, reverseCount_, reverse_);
}

void LevelSegmentMap::BuildOne(const CLevelNameTable& from, const CLevelNameTable& to,
                               std::int32_t& count, std::vector<std::int32_t>& entries) {
  entries.clear();
  count = -1;
  if (from.IsEmpty()) {
    return;
  }
  std::int32_t maxId = -1;
  for (const IdNamePair& pair : from.Pairs()) {
    maxId = std::max(maxId, pair.id);
  }
  if (maxId < 0) {
    return;
  }
  count = maxId + 1;
  // Ids may have gaps: ids 0 and 3 give a count of 4, and entries 1 and 2 stay -1.
  entries.assign(static_cast<std::size_t>(count), -1);
  for (const IdNamePair& pair : from.Pairs()) {
    if (pair.id >= 0) {
      entries[static_cast<std::size_t>(pair.id)] = to.Find(pair.name);
    }
  }
}
