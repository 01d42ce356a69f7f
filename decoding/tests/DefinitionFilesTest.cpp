// The definition files: value forms, request decoding, descriptor tables
// and the hand-off of HID descriptors to the plug-in.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "decoding/CDefinitionGroup.h"
#include "decoding/CHidPlugin.h"
#include "tools/testsupport/TestFolder.h"

namespace {

std::string Write(testsupport::TestFolder& folder, const std::string& name, const std::string& text) {
  const std::string path = folder / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Builds a group from literal text. Load gets a modifiable copy, and a refused text comes back as
// null, so a test can check for failure as easily as for success.
std::unique_ptr<CRequestGroup> LoadGroup(const std::string& text) {
  auto group = std::make_unique<CRequestGroup>();
  std::string t = text;
  if (!group->Load("", t)) return nullptr;
  return group;
}

// A small hub class group. The left side of a WordValue entry may be a number or a name from
// DEFINES: C_PORT_RESET there stands for 0x0008, while the text to the right of the sign is what
// gets shown.
const char kHub[] =
    "GroupName=Hub\n"
    "GroupType=Class\n"
    "DEFINES={\n"
    "    0x0008=C_PORT_RESET\n"
    "}\n"
    "AllRequests={\n"
    "    0x00=GET_STATUS\n"
    "    0x03=SET_FEATURE\n"
    "}\n"
    "Request(0x03)={\n"
    "    wValue={\n"
    "        WordValue={\n"
    "            0x0004=PORT_RESET\n"
    "            C_PORT_RESET=C_PORT_RESET\n"
    "        }\n"
    "    }\n"
    "    wIndex={\n"
    "        FormatValue=Port %d\n"
    "        Units=1\n"
    "    }\n"
    "}\n";

// Tests that use this path read the definition files from the source tree, so a change to those
// files can alter their results.
const std::string kShipped = std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/";

}  // namespace

// Pins which spellings count as numbers: upper-case hexadecimal, octal with a leading 0 (017 is
// 15) and decimal, with leading blanks allowed. Text that is no number is looked up among the
// constants, and an empty optional means that neither way gave a value.
TEST(DefinitionTextTest, NumberRules) {
  std::vector<DefinedConstant> constants{{"ONE", 1}, {"0x1f", 99}};
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0x1F", 31},   {"  017 ", 15},     {"12", 12},        {"0x1f", 99},  // lower case: a constant name
      {"-3", {}},     {"", {}},           {"ONE", 1},        {"two", {}},
      {"junk\n 0x0A", 10},                                                  // only the last line counts
  };
  for (const Case& c : cases)
    EXPECT_EQ(deftext::ParseNumberOrConstant(c.text, &constants), c.value) << c.text;
}

// Pins where a value ends. A plain value runs to its line feed and keeps trailing blanks; a
// delimited one runs to the brace that balances its opening brace, so the inner pair in a{b}c
// stays part of the value. Without the terminator the key counts as absent.
TEST(DefinitionTextTest, ValueFormsNeedTheirLineEndAndBraces) {
  EXPECT_EQ(deftext::GetKeyValue("Name=abc \n", "Name="), "abc ");
  EXPECT_FALSE(deftext::GetKeyValue("Name=abc", "Name="));  // no LF: absent
  EXPECT_EQ(deftext::GetKeyValue("L= { a{b}c } x", "L=", deftext::ValueForm::kDelimited), " a{b}c ");
  EXPECT_FALSE(deftext::GetKeyValue("L= { a{b}c", "L=", deftext::ValueForm::kDelimited));
  // Here the key stands behind a brace that is still open, and with these arguments such a nested
  // key is not found.
  EXPECT_FALSE(deftext::GetKeyValue("x{ K=1\n", "K=", deftext::ValueForm::kPlain, '{', '}', true));
  std::string list = "1=A\n";  // one character at the very start is not read
  EXPECT_FALSE(deftext::ParseValueNameLine(list));
  list = "\n1=A\n2=B";  // the last entry needs its LF
  // A successful call removes the entry from list. That is why the next call meets 2=B, which has
  // no line feed, instead of returning A again.
  EXPECT_EQ(deftext::ParseValueNameLine(list)->name, "A");
  EXPECT_FALSE(deftext::ParseValueNameLine(list));
}

