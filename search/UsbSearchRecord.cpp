#include "search/UsbSearchRecord.h"

#include "trace/CUsbPacketEntity.h"

SearchRecord MakeSearchRecord(CUsbPacketEntity& entity, SearchTrace* trace) {
  SearchRecord record;
  record.bytes = entity.GetRecordBytes();
  record.length = entity.GetRecordLength();
  const std::uint32_t payload = record.length > 10 ? entity.GetPayloadLength() : 0;
  if (record.bytes != nullptr && payload > 0) {
    record.payload = record.bytes + 10;
    record.payloadLength = payload;
  }
  record.handle = entity.GetHandle();
  record.channel = entity.GetChannel();
  record.trace = trace;
  return record;
}
