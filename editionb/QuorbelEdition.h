// Edition B's product choice: plain edition B or one of the card-bus
// variants, by the "PCMCIA" and "AS" switches and the four marker files.
// No window system; any thread.
#pragma once

#include <string>

// Which of the four marker files exist.
struct QuorbelMarkers {
  bool cardBus = false;        // "QuorbelJr.txt" in the user data folder
  bool cardBusHighSpeed = false;  // "QuorbelJrAS.txt" in the user data folder
  bool runAsNimbra = false;    // "RunAsNimbra.txt" in the installed data folder
  bool runAsNimbraHS = false;  // "RunAsNimbraHS.txt" in the installed data folder
};

// What the product set-up settles.
struct QuorbelEdition {
  int productType = 1;
  int productCode = 10;  // trace header byte 74
  std::string appName;   // application and profile name
  std::string helpFile;
  std::string sharedBlockName;
};

namespace editionb {

// The program's own name (its profile and folders before a variant is
// chosen).
inline constexpr const char kProgramName[] = "UsbQuorbel";

// Looks for the marker files: the user's ones in userFolder, the installed
// ones in dataFolder (each with a trailing '/'); a file counts when it can
// be opened for reading.
QuorbelMarkers FindMarkers(const std::string& userFolder, const std::string& dataFolder);
// The choice of edition B's product set-up.
QuorbelEdition ChooseEdition(bool pcmcia, bool as, const QuorbelMarkers& markers);

}  // namespace editionb
