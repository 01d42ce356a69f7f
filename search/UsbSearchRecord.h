// The search's view of the record a record accessor has loaded: what the
// search and hiding walks hand the search options for each packet. The
// owner's thread.
#pragma once

#include <algorithm>
#include <typeinfo>

#include "search/SearchTrace.h"
#include "trace/CTraceEntity.h"
#include "trace/CUsbPacketEntity.h"

// The accessor's loaded record as a SearchRecord of that trace: the payload
// from byte 10 on, never past the record (missing when the record has none),
// and the record's channel (0 or 1, asked of the accessor when a test reads
// it: the record is used while the accessor holds it). Inline: the search
// walks make one for every packet.
inline SearchRecord MakeSearchRecord(CTraceEntity& entity, SearchTrace* trace) {
  SearchRecord record;
  record.handle = entity.GetHandle();
  record.trace = trace;
  record.bytes = entity.GetRecordBytes();
  if (record.bytes == nullptr) return record;
  record.length = entity.GetRecordLength();
  // The channel costs the document's record table: asked only when a test
  // reads it, while the accessor still holds this record.
  record.channelSource = &entity;
  if (record.length <= 10) return record;
  // A USB packet accessor works the common record's length out inline.
  const std::type_info& type = typeid(entity);
  const std::uint32_t length = &type == &typeid(CUsbPacketEntity) || type == typeid(CUsbPacketEntity)
                                   ? static_cast<CUsbPacketEntity&>(entity).GetPayloadLengthInline()
                                   : entity.GetPayloadLength();
  const std::uint32_t payload = std::min<std::uint32_t>(length, record.length - 10);
  if (payload > 0) {
    record.payload = record.bytes + 10;
    record.payloadLength = payload;
  }
  return record;
}
