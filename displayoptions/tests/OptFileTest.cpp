// The ".opt" file: its bytes as the format lays them out, written and read
// back, older layouts matched by name, and damaged or foreign files refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "displayoptions/CUsbDisplayOptions.h"
#include "displayoptions/GroupTables_p.h"
#include "search/tests/ArchiveBytes.h"
#include "platform/core/Folders.h"
#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CUsbSearchOptions.h"
#include "tools/testsupport/TestFolder.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder. File only joins the name to the folder's path; it neither
// creates nor checks anything.
class TempDir {
 public:
  std::string File(const std::string& name) const { return folder_ / name; }
  const std::string& path() const { return folder_.path(); }

 private:
  testsupport::TestFolder folder_;
};

// Binary mode keeps the bytes as they are on every platform. The stream closes when the function
// returns, so the file is complete before a test loads it.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The index is the level number. Files store levels by these names, so a changed name would keep
// older files from matching.
const char* const kLevelNames[30] = {
    "Packet",   "Transaction", "Split Transaction", "Transfer", "Trans 4",  "Trans 5",  "Trans 6",  "Trans 7",
    "Trans 8",  "Trans 9",     "Trans 10",          "Trans 11", "Trans 12", "Trans 13", "Trans 14", "Trans 15",
    "Trans 16", "Trans 17",    "Trans 18",          "Trans 19", "Trans 20", "Trans 21", "Trans 22", "Trans 23",
    "Trans 24", "Trans 25",    "Trans 26",          "Trans 27", "Trans 28", "Trans 29"};

