/*
 * Picks edition B's product set-up: FindMarkers tests which marker files can be opened, and
 * ChooseEdition combines these flags with the two switches.
 */
#include "editionb/QuorbelEdition.h"

#include <fstream>

namespace editionb {

namespace {

bool Readable(const std::string& path) { return std::ifstream(path).is_open(); }

}  // namespace

QuorbelMarkers FindMarkers(const std::string& userFolder, const std::string& dataFolder) {
  QuorbelMarkers m;
  m.cardBus = Readable(userFolder + "QuorbelJr.txt");
  m.cardBusHighSpeed = Readable(userFolder + "QuorbelJrAS.txt");
  m.runAsNimbra = Readable(dataFolder + "RunAsNimbra.txt");
  m.runAsNimbraHS = Readable(dataFolder + "RunAsNimbraHS.txt");
  return m;
}

QuorbelEdition ChooseEdition(bool pcmcia, bool as, const QuorbelMarkers& markers) {
  const bool cardBus = markers.cardBus || markers.cardBusHighSpeed || markers.runAsNimbra || markers.runAsNimbraHS;
  // These two markers also count for cardBus, so one of them alone is enough for the high-speed
  // variant.
  const bool highSpeed = markers.cardBusHighSpeed || markers.runAsNimbraHS;
  QuorbelEdition e;
  e.appName = kProgramName;
  e.helpFile = "UsbQuorbel.hlp";
  // The as switch counts once pcmcia or a marker asks for a card-bus variant; as alone gives the
  // plain edition.
  if (pcmcia || cardBus) {
    if (as || highSpeed) {
      e = {4, 14, "USBNimbraHS", "UsbNimbraHS.hlp", "ZEDAUSBNimbraHSSharedFile"};
    } else {
      e = {3, 13, "USBNimbra", "UsbNimbra.hlp", "ZEDAUSBNimbraSharedFile"};
    }
    return e;
  }
  e.sharedBlockName = "ZEDAUSBQuorbelSharedFile";
  return e;
}

}  // namespace editionb
