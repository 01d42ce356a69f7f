/*
 * Implements the criteria as holders of one owned search method. Packet things pass each record to
 * DispatchPacketMethod, and transaction things pass an item on when the method's flags allow it.
 * Clone creates an object of the same runtime class and fills it through CopyFrom, which takes
 * care of the method too. A packet's data field is fetched from the trace only when
 * AskPacketDataField is first called for it.
 */
#include "search/CSearchableThing.h"

#include "platform/core/ArchiveObjects.h"
#include "trace/CLevelDescriptor.h"

std::uint32_t PacketLevelMask() { return GetActiveLevelDescriptor().baseLevels.Bits(); }

PLATFORM_IMPLEMENT_SERIAL(CSearchableThing, nullptr, 1)
PLATFORM_IMPLEMENT_SERIAL(CPacketSearchableThing, &CSearchableThing::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CTraSearchableThing, &CSearchableThing::kSerialClass, 1)

CSearchableThing::~CSearchableThing() { delete Method; }

void CSearchableThing::SetMethod(CSearchMethod* method) {
  // Setting the method already held must not delete it.
  if (method == Method) return;
  delete Method;
  Method = method;
}

void CSearchableThing::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar << Kind << Id;
    ar.WriteObject(Method);
  } else {
    ar >> Kind >> Id;
    // The old method goes first, so a read that throws leaves the thing with no method instead of
    // a stale one.
    SetMethod(nullptr);
    Method = archiveio::ReadOwnedAs<CSearchMethod>(ar, &CSearchMethod::kSerialClass).release();
  }
}

void CSearchableThing::CopyFrom(const CSearchableThing& source) {
  if (&source == this) return;
  Kind = source.Kind;
  Id = source.Id;
  ThingLevelMask = source.ThingLevelMask;
  // With a method on both sides the existing object is kept and refilled; otherwise it is replaced
  // by a clone, or by null when the source has none.
  if (Method != nullptr && source.Method != nullptr)
    Method->CopyFrom(*source.Method);
  else
    SetMethod(Clone(source.Method));
}

int CSearchableThing::MayMatch(std::int32_t argument) {
  return Method != nullptr ? Method->MayMatch(argument) : 1;
}

CPacketSearchableThing::CPacketSearchableThing() : CSearchableThing(0, kPacketThingKind) { ThingLevelMask = 1; }

CPacketSearchableThing::CPacketSearchableThing(std::int32_t id, CSearchMethod* method)
    : CSearchableThing(id, kPacketThingKind) {
  ThingLevelMask = 1;
  Method = method;
}

const PacketDataField* AskPacketDataField(const PacketDataField* field) {
  if (const SearchRecord* record = field->pendingRecord) {
    // Cleared before asking, so the trace is asked at most once per field; a failure is kept in
    // missing and later calls return null at once.
    field->pendingRecord = nullptr;
    PacketDataField obtained;
    auto* target = const_cast<PacketDataField*>(field);
    if (record->trace != nullptr && record->trace->GetPacketDataField(*record, &obtained)) {
      target->data = obtained.data;
      target->length = obtained.length;
    } else {
      field->missing = true;
    }
  }
  return field->missing ? nullptr : field;
}

int CPacketSearchableThing::MatchPacket(const SearchRecord& record, const PacketDataField* packetView) {
  return DispatchPacketMethod(Method, record, packetView);
}

int CPacketSearchableThing::NeedsPacketView() const { return Method != nullptr ? Method->NeedsPacketView() : 1; }

CTraSearchableThing::CTraSearchableThing() : CSearchableThing(0, kTraThingKind) {
  ThingLevelMask = TransactionLevelMask();
}

CTraSearchableThing::CTraSearchableThing(std::int32_t id, CSearchMethod* method)
    : CSearchableThing(id, kTraThingKind) {
  ThingLevelMask = TransactionLevelMask();
  Method = method;
}

int CTraSearchableThing::Match(SearchTrace* pool, ItemHandle handle) {
  // A thing without a method, or whose method lacks the item test flag, matches no item.
  if (Method != nullptr && (Method->GetFlags() & SearchFlags::kItemTest)) return Method->MatchTransaction(handle, pool);
  return 0;
}

CSearchableThing* Clone(const CSearchableThing* thing) {
  if (thing == nullptr) return nullptr;
  const platform::SerialClass* cls = thing->GetSerialClass();
  std::unique_ptr<platform::Serializable> created(cls->create ? cls->create() : nullptr);
  auto* copy = dynamic_cast<CSearchableThing*>(created.get());
  if (copy == nullptr) return nullptr;
  created.release();
  copy->CopyFrom(*thing);
  return copy;
}