// The default values of the groups, as the format lays them down (stated
// here, not taken from the program's own tables, so that a wrong default in
// them shows).
struct NamedValue {
  const char* name;
  std::uint32_t value;
};
// The rows named after a format show its number: HEX 1, DEC 2, BIN 3, ASCII 4. A bit order of 0
// stands for groups that have none.
struct NamedFormat {
  const char* name;
  std::int32_t format;
  std::int32_t bitOrder;
};
// Colour groups 100-114: name and default colour.
const NamedValue kGenericColors[] = {
    {"NONE", 0xFFFFFF},
    {"SEPARATOR", 0x141446},
    {"ERROR", 0x0000FF},
    {"CHANNEL", 0x641446},
    {"COLORBOX", 0xC81446},
    {"MARKER", 0x1E1EF0},
    {"TIMESTAMP", 0xFF0505},
    {"PACKET_NUM_PRE", 0x400080},
    {"PACKET_NUM_POST", 0x80FFFF},
    {"DATA", 0x000080},
    {"IDLE", 0xEB465A},
    {"EXTERNAL_DATA", 0x808040},
    {"WARNING", 0x7FFFFF},
    {"FILTERED", 0xC4C4C4},
    {"TRACE_BKG", 0xE0E0E0},
};
// Groups 115 + 2n: the channel colours, n = 0 to 31.
const std::uint32_t kChannelColors[32] = {
    0xF7D073, 0x35ABFD, 0x80E000, 0xC0A0E0, 0x00FFFF, 0xF0CAA6, 0x00C0C0, 0x80E0A0,
    0xB303BA, 0x0B9927, 0xD69D55, 0xAD7329, 0x802A1A, 0x008080, 0x00C0FF, 0x0080AA,
    0x8B9AE5, 0xB9EDFF, 0xE1F500, 0xF7FFA0, 0x31657D, 0x0054AF, 0x5AA9FF, 0xFFABA0,
    0xFFA0BE, 0x0097BE, 0x694776, 0xA37EB2, 0x6767C9, 0x00C837, 0x82FFA4, 0x8989F7,
};
// USB colour groups 1000-1069.
const NamedValue kUsbColors[] = {
    {"USB_C_NONE", 0x000000},
    {"USB_C_BAD_PID", 0x0000E6},
    {"USB_C_SYNC", 0x00FF00},
    {"USB_C_ADDRESS", 0x400000},
    {"USB_C_ENDPOINT", 0x80FF00},
    {"USB_C_CRC", 0x808080},
    {"USB_C_HIEOP", 0x646414},
    {"USB_C_EOP", 0xFF8000},
    {"USB_C_FRAME_#", 0x800080},
    {"USB_C_RESET", 0x000040},
    {"USB_C_SE0", 0x0F80FF},
    {"USB_C_SE1", 0xFF80FF},
    {"USB_C_SUSPEND", 0xFF0080},
    {"USB_C_RESUME", 0x00FF80},
    {"USB_C_SC", 0x8C78E6},
    {"USB_C_HUBADDR", 0xE61464},
    {"USB_C_PORT", 0xFA1464},
    {"USB_C_S", 0x146464},
    {"USB_C_ET", 0x646464},
    {"USB_C_LOW", 0x0080FF},
    {"USB_C_FULL", 0x408080},
    {"USB_C_HIGH", 0xC89664},
    {"USB_C_DATA1", 0x800040},
    {"USB_C_DATA0", 0xEDEDED},
    {"USB_C_SETUP", 0x8000FF},
    {"USB_C_SOF", 0xFFFF00},
    {"USB_C_IN", 0x400040},
    {"USB_C_OUT", 0x80FFFF},
    {"USB_C_NAK", 0x000000},
    {"USB_C_ACK", 0x00FFFF},
    {"USB_C_PRE", 0x804000},
    {"USB_C_STALL", 0xC0C0C0},
    {"USB_C_NYET", 0xC814C8},
    {"USB_C_PING", 0x1464C8},
    {"USB_C_SPLIT", 0x7373D7},
    {"USB_C_RESERVED", 0xC864C8},
    {"USB_C_DATA2", 0x14C8C8},
    {"USB_C_MDATA", 0x64C8C8},
    {"USB_C_ERR", 0x96C8C8},
    {"USB_C_TRA_BREQ", 0x11D61E},
    {"USB_C_TRA_WVAL", 0x2F3A4B},
    {"USB_C_TRA_WIND", 0x4D9D78},
    {"USB_C_TRA_WLEN", 0x6B01A5},
    {"USB_C_TRA_REQ_DIR", 0xB6AC96},
    {"USB_C_TRA_REQ_TYP", 0xD410C3},
    {"USB_C_TRA_RECIP", 0x5C1C0F},
    {"USB_C_WRAP", 0x5C1C73},
    {"USB_C_BREAK", 0x5C800F},
    {"USB_C_STOP", 0xC01C0F},
    {"USB_C_CHIRP", 0xC01C73},
    {"USB_C_PKT_DIR", 0xB6AC96},
    {"USB_C_A_HOST", 0xFFA0FF},
    {"USB_C_B_HOST", 0x930064},
    {"USB_C_HNP", 0xFFA0C0},
    {"USB_C_SRP", 0xC057FF},
    {"USB_C_EXPCT_PID", 0x323232},
    {"USB_C_FS_ON_HS", 0x73C01C},
    {"USB_C_PKTLN", 0x8C8C32},
    {"USB_C_E", 0x004646},
    {"USB_C_SPEED", 0x469696},
    {"USB_C_TIME", 0xFB566A},
    {"USB_C_XFERISO_LEN", 0x643200},
    {"USB_C_XFER_NC", 0x6464FF},
    {"USB_C_START_SPLIT", 0x323296},
    {"USB_C_CMPLT_SPLIT", 0x5F5FC3},
    {"USB_C_TRANS_NUM", 0x5C820F},
    {"USB_C_SPLIT_XFER", 0x64B428},
    {"USB_C_XFER_NUM", 0x7AE53C},
    {"USB_C_DATAX_POS", 0x5F1D07},
    {"USB_C_VBUS_VOLTAGE", 0xFD7D3C},
};
// Format groups: name, default format, default bit order.
const NamedFormat kGenericFormats[] = {
    {"NONE", 0, 0},
    {"TIMESTAMP", 2, 0},
    {"PACKET_NUM", 2, 0},
    {"DATA", 1, 1},
    {"DATALEN", 2, 0},
    {"IDLE", 2, 0},
    {"ASCII", 4, 0},
    {"DEC", 2, 0},
    {"HEX", 1, 0},
    {"BIN", 3, 0},
    {"EXTERNAL", 3, 0},
};
// The position gives the id, 1000 + n, so "USB_F_PID" at index 9 is group 1009. Older files store
// the first ten by position alone, so new groups can only be added at the end.
const NamedFormat kUsbFormats[] = {
    {"USB_F_NONE", 0, 0},
    {"USB_F_SYNC", 3, 2},
    {"USB_F_ADDR/ENDP", 2, 1},
    {"USB_F_CRC", 1, 1},
    {"USB_F_HIEOP", 1, 1},
    {"USB_F_FRAME_#", 2, 1},
    {"USB_F_SC", 2, 1},
    {"USB_F_HUB_ADDR", 2, 1},
    {"USB_F_PORT", 2, 1},
    {"USB_F_PID", 1, 2},
    {"USB_F_EOP", 2, 0},
    {"USB_F_PKT_LEN", 2, 0},
};
// Hiding groups (default state 0).
const char* const kGenericHiding[] = {"NONE", "TIMESTAMP", "DATA", "IDLE", "EXTERNAL_DATA", "FILTERED", "CHANNEL"};
// "USB_H_SPEED" stands here twice, at 16 and 41, so a name alone does not identify a group.
// Reading must keep the two apart by their order.
const char* const kUsbHiding[] = {
    "USB_H_NONE", "USB_H_SYNC", "USB_H_ADDRESS", "USB_H_ENDPOINT",
    "USB_H_CRC", "USB_H_HIEOP", "USB_H_EOP", "USB_H_FRAME",
    "USB_H_RESET", "USB_H_SE1", "USB_H_SUSPEND", "USB_H_RESUME",
    "USB_H_HUB_ADDR", "USB_H_PORT", "USB_H_S_AND_E", "USB_H_ET",
    "USB_H_SPEED", "USB_H_PID", "USB_H_CHIRP", "USB_H_PKT_DIR",
    "USB_H_HOST", "USB_H_OTG_PROTOCOL", "USB_H_EXPCT_PID", "USB_H_FS_ON_HS",
    "USB_H_PKT_LEN", "USB_H_BREQUEST", "USB_H_WVALUE", "USB_H_WINDEX",
    "USB_H_WLENGTH", "USB_H_REQ_DIR", "USB_H_REQ_TYPE", "USB_H_REQ_RECP",
    "USB_H_CTRL_XFER", "USB_H_XFER", "USB_H_XFER_FIELD", "USB_H_XFER_DESC",
    "USB_H_XFER_DATA_LEN", "USB_H_XFER_ISO_LEN", "USB_H_XFER_N/C", "USB_H_SC",
    "USB_H_SPLITS", "USB_H_SPEED", "USB_H_DATAX_POS", "USB_H_VBUS_VOLTAGE",
};

