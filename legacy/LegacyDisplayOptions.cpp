#include "legacy/LegacyDisplayOptions.h"

namespace legacy {

CSearchOptions LegacyDisplayOptions::BuildHideFilter() const {
  CSearchOptions search;
  if (userHide) search = hideFilter;
  for (std::uint16_t entry : hiddenDevices) {
    const int address = entry >> 8;
    const int endpoint = (entry & 0x80) ? 128 : (entry & 0x0F);
    search.tokenMatches.push_back(CMaskMatch::ForDevice(address, endpoint));
  }
  if (!hiddenDevices.empty()) search.requiredBits |= role::kToken;
  search.matchSof = search.matchSof || hideSof;
  return search;
}

}  // namespace legacy
