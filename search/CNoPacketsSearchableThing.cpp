/*
 * Matches a packet record unless its trace reports the packet as part of a finished item.
 */
#include "search/CNoPacketsSearchableThing.h"

PLATFORM_IMPLEMENT_SERIAL(CNoPacketSearchMethod, &CSearchMethod::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CNoPacketsSearchableThing, &CPacketSearchableThing::kSerialClass, 1)

int CNoPacketSearchMethod::MatchRecord(const SearchRecord& record, const PacketDataField* packetView) {
  // Without a trace, an item store or a handle no item can claim the packet, so it matches.
  if (record.trace == nullptr || !record.trace->HasItemStore() || record.handle == kNoItem) return 1;
  return record.trace->IsPacketInFinishedItem(ItemIndex(record.handle)) ? 0 : 1;
}
