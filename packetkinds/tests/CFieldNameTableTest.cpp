/*
 * Checks the lookup of field names by cell kind and the bit layout that the packet views fill with
 * fields. The name tests cover the USB table, the fallback text for unknown kinds, repeated ids
 * and the registered application table. The layout tests declare fields in order and read them
 * back by bit position or by index.
 */
#include <gtest/gtest.h>

#include "trace/CBitFieldLayout.h"
#include "packetkinds/CFieldNameTable.h"
#include "packetkinds/UsbFieldNameData.h"

TEST(CFieldNameTable, UsbTableNamesKindsAndUnknownKindsReadUnkwnField) {
  const CFieldNameTable& table = UsbFieldNameTable();
  EXPECT_EQ(table.GetName(2077), "Reserved");
  EXPECT_EQ(table.GetName(2000), "Sync");
  EXPECT_EQ(table.GetName(2002), "ADDR");
  EXPECT_EQ(table.GetName(2006), "Frame #");
  EXPECT_EQ(table.GetName(2040), "Speed");
  EXPECT_EQ(table.GetName(2072), "Time");
  EXPECT_EQ(table.GetName(150), "UnkwnField");
  EXPECT_EQ(table.GetName(0), "UnkwnField");
  // A known kind may have an empty description too, so an empty text does not tell an unknown kind
  // from a known one.
  EXPECT_EQ(table.GetDescription(2002), "");
  EXPECT_EQ(table.GetDescription(150), "");
  // Kinds beyond the index are not asked by the program; they read unknown.
  EXPECT_EQ(table.GetName(2078), "UnkwnField");
  EXPECT_EQ(table.GetName(-1), "UnkwnField");
}

TEST(CFieldNameTable, RepeatedIdKeepsTheLastEntry) {
  static const FieldNameEntry entries[] = {{5, "First", "one"}, {7, "Other", ""}, {5, "Second", "two"}};
  const CFieldNameTable table(entries, 3, 10);
  EXPECT_EQ(table.GetName(5), "Second");
  EXPECT_EQ(table.GetDescription(5), "two");
  EXPECT_EQ(table.GetName(7), "Other");
  EXPECT_FALSE(table.Contains(6));
}

// The registered table is shared by the whole program: the test expects none at its start and
// clears its own at the end, so that a repeated run finds the same state.
TEST(CFieldNameTable, ApplicationTableIsRegistered) {
  EXPECT_EQ(GetFieldNameTable(), nullptr);
  SetFieldNameTable(&UsbFieldNameTable());
  EXPECT_EQ(GetFieldNameTable()->GetName(2003), "ENDP");
  SetFieldNameTable(nullptr);
}

// The widths 8, 4 and 4 cover bits 0-7, 8-11 and 12-15, so bit 15 is the last hit and bit 16 the
// first miss.
TEST(CBitFieldLayout, FindFieldAtBitWalksTheWidths) {
  CBitFieldLayout layout;
  EXPECT_EQ(layout.FindFieldAtBit(0), -1);
  layout.DeclareField(8, "Pid");
  layout.DeclareField(4, "Addr");
  layout.DeclareField(4, "Endp");
  int start = -5;
  EXPECT_EQ(layout.FindFieldAtBit(0, &start), 0);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(layout.FindFieldAtBit(8, &start), 1);
  EXPECT_EQ(start, 8);
  EXPECT_EQ(layout.FindFieldAtBit(15, &start), 2);
  EXPECT_EQ(start, 12);
  // The marker value shows that a miss leaves the caller's start untouched.
  start = -5;
  EXPECT_EQ(layout.FindFieldAtBit(16, &start), -1);
  EXPECT_EQ(start, -5);
}

// Every argument has a value of its own, so two members swapped on the way in or out would show.
TEST(CBitFieldLayout, FullDeclarationIsCopiedOutWithItsValueNames) {
  CBitFieldLayout layout;
  layout.DeclareField(2, "Speed", 0x00FF00, 1, 2, "Sp", 0x0000FF, 3,
                      {{0, "High", 7}, {1, "Full", 8}, {2, "Low", 9}});
  const BitFieldDesc field = layout.GetField(0);
  EXPECT_EQ(field.width, 2);
  EXPECT_EQ(field.name, "Speed");
  EXPECT_EQ(field.color, 0x00FF00u);
  EXPECT_EQ(field.nameWord1, 1u);
  EXPECT_EQ(field.nameWord2, 2u);
  EXPECT_EQ(field.shortName, "Sp");
  EXPECT_EQ(field.shortColor, 0x0000FFu);
  EXPECT_EQ(field.shortNameWord, 3u);
  ASSERT_EQ(field.namedValues.size(), 3u);
  EXPECT_EQ(field.namedValues[1], (BitFieldValueName{1, "Full", 8}));
}
