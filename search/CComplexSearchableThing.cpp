/*
 * Lets a criterion hand its verdict to nested search options, once for packet records and once for
 * transactions. The options come into being on the first serialize or on a copy from a thing that
 * has them; until then matching gives 0.
 */
#include "search/CComplexSearchableThing.h"

#include "platform/core/ArchiveObjects.h"

PLATFORM_IMPLEMENT_SERIAL(CPacketComplexSearchableThing, &CPacketSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CTraComplexSearchableThing, &CTraSearchableThing::kSerialClass, 1)

namespace {

// The nested options follow the thing's own fields without an object header;
// they take the latest layout.
void SerializeNested(platform::Archive& ar, std::unique_ptr<CSearchOptions>& nested) {
  // Created when storing too, so a thing that never had options still writes the nested fields and
  // loading can read them unconditionally.
  if (!nested) nested = std::make_unique<CSearchOptions>();
  if (ar.IsLoading()) {
    nested->ResetState(0);
    ar.SetObjectSchema(archiveio::kAllGatesOpen);
  }
  nested->Serialize(ar);
}

void CopyNested(std::unique_ptr<CSearchOptions>& nested, const std::unique_ptr<CSearchOptions>& source) {
  // A source without options leaves the target's own options in place rather than clearing them.
  if (!source) return;
  if (!nested) nested = std::make_unique<CSearchOptions>();
  nested->CopySettings(*source);
}

}  // namespace

CPacketComplexSearchableThing::CPacketComplexSearchableThing() { Id = 0x3000000; }
CPacketComplexSearchableThing::~CPacketComplexSearchableThing() = default;

void CPacketComplexSearchableThing::Serialize(platform::Archive& ar) {
  CSearchableThing::Serialize(ar);
  SerializeNested(ar, Nested);
}

void CPacketComplexSearchableThing::CopyFrom(const CSearchableThing& source) {
  CSearchableThing::CopyFrom(source);
  // A source of another kind fails the cast and passes on only the base fields.
  if (auto* other = dynamic_cast<const CPacketComplexSearchableThing*>(&source)) CopyNested(Nested, other->Nested);
}

int CPacketComplexSearchableThing::MatchPacket(const SearchRecord& record, const PacketDataField* packetView) {
  if (!Nested) return 0;
  // A record without an item gets index -1. The index is a local, so a change made through the
  // pointer is dropped on return.
  std::int32_t index = record.handle == kNoItem ? -1 : static_cast<std::int32_t>(ItemIndex(record.handle));
  return static_cast<int>(Nested->MatchPacketRecord(&index, record, packetView));
}

int CPacketComplexSearchableThing::NeedsPacketView() const {
  if (!Nested) return 0;
  // Recalculated on each call, since the public options can change between calls.
  Nested->RecalcNeedsDecoding();
  return Nested->NeedsPacketView;
}

CTraComplexSearchableThing::CTraComplexSearchableThing() { Id = 0x4000000; }
CTraComplexSearchableThing::~CTraComplexSearchableThing() = default;

void CTraComplexSearchableThing::Serialize(platform::Archive& ar) {
  CSearchableThing::Serialize(ar);
  SerializeNested(ar, Nested);
}

void CTraComplexSearchableThing::CopyFrom(const CSearchableThing& source) {
  CSearchableThing::CopyFrom(source);
  if (auto* other = dynamic_cast<const CTraComplexSearchableThing*>(&source)) CopyNested(Nested, other->Nested);
}

int CTraComplexSearchableThing::Match(SearchTrace* pool, ItemHandle handle) {
  return Nested ? static_cast<int>(Nested->MatchTransaction(pool, handle)) : 0;
}
