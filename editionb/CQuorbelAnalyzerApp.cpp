#include "editionb/CQuorbelAnalyzerApp.h"

#include "editionb/CQuorbelMainFrame.h"
#include "platform/core/Folders.h"

CQuorbelAnalyzerApp::CQuorbelAnalyzerApp() { SetAppName(editionb::kProgramName); }

void CQuorbelAnalyzerApp::SetUpEdition() {
  // The marker files live in the folders of the program's own name; the
  // variant's name takes over its settings afterwards.
  SetAppName(editionb::kProgramName);
  platform::InitProgram(editionb::kProgramName);
  CUsbCommandLineInfo line;
  ParseCommandLine(line);
  edition_ = editionb::ChooseEdition(
      line.pcmcia, line.as, editionb::FindMarkers(platform::UserDataFolder(), platform::InstalledDataFolder()));
  SetUpProduct(edition_.productType);
  SetAppName(edition_.appName);
  SetSharedBlockName(edition_.sharedBlockName);
}

CMainFrame* CQuorbelAnalyzerApp::CreateMainFrame() { return new CQuorbelMainFrame; }
