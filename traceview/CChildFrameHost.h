// What a trace child frame asks of the program's main frame: the recording
// state and the refresh of the main frame's level buttons. The main frame
// installs its own at start-up; until then (and in tests) a host without a
// recording and without level buttons answers. User-interface thread.
#pragma once

#include <cstdint>

#include "trace/LevelItemId.h"

class CChildFrame;
class CDisplayOptions;

class CChildFrameHost {
 public:
  virtual ~CChildFrameHost() = default;
  // The state of the running recording, -1 when there is none.
  virtual int GetRecordingState() { return -1; }
  // Refreshes the main frame's button of a level command (grey, blinking).
  virtual void RefreshLevelButton(std::uint32_t command, LevelMask visible, LevelMask blink,
                                  const CDisplayOptions* options) {}
  // Opens the display-options sheet for the frame (command 9001).
  virtual void RunDisplayOptions(CChildFrame& frame) {}
};

// Installs the main frame's host (null: the built-in one); returns the
// previous one.
CChildFrameHost* SetChildFrameHost(CChildFrameHost* host);
CChildFrameHost& GetChildFrameHost();