// The format comes from a text file, so FormatIntegers accepts it only when its integer
// conversions match the number of values supplied.
TEST(DefinitionTextTest, FormatTakesExactlyItsIntegerConversions) {
  EXPECT_EQ(deftext::FormatIntegers("Port %d", {2}), "Port 2");
  // Two conversions use up the two values, and %% gives a literal percent sign without taking one.
  EXPECT_EQ(deftext::FormatIntegers("%x.%02x %%", {2, 0}), "2.00 %");
  EXPECT_EQ(deftext::FormatIntegers("0x%04X", {0x1A}), "0x001A");
  // One value is offered to each of these. %d %d would need two, %*d takes an extra one for the
  // width, and the last text takes none; the others are not complete integer conversions.
  for (const char* bad : {"%s", "%n", "%d %d", "%*d", "%f", "%", "no conversion"})
    EXPECT_FALSE(deftext::FormatIntegers(bad, {1})) << bad;
}

// Follows one hub request from the definition text to the shown strings.
TEST(DefinitionGroupTest, HubExampleDecodesFeatureAndPort) {
  auto hub = LoadGroup(kHub);
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->name, "Hub");
  EXPECT_EQ(hub->groupType, 1);
  // AllRequests creates the two definitions. The Request(0x03) block adds its decoding to the
  // existing entry and does not create a third.
  ASSERT_EQ(hub->definitions.size(), 2u);
  const CRequestDefinition* set = hub->FindRequest(3);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->name, "SET_FEATURE");
  // A setup packet stores its words low byte first: bytes 2 and 3 give wValue 0x0008, bytes 4 and
  // 5 give wIndex 0x0002. The value therefore passes over the 0x0004 entry and matches the named
  // constant.
  const std::uint8_t setup[8] = {0x23, 0x03, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00};
  std::string value, index;
  EXPECT_TRUE(set->DecodeValue(value, setup, false, nullptr));
  EXPECT_TRUE(set->DecodeIndex(index, setup, false, nullptr));
  EXPECT_EQ(value, "C_PORT_RESET");
  EXPECT_EQ(index, "Port 2");
}

TEST(DefinitionGroupTest, GroupRules) {
  // Lower-case type: no type. A second GroupName= ends the group.
  auto g = LoadGroup("x\nGroupName=A\nGroupType=class\nAllRequests={\n 1=R\n}\nGroupName=B\nAllRequests={\n 2=S\n}\n");
  ASSERT_TRUE(g);
  // 3 is what remains when the type word is not recognised; the exact spelling Class gives 1 in
  // the hub test.
  EXPECT_EQ(g->groupType, 3);
  EXPECT_EQ(g->name, "A");
  // Request S stands behind the second GroupName= and so does not join this group.
  EXPECT_EQ(g->definitions.size(), 1u);
  // A numeric key without a number, or no item list: the group fails.
  EXPECT_FALSE(LoadGroup("GroupName=A\nGroupType=Class\nClassCode=-1\nAllRequests={\n 1=R\n}\n"));
  EXPECT_FALSE(LoadGroup("GroupName=A\nGroupType=Class\n"));
}

