// What the application tests wait for after a command on a trace window:
// the window's level model and every job of its document (decoding,
// information, navigator, which may write the file) idle, with the
// user-interface events they posted handled. A window whose work does not
// end within a minute (however slowly a loaded machine runs it) fails the
// test, saying which work never ended: a test must not go on in a state it
// did not reach.
#pragma once

#include <gtest/gtest.h>

#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "platform/ui/ModalLoop.h"
#include "trace/CViewSettings.h"
#include "traceview/CChildFrame.h"

namespace apptest {

inline void SettleChildFrame(CChildFrame* child) {
  constexpr int kLimitMs = 60000;
  // A job's end may post work that starts the next one: looked at again.
  for (int i = 0; i < 5; ++i) {
    if (!platform::PumpingWaitUntil([&] { return !child->GetViewSettings()->IsJobRunning(); }, kLimitMs)) {
      ADD_FAILURE() << "the trace window's decoding never ended (waited " << kLimitMs / 1000 << " s)";
      return;
    }
    CAnalyzerDoc* document = child->GetAnalyzerDoc();
    if (CDocJobThread* jobs = document != nullptr ? document->GetJobThread() : nullptr)
      for (int slot = 0; slot < jobs->GetSlotCount(); ++slot)
        if (!jobs->GetSlot(slot).WaitIdle(kLimitMs)) {
          ADD_FAILURE() << "the document's job in slot " << slot << " never ended (waited " << kLimitMs / 1000 << " s)";
          return;
        }
    platform::PumpUiEvents();
  }
}

}  // namespace apptest
