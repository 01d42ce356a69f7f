// What the rows and cells of a trace view ask of the trace document: its
// record store, the markers, the trigger and channel facts of the file
// header and the recording options' truncation flag. The trace document
// implements it; tests use a fake. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "trace/LevelItemId.h"

class CTraPool;

class CTraceRowDocument {
 public:
  virtual ~CTraceRowDocument() = default;

  // The record store, null while the document has none.
  virtual CTraPool* GetTraPool() = 0;
  // The marker list.
  virtual bool HasMarker(LevelItemId item) = 0;
  virtual std::string GetMarkerText(LevelItemId item) = 0;  // empty when none
  virtual int GetMarkerCount() = 0;
  // The file header: the index of the trigger packet (-1 when the trace has
  // no trigger) and the mask of the recorded channels.
  virtual std::int32_t GetTriggerPacket() = 0;
  virtual std::uint32_t GetRecordedChannelMask() = 0;
  // The recording options stored with the trace had data truncation on.
  virtual bool IsRecordedWithDataTruncation() = 0;
};
