/*
 * Answers item counts and walk ends for a level from the document's packet count or its store; on
 * a level of 5 items an open end resolves to index 0 or 4.
 */
#include "trace/CTraceDocumentAccess.h"

#include "trace/CTraPool.h"

std::uint32_t CTraceDocumentAccess::GetWalkableItemCount(int level) {
  if (level == 0) return GetPacketCount();
  if (level < 0 || level >= kLevelCount) return 0;
  CTraPool* store = GetStore();
  if (!store || !store->IsSetUp(level)) return 0;
  return store->GetItemCount(level);
}

LevelItemId CTraceDocumentAccess::ResolveLevelItem(LevelItemId item, int level, bool last) {
  if (item != kNoItem) return item;
  const std::uint32_t count = GetWalkableItemCount(level);
  if (count == 0) return kNoItem;
  return MakeItemId(level, last ? count - 1 : 0);
}
