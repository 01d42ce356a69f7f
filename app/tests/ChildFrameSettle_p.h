// What the application tests wait for after a command on a trace window:
// the window's level model and its document's decoding job both idle, with
// the user-interface events they posted handled.
#pragma once

#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "platform/ui/ModalLoop.h"
#include "trace/CViewSettings.h"
#include "traceview/CChildFrame.h"

namespace apptest {

inline void SettleChildFrame(CChildFrame* child) {
  for (int i = 0; i < 5; ++i) {
    platform::PumpingWaitUntil([&] { return !child->GetViewSettings()->IsJobRunning(); }, 5000);
    CAnalyzerDoc* document = child->GetAnalyzerDoc();
    if (document != nullptr && document->GetJobThread() != nullptr) document->GetJobThread()->GetSlot(0).WaitIdle(5000);
    platform::PumpUiEvents();
  }
}

}  // namespace apptest
