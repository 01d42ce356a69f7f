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
#include "documents/RecFileInfo.h"
#include "legacy/dravo/CDravoApp.h"
#include "tools/dialogtour/MenuWalker.h"
#include "tools/dialogtour/Tour.h"

namespace dialogtour {

// The dialog ids of the older program.
std::vector<DialogId> DravoDialogIds();

// The items of a cell's menu of the older program and of its submenus, read
// as MenuWalker reads a menu (the entries carry no action): a user can
// choose an item when it and every submenu on the way are not grey. The
// grey titles carry no command.
void WalkCellMenu(const std::vector<legacy::MenuItem>& items, const std::string& where, const MenuVisitor& visit,
                  bool enabled = true);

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
