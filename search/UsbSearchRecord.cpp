#include "search/UsbSearchRecord.h"

#include <algorithm>
#include <typeinfo>

#include "trace/CTraceEntity.h"
#include "trace/CUsbPacketEntity.h"

namespace {

// The record's facts through the accessor's own type: for a USB packet
// accessor the calls are direct (its accessors are final).
template <class Entity>
SearchRecord MakeSearchRecordOf(Entity& entity, SearchTrace* trace) {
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

}  // namespace

SearchRecord MakeSearchRecord(CTraceEntity& entity, SearchTrace* trace) {
  // The walkers' accessor is a USB packet accessor (not a derived one):
  // read its facts without a virtual call each.
  if (typeid(entity) == typeid(CUsbPacketEntity)) {
    return MakeSearchRecordOf(static_cast<CUsbPacketEntity&>(entity), trace);
  }
  return MakeSearchRecordOf(entity, trace);
}
