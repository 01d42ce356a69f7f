/*
 * Starts one of three programs in this process by name, drives it with its tour session and
 * reports the dialogs that did not come up. Both runners go the same way: InitProgram, the
 * session, the app and its InitInstance, then the Tour, whose results are read after session.Run.
 * Locals die in reverse order, so the tour takes back its handlers before the app goes, and the
 * app goes before its session. On a false return the two result lists are left untouched.
 */
#include "tools/dialogtour/Programs.h"

#include "editionb/CQuorbelAnalyzerApp.h"
#include "platform/core/Folders.h"
#include "tools/dialogtour/AnalyzerTour.h"
#include "tools/dialogtour/DravoTour.h"

namespace dialogtour {

namespace {

// editionB picks the list of dialog ids that the tour is measured against.
template <class App>
bool TourAnalyzerProgram(const std::string& name, bool editionB, const std::string& folder,
                         const Tour::Visitor& visit, std::vector<std::string>* missing,
                         std::vector<std::string>* tourFaults, std::string* error) {
  platform::InitProgram(name);
  AnalyzerTourSession session(folder);
  QuietAnalyzerApp<App> app;
  if (!app.InitInstance()) {
    *error = name + " did not start";
    return false;
  }
  Tour tour(visit);
  if (!session.Run(app, tour, error)) return false;
  *missing = tour.Missing(AnalyzerDialogIds(editionB));
  *tourFaults = tour.Faults();
  return true;
}

bool TourDravo(const std::string& folder, const Tour::Visitor& visit, std::vector<std::string>* missing,
               std::vector<std::string>* tourFaults, std::string* error) {
  platform::InitProgram("USBDravo");
  DravoTourSession session(folder);
  // Prepare comes before the app is built, so a failure here starts nothing.
  if (!session.Prepare(error)) return false;
  legacy::CDravoApp app;
  if (!app.InitInstance({})) {
    *error = "USBDravo did not start";
    return false;
  }
  Tour tour(visit);
  if (!session.Run(app, tour, error)) return false;
  *missing = tour.Missing(DravoDialogIds());
  *tourFaults = tour.Faults();
  return true;
}

}  // namespace

bool RunProgramTour(const std::string& program, const std::string& folder, const Tour::Visitor& visit,
                    std::vector<std::string>* missing, std::vector<std::string>* tourFaults, std::string* error) {
  // Names are compared exactly, upper and lower case included.
  if (program == "USBVantix")
    return TourAnalyzerProgram<CUsbAnalyzerApp>(program, false, folder, visit, missing, tourFaults, error);
  if (program == "UsbQuorbel")
    return TourAnalyzerProgram<CQuorbelAnalyzerApp>(program, true, folder, visit, missing, tourFaults, error);
  if (program == "USBDravo") return TourDravo(folder, visit, missing, tourFaults, error);
  *error = "no tour of a program named " + program;
  return false;
}

}  // namespace dialogtour
