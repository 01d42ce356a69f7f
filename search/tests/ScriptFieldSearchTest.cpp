#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "search/CScriptFieldSearch.h"
#include "search/CSearchOptions.h"
#include "search/tests/SearchTestSupport.h"

namespace {

// Decoded records of script-level items, by item handle.
class RecordTrace : public SearchTrace {
 public:
  const std::uint8_t* GetItemRecord(ItemHandle item, std::uint32_t* length) override {
    auto it = records.find(item);
    if (it == records.end()) return nullptr;
    *length = static_cast<std::uint32_t>(it->second.size());
    return it->second.data();
  }
  std::map<ItemHandle, std::vector<std::uint8_t>> records;
};

}  // namespace

TEST(ScriptFieldSearch, TestRecordBitReadsFieldsInsideTheRecordOnly) {
  // 0x01: a 3-byte record. Field 0 is bit 4 of byte 0, field 4 bit 0 of
  // byte 1, field 11 bit 7 of byte 1, field 12 bit 0 of byte 2; field 20
  // (byte 3) is beyond the record even though the buffer holds it.
  const std::uint8_t record[] = {0x11, 0x81, 0x01, 0xFF};
  struct Case {
    std::int32_t field;
    int expected;
  } cases[] = {{0, 1}, {1, 0}, {3, 0}, {4, 1}, {5, 0}, {11, 1}, {12, 1}, {13, 0}, {20, 0}, {-1, 0}, {-4, 0}};
  for (const Case& c : cases) EXPECT_EQ(TestRecordBit(record, c.field), c.expected) << "field " << c.field;
  // The longest record (length bits 15): 17 bytes, field 131 is its last bit.
  std::vector<std::uint8_t> longest(18, 0);
  longest[0] = 0x0F;
  longest[16] = 0x80;
  longest[17] = 0xFF;
  EXPECT_EQ(TestRecordBit(longest.data(), 131, 18), 1);
  EXPECT_EQ(TestRecordBit(longest.data(), 132, 18), 0);
  // A record shorter than its length field claims is read no further.
  EXPECT_EQ(TestRecordBit(record, 12, 2), 0);
  EXPECT_EQ(TestRecordBit(nullptr, 0), 0);
}

TEST(ScriptFieldSearch, ThingMatchesItemsOfTheMethodsLevelWithTheFieldSet) {
  RecordTrace trace;
  trace.records[MakeItemId(5, 1)] = {0x10, 0x00};  // field 0 present
  trace.records[MakeItemId(5, 2)] = {0x00, 0x01};  // field 4 present
  trace.records[MakeItemId(6, 1)] = {0x10, 0xFF};  // every field, another level

  CSearchableThing_Script thing;
  EXPECT_EQ(thing.Kind, kTraThingKind);
  EXPECT_EQ(thing.Id, 0x8000000);
  EXPECT_EQ(thing.ThingLevelMask, TransactionLevelMask());
  EXPECT_EQ(thing.Method->GetFlags(), 0xA0000000u);
  // An empty list matches nothing.
  EXPECT_EQ(thing.Match(&trace, MakeItemId(5, 1)), 0);

  thing.Methods()->Add(new CSearchMethod_Script(0, 5));
  EXPECT_EQ(thing.Match(&trace, MakeItemId(5, 1)), 1);
  EXPECT_EQ(thing.Match(&trace, MakeItemId(5, 2)), 0);
  EXPECT_EQ(thing.Match(&trace, MakeItemId(6, 1)), 0);  // another level, whatever its record holds
  EXPECT_EQ(thing.Match(&trace, MakeItemId(5, 9)), 0);  // no record
  thing.Methods()->Add(new CSearchMethod_Script(4, 5));
  EXPECT_EQ(thing.Match(&trace, MakeItemId(5, 2)), 1);  // any test of the list

  CSearchMethod_Script defaults;
  EXPECT_EQ(defaults.Flags, 0x20000000u);
  EXPECT_EQ(defaults.FieldIndex, 0);
  EXPECT_EQ(defaults.Level, 0);
  std::unique_ptr<CSearchableThing> copy(Clone(&thing));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Match(&trace, MakeItemId(5, 2)), 1);
}

TEST(ScriptFieldSearch, StoredCriteriaLoseTheirScriptTests) {
  RecordTrace trace;
  trace.records[MakeItemId(5, 1)] = {0x10, 0x00};
  CSearchOptions options;
  auto* thing = new CSearchableThing_Script;
  thing->Methods()->Add(new CSearchMethod_Script(0, 5));
  options.AddSearchableThing(thing);
  ASSERT_EQ(thing->Match(&trace, MakeItemId(5, 1)), 1);

  auto back = LoadOptions(StoreOptions(options));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->TraThings().size(), 1u);
  auto* loaded = dynamic_cast<CSearchableThing_Script*>(back->TraThings()[0].get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Id, 0x8000000);
  ASSERT_NE(loaded->Methods(), nullptr);
  EXPECT_TRUE(loaded->Methods()->Items.empty());
  EXPECT_EQ(loaded->Match(&trace, MakeItemId(5, 1)), 0);
}
