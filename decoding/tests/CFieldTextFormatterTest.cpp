#include "decoding/CFieldTextFormatter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ViewFieldEntry E(const char* name, int length, int offset, const char* value = "", const char* description = "") {
  ViewFieldEntry e;
  e.name = name;
  e.bitLength = length;
  e.bitOffset = offset;
  e.valueText = value;
  e.description = description;
  return e;
}

std::string Format(const std::list<ViewFieldEntry>& entries, const std::vector<std::uint8_t>& data, bool descriptions = false) {
  return CFieldTextFormatter().Format(entries, data.data(), static_cast<std::int32_t>(data.size()), descriptions);
}

TEST(CFieldTextFormatterTest, RowsCaptionsAndTheEndOfTheData) {
  const std::vector<std::uint8_t> data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00, 0x77};
  EXPECT_EQ(Format({}, data), "");
  EXPECT_EQ(Format({E("CAPTION", 0, 0, "Head\r\n"), E("STRING", 0, 0, "free"), E("SEPARATOR", 8, 0), E("bLength", 8, 0, "18")}, data),
            "Head\r\nfree\r\n"
            "    0  bLength               0x12  18\r\n");
  // A field ending at the last bit is shown; one bit further ends the walk.
  EXPECT_EQ(Format({E("Last", 8, 72, "x"), E("Beyond", 9, 72, "y"), E("Later", 8, 0, "z")}, data),
            "    9  Last                  0x77  x\r\n");
  // After FIELD_INIT at bit 64 the field at bit 8 is data byte 9; the offset
  // column shows the field's own offset.
  EXPECT_EQ(Format({E("FIELD_INIT", 0, 64), E("F", 8, 8, "v")}, data), "    1  F                     0x77  v\r\n");
  EXPECT_EQ(Format({E("ExactlyFourtee", 4, 6, "a"), E("FifteenCharName", 0, 0, "b")}, data),
            "    0  ExactlyFourtee      0x0008  a\r\n"
            "    0  FifteenCharNam              b\r\n");
  EXPECT_EQ(Format({E("Wide", 40, 8, "w")}, data), "    1  Wide            0x3456789A  w\r\n");
  EXPECT_EQ(Format({E("Neg", 8, -8, "n"), E("After", 8, 0)}, data), "");
}

TEST(CFieldTextFormatterTest, DescriptionsAndLongValues) {
  const std::vector<std::uint8_t> data(12, 0xAB);
  EXPECT_EQ(Format({E("D", 8, 0, "val", "line1\nline2")}, data, true),
            "    0  D                     0xAB  val             ->  line1 line2\r\n");
  // 72 bits: 18 digits, grouped from the right; the column shows the first 10 characters.
  EXPECT_EQ(Format({E("Long", 72, 0, "l")}, data), "    0  Long            0xAB\nABABA  l\r\n");
}

}  // namespace
