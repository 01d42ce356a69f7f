#include "search/UsbSearchRecord.h"

#include "trace/CTraceEntity.h"
#include "trace/UsbPacketRecord.h"

int RecordChannel(const SearchRecord& record) {
  if (CTraceEntity* source = record.channelSource) {
    record.channelSource = nullptr;
    record.channel = source->GetChannel() & 1;
  }
  return record.channel;
}

bool GetUsbPacketDataField(const SearchRecord& record, PacketDataField* field) {
  if (field == nullptr || record.bytes == nullptr || record.length < 10 || IsUsbEventRecord(record.bytes) ||
      record.payload == nullptr || record.payloadLength == 0) {
    return false;
  }
  const int code = record.payload[0] & 0x0F;
  if (code > 3) {
    field->data = nullptr;
    field->length = -1;
    return true;
  }
  field->data = record.payload + 1;
  field->length = static_cast<std::int32_t>(record.payloadLength) - 3;
  if (field->length < 0) field->length = 0;
  return true;
}