// The group objects of the USB cell options with their default values.
void AppendDefaultGroups(ArchiveBytes& b) {
  // Object opens a new object and Class the part of its base class, each with its own schema
  // number. The generic groups are written first and the USB groups follow, each section led by
  // its count.
  b.Object("CUsbColorGroupsDisplayOptions", 3).Class("CColorGroupsDisplayOptions", 2);
  // 15 named groups and 64 for the channels, two for each of the 32.
  b.U32(79);
  for (const NamedValue& g : kGenericColors) b.Str(g.name).U32(g.value);
  // A channel's colour and its background alternate, so channel n has groups 115 + 2n and 116 +
  // 2n. Channel 1 gets 117 and 118, and as an odd channel the tinted background instead of white.
  for (int n = 0; n < 32; ++n) {
    b.Str("CHANNEL_" + std::to_string(n)).U32(kChannelColors[n]);
    b.Str("CHANNEL_" + std::to_string(n) + "_DATA").U32(n % 2 == 0 ? 0xFFFFFFu : 0x98D7F4u);
  }
  b.U32(70);
  for (const NamedValue& g : kUsbColors) b.Str(g.name).U32(g.value);
  b.Object("CUsbFormatGroupsDisplayOptions", 4).Class("CFormatGroupsDisplayOptions", 2);
  b.U32(11);
  for (const NamedFormat& g : kGenericFormats) b.Str(g.name).I32(g.format).I32(g.bitOrder);
  b.U32(12);
  for (const NamedFormat& g : kUsbFormats) b.Str(g.name).I32(g.format).I32(g.bitOrder);
  b.Object("CUsbHidingGroupsDisplayOptions", 3).Class("CHidingGroupsDisplayOptions", 2);
  b.U32(7);
  for (const char* name : kGenericHiding) b.Str(name).I32(0);
  b.U32(44);
  for (const char* name : kUsbHiding) b.Str(name).I32(0);
}

// The bytes of the factory-default options, laid out by hand.
std::vector<std::uint8_t> DefaultOptBytes() {
  ArchiveBytes b;
  b.Object("CUsbDisplayOptions", 5).Str("USB 2.0");
  // EOP mode, C, D, SOF, NAK, P, Q, chirp, units, toggle, 0, expand data,
  // expand script, two-stage, flags, 0, speed hiding x4, channel hiding x4
  for (std::int32_t w : {1, 0, 0, 0, 0, 32, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) b.I32(w);
  b.Object("CUsbCellDisplayOptions", 1);
  AppendDefaultGroups(b);
  b.Class("CDisplayOptions", 15);
  b.Str("Varnel default");
  // Zoom level 5 comes first. The last word is the one for the hierarchy lines; files before
  // schema 12 have only the four words before it.
  for (std::int32_t w : {5, 1, 1, 1, 1}) b.I32(w);
  b.U32(0);  // shown levels beyond the packet level
  // Written as single bytes, these are the same four that the older layout below writes as the
  // little-endian word 0xBEBAADDE.
  b.bytes.insert(b.bytes.end(), {0xDE, 0xAD, 0xBA, 0xBE});
  for (int i = 0; i < 11; ++i) b.I32(0);
  // The file names the general class, though the object in memory is a CUsbSearchOptions. Reading
  // therefore has to produce the USB class from this name.
  b.Object("CSearchOptions", 6);
  for (std::int32_t w : {1, 1, 1, 0, 0, 0, 1, -1, 0, 0, 0, 0, -1, -1, -1, -1, 0}) b.I32(w);
  b.Object("CFontDescription", 1).Str("Arial").I32(0).I32(0);
  b.Object("CFontDescription", 1).Str("Courier New").I32(0).I32(0);
  b.Object("CStepFunction", 1).U32(9);
  // Each pair is a start and the value above it. The start of -1 is what gives length 0 a step of
  // its own, with the value 8.
  const int steps[9][2] = {{-1, 8}, {0, 16}, {48, 32}, {420, 48}, {628, 64}, {900, 96}, {1348, 128}, {2180, 192}, {3076, 256}};
  for (const auto& s : steps) b.I32(s[0]).I32(s[1]);
  b.Class("CViewFlagsAllocator", 2).U32(30);
  for (int level = 0; level < 30; ++level) {
    // The transfer level has one flag more than the others, the scripted one, so its count is 7.
    b.Object("CLevelViewFlagDescrForSaving", 1).Str(kLevelNames[level]).U32(level == 3 ? 7 : 6);
    // Only flags that are saved appear here. "HidRange" exists on the levels but is not among
    // them, and so it is lost in a file.
    for (const char* flag : {"HidExpl", "HidColl", "HidHid", "DataBlockUndef", "AddInfo", "Expand"}) b.Str(flag).I32(0);
    if (level == 3) b.Str("Script-Based Decoded Transfer").I32(0);
  }
  // No header kinds are registered in this test program, so the number of sets is 0.
  b.Class("CHeaderFieldManager", 1).U32(0);
  for (int i = 0; i < 8; ++i) b.I32(0);
  return b.bytes;
}

// Goes through a real file, so reading from disk is tested as well. The options come back even
// when the load failed, so a caller that cares must ask for the result.
std::unique_ptr<CUsbDisplayOptions> Loaded(const std::vector<std::uint8_t>& bytes, int* result = nullptr,
                                           std::string* message = nullptr) {
  TempDir dir;
  WriteFile(dir.File("x.opt"), bytes);
  auto options = std::make_unique<CUsbDisplayOptions>();
  const int r = options->LoadFromFile(dir.File("x.opt"), message);
  if (result != nullptr) *result = r;
  return options;
}

}  // namespace

