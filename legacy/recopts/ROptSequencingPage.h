// "Actions" page (dialog 204) of the older program's recording options:
// the enabled events of the working copy as boxes of the event diagram;
// leaving the page turns the diagram back into the events' actions,
// targets and output enables. User-interface thread.
#pragma once

#include "legacy/recopts/ROptsPSheet.h"

namespace legacy {

class CEventDiagram;

class ROptSequencingPage : public RecOptsPage {
  Q_OBJECT

 public:
  explicit ROptSequencingPage(ROptsPSheet* sheet);
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  void OnOK() override;
  void SetHint(const std::string& text);
  CEventDiagram* Diagram() const { return diagram_; }

 private:
  CEventDiagram* diagram_;
};

}  // namespace legacy