// Covers how the parts of a definition combine: both halves of a word add to one string, a
// condition chooses a case, and a byte range of the data has its own byte order.
TEST(DefinitionGroupTest, SetupStagesByteHalvesAndConditions) {
  auto g = LoadGroup(
      "GroupName=T\nGroupType=Vendor\nAllRequests={\n 0x01=R\n}\n"
      "Request(0x01)={\n"
      " wValue={\n  HIBYTE={\n   WordValue={\n    0x02=Two\n   }\n  }\n"
      "  LOBYTE={\n   FormatValue=/%d\n  }\n }\n"
      " wIndex={\n  Depends(wIndex&0x00FF)={\n   0x05={\n    FormatValue=low five %d\n   }\n  }\n"
      "  Depends(Databytes(0,0))={\n   1={\n    FormatValue=never\n   }\n  }\n }\n"
      " Data={\n  Length=4\n  Bytes(0,1)={\n   Endian=big\n   WordValue={\n    0x0201=LE\n   }\n   FormatValue=v=%d\n  }\n"
      "  Bytes(2,3)={\n   Name=Pair\n   Endian=Big\n   FormatValue=0x%04X\n  }\n"
      "  Bytes(-1,2)={\n   FormatValue=neg\n  }\n  Bytes(3,1)={\n   FormatValue=rev\n  }\n }\n"
      "}\n");
  ASSERT_TRUE(g);
  const CRequestDefinition* r = g->FindRequest(1);
  ASSERT_NE(r, nullptr);
  // wValue is 0x0207, split into high byte 2 and low byte 7. wIndex is 0x0105, which is 261.
  std::uint8_t setup[8] = {0x40, 0x01, 0x07, 0x02, 0x05, 0x01, 0x04, 0x00};
  std::string value, index;
  EXPECT_TRUE(r->DecodeValue(value, setup, false, nullptr));
  EXPECT_EQ(value, "Two/7");
  setup[3] = 0x09;  // no HIBYTE match: the LOBYTE part alone
  value.clear();
  EXPECT_TRUE(r->DecodeValue(value, setup, false, nullptr));
  EXPECT_EQ(value, "/7");
  EXPECT_TRUE(r->DecodeIndex(index, setup, false, nullptr));
  // 0x0105 & 0x00FF is 5, so the 0x05 case applies, yet %d prints the full 261. The case that
  // depends on data bytes adds nothing to this result.
  EXPECT_EQ(index, "low five 261");  // the mask selects, the value stays whole
  // Negative and reversed ranges were refused at load.
  EXPECT_EQ(r->dataFields.size(), 3u);
  const std::uint8_t data[4] = {0x01, 0x02, 0xAB, 0xCD};
  std::string text;
  EXPECT_TRUE(r->DecodeData(text, setup, data, 4, nullptr, false));
  // "big" is not "Big": little-endian, so the entry matches and hides the
  // format of the same bytes.
  EXPECT_EQ(text, "Bytes (0-1) :\r\nLE\r\nPair (bytes 2-3) :\r\n0xABCD\r\n");
  // Cleared so that the comparison below sees the output of the second call alone.
  text.clear();
  r->DecodeData(text, setup, data, 3, nullptr, false);  // too short for bytes 2-3
  EXPECT_EQ(text, "Bytes (0-1) :\r\nLE\r\n");
}

// Guards the link between a byte half and the case that encloses it.
TEST(DefinitionGroupTest, ByteHalvesInsideACaseKeepTheCaseCondition) {
  // HIBYTE and LOBYTE in one case of a Depends list: they decode only for
  // that case, and the other case still decodes the whole word.
  auto g = LoadGroup(
      "GroupName=T\nGroupType=Class\nAllRequests={\n 0x01=R\n}\n"
      "Request(0x01)={\n wValue={\n  Depends(bmRequestType&0x1F)={\n"
      "   0x01={\n    HIBYTE={\n     WordValue={\n      0x02=Output\n     }\n    }\n"
      "    LOBYTE={\n     FormatValue= (ID:%d)\n    }\n   }\n"
      "   0x02={\n    WordValue={\n     0x0000=HALT\n    }\n   }\n  }\n }\n}\n");
  ASSERT_TRUE(g);
  const CRequestDefinition* r = g->FindRequest(1);
  ASSERT_NE(r, nullptr);
  struct Case {
    std::uint8_t type, low, high;
    bool decoded;
    const char* text;
  };
  // 0x21 & 0x1F is 1, which selects the two halves: high byte 2 gives Output, low byte 3 gives the
  // ID text, whose leading blank comes from the definition. 0x22 selects case 2, where the whole
  // word must match: 0x0000 is HALT, 0x0203 has no entry. 0x20 gives 0, for which no case exists.
  // A failed decode leaves the string empty.
  for (const Case& c : {Case{0x21, 0x03, 0x02, true, "Output (ID:3)"}, Case{0x22, 0x00, 0x00, true, "HALT"},
                        Case{0x22, 0x03, 0x02, false, ""}, Case{0x20, 0x03, 0x02, false, ""}}) {
    const std::uint8_t setup[8] = {c.type, 0x01, c.low, c.high, 0, 0, 0, 0};
    std::string value;
    EXPECT_EQ(r->DecodeValue(value, setup, false, nullptr), c.decoded) << int(c.type);
    EXPECT_EQ(value, c.text) << int(c.type);
  }
}

