/*
 * Pins down the texts shown for USB codes: the name tables, the device and endpoint labels, and
 * the field group names. The PID table is also checked against the codes of the USB specification
 * by building each wire byte and reversing it into its stored form. Group names depend on a
 * process-wide active level descriptor, so the test that changes it must put it back.
 */
#include "trace/UsbNameTables.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "trace/CFieldGroupNames.h"
#include "trace/CLevelDescriptor.h"
#include "trace/UsbCrc.h"
#include "tools/testsupport/HookGuard.h"

namespace {

// Names become strings so that they compare by content, not by pointer. Rows keep the table's
// order, so a reordered table fails too.
std::vector<std::pair<std::uint32_t, std::string>> Rows(std::span<const UsbNameEntry> table) {
  std::vector<std::pair<std::uint32_t, std::string>> rows;
  for (const auto& e : table) rows.emplace_back(e.code, e.name);
  return rows;
}

TEST(UsbNameTables, TablesInTheirOrder) {
  using R = std::vector<std::pair<std::uint32_t, std::string>>;
  // The order is not by code, so looking up a name must compare codes and not use them as an
  // index.
  EXPECT_EQ(Rows(UsbPidNames()), (R{{7, "OUT"}, {6, "IN"}, {5, "SOF"}, {4, "SETUP"}, {3, "DATA0"}, {2, "DATA1"},
                                    {1, "DATA2"}, {0, "MDATA"}, {11, "ACK"}, {10, "NAK"}, {8, "STALL"},
                                    {9, "NYET"}, {12, "PRE"}, {14, "SPLIT"}, {13, "PING"}}));
  EXPECT_EQ(Rows(UsbBusConditionNames()),
            (R{{31, "Reset"}, {4, "Suspend"}, {5, "Resume"}, {30, "Keep alive"}, {8, "Chirp"}}));
  EXPECT_EQ(Rows(UsbTransactionKindNames()),
            (R{{2, "OUT"}, {1, "IN"}, {3, "SETUP"}, {4, "PING"}, {5, "S SPLIT"}, {6, "C SPLIT"}}));
  EXPECT_EQ(Rows(UsbHandshakeNames()),
            (R{{1, "ACK'ed"}, {2, "NAK'ed"}, {4, "STALL'ed"}, {3, "NYET'ed"}, {6, "No handshake"}}));
  EXPECT_EQ(Rows(UsbTransferTypeNames()), (R{{0, "Control"}, {1, "Isochronous"}, {2, "Bulk"}, {3, "Interrupt"}}));
  EXPECT_EQ(Rows(UsbRequestTypeNames()), (R{{0, "Standard"}, {1, "Class"}, {2, "Vendor"}}));
  EXPECT_STREQ(FindUsbName(UsbPidNames(), 13), "PING");
  EXPECT_EQ(FindUsbName(UsbPidNames(), 15), nullptr);
}

// The PID codes of the USB 2.0 specification (PID<3:0>, sent least
// significant bit first, then its complement): a record stores the PID byte
// bit-reversed, so the stored low nibble is the code the name table uses.
TEST(UsbNameTables, PidCodesAreTheStoredFormOfTheUsbPids) {
  const std::vector<std::pair<std::string, unsigned>> usbPids{
      {"OUT", 0b0001},   {"IN", 0b1001},    {"SOF", 0b0101},   {"SETUP", 0b1101}, {"DATA0", 0b0011},
      {"DATA1", 0b1011}, {"DATA2", 0b0111}, {"MDATA", 0b1111}, {"ACK", 0b0010},   {"NAK", 0b1010},
      {"STALL", 0b1110}, {"NYET", 0b0110},  {"PRE", 0b1100},   {"SPLIT", 0b1000}, {"PING", 0b0100}};
  for (const auto& [name, pid] : usbPids) {
    // The upper nibble is the complement of the PID. OUT is 0001, giving 0xE1 on the wire and 0x87
    // when reversed, whose low nibble 7 is the table's code for OUT.
    const std::uint8_t wireByte = static_cast<std::uint8_t>(pid | ((~pid & 0xF) << 4));
    const std::uint8_t stored = ReverseByteBits(wireByte);
    EXPECT_EQ((~(stored >> 4)) & 0xF, stored & 0xF) << name;  // valid check byte
    const char* tableName = FindUsbName(UsbPidNames(), stored & 0xF);
    // Must stop here on null, since the next line compares the pointer's text with a string.
    ASSERT_NE(tableName, nullptr) << name;
    EXPECT_EQ(tableName, name);
  }
  EXPECT_EQ(ReverseByteBits(0xA5), 0xA5);  // SOF reads alike in both orders
}

TEST(UsbNameTables, DeviceAndEndpointLabels) {
  // Address or endpoint 255 reads as <all>. The third argument picks the direction text: 2 is OUT,
  // 3 is IN, 4 leaves it blank and 9 is unknown. The fourth names the channel, 0 for A and 1 for
  // B; with -1 there is none, and the Host: prefix is dropped even when the flag is true.
  EXPECT_EQ(FormatDeviceLabel(3, 255, 2, -1, false), "  003     <all>   OUT");
  EXPECT_EQ(FormatDeviceLabel(5, 1, 4, 1, true), "Host:B      005      01   ");
  EXPECT_EQ(FormatDeviceLabel(5, 1, 4, 0, false), "  A      005      01   ");
  EXPECT_EQ(FormatDeviceLabel(12, 3, 3, -1, true), "  012     03   IN");
  EXPECT_EQ(FormatDeviceLabel(1, 0, 9, -1, false), "  001     00   ???");
  EXPECT_EQ(FormatEndpointLabel(12, 255), "  012     <all>");
  // The endpoint has three digits here but two in the device label.
  EXPECT_EQ(FormatEndpointLabel(2, 7), "  002     007");
}

TEST(FieldGroupNames, UsbTableAndRenamedPacketsGroup) {
  CUsbFieldGroupNames names;
  EXPECT_EQ(names.GetName(102), "Packets");
  EXPECT_EQ(names.GetName(101), "Data");
  // Group 100 has no name of its own although it is the parent of 103. Numbers outside the table
  // give an empty string as well.
  EXPECT_EQ(names.GetName(100), "");
  EXPECT_EQ(names.GetName(1001), "Packet Fields");
  EXPECT_EQ(names.GetName(1007), "Pkt Begin/End");
  EXPECT_EQ(names.GetName(1013), "Generator");
  EXPECT_EQ(names.GetName(1014), "");
  EXPECT_EQ(names.GetName(99), "");
  EXPECT_EQ(names.GetParent(103), 100u);

  names.SetFlag(1003);
  EXPECT_TRUE(names.IsFlagSet(1003));
  CUsbFieldGroupNames other;  // each table has its own flags
  EXPECT_FALSE(other.IsFlagSet(1003));
  names.ClearFlag(1003);
  EXPECT_FALSE(names.IsFlagSet(1003));

  // The group follows the level-0 name, the same each time.
  CLevelDescriptor levels;
  ApplyUsbLevelValues(levels);
  // Set after the USB values are applied, so that this name is the one that stands.
  levels.names[0] = "Frame";
  {
    // Makes levels the active descriptor for this block only. The guard puts null back at the
    // closing brace, before levels is destroyed, and the name returns to Packets.
    testsupport::HookGuard levelsHook(SetActiveLevelDescriptor, &levels, nullptr);
    EXPECT_EQ(CUsbFieldGroupNames().GetName(102), "Frames");
    EXPECT_EQ(CUsbFieldGroupNames().GetName(102), "Frames");
  }
  EXPECT_EQ(CUsbFieldGroupNames().GetName(102), "Packets");
}

}  // namespace