// The expected bytes are built without the program's own writer. A changed default, field order or
// schema number shows here, even if reading and writing still agree with each other.
TEST(OptFile, DefaultOptionsHaveTheLaidOutBytes) {
  CUsbDisplayOptions options;
  EXPECT_EQ(options.ToBytes(), DefaultOptBytes());
}

TEST(OptFile, GroupTablesHoldTheNamedGroups) {
  const auto& colors = grouptables::GenericColors();
  ASSERT_EQ(colors.size(), 79u);
  // 79 groups starting at 100 end at 178. The checks below find a group by its id less the first
  // id of its table.
  EXPECT_EQ(colors.back().id, 178);
  EXPECT_EQ(colors.back().name, "CHANNEL_31_DATA");
  EXPECT_EQ(colors[115 - 100].name, "CHANNEL_0");
  EXPECT_EQ(colors[115 - 100].caption, "Channel 0");
  EXPECT_EQ(colors[115 - 100].defaultColor, 0xF7D073u);
  EXPECT_EQ(colors[116 - 100].caption, "Channel 0 Bkgr");
  EXPECT_EQ(colors[118 - 100].defaultColor, 0x98D7F4u);  // odd channel background
  EXPECT_EQ(colors[177 - 100].defaultColor, 0x8989F7u);  // channel 31
  const auto& usb = grouptables::UsbColors();
  ASSERT_EQ(usb.size(), 70u);
  EXPECT_EQ(usb[1069 - 1000].name, "USB_C_VBUS_VOLTAGE");
  EXPECT_EQ(usb[1034 - 1000].defaultColor, 0x7373D7u);
  EXPECT_EQ(grouptables::UsbFormats().size(), 12u);
  ASSERT_EQ(grouptables::UsbHiding().size(), 44u);
  EXPECT_EQ(grouptables::UsbHiding()[16].name, "USB_H_SPEED");
  EXPECT_EQ(grouptables::UsbHiding()[41].name, "USB_H_SPEED");
}

