// Criteria that hold nested criteria: a packet thing and a transaction thing
// whose verdict is that of their own search options. One walk at a time.
#pragma once

#include <memory>

#include "search/CSearchOptions.h"
#include "search/CSearchableThing.h"

class CPacketComplexSearchableThing : public CPacketSearchableThing {
  PLATFORM_DECLARE_SERIAL(CPacketComplexSearchableThing)

 public:
  CPacketComplexSearchableThing();
  ~CPacketComplexSearchableThing() override;

  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchableThing& source) override;
  int MatchPacket(const SearchRecord& record, const PacketDataField* packetView) override;
  int NeedsPacketView() const override;

  std::unique_ptr<CSearchOptions> Nested;  // owned, created on demand
};

class CTraComplexSearchableThing : public CTraSearchableThing {
  PLATFORM_DECLARE_SERIAL(CTraComplexSearchableThing)

 public:
  CTraComplexSearchableThing();
  ~CTraComplexSearchableThing() override;

  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchableThing& source) override;
  int Match(SearchTrace* pool, ItemHandle handle) override;

  std::unique_ptr<CSearchOptions> Nested;  // owned, created on demand
};
