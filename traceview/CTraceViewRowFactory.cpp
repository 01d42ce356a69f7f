/*
 * Chooses the row class for a trace item and returns a new row as a raw pointer. Level 0 gives a
 * packet row, or a control row for a generator's control record, and another level gives a
 * transaction row. The packet function spares fetching a reader the caller already has.
 */
#include "traceview/CTraceViewRowFactory.h"

#include "documents/CAnalyzerDoc.h"
#include "generator/CGenControlItem.h"
#include "generator/CUsbGenDocument.h"
#include "trace/CTraceEntity.h"
#include "traceview/CGenControlLine.h"
#include "traceview/CPacketLine.h"
#include "traceview/CTraLine.h"

CTraceLine* CreateUsbTraceRow(CAnalyzerDoc& document, LevelItemId item) {
  if (item == kNoItem) return nullptr;
  const bool marker = document.HasMarker(item);
  const int channel = document.GetItemChannel(item);
  if (ItemLevel(item) == 0) {
    // A generator document's control rows have an item of their own.
    if (auto* generator = dynamic_cast<CUsbGenDocument*>(&document)) {
      gen::CGenRecordStore& rows = generator->Model().Records();
      const auto index = static_cast<std::uint32_t>(ItemIndex(item));
      // The index is tested before Record uses it; one at or past Count is treated as a packet.
      if (index < rows.Count() && gen::IsGenControlRecord(rows.Record(index)))
        return new CGenControlLine(item, gen::CGenControlItem(index, rows.Record(index), generator->Model()), marker,
                                   channel);
    }
    std::unique_ptr<CTraceEntity> reader = document.GetItemReader(item);
    if (reader == nullptr) return nullptr;
    return new CPacketLine(item, reader.release(), true, 0, marker, channel);
  }
  return new CTraLine(item, 0, marker, channel);
}

CTraceLine* CreateUsbPacketRow(CAnalyzerDoc& document, LevelItemId item, std::unique_ptr<CTraceEntity> reader) {
  // Generator documents go the general way because control records are recognised there; the
  // reader passed in is then freed on return.
  if (reader == nullptr || item == kNoItem || ItemLevel(item) != 0 || dynamic_cast<CUsbGenDocument*>(&document)) {
    return CreateUsbTraceRow(document, item);
  }
  const bool marker = document.HasMarker(item);
  const int channel = document.GetItemChannel(item);
  return new CPacketLine(item, reader.release(), true, 0, marker, channel);
}

void InstallUsbTraceRowFactory() { SetTraceRowFactory(&CreateUsbTraceRow); }
