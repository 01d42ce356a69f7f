#include "search/UsbSearchRecord.h"

#include <algorithm>
#include <typeinfo>

#include "trace/CTraceEntity.h"
#include "trace/CUsbPacketEntity.h"

SearchRecord MakeSearchRecord(CTraceEntity& entity, SearchTrace* trace) {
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
  const std::uint32_t length = typeid(entity) == typeid(CUsbPacketEntity)
                                   ? static_cast<CUsbPacketEntity&>(entity).GetPayloadLengthInline()
                                   : entity.GetPayloadLength();
  const std::uint32_t payload = std::min<std::uint32_t>(length, record.length - 10);
  if (payload > 0) {
    record.payload = record.bytes + 10;
    record.payloadLength = payload;
  }
  return record;
}

int RecordChannel(const SearchRecord& record) {
  if (CTraceEntity* source = record.channelSource) {
    record.channelSource = nullptr;
    record.channel = source->GetChannel() & 1;
  }
  return record.channel;
}
