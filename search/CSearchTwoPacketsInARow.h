// The criterion that finds a matching packet that is (pair mode 1), or is not
// (pair mode 0), directly followed on its channel by another matching packet;
// the match it reports is always the earlier packet. Keeps per-channel state
// between calls, so a search starts from a fresh copy. One walk at a time.
#pragma once

#include "search/CSearchableThing.h"

class CSearchTwoPacketsInARow : public CPacketSearchableThing {
  PLATFORM_DECLARE_SERIAL(CSearchTwoPacketsInARow)

 public:
  CSearchTwoPacketsInARow() = default;
  CSearchTwoPacketsInARow(std::int32_t id, CSearchMethod* method, std::int32_t pairMode);

  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchableThing& source) override;
  int HasOwnMatchPosition() const override { return 1; }
  void GetMatchPosition(ItemHandle* out) const override { *out = PairPosition; }
  void SetOwner(CSearchOptions* options) override { Owner = options; }
  int MatchPacket(const SearchRecord& record, const PacketDataField* packetView) override;

  std::int32_t PairMode = 1;
  CSearchOptions* Owner = nullptr;            // not owned
  ItemHandle PreviousMatch[2] = {kNoItem, kNoItem};  // per channel
  ItemHandle PairPosition = kNoItem;
};
