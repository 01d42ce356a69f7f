// Search by a field of a script decoding: every item of a level that a
// decoding script fills carries a decoded record with one bit per field of
// the script, and the test asks whether the bit of one field is set. The
// criterion is a transaction thing whose method is a list of such tests.
// Both are stored as their class tags alone (no members), so criteria read
// back hold an empty list and match nothing. One walk at a time.
#pragma once

#include <cstdint>

#include "search/CMethodList.h"
#include "search/CSearchableThing.h"
#include "search/CUsbSearchableThings.h"

// Whether field n is present in a script level's decoded record: the low
// four bits of byte 0 give the record length minus 2 (2 to 17 bytes), and
// field n is bit n + 4 counted from bit 0 of byte 0, least significant bit
// first within each byte. A field beyond the record, a negative n or no
// record tests 0. available is the number of bytes the caller can read
// (a record shorter than its own length field is read no further).
int TestRecordBit(const std::uint8_t* record, std::int32_t n, std::uint32_t available = 17);

class CSearchMethod_Script : public CSearchMethod {
  PLATFORM_DECLARE_SERIAL(CSearchMethod_Script)

 public:
  static constexpr std::uint32_t kFlags = SearchFlags::kItemTest;
  CSearchMethod_Script() : CSearchMethod(kFlags) {}
  CSearchMethod_Script(std::int32_t fieldIndex, std::int32_t level)
      : CSearchMethod(kFlags), FieldIndex(fieldIndex), Level(level) {}

  // A stored script test is its class tag alone.
  void Serialize(platform::Archive& ar) override {}
  void CopyFrom(const CSearchMethod& source) override;
  int MatchTransaction(ItemHandle handle, SearchTrace* pool) override;

  std::int32_t FieldIndex = 0;  // the bit of the item's decoded record
  std::int32_t Level = 0;       // the level whose items the test accepts
};

using CMethodListCSearchMethod_Script = CMethodList<CSearchMethod_Script>;
template <> const ::platform::SerialClass CMethodList<CSearchMethod_Script>::kSerialClass;

class CSearchableThing_Script : public CTraSearchableThing {
  PLATFORM_DECLARE_SERIAL(CSearchableThing_Script)

 public:
  CSearchableThing_Script()
      : CTraSearchableThing(UsbCriterion::kScriptField,
                            new CMethodListCSearchMethod_Script(SearchFlags::kMethodList | CSearchMethod_Script::kFlags)) {}

  // A stored script criterion is its class tag alone: read back, it keeps
  // the empty list its creator made.
  void Serialize(platform::Archive& ar) override {}
  CMethodListCSearchMethod_Script* Methods() const { return static_cast<CMethodListCSearchMethod_Script*>(Method); }
};
