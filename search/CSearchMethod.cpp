/*
 * Gives search tests their defaults: data and transaction tests match nothing, and a record test
 * falls back on the data test, so a subclass overrides just the entry points its flags ask for.
 */
#include "search/CSearchMethod.h"

#include <memory>

PLATFORM_IMPLEMENT_SERIAL(CSearchMethod, nullptr, 1)

void CSearchMethod::Serialize(platform::Archive& ar) {
  if (ar.IsStoring())
    ar << Flags;
  else
    ar >> Flags;
}

void CSearchMethod::CopyFrom(const CSearchMethod& source) { Flags = source.Flags; }

int CSearchMethod::MatchData(const std::uint8_t* data, std::uint32_t length) { return 0; }

int CSearchMethod::MatchRecord(const SearchRecord& record, const PacketDataField* packetView) {
  return MatchData(record.bytes, record.length);
}

int CSearchMethod::MatchTransaction(ItemHandle handle, SearchTrace* pool) { return 0; }

int CSearchMethod::ForEach(void* argument, ForEachCallback callback) { return callback(argument, this); }

CSearchMethod* Clone(const CSearchMethod* method) {
  if (method == nullptr) return nullptr;
  const platform::SerialClass* cls = method->GetSerialClass();
  // The new object is held here until the cast proves it a search method; otherwise it is deleted
  // and the result is null.
  std::unique_ptr<platform::Serializable> created(cls->create ? cls->create() : nullptr);
  auto* copy = dynamic_cast<CSearchMethod*>(created.get());
  if (copy == nullptr) return nullptr;
  created.release();
  // The virtual call lets the runtime class copy its own members as well.
  copy->CopyFrom(*method);
  return copy;
}
