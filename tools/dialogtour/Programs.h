// The tours of the three programs by name, for the gallery: the program is
// started as a user starts it (its settings in the folders the environment
// names), toured and ended. User-interface thread.
#pragma once

#include <string>
#include <vector>

#include "tools/dialogtour/Tour.h"

namespace dialogtour {

// "USBVantix", "UsbQuorbel" or "USBDravo". `missing` receives the dialog
// ids of the program that the tour did not bring up, `tourFaults` what the
// tour needed and a user could not do (Tour::Faults). False (with the
// reason) when the program is unknown or could not be toured.
bool RunProgramTour(const std::string& program, const std::string& folder, const Tour::Visitor& visit,
                    std::vector<std::string>* missing, std::vector<std::string>* tourFaults, std::string* error);

}  // namespace dialogtour