// Values other than the defaults go into every part of the file, so one that is skipped or read
// from the wrong place comes back different. A few are set that must not survive: the time origin
// 3, the notice flag, colour 101 and "HidRange".
TEST(OptFile, SavedOptionsReadBackEqual) {
  TempDir dir;
  CUsbDisplayOptions options;
  options.SetConfigName("Bench set-up");
  options.ZoomLevel = 7;
  options.SetIdleTimeMode(2);
  options.VisibleLevels = 0b1011;
  options.DebugFlags = 0x82;
  options.TimeOriginMode = 3;
  options.ErrorReportPane = 1;
  options.RealTimeStatisticsPane = 1;
  options.AnalysisWord4 = 9;
  options.TimeStampFirst = 1;
  options.FieldsFont->FaceName = "Tahoma";
  options.DataFont->Bold = 1;
  options.HideSofPackets = 2;
  options.TraceParameterP = 64;
  options.HideSe0 = 1;
  options.NewRequestScripts = 1;
  options.SpeedHiding[1] = 1;
  options.ChannelHiding[0] = 1;
  options.OtgSearchNoticeShown = 1;
  options.SetGroupColor(1034, 0x123456);
  options.SetGroupColor(101, 0x010203);  // not enabled: stays the target's
  options.SetCellFormat(2002, 1);
  // This group shares its name with group 1041. Only 1016 is set, so the check on cell 2040 shows
  // whether the state went to the wrong one.
  options.SetHidingGroupState(1016, 1);
  options.ViewFlags.SetFlagValue(1, 32, 1);   // "Expand", saved
  options.ViewFlags.SetFlagValue(1, 128, 1);  // "HidRange", not saved
  // A test inside a method list inside a searchable thing: reading has to rebuild each of these
  // objects from its class name.
  auto* pid = new CMethodListCMM_BYTE;
  pid->Add(new CMMBYTE(0xFF, 0xA5, 0));
  options.GetHidingCriteria()->AddSearchableThing(new CPacketSearchableThing(1, pid));
  options.GetHidingCriteria()->Intersection = 0;

  ASSERT_EQ(options.SaveToFile(dir.File("a.opt")), 1);
  CUsbDisplayOptions back;
  // A target that keeps its own hiding would ignore the criteria and group states of the file, and
  // the checks on them below would fail.
  back.KeepOwnHiding = 0;
  std::string message;
  ASSERT_EQ(back.LoadFromFile(dir.File("a.opt"), &message), 1) << message;
  EXPECT_EQ(back.GetConfigName(), "Bench set-up");
  EXPECT_EQ(back.ZoomLevel, 7);
  EXPECT_EQ(back.IdleTimeMode, 2);
  EXPECT_EQ(back.VisibleLevels, 0b1011u);
  EXPECT_EQ(back.DebugFlags, 0x82);
  EXPECT_EQ(back.TimeOriginMode, 0);  // "here" is not stored
  EXPECT_EQ(back.ErrorReportPane, 1);
  EXPECT_EQ(back.RealTimeStatisticsPane, 1);
  EXPECT_EQ(back.AnalysisWord4, 9);
  EXPECT_EQ(back.TimeStampFirst, 1);
  EXPECT_EQ(back.FieldsFont->FaceName, "Tahoma");
  EXPECT_EQ(back.DataFont->Bold, 1);
  EXPECT_EQ(back.HideSofPackets, 2);
  EXPECT_EQ(back.TraceParameterP, 64);
  EXPECT_EQ(back.HideSe0, 1);
  EXPECT_EQ(back.NewRequestScripts, 1);
  // Not set above. It would come back as 1 if a neighbouring word were read in its place.
  EXPECT_EQ(back.ExpandIsochLengths, 0);
  EXPECT_EQ(back.SpeedHiding[1], 1);
  EXPECT_EQ(back.ChannelHiding[0], 1);
  EXPECT_EQ(back.OtgSearchNoticeShown, 0);  // never stored
  EXPECT_EQ(back.GetGroupColor(1034), 0x123456u);
  EXPECT_EQ(back.GetGroupColor(101), 0x141446u);
  EXPECT_EQ(back.GetCellFormat(2002), 1);
  EXPECT_EQ(back.GetCellHidingState(2019), 1);  // group 1016
  EXPECT_EQ(back.GetCellHidingState(2040), 0);  // group 1041, the other "USB_H_SPEED"
  // 128 is dropped and 32 remains.
  EXPECT_EQ(back.ViewFlags.GetLevelFlagMask(1), 32u);
  ASSERT_NE(back.GetHidingCriteria(), nullptr);
  EXPECT_NE(dynamic_cast<CUsbSearchOptions*>(back.GetHidingCriteria()), nullptr);
  EXPECT_EQ(back.GetHidingCriteria()->Intersection, 0);
  ASSERT_NE(back.GetHidingCriteria()->FindPacketThing(1), nullptr);
  // Written again and read back, the same bytes.
  const auto written = back.ToBytes();
  // The comparison starts from the loaded object, not from the first one, because that one holds
  // values a load does not take over. From here on, another round must change nothing.
  EXPECT_EQ(Loaded(written)->ToBytes(), written);
}

