// What the transaction decoder reads of a document's options at the start
// of a run: the recording options (data-toggle reports, the On-The-Go
// settings), the main window's display options (toggles after a bus reset)
// and the trace header (plug-in slot of the unit). Plain values: any thread.
#pragma once

#include <cstdint>

struct UsbDecoderSettings {
  // The document is a generator document: no toggle or response reports.
  bool generatorDocument = false;
  // The recording options switch data-toggle reports off.
  bool toggleReportsOff = false;
  // The display options' word: after a bus reset any PID may come next.
  bool anyToggleAfterReset = false;
  // The recording options assume that the B-device is host when the trace
  // starts.
  bool startAsBHost = false;
  // The trace header's plug-in slot word (offset 549).
  std::uint32_t plugInSlot = 0;
};
