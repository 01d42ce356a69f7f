// The older program's application object: the program-wide display
// options (defaults, then "default.opt" from the data folders when it can
// be read), the program-wide search options, the main frame, and the
// command line (a bare file name is not opened; "-dde FILE", the desktop's
// open request, is). User-interface thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "legacy/CSearchOptions.h"
#include "legacy/view/ViewDisplayOptions.h"

namespace legacy {

class CMainFrame;
class DravoAutomation;

// The program's default display options file, read at start-up from the
// user data folder (else the installed one) and written to the user data
// folder by "Save As Default".
inline constexpr const char* kDefaultOptionsFile = "default.opt";

// What the command line asks for.
struct DravoCommandLine {
  std::vector<std::string> ddeOpen;  // files of "-dde FILE"
  bool automation = false;
  bool embedding = false;
};
DravoCommandLine ParseDravoCommandLine(const std::vector<std::string>& args);

class CDravoApp {
 public:
  CDravoApp();
  ~CDravoApp();

  // Start-up after the QApplication exists; false ends the program.
  bool InitInstance(const std::vector<std::string>& args);
  CMainFrame* MainFrame() const { return frame_.get(); }
  ViewDisplayOptions& DisplayOptions() { return displayOptions_; }
  CSearchOptions& SearchOptions() { return searchOptions_; }
  // Reads "default.opt" into the program's default display options.
  void LoadDefaultOptions();

  // One program per user: when another instance listens, hands it the
  // command line (it brings its window forward and opens the "-dde" files)
  // and answers true, so that this one ends.
  static bool IsOtherInstanceRunning(const std::vector<std::string>& args);
  // Listens for later instances (after InitInstance).
  bool ListenForOtherInstances();
  // Serves automation on the session bus; a program started for automation
  // ends with its last client. A normal start also writes the service
  // activation file. False (with the reason) when the bus refuses.
  bool StartAutomation(bool forAutomation, const std::string& programPath, std::string* error = nullptr);
  DravoAutomation* Automation() const { return automation_.get(); }
  // Brings the main window forward and opens the files (another
  // instance's request).
  void OnOtherInstance(const std::vector<std::string>& args);

 private:
  ViewDisplayOptions displayOptions_;
  CSearchOptions searchOptions_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<DravoAutomation> automation_;
};

// The local socket the running instance listens on (in the user's runtime
// folder).
std::string InstanceSocketPath();

}  // namespace legacy
