#include "traceview/CTraceViewRowFactory.h"

#include "documents/CAnalyzerDoc.h"
#include "trace/CTraceEntity.h"
#include "traceview/CPacketLine.h"
#include "traceview/CTraLine.h"

CTraceLine* CreateUsbTraceRow(CAnalyzerDoc& document, LevelItemId item) {
  if (item == kNoItem) return nullptr;
  const bool marker = document.HasMarker(item);
  const int channel = document.GetItemChannel(item);
  if (ItemLevel(item) == 0) {
    std::unique_ptr<CTraceEntity> reader = document.GetItemReader(item);
    if (reader == nullptr) return nullptr;
    return new CPacketLine(item, reader.release(), true, 0, marker, channel);
  }
  return new CTraLine(item, 0, marker, channel);
}

void InstallUsbTraceRowFactory() { SetTraceRowFactory(&CreateUsbTraceRow); }