// A format that does not fit its single integer is not applied. A setup value then reports failure
// to its caller, whereas a data field falls back to its hexadecimal value by itself.
TEST(DefinitionGroupTest, FormatWithForeignConversionShowsRawValue) {
  auto g = LoadGroup(
      "GroupName=T\nGroupType=Vendor\nAllRequests={\n 0x01=R\n}\n"
      "Request(0x01)={\n wValue={\n  FormatValue=%s%n\n }\n"
      " Data={\n  Length=1\n  Bytes(0,0)={\n   Name=B\n   FormatValue=%d %d\n  }\n }\n}\n");
  ASSERT_TRUE(g);
  const CRequestDefinition* r = g->FindRequest(1);
  const std::uint8_t setup[8] = {0x40, 0x01, 0x34, 0x12, 0, 0, 1, 0};
  std::string value;
  EXPECT_FALSE(r->DecodeValue(value, setup, false, nullptr));  // the caller shows 0x1234
  const std::uint8_t data[1] = {0x2A};
  std::string text;
  // %d %d asks for two integers but the field supplies one, so the byte 0x2A appears in
  // hexadecimal under the field's caption.
  r->DecodeData(text, setup, data, 1, nullptr, false);
  EXPECT_EQ(text, "B (byte 0) :\r\n0x2A\r\n");
}

// Gives each test its own descriptor list loaded from the shipped files. The HID plug-in is one
// instance shared by the whole process, so TearDown sets its library again after a test has chosen
// one.
class DescriptorListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"standard.dsc", "hid.dsc"}) LoadDescriptorFile(kShipped + file, list_);
  }
  void TearDown() override { CHidPlugin::Instance().UseLibrary(""); }
  // Decodes one block against list_ and returns the text. A caller that wants the table width
  // passes a pointer; the others leave it null.
  std::string Decode(const std::uint8_t* setup, const std::vector<std::uint8_t>& data, int* width = nullptr) {
    std::string out;
    DecodeDescriptorList(list_, out, setup, data.data(), static_cast<int>(data.size()), width);
    return out;
  }
  DescriptorList list_;
};

// The order matters as well as the names, because the checks below address REPORT and HID by their
// positions 7 and 6. REPORT is the one of the two that is handed to the plug-in.
TEST_F(DescriptorListTest, ShippedSectionsLoad) {
  std::vector<std::string> names;
  for (const auto& s : list_) names.push_back(s->name);
  EXPECT_EQ(names, (std::vector<std::string>{"DEVICE", "CONFIGURATION", "INTERFACE", "ENDPOINT", "DEVICE_QUALIFIER",
                                             "OTHER_SPEED_CONFIGURATION", "HID", "REPORT", "PHYSICAL"}));
  EXPECT_TRUE(list_[7]->hidHandOff);
  EXPECT_FALSE(list_[6]->hidHandOff);
}

