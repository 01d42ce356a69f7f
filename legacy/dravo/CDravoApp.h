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

 private:
  ViewDisplayOptions displayOptions_;
  CSearchOptions searchOptions_;
  std::unique_ptr<CMainFrame> frame_;
};

}  // namespace legacy
