// The criterion that matches the items of one protocol level. One walk at a time.
#pragma once

#include "search/CSearchableThing.h"

class CProtocolSearchableThing : public CTraSearchableThing {
  PLATFORM_DECLARE_SERIAL(CProtocolSearchableThing)

 public:
  CProtocolSearchableThing();
  explicit CProtocolSearchableThing(std::int32_t level);

  void Serialize(platform::Archive& ar) override;
  void CopyFrom(const CSearchableThing& source) override;
  int Match(SearchTrace* pool, ItemHandle handle) override;

  std::int32_t ProtocolLevel = -1;  // the level whose items match
};
