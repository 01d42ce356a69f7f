#include "legacy/LegacyDisplayOptions.h"

namespace legacy {

CSearchOptions LegacyDisplayOptions::BuildHideFilter() const {
  CSearchOptions search;
  if (!IsHidingActive()) return search;
  if (userHide) {
    // The user's own definition; SOFs, NAK'ed transactions and the other
    // quick switches are hidden by their own rules beside it.
    search = hideFilter;
  } else {
    search.SelectAllEvents(false);
    search.exclusion = 0;
    // SOFs and hidden devices are alternatives; with neither the definition
    // matches nothing.
    search.intersection = 0;
    if (hideSof) {
      CMaskMatch sof;
      sof.mask = 0xFF;
      sof.value = 0xA5;
      sof.offset = 9;
      search.pidOn = 1;
      search.pidList.items.insert(search.pidList.items.begin(), sof);
      search.lastPidBit |= 1 << 5;
    }
  }
  // A hidden device hides its whole transactions, as a part of the
  // user-defined hiding.
  if (!userHide) return search;
  for (std::uint16_t entry : hiddenDevices) {
    const int address = entry >> 8;
    const int endpoint = (entry & 0x80) ? 128 : (entry & 0x0F);
    search.AddDeviceToken(address, endpoint);
  }
  if (!hiddenDevices.empty()) search.kindHints |= 0x1;
  return search;
}

}  // namespace legacy