// Compares the start of the table character by character, since wrapping, centring and column
// widths are part of the result, and then samples two later rows.
TEST_F(DescriptorListTest, DeviceDescriptorTable) {
  const std::uint8_t setup[8] = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  const std::vector<std::uint8_t> device = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x6D,
                                            0x04, 0x2B, 0xC5, 0x10, 0x01, 0x01, 0x02, 0x00, 0x01};
  int width = 0;
  const std::string text = Decode(setup, device, &width);
  EXPECT_EQ(width, 18 + 43);  // "bNumConfigurations" sets the Field column
  // The Field column is 20 wide: the 18 characters of the longest name plus a blank on either
  // side.
  const std::string rule = "------|" + std::string(20, '-') + "|-------|" + std::string(20, '-') + "\r\n";
  const std::string expected =
      "\r\n       DEVICE Descriptor\r\n       -----------------\r\n"
      "Offset|       Field        | Value |  Description  \r\n" + rule +
      // Descriptions longer than the column are broken at blanks.
      "  0   |      bLength       |  0x12 |The size of this\r\n"
      "      |                    |       |descriptor is 18\r\n"
      "      |                    |       |bytes\r\n" + rule +
      "  1   |  bDescriptorType   |  0x01 |DEVICE Descriptor\r\n"
      "      |                    |       |Type\r\n" + rule +
      "  2   |       bcdUSB       | 0x0200|USB 2.00\r\n" + rule;
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  // The bytes 6D 04 are shown as one word, 0x046D, because the field is read low byte first.
  EXPECT_NE(text.find("|      idVendor      | 0x046D|Vendor ID 0x046D\r\n"), std::string::npos);
  EXPECT_NE(text.find("| bNumConfigurations |  0x01 |1 configuration(s)\r\n"), std::string::npos);
}

// Type 0x21 is not unique by itself, so its section is chosen by the class of the interface
// descriptor that precedes it. The test decodes the same block twice and changes that class in
// between.
TEST_F(DescriptorListTest, ConfigurationPicksHidSectionByInterfaceClass) {
  const std::uint8_t setup[8] = {0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x22, 0x00};
  // Configuration, interface of class 3, HID descriptor, endpoint: 34 bytes.
  const std::vector<std::uint8_t> config = {
      0x09, 0x02, 0x22, 0x00, 0x01, 0x01, 0x00, 0xA0, 0x32, 0x09, 0x04, 0x00, 0x00, 0x01, 0x03, 0x01, 0x02,
      0x00, 0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x34, 0x00, 0x07, 0x05, 0x81, 0x03, 0x04, 0x00, 0x0A};
  const std::string text = Decode(setup, config);
  EXPECT_NE(text.find("HID Descriptor"), std::string::npos);
  EXPECT_NE(text.find("HID 1.11"), std::string::npos);
  EXPECT_NE(text.find("|Report\r\n"), std::string::npos);
  EXPECT_NE(text.find("|IN endpoint 0x81\r\n"), std::string::npos);
  EXPECT_NE(text.find("|Interrupt\r\n"), std::string::npos);
  // The power byte 0x32 is 50 and counts in units of 2 mA.
  EXPECT_NE(text.find("|100 mA\r\n"), std::string::npos);
  // The same HID descriptor under an interface of another class is unknown.
  std::vector<std::uint8_t> other = config;
  // Index 14 is the class byte: the interface descriptor starts after the 9 configuration bytes,
  // and its class is at offset 5.
  other[14] = 0x08;
  EXPECT_NE(Decode(setup, other).find("UNKNOWN Descriptor ( Type 0x21, Length 9 )"), std::string::npos);
}

