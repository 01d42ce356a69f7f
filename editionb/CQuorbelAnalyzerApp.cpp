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

std::string CQuorbelAnalyzerApp::AutomationStartSwitches() const {
  // The variants own bus names of their own: a start by the bus must come
  // up as the same variant, whether switches or marker files chose it.
  switch (edition_.productType) {
    case 3: return "-PCMCIA";
    case 4: return "-PCMCIA -AS";
    default: return {};
  }
}

CMainFrame* CQuorbelAnalyzerApp::CreateMainFrame() { return new CQuorbelMainFrame; }
