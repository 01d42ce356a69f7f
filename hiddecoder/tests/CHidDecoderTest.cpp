// The texts of the exports' calls: request names and wValue texts (f1),
// data stages (f2), descriptor dispatch (f3), HID descriptor fields (f4)
// and the text buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hiddecoder/CHidDecoder.h"
#include "hiddecoder/CHidTextBuffer.h"
#include "hiddecoder/HidDescriptors.h"
#include "hiddecoder/tests/HidTestSupport.h"

namespace hiddecoder {
namespace {

using test::Bytes;
using test::StoredBytes;

// Holds the text as a std::string of its own, so a result can still be compared after the decoder
// has been called again.
struct F1Result {
  std::int32_t result;
  std::string text;
  std::int16_t hasData;
};

// Presets hasData to -1, which no case expects, so a 0 or 1 in the result shows that RequestText
// wrote the field. The record only points at the setup bytes, so the vector has to live until the
// call returns.
F1Result CallF1(CHidDecoder& decoder, int kind, const std::string& setupHex) {
  const std::vector<std::uint8_t> setup = Bytes(setupHex);
  HidRequestRecord record;
  record.kind = static_cast<std::int16_t>(kind);
  record.hasData = -1;
  record.setup = setup.data();
  const std::int32_t result = decoder.RequestText(record);
  return {result, record.text, record.hasData};
}

TEST(HidRequests, NamesOfClassRequests) {
  struct Case {
    const char* setup;
    std::int32_t result;
    const char* text;
  };
  // The rows probe both ends of the named range: 0x0B is the last request with a name, while 0x00
  // and 0x0C give result 0 and an empty text. The first byte counts too, since 0x21 and 0xA1
  // address an interface and 0x22 an endpoint.
  const Case cases[] = {
      {"A1 01 00 01 00 00 08 00", 1, "GET_REPORT"},
      {"21 04 00 00 00 00 00 00", 1, "Reserved"},
      {"21 0B 00 00 00 00 00 00", 1, "SET_PROTOCOL"},
      {"22 04 00 00 81 00 00 00", 0, ""},  // to an endpoint
      {"21 0C 00 00 00 00 00 00", 0, ""},
      {"21 00 00 00 00 00 00 00", 0, ""},
  };
  for (const Case& c : cases) {
    CHidDecoder decoder;
    const F1Result r = CallF1(decoder, 3, c.setup);
    EXPECT_EQ(r.result, c.result) << c.setup;
    EXPECT_EQ(r.text, c.text) << c.setup;
  }
  // The setup bytes hold a request that has a name, so the result 0 here comes from kind 5 alone.
  CHidDecoder decoder;
  EXPECT_EQ(CallF1(decoder, 5, "21 01 00 00 00 00 00 00").result, 0);
  EXPECT_EQ(CallF1(decoder, 5, "21 01 00 00 00 00 00 00").text, "");
}

TEST(HidRequests, WValueTexts) {
  struct Case {
    const char* setup;
    const char* text;
    std::int16_t hasData;
  };
  // wValue is stored low byte first: "02 01" is 0x0102, where the high byte 1 selects Input and
  // the low byte 2 is the report ID. For the idle rate the high byte counts steps of 4 ms, so 0x19
  // = 25 gives 100 ms and 0 means indefinite. Rows with hasData 1 are also the rows with a
  // non-zero wLength; keep the two in step when adding one.
  const Case cases[] = {
      {"A1 01 02 01 00 00 08 00", "Input (ID:2)\nShow Report", 1},
      {"21 09 00 02 00 00 01 00", "Output (ID:0)\nShow Report", 1},
      {"A1 01 05 03 00 00 08 00", "Feature (ID:5)\nShow Report", 1},
      {"A1 01 00 00 00 00 08 00", "Invalid (ID:0)\nShow Report", 1},
      {"A1 03 00 00 00 00 01 00", "0x0000\nShow Protocol", 1},
      {"A1 02 03 00 00 00 01 00", "0x00 (ID:3)\nShow Idle Rate", 1},
      {"21 0A 00 19 00 00 00 00", "Duration=100ms (ID:0)", 0},
      {"21 0A 04 00 00 00 00 00", "Duration=Indefinite (ID:4)", 0},
      {"21 0B 00 00 00 00 00 00", "Boot Protocol", 0},
      {"21 0B 01 00 00 00 00 00", "Report Protocol", 0},
      {"21 0B 02 00 00 00 00 00", "0x0002", 0},
      {"21 05 34 12 00 00 00 00", "0x1234", 0},
      {"22 0A 00 19 00 00 00 00", "0x1900", 0},  // to an endpoint: only the value
  };
  for (const Case& c : cases) {
    CHidDecoder decoder;
    const F1Result r = CallF1(decoder, 4, c.setup);
    // Kind 4 reports 1 for the endpoint row as well, whereas kind 3 answers 0 for such a request.
    EXPECT_EQ(r.result, 1) << c.setup;
    EXPECT_EQ(r.text, c.text) << c.setup;
    EXPECT_EQ(r.hasData, c.hasData) << c.setup;
  }
}

// The record gets no setup packet, so the request named in the text can only come from what the
// decoder kept from an earlier CallF1. The vector is built anew for each call because the decoder
// rewrites it: a buffer that has been through once holds plain bytes, no longer the stored order.
std::string CallF2(CHidDecoder& decoder, const std::string& dataHex) {
  std::vector<std::uint8_t> data = StoredBytes(dataHex);
  HidDataRecord record;
  record.length = static_cast<std::uint32_t>(data.size());
  record.data = data.data();
  EXPECT_EQ(decoder.DataStageText(record), 1);
  EXPECT_EQ(data, Bytes(dataHex)) << "the bytes are reversed back in place";
  return record.text;
}

// One decoder serves the whole test and the order of the calls matters: each kind 4 call sets the
// request under which the following data stages are read. Before the first one the current request
// is -1 and the text says so.
TEST(HidRequests, DataStagesFollowTheCurrentRequest) {
  CHidDecoder decoder;
  EXPECT_EQ(decoder.CurrentRequest(), -1);
  EXPECT_EQ(CallF2(decoder, "01"), "HID Class Request : Invalid request\r\nData : \t0x01 \r\n");

  CallF1(decoder, 4, "A1 02 00 00 00 00 01 00");
  EXPECT_EQ(CallF2(decoder, "19"), "HID Class Request : GET_IDLE\r\nData : \t0x19 \r\nDuration : 100ms");
  EXPECT_EQ(CallF2(decoder, "00"), "HID Class Request : GET_IDLE\r\nData : \t0x00 \r\nDuration : Indefinite");
  // The duration is read from a single byte only; with two bytes the label stays and its value is
  // left empty.
  EXPECT_EQ(CallF2(decoder, "01 02"), "HID Class Request : GET_IDLE\r\nData : \t0x01 0x02 \r\nDuration : ");

  CallF1(decoder, 4, "A1 03 00 00 00 00 01 00");
  EXPECT_EQ(CallF2(decoder, "01"),
            "HID Class Request : GET_PROTOCOL\r\nData : \t0x01 \r\nProtocol : Report Protocol");
  EXPECT_EQ(CallF2(decoder, "02"), "HID Class Request : GET_PROTOCOL\r\nData : \t0x02 \r\nProtocol : Invalid");

  // A request to an endpoint leaves the current request as it was.
  CallF1(decoder, 4, "A2 01 00 01 81 00 08 00");
  // The endpoint request carried bRequest 1, so a 3 here, left by GET_PROTOCOL, proves that it was
  // not taken over.
  EXPECT_EQ(decoder.CurrentRequest(), 3);

  CallF1(decoder, 4, "A1 01 00 01 00 00 08 00");
  // Twelve bytes are one more than a dump line holds, so the last one lands behind the break and
  // tab. GET_REPORT adds no line of its own below the dump.
  EXPECT_EQ(CallF2(decoder, "00 01 02 03 04 05 06 07 08 09 0A 0B"),
            "HID Class Request : GET_REPORT\r\nData : \t0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 "
            "0x08 0x09 0x0A \r\n\t0x0B \r\n");
}

// Unlike CallF2 this passes the setup packet along, because the descriptor type is taken from it
// and not from the current request. The result is 1 even for a type without a listing.
std::string CallF3(CHidDecoder& decoder, const std::string& setupHex, const std::string& dataHex) {
  const std::vector<std::uint8_t> setup = Bytes(setupHex);
  std::vector<std::uint8_t> data = StoredBytes(dataHex);
  HidDataRecord record;
  record.length = static_cast<std::uint32_t>(data.size());
  record.setup = setup.data();
  record.data = data.data();
  EXPECT_EQ(decoder.DescriptorText(record), 1);
  return record.text;
}

// The type is the high byte of wValue, the fourth setup byte: 0x22 and 0x02 give the same report
// listing, 0x23 the physical one, and 0x21 falls back to a plain dump.
TEST(HidDescriptorsThroughF3, ChoosesTheTextByDescriptorType) {
  CHidDecoder decoder;
  EXPECT_EQ(CallF3(decoder, "81 06 00 21 00 00 09 00", "09 21"),
            "Unknown Descriptor Type :\r\nData : \t0x09 0x21 \r\n");
  const std::string report = CallF3(decoder, "81 06 00 22 00 00 02 00", "05 01");
  // rfind with position 0 can match only at the start, so this checks the heading as a prefix.
  EXPECT_EQ(report.rfind("HID Class Report Descriptor :\r\n", 0), 0u);
  EXPECT_NE(report.find("Usage Page (Generic Desktop Control)"), std::string::npos);
  EXPECT_EQ(CallF3(decoder, "81 06 00 02 00 00 02 00", "05 01"), report);
  EXPECT_EQ(CallF3(decoder, "81 06 00 23 00 00 03 00", "01 0A 00").rfind(
                "HID Class Physical Descriptor :\r\n", 0),
            0u);
}

TEST(HidPhysicalDescriptor, ListsDescriptorSetsAndDesignators) {
  // These bytes go to the formatter directly and are therefore in plain bit order. Index 0 selects
  // the list of sets: a count of 1, then the length 0x000A = 10, low byte first.
  const std::vector<std::uint8_t> sets = Bytes("01 0A 00");
  EXPECT_EQ(FormatPhysicalDescriptor(0, sets.data(), sets.size()),
            "HID Class Physical Descriptor :\r\n\r\nData : \t0x01 0x0A 0x00 \r\n"
            "# Of Descriptor Sets : 1\r\n\r\n\tDescriptor Set #\t            Length\r\n"
            "              " + std::string(65, '-') + "\r\n"
            "\t       1\t\t\t10\r\n");
  // Bias 1 (right hand), preference 2; Hand / Right / effort 3; Index
  // Finger / Center / effort 0; the odd last byte is not listed.
  const std::vector<std::uint8_t> set = Bytes("22 01 23 12 A0 07");
  // The upper three bits and the lower five are separate fields: 0x22 is bias 1 and preference 2,
  // 0x23 is qualifier 1 and effort 3, 0xA0 is qualifier 5 and effort 0.
  EXPECT_EQ(FormatPhysicalDescriptor(1, set.data(), set.size()),
            "HID Class Physical Descriptor :\r\n\r\nData : \t0x22 0x01 0x23 0x12 0xA0 0x07 \r\n"
            "Bias : Right Hand\r\nPreference : 2 (0 = Most Preference)\r\n\r\n"
            "\tIndex\tDesignator\tQualifier\t\tEffort\r\n\t" + std::string(88, '-') + "\r\n"
            "\t  1\tHand\t\tRight\t\t  3\r\n"
            "\t  2\tIndex Finger\tCenter\t\t  0\r\n");
  // An empty descriptor: byte 0 reads as 0 and no designator is listed.
  const std::string empty = FormatPhysicalDescriptor(1, nullptr, 0);
  EXPECT_NE(empty.find("Data : \t\r\nBias : Not Applicable\r\nPreference : 0 "), std::string::npos);
  // 91 is one tab, 88 dashes and the line break, so the text has to end with the rule. A text
  // shorter than that would make substr throw.
  EXPECT_EQ(empty.substr(empty.size() - 91), "\t" + std::string(88, '-') + "\r\n");
}

struct F4Result {
  std::int32_t result;
  std::string text;
};

// The length covers the whole vector, and offset says where in it the HID descriptor begins.
F4Result CallF4(CHidDecoder& decoder, int mode, int field, const std::vector<std::uint8_t>& data,
                std::uint32_t offset) {
  HidDescriptorFieldRecord record;
  record.mode = static_cast<std::int16_t>(mode);
  record.field = static_cast<std::int16_t>(field);
  record.offset = offset;
  record.length = static_cast<std::uint32_t>(data.size());
  record.data = data.data();
  const std::int32_t result = decoder.DescriptorFieldText(record);
  return {result, record.text};
}

TEST(HidDescriptorFields, TitleCountAndFieldTexts) {
  // A configuration's interface descriptor, then the HID descriptor at 9.
  const std::vector<std::uint8_t> data =
      Bytes("09 04 00 00 01 03 01 02 00 09 21 10 01 21 01 22 34 00");
  CHidDecoder decoder;
  // Mode 0 returns the number of fields: five fixed ones plus a type and a length for each
  // descriptor counted, here 5 + 2 * 1 = 7.
  EXPECT_EQ(CallF4(decoder, 0, 0, data, 9).result, 7);
  EXPECT_EQ(CallF4(decoder, 0, 0, data, 9).text, "HID Descriptor");
  // The leading number is the byte offset within the descriptor, not the field index, so 3 and 8
  // are skipped after the two-byte fields. Country 0x21 = 33 lies just above the last named code,
  // and "34 00" reads as 0x0034 = 52.
  const char* expected[] = {"0\nbLength\n9",           "1\nbDescriptorType\nHID",
                            "2\nbcdHID\n 1.10",        "4\nbCountryCode\nReserved",
                            "5\nbNumDescriptor\n1",    "6\nbDescriptorType\nReport",
                            "7\nwDescriptorLength\n52", "9\nbDescriptorType\nN/A"};
  // Field 7 is one past the count of 7; its byte would be at 9 + 9 = 18, the end of the data,
  // hence the N/A.
  for (int field = 0; field < 8; ++field) {
    const F4Result r = CallF4(decoder, 1, field, data, 9);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, expected[field]) << field;
  }
  EXPECT_EQ(CallF4(decoder, 2, 0, data, 9).text, "");
  EXPECT_EQ(CallF4(decoder, 2, 0, data, 9).result, 0);
}

TEST(HidDescriptorFields, ReadOnlyTheBytesPresent) {
  CHidDecoder decoder;
  // The data ends inside wDescriptorLength: one byte of two is not a value.
  const std::vector<std::uint8_t> cut = Bytes("09 21 11 01 00 01 22 34");
  EXPECT_EQ(CallF4(decoder, 1, 6, cut, 0).text, "7\nwDescriptorLength\nN/A");
  // bcdHID takes bytes 2 and 3, and only byte 2 is there. In the next case byte 4 is the last one
  // present, which is enough for the country code.
  EXPECT_EQ(CallF4(decoder, 1, 2, Bytes("09 21 11"), 0).text, "2\nbcdHID\nN/A");
  EXPECT_EQ(CallF4(decoder, 1, 3, Bytes("09 21 11 01 00"), 0).text, "4\nbCountryCode\nNot Localized");
  // bNumDescriptors missing, or the offset past the data: the fixed fields.
  EXPECT_EQ(CallF4(decoder, 0, 0, Bytes("09 21 11 01 00"), 0).result, 5);
  EXPECT_EQ(CallF4(decoder, 0, 0, cut, 40).result, 5);
  EXPECT_EQ(CallF4(decoder, 1, 0, cut, 40).text, "0\nbLength\nN/A");
  // A negative field gives an empty text, not a name with N/A.
  EXPECT_EQ(CallF4(decoder, 1, -1, cut, 0).text, "");
}

TEST(HidTextBuffer, GrowsForLongTextsAndCutsTheLongest) {
  CHidTextBuffer buffer;
  EXPECT_EQ(buffer.Size(), 2048u);
  // A text beyond the upper limit does not make the buffer grow: it is cut to the present size
  // less the terminating null, 2048 - 1 = 2047.
  EXPECT_EQ(std::string(buffer.Store(std::string(40000, 'x'))), std::string(2047, 'x'));
  EXPECT_EQ(std::string(buffer.Store(std::string(3000, 'y'))), std::string(3000, 'y'));
  EXPECT_EQ(buffer.Size(), 3001u);
  // 32766 characters and the null fill the largest size, 32767, exactly; one character more is
  // cut.
  EXPECT_EQ(std::string(buffer.Store(std::string(32766, 'z'))), std::string(32766, 'z'));
  EXPECT_EQ(std::string(buffer.Store(std::string(32767, 'w'))), std::string(32766, 'w'));
  EXPECT_EQ(std::string(buffer.Store("short")), "short");
  // The buffer keeps its largest size after a short text.
  EXPECT_EQ(buffer.Size(), 32767u);
}

}  // namespace
}  // namespace hiddecoder