// How a string descriptor is read depends on the request as well as on the bytes. The low byte of
// wValue is the string index, where 0 asks for the language list, and wIndex carries the language
// code.
TEST_F(DescriptorListTest, StringDescriptors) {
  // Length 8 is the two header bytes plus three 16-bit characters.
  const std::vector<std::uint8_t> name = {0x08, 0x03, 'U', 0, 'S', 0, 'B', 0};
  const std::uint8_t english[8] = {0x80, 0x06, 0x02, 0x03, 0x09, 0x04, 0xFF, 0x00};
  std::string text = Decode(english, name);
  EXPECT_NE(text.find("  STRING Descriptor ( 3 characters )"), std::string::npos);
  EXPECT_NE(text.find("--------------------string:---------------------\r\nUSB\r\n"), std::string::npos);
  // Same bytes, but wIndex is now 0x0407 instead of 0x0409, and the decoded string section is left
  // out.
  const std::uint8_t german[8] = {0x80, 0x06, 0x02, 0x03, 0x07, 0x04, 0xFF, 0x00};
  EXPECT_EQ(Decode(german, name).find("string:"), std::string::npos);
  const std::uint8_t langIds[8] = {0x80, 0x06, 0x00, 0x03, 0x00, 0x00, 0xFF, 0x00};
  text = Decode(langIds, {0x04, 0x03, 0x09, 0x04});
  EXPECT_NE(text.find("LANGID codes:------------------\r\n0x0409 "), std::string::npos);
  // A bLength past the block reads only the bytes present.
  text = Decode(english, {0x40, 0x03, 'A', 0});
  EXPECT_NE(text.find("string:---------------------\r\nA\r\n"), std::string::npos);
}

// A report descriptor has no length and type header of its own, so it is recognised by the 0x22 in
// the high byte of wValue and passed on whole.
TEST_F(DescriptorListTest, ReportDescriptorGoesToPlugin) {
  const std::uint8_t setup[8] = {0x81, 0x06, 0x00, 0x22, 0x00, 0x00, 0x04, 0x00};
  const std::vector<std::uint8_t> report = {0x05, 0x01, 0x09, 0x02};
  CHidPlugin::Instance().UseLibrary(HID_PLUGIN_DOUBLE);
  EXPECT_EQ(Decode(setup, report), "HID type 0x22, 4 bytes:\r\n05 01 09 02 ");
  // A plug-in lacking an export is not used: the generic text, and the walk
  // ends there.
  CHidPlugin::Instance().UseLibrary(HID_PLUGIN_DOUBLE_PARTIAL);
  EXPECT_FALSE(CHidPlugin::Instance().IsAvailable());
  const std::string text = Decode(setup, report);
  EXPECT_EQ(text.find("HID type"), std::string::npos);
  // Without the plug-in the report is read like an ordinary descriptor: its first byte 0x05 is
  // taken for the length and its second, 0x01, for the type.
  EXPECT_NE(text.find("UNKNOWN Descriptor ( Type 0x01, Length 5 )"), std::string::npos);
}

// Runs the same hand-off through the real library, which is a separate build product. If the file
// is missing the test is skipped, but a file that exists and cannot be used makes it fail.
TEST_F(DescriptorListTest, ReportDescriptorThroughTheBuiltPlugin) {
  const std::string built = std::string(ANALYZER_BINARY_DIR) + "/hiddecoder/libhiddecoder.so";
  if (!std::filesystem::exists(built)) GTEST_SKIP() << "the HID plug-in is not built";
  CHidPlugin::Instance().UseLibrary(built);
  ASSERT_TRUE(CHidPlugin::Instance().IsAvailable());
  // wLength 0x34 is 52, the size of the mouse report below.
  const std::uint8_t setup[8] = {0x81, 0x06, 0x00, 0x22, 0x00, 0x00, 0x34, 0x00};
  const std::vector<std::uint8_t> mouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
                                           0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
                                           0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09,
                                           0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x03, 0x81, 0x06, 0xC0, 0xC0};
  const std::string text = Decode(setup, mouse);
  EXPECT_NE(text.find("Usage Page (Generic Desktop Control)"), std::string::npos) << text;
  EXPECT_NE(text.find("Usage (Mouse)"), std::string::npos);
}

