// The Actions page of the recording-options sheet: the event-sequence
// diagram of the working copy's current sequence, built on activation and
// written back when the page is left, with its status line below.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/PropertySheet.h"

struct RecOptionsWorkingCopy;
class CRecActionsDiagram;

class CRecOptionsActionsPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplate = 221, kDiagram = 1850, kStatus = 1851;

  explicit CRecOptionsActionsPage(RecOptionsWorkingCopy& working);
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  CRecActionsDiagram* Diagram() const { return diagram_; }

 private:
  RecOptionsWorkingCopy& working_;
  CRecActionsDiagram* diagram_ = nullptr;
};
