// Edition B of the analyzer program (UsbQuorbel): the edition-A application
// without the traffic generator and real-time statistics, with its own
// product set-up (plain edition B or the card-bus variants USBNimbra and
// USBNimbraHS) and its own main frame. User-interface thread.
#pragma once

#include "app/CUsbAnalyzerApp.h"
#include "editionb/QuorbelEdition.h"

class CQuorbelAnalyzerApp : public CUsbAnalyzerApp {
 public:
  CQuorbelAnalyzerApp();

  void SetUpEdition() override;
  const QuorbelEdition& Edition() const { return edition_; }

 protected:
  CMainFrame* CreateMainFrame() override;

 private:
  QuorbelEdition edition_;
};