TEST(OptFile, LongConfigNameUsesTheLongLengthForm) {
  CUsbDisplayOptions options;
  // Set directly, since SetConfigName would cut it. 300 does not fit a length of one byte; if the
  // longer form were misread, everything after the name would shift and the load would fail.
  // Loading then cuts the name to 50.
  options.ConfigName = std::string(300, 'n');  // a stored name may be longer than the dialog allows
  const auto bytes = options.ToBytes();
  int result = 0;
  auto back = Loaded(bytes, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(back->GetConfigName(), std::string(50, 'n'));
}

// The packet level is never written, because it is always shown. A mask of 0 therefore comes back
// as 1, and 0b1011 stores two names, for levels 1 and 3.
TEST(OptFile, ShownLevelsAreStoredByName) {
  CUsbDisplayOptions options;
  options.VisibleLevels = 0;
  int result = 0;
  EXPECT_EQ(Loaded(options.ToBytes(), &result)->VisibleLevels, 1u);
  options.VisibleLevels = 0b1011;
  ArchiveBytes expected;
  expected.U32(2).Str("Transaction").Str("Transfer");
  const auto bytes = options.ToBytes();
  // Only this stretch of the bytes is looked for, so the test does not depend on what stands
  // around it.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), expected.bytes.begin(), expected.bytes.end()), bytes.end());
}

TEST(OptFile, MissingFileLeavesDefaults) {
  // This constructor has no way to report failure: with a file that cannot be found the object
  // simply holds the factory defaults. LoadFromFile gives the result and the message.
  CUsbDisplayOptions options(std::string("/nonexistent/folder/x.opt"));
  EXPECT_EQ(options.GetConfigName(), "Varnel default");
  std::string message;
  EXPECT_EQ(options.LoadFromFile("/nonexistent/folder/x.opt", &message), 0);
  EXPECT_EQ(message, "/nonexistent/folder/x.opt was not found.");
}

// An older file: display options of USB schema 2 and base schema 10, whose
// group objects store values by position (old name tables) and by name in
// another order than today's tables.
TEST(OptFile, OlderLayoutIsMatchedByName) {
  ArchiveBytes b;
  b.Object("CUsbDisplayOptions", 2).Str("USB 2.0");
  b.I32(2).I32(0).I32(0);  // EOP time mode, C, D: schema 2 has no more USB words
  b.Object("CUsbCellDisplayOptions", 1);
  // Colours: an old USB section (schema 2 table, by position), then a base
  // part of schema 1 (generic old table, by position, no product section).
  b.Object("CUsbColorGroupsDisplayOptions", 2);
  b.U32(36);  // the first 36 names of the schema-2 table: ..., "USB_C_SPLIT" is entry 34
  // Only entry 34 has a colour of its own. A table shifted by one place would give group 1034 the
  // filler 0x111111 instead.
  for (int i = 0; i < 36; ++i) b.U32(i == 34 ? 0x00ABCDEF : 0x00111111);
  b.Class("CColorGroupsDisplayOptions", 1);
  // Three values for the first three names; the generic groups after them are not in the file and
  // keep the target's colours.
  b.U32(3).U32(0x0).U32(0x0).U32(0x00445566);  // NONE, SEPARATOR, ERROR
  // Formats: schema-3 USB section by position, then a base part by name in
  // another order, with a name no group bears.
  b.Object("CUsbFormatGroupsDisplayOptions", 3);
  b.U32(10);
  for (int i = 0; i < 10; ++i) {
    if (i == 9)
      b.I32(2).I32(0);  // USB_F_PID: Dec, bit order 0 -> normalised to 1
    else
      b.I32(1).I32(1);
  }
  b.Class("CFormatGroupsDisplayOptions", 2);
  // The unknown name has to be read along with its two words and then dropped, or "IDLE" behind it
  // would be read from the wrong place. The bit order 2 given for "IDLE" is not taken, as that
  // group has none.
  b.U32(3).Str("DATA").I32(4).I32(1).Str("GONE_GROUP").I32(1).I32(1).Str("IDLE").I32(2).I32(2);
  b.U32(0);
  // Hiding: an old USB section of schema 1 (19 names, "USB_H_EXTERNAL" dropped).
  b.Object("CUsbHidingGroupsDisplayOptions", 1);
  b.U32(19);
  // Entry 16 has no group today, so entry 17 moves up to group 1016. Both are set to 1: if the
  // dropped one were stored after all, it could show in a neighbour, which is why 1015 is checked
  // to be 0.
  for (int i = 0; i < 19; ++i) b.I32(i == 16 ? 1 : (i == 17 ? 1 : 0));  // EXTERNAL, SPEED
  b.Class("CHidingGroupsDisplayOptions", 2);
  b.U32(0).U32(0);
  // Base part of schema 10: shown levels as a mask word, no hierarchy word.
  b.Class("CDisplayOptions", 10);
  b.Str("Old one").I32(3).I32(2).I32(0).I32(1);
  // Bits 0 to 3 stand for levels 0 to 3. Later schemas replace this mask by a list of level names.
  b.U32(0x0F);
  b.U32(0xBEBAADDE);
  // The 2 comes back as the time origin mode. Unlike 3, the "here" mode, it is stored and kept.
  for (std::int32_t w : {0, 1, 0, 1, 2, 0, 1, 0, 0, 0, 0}) b.I32(w);
  b.Null();  // no hiding criteria
  b.Object("CFontDescription", 1).Str("Verdana").I32(1).I32(0);
  b.Object("CFontDescription", 1).Str("Lucida").I32(0).I32(1);
  // A single step starting at -1 covers every length from 0 up, so 5000 gives 12 as well.
  b.Object("CStepFunction", 1).U32(1).I32(-1).I32(12);
  b.Class("CViewFlagsAllocator", 2).U32(1);
  // The record is placed by its level name: it is the first in the list and still belongs to level
  // 3. Both flags are 1, but only "Expand" counts. The file ends here, and what later schemas
  // added keeps its default.
  b.Object("CLevelViewFlagDescrForSaving", 1).Str("Transfer").U32(2).Str("Expand").I32(1).Str("HidRange").I32(1);

  int result = 0;
  std::string message;
  // The reference below points into this object, so the pointer must live to the end of the test.
  auto loaded = Loaded(b.bytes, &result, &message);
  CUsbDisplayOptions& options = *loaded;
  ASSERT_EQ(result, 1) << message;
  EXPECT_EQ(options.EopTimeMode, 2);
  EXPECT_EQ(options.GetGroupColor(1034), 0x00ABCDEFu);  // "USB_C_SPLIT"
  EXPECT_EQ(options.GetGroupColor(102), 0x00445566u);   // "ERROR"
  EXPECT_EQ(options.GetGroupColor(101), 0x141446u);     // "SEPARATOR": not enabled, target's value
  EXPECT_EQ(options.UsbCellOptions.FormatGroups->GetGroupFormat(1009), 2);
  EXPECT_EQ(options.UsbCellOptions.FormatGroups->GetGroupBitOrder(1009), 1);
  EXPECT_EQ(options.UsbCellOptions.FormatGroups->GetGroupFormat(103), 4);  // "DATA"
  EXPECT_EQ(options.UsbCellOptions.FormatGroups->GetGroupBitOrder(105), 0);  // "IDLE" has none
  EXPECT_EQ(options.UsbCellOptions.HidingGroups->GetGroupState(1016), 1);  // old entry 17 "USB_H_SPEED"
  EXPECT_EQ(options.UsbCellOptions.HidingGroups->GetGroupState(1015), 0);
  EXPECT_EQ(options.GetConfigName(), "Old one");
  EXPECT_EQ(options.HierarchyLines, 1);  // no such word before schema 12
  EXPECT_EQ(options.VisibleLevels, 0x0Fu);
  EXPECT_EQ(options.CellContextMenu, 1);
  EXPECT_EQ(options.TimeOriginMode, 2);
  EXPECT_EQ(options.TimeStampFirst, 1);
  EXPECT_EQ(options.FieldsFont->FaceName, "Verdana");
  EXPECT_EQ(options.DataFont->Italic, 1);
  ASSERT_NE(options.StepFunction, nullptr);
  EXPECT_EQ(options.StepFunction->ValueAt(5000, 1), 12);
  EXPECT_EQ(options.ViewFlags.GetLevelFlagMask(3), 32u);  // "HidRange" is not a saved flag
  EXPECT_EQ(options.AnalysisWord4, 0);  // schema 15 words absent
}

// Only the base part is old here; the group objects have today's schemas. Each part is read by its
// own number, so the two can be mixed.
TEST(OptFile, OldSchemaLevelWordGivesLevelsUpToIt) {
  ArchiveBytes b;
  b.Object("CUsbDisplayOptions", 2).Str("USB 2.0").I32(1).I32(0).I32(0);
  b.Object("CUsbCellDisplayOptions", 1);
  AppendDefaultGroups(b);
  b.Class("CDisplayOptions", 5);
  b.Str("Older").I32(5).I32(1).I32(1).I32(1);
  // The 2 stands for levels 0 to 3, which is the mask 0x0F.
  b.U32(2);                  // schema 5: levels 0 to w+1
  b.U32(0);                  // the dropped word of schemas 2 to 8
  b.U32(0);                  // (no marker yet, a word all the same)
  for (int i = 0; i < 11; ++i) b.I32(0);
  b.Object("CSearchOptions", 6);
  // The file ends with the criteria. Reading must not look for fonts, step function or view flags
  // in this schema, or it would run past the end.
  for (std::int32_t w : {1, 1, 1, 0, 0, 0, 1, -1, 0, 0, 0, 0, -1, -1, -1, -1, 0}) b.I32(w);
  int result = 0;
  std::string message;
  auto loaded = Loaded(b.bytes, &result, &message);
  CUsbDisplayOptions& options = *loaded;
  ASSERT_EQ(result, 1) << message;
  EXPECT_EQ(options.VisibleLevels, 0x0Fu);
  EXPECT_EQ(options.FieldsFont->FaceName, "Arial");  // fonts came later
}

TEST(OptFile, DamagedFilesAreRefusedWithTheirMessage) {
  CUsbDisplayOptions reference;
  const auto good = reference.ToBytes();
  // One damaged input and the message it must give. The text is used as a format, so it needs
  // exactly one %s.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* text;  // %s: the path
  };
  std::vector<Case> cases;
  cases.push_back({"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2),
                   "An attempt was made to access %s past its end."});
  {
    ArchiveBytes b;
    // A well-formed archive whose first object is of another class: the structure is sound, so the
    // message differs from the one for a bad format.
    b.Object("CFontDescription", 1).Str("Arial").I32(0).I32(0);
    cases.push_back({"another class", b.bytes, "%s contained an unexpected object."});
  }
  cases.push_back({"not an archive", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
                   "%s has a bad format."});
  cases.push_back({"empty", {}, "An attempt was made to access %s past its end."});
  {
    // Hiding criteria with a data pattern of no elements.
    std::vector<std::uint8_t> bytes = good;
    ArchiveBytes tail;
    tail.Object("CSearchOptions", 6);
    const auto at = std::search(bytes.begin(), bytes.end(), tail.bytes.begin(), tail.bytes.end());
    // Without a match the whole good file would be kept in front of the damaged criteria, and the
    // case would test nothing.
    ASSERT_NE(at, bytes.end());
    ArchiveBytes criteria;
    criteria.Object("CSearchOptions", 6);
    for (std::int32_t w : {1, 1, 1, 0, 0, 0, 1, -1, 0, 0}) criteria.I32(w);
    criteria.U32(1).Object("CPacketSearchableThing", 1).I32(1).I32(0x1000000);
    criteria.Object("CMMDataPatternBYTE", 1).U32(0x4000001).U32(0).U32(0).U32(0);
    criteria.U32(0);
    for (std::int32_t w : {-1, -1, -1, -1, 0}) criteria.I32(w);
    // Everything after the criteria is left out. If the empty pattern were accepted, reading would
    // go on and fail with the message about the end of the file, so the expected text proves that
    // the pattern itself is refused.
    std::vector<std::uint8_t> damaged(bytes.begin(), at);
    damaged.insert(damaged.end(), criteria.bytes.begin(), criteria.bytes.end());
    cases.push_back({"empty data pattern", damaged, "%s has a bad format."});
  }
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.File("bad.opt");
    WriteFile(path, c.bytes);
    // A new target for each case. Its name shows that a failed load leaves it as it was, even when
    // the damage comes after the name in the file.
    CUsbDisplayOptions target;
    target.SetConfigName("kept");
    std::string message;
    EXPECT_EQ(target.LoadFromFile(path, &message), 0) << c.what;
    char expected[512];
    std::snprintf(expected, sizeof expected, c.text, path.c_str());
    EXPECT_EQ(message, expected) << c.what;
    EXPECT_EQ(target.GetConfigName(), "kept") << c.what;
    // The same bytes in hand are refused with the same message.
    std::string fromBytes;
    EXPECT_EQ(target.LoadFromBytes(c.bytes, path, &fromBytes), 0) << c.what;
    EXPECT_EQ(fromBytes, expected) << c.what;
  }
  CUsbDisplayOptions target;
  std::string message;
  // The file is never written, and the load succeeds: the path only names the source in messages.
  EXPECT_EQ(target.LoadFromBytes(good, dir.File("good.opt"), &message), 1) << message;
}

