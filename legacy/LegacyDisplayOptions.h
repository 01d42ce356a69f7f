// The display options of the older program that its trace document reads:
// the hide rules, the number formats and the decoded-level switches (the
// ".opt" file and the options sheet are not part of this library).
#pragma once

#include <cstdint>
#include <vector>

#include "legacy/CSearchOptions.h"

namespace legacy {

struct LegacyDisplayOptions {
  bool hideSof = false;
  bool hideNak = false;
  bool hidePreamble = false;
  bool hideLowSpeed = false;
  bool hideFullSpeed = false;
  bool hidePrimary = false;
  bool hideSecondary = false;
  bool userHide = false;
  CSearchOptions hideFilter;             // the user-defined hide filter
  // Device-list entries hidden: their token tests are part of the hide
  // filter, so they hide only while user-defined hiding is on.
  std::vector<std::uint16_t> hiddenDevices;
  int addressFormat = 0;                 // 0 hexadecimal, 1 decimal
  int lengthFormat = 1;                  // 1 decimal, 0 hexadecimal
  bool showTransactions = false;
  bool showTransfers = false;
  bool transactionsExpanded = false;    // decoded items shown with their packets
  bool transfersExpanded = false;
  bool errorScanOnOpen = false;
  bool showTwoChannels = true;           // the channel display shows two channels
  int eof1 = 32;
  int eof2 = 10;

  bool IsHidingActive() const {
    return hideSof || hideNak || hidePreamble || hideLowSpeed || hideFullSpeed || hidePrimary || hideSecondary ||
           userHide;
  }
  bool IsDeviceHidden(std::uint16_t entry) const {
    for (std::uint16_t d : hiddenDevices)
      if (d == entry) return true;
    return false;
  }
  // The hiding search: tokens of hidden devices (and the user's filter).
  CSearchOptions BuildHideFilter() const;
};

}  // namespace legacy
