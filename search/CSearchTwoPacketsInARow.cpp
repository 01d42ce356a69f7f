/*
 * Decides from one packet to the next whether matching packets follow each other on a channel. The
 * method tests the packet at hand and PreviousMatch keeps the match still waiting for its
 * neighbour, so the answer falls in a later call, with PairPosition naming the earlier packet. The
 * owner's Direction steers this; without an owner the walk counts as forward.
 */
#include "search/CSearchTwoPacketsInARow.h"

#include <algorithm>

#include "search/CSearchOptions.h"

PLATFORM_IMPLEMENT_SERIAL(CSearchTwoPacketsInARow, &CPacketSearchableThing::kSerialClass, 1)

CSearchTwoPacketsInARow::CSearchTwoPacketsInARow(std::int32_t id, CSearchMethod* method, std::int32_t pairMode)
    : CPacketSearchableThing(id, method), PairMode(pairMode) {}

void CSearchTwoPacketsInARow::Serialize(platform::Archive& ar) {
  CSearchableThing::Serialize(ar);
  if (ar.IsStoring())
    ar << PairMode;
  else
    ar >> PairMode;
}

void CSearchTwoPacketsInARow::CopyFrom(const CSearchableThing& source) {
  CSearchableThing::CopyFrom(source);
  if (auto* other = dynamic_cast<const CSearchTwoPacketsInARow*>(&source)) PairMode = other->PairMode;
}

int CSearchTwoPacketsInARow::MatchPacket(const SearchRecord& record, const PacketDataField* packetView) {
  const int a = DispatchPacketMethod(Method, record, packetView);
  const int ch = RecordChannel(record) & 1;
  const ItemHandle prev = PreviousMatch[ch];
  if (prev == kNoItem) {
    if (a) PreviousMatch[ch] = record.handle;
    return 0;
  }
  const std::uint32_t prevIndex = ItemIndex(prev);
  const std::uint32_t index = ItemIndex(record.handle);
  const std::uint32_t lo = std::min(prevIndex, index);
  const std::uint32_t hi = std::max(prevIndex, index);
  const bool d = a && record.trace != nullptr && record.trace->IsNextOnSameChannel(lo, hi);
  const int forward = Owner != nullptr ? Owner->Direction : 1;
  int answer = 0;
  // Forward in mode 0, a match at 5 followed on its channel by a non-matching 6 reports 5.
  // Backward, a non-match proves nothing, so the answer waits for the next match.
  if ((d && PairMode) || (!d && !PairMode && (forward || a))) {
    answer = 1;
    PairPosition = CombineLevelIndex(record.handle, lo);
  }
  // Only that backward non-match keeps the remembered packet; otherwise this packet takes its
  // place or clears it.
  if (!(PairMode == 0 && forward == 0 && a == 0)) {
    PreviousMatch[ch] = kNoItem;
    if (a) PreviousMatch[ch] = record.handle;
  }
  return answer;
}
