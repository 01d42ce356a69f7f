#include "search/UsbSearchRecord.h"

#include <algorithm>

#include "trace/CTraceEntity.h"

SearchRecord MakeSearchRecord(CTraceEntity& entity, SearchTrace* trace) {
  SearchRecord record;
  record.handle = entity.GetHandle();
  record.trace = trace;
  record.bytes = entity.GetRecordBytes();
  if (record.bytes == nullptr) return record;
  record.length = entity.GetRecordLength();
  const std::uint32_t payload =
      record.length > 10 ? std::min<std::uint32_t>(entity.GetPayloadLength(), record.length - 10) : 0;
  if (payload > 0) {
    record.payload = record.bytes + 10;
    record.payloadLength = payload;
  }
  record.channel = entity.GetChannel() & 1;
  return record;
}
