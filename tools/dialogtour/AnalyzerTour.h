// The tour of the analyzer program (USBVantix and its edition B,
// UsbQuorbel): with a simulated unit that has recorded once and a trace
// open, every command of the menus, toolbars and trace-view cell menus
// runs, and the windows those open lead on to the dialogs they open in
// turn. User-interface thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/CUsbAnalyzerApp.h"
#include "device/DriverTransport.h"
#include "device/SimulatedUnit.h"
#include "tools/dialogtour/Tour.h"

namespace dialogtour {

// The dialog ids of the program (edition B has no traffic generator and no
// real-time statistics).
std::vector<DialogId> AnalyzerDialogIds(bool editionB);

// The tour's simulated unit and files, in the folder; the program reaches
// the unit until the session ends (the session outlives the program).
class AnalyzerTourSession {
 public:
  explicit AnalyzerTourSession(std::string folder);
  ~AnalyzerTourSession();
  AnalyzerTourSession(const AnalyzerTourSession&) = delete;
  AnalyzerTourSession& operator=(const AnalyzerTourSession&) = delete;

  // Runs the tour on the started program. False (with the reason) when the
  // program could not be brought to the state the tour needs.
  bool Run(CUsbAnalyzerApp& app, Tour& tour, std::string* error);

 private:
  std::string folder_;
  std::unique_ptr<SimulatedUnit> unit_;
  DriverTransport* previous_ = nullptr;
};

// The program as the tour starts it: it registers no file types and no
// automation server, and closes its documents when it goes.
template <class App>
class QuietAnalyzerApp : public App {
 public:
  ~QuietAnalyzerApp() override {
    this->CloseAllDocuments(true);
    this->ExitInstance();
  }

 protected:
  void RegisterFileTypes() override {}
  bool RegisterAutomationServer() override { return true; }
};

}  // namespace dialogtour
