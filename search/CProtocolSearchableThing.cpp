/*
 * Matches an item by comparing its level with the stored protocol level, and derives the level
 * mask from that level on construction and loading.
 */
#include "search/CProtocolSearchableThing.h"

PLATFORM_IMPLEMENT_SERIAL(CProtocolSearchableThing, &CTraSearchableThing::kSerialClass, 2)

namespace {
// Level 3 gives mask 8. A level outside 0 to 29 gives 0, and CSearchOptions::MatchTransaction then
// never asks the thing.
std::uint32_t MaskOfLevel(std::int32_t level) { return (level >= 0 && level < 30) ? (1u << level) : 0u; }
}  // namespace

CProtocolSearchableThing::CProtocolSearchableThing() {
  Id = 0x2000000;
  ThingLevelMask = 0;
}

CProtocolSearchableThing::CProtocolSearchableThing(std::int32_t level) : CProtocolSearchableThing() {
  ProtocolLevel = level;
  ThingLevelMask = MaskOfLevel(level);
}

void CProtocolSearchableThing::Serialize(platform::Archive& ar) {
  const unsigned schema = ar.GetObjectSchema();
  CSearchableThing::Serialize(ar);
  if (ar.IsStoring()) {
    ar << ProtocolLevel;
    return;
  }
  ar >> ProtocolLevel;
  ThingLevelMask = MaskOfLevel(ProtocolLevel);
  // Schema 1 objects hold one more word here; it must be consumed or the next read would start
  // four bytes early.
  if (schema == 1) {
    std::int32_t dropped = 0;
    ar >> dropped;
  }
}

void CProtocolSearchableThing::CopyFrom(const CSearchableThing& source) {
  CSearchableThing::CopyFrom(source);
  if (auto* other = dynamic_cast<const CProtocolSearchableThing*>(&source)) ProtocolLevel = other->ProtocolLevel;
}

int CProtocolSearchableThing::Match(SearchTrace* pool, ItemHandle handle) {
  return ItemLevel(handle) == ProtocolLevel ? 1 : 0;
}
