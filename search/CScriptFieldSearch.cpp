/*
 * Tests whether one field's bit is set in an item's decoded record, and defines the class records
 * of the script method, its list and its criterion.
 */
#include "search/CScriptFieldSearch.h"

#include "search/SerialTemplates_p.h"

PLATFORM_IMPLEMENT_SERIAL(CSearchMethod_Script, &CSearchMethod::kSerialClass, 1)
PLATFORM_IMPLEMENT_SERIAL(CSearchableThing_Script, &CTraSearchableThing::kSerialClass, 1)
SEARCH_IMPLEMENT_TEMPLATE_SERIAL(CMethodListCSearchMethod_Script, "CMethodListCSearchMethod_Script",
                                 &CSearchMethod::kSerialClass, 0, CMethodList<CSearchMethod_Script>)

int TestRecordBit(const std::uint8_t* record, std::int32_t n, std::uint32_t available) {
  if (record == nullptr || n < 0 || available == 0) return 0;
  // The length field: as many bits as the value 11 needs (4), mask 15.
  const std::uint32_t length = (record[0] & 15u) + 2u;
  // Field 5 is bit 9, so bit 1 of byte 1. With a length field of 0 the record has 2 bytes and
  // field 11 (bit 15) is the last.
  const std::uint32_t bit = static_cast<std::uint32_t>(n) + 4u;
  const std::uint32_t byte = bit / 8u;
  if (byte >= length || byte >= available) return 0;
  return (record[byte] >> (bit % 8u)) & 1;
}

void CSearchMethod_Script::CopyFrom(const CSearchMethod& source) {
  // The flag word is taken from a source of another class too; the field and level then stay as
  // they were.
  Flags = source.Flags;
  if (auto* other = dynamic_cast<const CSearchMethod_Script*>(&source)) {
    FieldIndex = other->FieldIndex;
    Level = other->Level;
  }
}

int CSearchMethod_Script::MatchTransaction(ItemHandle handle, SearchTrace* pool) {
  if (handle == kNoItem || ItemLevel(handle) != Level || pool == nullptr) return 0;
  std::uint32_t length = 0;
  const std::uint8_t* record = pool->GetItemRecord(handle, &length);
  if (record == nullptr || length == 0) return 0;
  return TestRecordBit(record, FieldIndex, length);
}
