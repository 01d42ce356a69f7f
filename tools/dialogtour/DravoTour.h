// The tour of the older program (USBDravo): with a simulated older unit
// and a trace of both channels open, every command of the menus and the
// toolbar, of the trace view's right-click menu and of its cells' menus
// runs, and the windows those open lead on to the dialogs they open in
// turn. User-interface thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/DriverTransport.h"
#include "device/SimulatedDravoUnit.h"
#include "legacy/dravo/CDravoApp.h"
#include "tools/dialogtour/Tour.h"

namespace dialogtour {

// The dialog ids of the older program.
std::vector<DialogId> DravoDialogIds();

// The tour's simulated unit and files, in the folder; the program reaches
// the unit until the session ends (the session outlives the program).
class DravoTourSession {
 public:
  explicit DravoTourSession(std::string folder);
  ~DravoTourSession();
  DravoTourSession(const DravoTourSession&) = delete;
  DravoTourSession& operator=(const DravoTourSession&) = delete;

  // The unit the program finds once it starts (call before InitInstance).
  bool Prepare(std::string* error);
  // Runs the tour on the started program.
  bool Run(legacy::CDravoApp& app, Tour& tour, std::string* error);

 private:
  std::string folder_;
  std::unique_ptr<SimulatedDravoUnit> unit_;
  DriverTransport* previous_ = nullptr;
};

}  // namespace dialogtour
