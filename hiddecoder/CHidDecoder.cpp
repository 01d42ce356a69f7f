/*
 * Turns HID class requests, their data stages and HID descriptors into display text. Each method
 * builds a string from the record it is given, stores it through buffer_ and puts the result in
 * the record's text. The methods are tied together by currentRequest_: RequestText sets it while
 * explaining a request's value, and DataStageText later uses it to interpret the returned bytes. A
 * data stage must therefore follow the value call for its own request. Formatting of whole
 * descriptors is left to the helper functions.
 */
#include "hiddecoder/CHidDecoder.h"

#include <cstdio>
#include <string>

#include "hiddecoder/HidDescriptors.h"
#include "hiddecoder/HidStrings.h"
#include "hiddecoder/HidText.h"
#include "hiddecoder/HidUnits.h"

namespace hiddecoder {

namespace {

constexpr int kKindName = 3;
constexpr int kKindValue = 4;

enum Request {
  kGetReport = 1, kGetIdle = 2, kGetProtocol = 3, kSetReport = 9, kSetIdle = 10,
  kSetProtocol = 11,
};

constexpr unsigned kReportDescriptor = 0x22;
constexpr unsigned kReportDescriptorShort = 2;
constexpr unsigned kPhysicalDescriptor = 0x23;

// The "show" texts of the requests whose data stage f2 explains.
const char* ShowText(int request) {
  switch (request) {
    case kGetReport: case kSetReport: return "Show Report";
    case kGetIdle: return "Show Idle Rate";
    case kGetProtocol: return "Show Protocol";
    default: return "";
  }
}

// The type is the high byte of wValue; 0 and values above 3 read as "Invalid".
const char* ReportTypeName(unsigned type) {
  switch (type) {
    case 1: return "Input";
    case 2: return "Output";
    case 3: return "Feature";
    default: return "Invalid";
  }
}

}  // namespace

std::int32_t CHidDecoder::RequestText(HidRequestRecord& record) {
  std::string text;
  std::int32_t result = 0;
  if (record.setup && (record.kind == kKindName || record.kind == kKindValue)) {
    const std::uint8_t* setup = record.setup;
    const int request = setup[1];
    // The low bits of the first setup byte give the recipient, and 1 is an interface: 0x21 and
    // 0xA1 both pass.
    const bool toInterface = (setup[0] & 3) == 1;
    if (record.kind == kKindName) {
      const char* name = toInterface ? RequestName(request) : nullptr;
      if (name) {
        text = name;
        result = 1;
      }
    } else {
      // wValue is little-endian: bytes 01 03 give 0x0301, shown for Get Report as "Feature
      // (ID:1)".
      const unsigned wValue = setup[2] | setup[3] << 8;
      const unsigned id = setup[2];
      const unsigned high = setup[3];
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "0x%04x", wValue);
      text = buffer;
      // Cleared first, so that only the requests with a data stage to show set it again.
      record.hasData = 0;
      if (toInterface) {
        currentRequest_ = request;
        switch (request) {
          case kGetReport:
          case kSetReport:
            std::snprintf(buffer, sizeof buffer, "%s (ID:%u)", ReportTypeName(high), id);
            text = std::string(buffer) + "\n" + ShowText(request);
            record.hasData = 1;
            break;
          case kGetProtocol:
            text += std::string("\n") + ShowText(request);
            record.hasData = 1;
            break;
          case kGetIdle:
            std::snprintf(buffer, sizeof buffer, "0x00 (ID:%u)", id);
            text = std::string(buffer) + "\n" + ShowText(request);
            record.hasData = 1;
            break;
          case kSetIdle:
            // The duration counts in steps of 4 ms, so 125 gives 500ms, and 0 means no limit.
            if (high != 0)
              std::snprintf(buffer, sizeof buffer, "Duration=%ums (ID:%u)", high * 4, id);
            else
              std::snprintf(buffer, sizeof buffer, "Duration=Indefinite (ID:%u)", id);
            text = buffer;
            break;
          case kSetProtocol:
            // Any other value keeps the hexadecimal text set above.
            if (wValue == 0) text = "Boot Protocol";
            else if (wValue == 1) text = "Report Protocol";
            break;
          default:
            break;
        }
      }
      result = 1;
    }
  }
  record.text = buffer_.Store(text);
  return result;
}

std::int32_t CHidDecoder::DataStageText(HidDataRecord& record) {
  const std::size_t length = record.data ? record.length : 0;
  // This changes the caller's buffer, so a second call on the same bytes would reverse them back.
  ReverseBitsInPlace(record.data, length);
  std::string text = "HID Class Request : ";
  const char* name = RequestName(currentRequest_);
  text += name ? name : "Invalid request";
  text += "\r\n";
  text += HexDump(record.data, length);
  if (currentRequest_ == kGetIdle) {
    text += "Duration : ";
    // Only a one-byte answer is decoded; for other lengths the label stands without a value.
    if (length == 1) {
      const unsigned d = record.data[0];
      if (d != 0) text += std::to_string(d * 4) + "ms";
      else text += "Indefinite";
    }
  } else if (currentRequest_ == kGetProtocol) {
    text += "Protocol : ";
    if (length == 1 && record.data[0] < 2)
      text += record.data[0] == 0 ? "Boot Protocol" : "Report Protocol";
    else
      text += "Invalid";
  }
  record.text = buffer_.Store(text);
  return 1;
}

std::int32_t CHidDecoder::DescriptorText(HidDataRecord& record) {
  const std::size_t length = record.data ? record.length : 0;
  ReverseBitsInPlace(record.data, length);
  // The descriptor type and index are the two bytes of wValue. Without a setup packet the type is
  // 0, which ends in the plain hex dump.
  const unsigned type = record.setup ? record.setup[3] : 0;
  const unsigned index = record.setup ? record.setup[2] : 0;
  std::string text;
  if (type == kReportDescriptor || type == kReportDescriptorShort) {
    const CHidUnitTable units;  // read afresh for every listing
    text = FormatReportDescriptor(record.data, length, units);
  } else if (type == kPhysicalDescriptor) {
    text = FormatPhysicalDescriptor(index, record.data, length);
  } else {
    text = "Unknown Descriptor Type :\r\n" + HexDump(record.data, length);
  }
  record.text = buffer_.Store(text);
  return 1;
}

std::int32_t CHidDecoder::DescriptorFieldText(HidDescriptorFieldRecord& record) {
  const std::size_t length = record.data ? record.length : 0;
  std::int32_t result = 0;
  std::string text;
  // Mode 0 returns the number of fields and mode 1 the text of one field with result 0. The bytes
  // are read as they come, without the bit reversal used above.
  if (record.mode == 0) {
    text = "HID Descriptor";
    result = HidDescriptorFieldCount(record.data, length, record.offset);
  } else if (record.mode == 1) {
    text = FormatHidDescriptorField(record.field, record.data, length, record.offset);
  }
  record.text = buffer_.Store(text);
  return result;
}

}  // namespace hiddecoder