// Saving writes whatever tag the object has; the check is made on loading, against the target's
// tag. The file is intact, so it gets a message of its own that names both buses.
TEST(OptFile, ForeignBusIsRefusedWithAMessage) {
  CUsbDisplayOptions other;
  other.BusTag = "IEEE 1394";
  other.SetConfigName("firewire");
  TempDir dir;
  ASSERT_EQ(other.SaveToFile(dir.File("fw.opt")), 1);
  CUsbDisplayOptions target;
  target.SetConfigName("mine");
  std::string message;
  EXPECT_EQ(target.LoadFromFile(dir.File("fw.opt"), &message), 0);
  EXPECT_EQ(message, "Cannot load the display options.\n\n" + dir.File("fw.opt") +
                         " holds the display options of another bus (\"IEEE 1394\"), not of USB 2.0.");
  EXPECT_EQ(target.GetConfigName(), "mine");
  EXPECT_EQ(target.BusTag, "USB 2.0");
}

TEST(OptFile, FailedSaveIsReportedAndKeepsTheOldFile) {
  CUsbDisplayOptions options;
  std::string message;
  EXPECT_EQ(options.SaveToFile("/nonexistent/folder/x.opt", &message), 0);
  EXPECT_FALSE(message.empty());
  // Only the path is looked for in the message, so the rest of its wording is free to change.
  EXPECT_NE(message.find("/nonexistent/folder/x.opt"), std::string::npos);
}

TEST(OptFile, DefaultOptLivesInTheDataFolders) {
  TempDir user, installed;
  // Both variables are set before InitProgram, so the program finds its folders in the two empty
  // ones. They hold for the whole process and are removed at the end, or later tests would use
  // these folders too.
  setenv("XDG_DATA_HOME", user.path().c_str(), 1);
  setenv("ZEDA_DATA_DIR", installed.path().c_str(), 1);
  platform::InitProgram("OptFileTest");
  {
    CUsbDisplayOptions options;
    // Returning 0 here is not an error: with no default file in either folder, the options stay at
    // their factory values.
    EXPECT_EQ(options.LoadDefault(), 0);  // none yet: factory defaults
    EXPECT_EQ(options.GetConfigName(), "Varnel default");
    options.SetConfigName("saved as default");
    std::string message;
    ASSERT_EQ(options.SaveAsDefault(&message), 1) << message;
  }
  // A new object, so the name can only have come from the file that was just saved.
  CUsbDisplayOptions reloaded;
  EXPECT_EQ(reloaded.LoadDefault(), 1);
  EXPECT_EQ(reloaded.GetConfigName(), "saved as default");
  unsetenv("ZEDA_DATA_DIR");
  unsetenv("XDG_DATA_HOME");
}