// The cells of a data stage: one per field that decodes, a matching entry
// hiding the format of the same bytes, a bitmap as its bit string with the
// bit lines as description, a long dump as its byte count.
TEST(DefinitionGroupTest, DataCellsOfAStage) {
  auto g = LoadGroup(
      "GroupName=T\nGroupType=Vendor\nAllRequests={\n 0x01=R\n}\n"
      "Request(0x01)={\n Data={\n  Length=?\n"
      "  Bytes(0,0)={\n   Name=Mode\n   Color(255,0,0)\n   WordValue={\n    1=On\n   }\n   FormatValue=Mode %d\n  }\n"
      "  Bytes(1,1)={\n   Bitmap={\n    0=Ready\n    1=Busy\n   }\n   Name=Flags\n  }\n"
      "  Bytes(2,?)={\n   FormatValue=Rest\n  }\n }\n}\n");
  ASSERT_TRUE(g);
  const CRequestDefinition* r = g->FindRequest(1);
  ASSERT_NE(r, nullptr);
  const std::uint8_t setup[8] = {0x40, 0x01, 0, 0, 0, 0, 20, 0};
  std::vector<std::uint8_t> data(20, 0xEE);
  data[0] = 1;
  data[1] = 0x02;
  std::vector<DataCellText> cells = r->AddDataCells(setup, data.data(), static_cast<int>(data.size()));
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].caption, "Mode");
  EXPECT_EQ(cells[0].value, "On");
  // Color(255,0,0) becomes 255 because red occupies the lowest byte.
  EXPECT_EQ(cells[0].color, 255u);
  // 0x02 has bit 1 set, the bit that the Bitmap list names Busy.
  EXPECT_EQ(cells[1].value, "00000010");
  EXPECT_NE(cells[1].description.find("Busy"), std::string::npos);
  // The open range starts at byte 2, so 20 - 2 = 18 bytes belong to it.
  EXPECT_EQ(cells[2].value, "18 bytes");
  data[0] = 7;  // no entry matches: the format of the same byte shows
  // With a length of 2 nothing is left for the range that starts at byte 2, so the third cell
  // disappears.
  cells = r->AddDataCells(setup, data.data(), 2);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].value, "Mode 7");
}

// A data stage made of descriptors gives one cell: its value names the first descriptor and its
// count covers them all.
TEST_F(DescriptorListTest, DescriptorDataCellIsASummaryOfTheFirst) {
  auto g = LoadGroup("GroupName=S\nGroupType=Standard\nAllRequests={\n 0x06=GET_DESCRIPTOR\n}\n"
                     "Request(0x06)={\n Data={\n  Length=?\n  Descriptors=yes\n }\n}\n");
  ASSERT_TRUE(g);
  const CRequestDefinition* r = g->FindRequest(6);
  ASSERT_NE(r, nullptr);
  // AddDataCells takes no list, so the sections must be in the global one; the fixture's list_
  // does not serve here.
  for (const char* file : {"standard.dsc", "hid.dsc"}) LoadDescriptorFile(kShipped + file);
  const std::uint8_t setup[8] = {0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x12, 0x00};
  // Two descriptors of 9 bytes each, matching the wTotalLength of 0x12.
  const std::vector<std::uint8_t> config = {0x09, 0x02, 0x12, 0x00, 0x01, 0x01, 0x00, 0xA0, 0x32,
                                            0x09, 0x04, 0x00, 0x00, 0x01, 0x03, 0x01, 0x02, 0x00};
  const std::vector<DataCellText> cells = r->AddDataCells(setup, config.data(), static_cast<int>(config.size()));
  // Emptied before the assertions, since a failing ASSERT leaves the test at once and would
  // otherwise pass the loaded sections on to later tests.
  GlobalDescriptorList().clear();
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].caption, "Descriptors");
  EXPECT_EQ(cells[0].descriptors, 2);  // the row shows it as "2 descriptors"
  EXPECT_EQ(cells[0].value, "CONFIGURATION descriptor");
  // rfind with start position 0 can match at the beginning only, so this checks that the
  // description starts with the hint.
  EXPECT_EQ(cells[0].description.rfind(" CLICK ON DESCRIPTORS FIELD TO SHOW ALL 2 DESCRIPTORS DECODED!)\n", 0), 0u);
  EXPECT_NE(cells[0].description.find("wTotalLength"), std::string::npos);
  EXPECT_EQ(cells[0].description.find('\r'), std::string::npos);  // single-line mode: LF line ends
}
