/*
 * Gives a record's channel, asking its accessor once and keeping the answer afterwards.
 */
#include "search/UsbSearchRecord.h"

#include "trace/CTraceEntity.h"

int RecordChannel(const SearchRecord& record) {
  if (CTraceEntity* source = record.channelSource) {
    record.channelSource = nullptr;
    record.channel = source->GetChannel() & 1;
  }
  return record.channel;
}
