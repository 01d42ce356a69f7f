#include "legacy/LegacyDisplayOptions.h"

namespace legacy {

CSearchOptions LegacyDisplayOptions::BuildHideFilter() const {
  CSearchOptions search;
  if (!IsHidingActive()) return search;
  if (userHide) {
    search = hideFilter;
  }
  if (!userHide || hideNak || hidePreamble || hideSof) {
    if (!userHide) {
      search.SelectAllEvents(false);
      search.intersection = 1;
      search.exclusion = 0;
    }
    search.pidOn = 1;
    if (hideSof) {
      CMaskMatch sof;
      sof.mask = 0xFF;
      sof.value = 0xA5;
      sof.offset = 9;
      search.pidList.items.insert(search.pidList.items.begin(), sof);
      search.lastPidBit |= 1;
    }
  }
  for (std::uint16_t entry : hiddenDevices) {
    const int address = entry >> 8;
    const int endpoint = (entry & 0x80) ? 128 : (entry & 0x0F);
    search.AddDeviceToken(address, endpoint);
  }
  if (!hiddenDevices.empty()) search.requiredBits |= role::kToken;
  return search;
}

}  // namespace legacy
