// What the application tests wait for after a command on a trace window:
// the window's level model and every job of its document (decoding,
// information, navigator, which may write the file) idle, with the
// user-interface events they posted handled.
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
    if (CDocJobThread* jobs = document != nullptr ? document->GetJobThread() : nullptr)
      for (int slot = 0; slot < jobs->GetSlotCount(); ++slot) jobs->GetSlot(slot).WaitIdle(5000);
    platform::PumpUiEvents();
  }
}

}  // namespace apptest
