// The criterion that finds packets belonging to no finished item of a higher
// level, with its record-level method. Created only when stored criteria are
// read. One walk at a time.
#pragma once

#include "search/CSearchableThing.h"

class CNoPacketSearchMethod : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(CNoPacketSearchMethod)

 public:
  CNoPacketSearchMethod() : CSearchMethod(0x40010000) {}
  int MatchRecord(const SearchRecord& record, const PacketDataField* packetView) override;
};

class CNoPacketsSearchableThing : public CPacketSearchableThing {
  PLATFORM_DECLARE_SERIAL(CNoPacketsSearchableThing)

 public:
  CNoPacketsSearchableThing() : CPacketSearchableThing(0x1000000, new CNoPacketSearchMethod) {}
};
