// The data export of a range of transfers ("&Data..." in File > Export):
// the data bytes of the transfers that match a device address, endpoint,
// direction and OTG host, written as binary bytes or as hex text with
// optional header lines, to a file or appended to the caller's text. The
// bytes are stored in recorded bit order; the export writes them in bus
// order. User-interface thread (message boxes, progress window).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "trace/LevelItemId.h"

class CTraPool;
class CTraceRecordSource;

// What the view's "Export Data" choice hands the exporter.
struct UsbExportOptions {
  std::uint32_t hostWanted = 0;      // OTG host: 0 A, 1 B
  std::uint16_t address = 0;         // device address
  std::uint16_t endpoint = 128;      // endpoint number; 128: any endpoint
  std::uint32_t direction = 1;       // 1 either, 2 OUT, 3 IN
  std::uint32_t headerLines = 1;     // text output: a header line per transfer
  std::int32_t outputLimit = -1;     // most data bytes to output; below 1: the default
  std::uint32_t binary = 0;          // 1 binary output, 0 hex text
  std::uint32_t append = 0;          // text output: 1 appends to the caller's text
  std::FILE* binaryFile = nullptr;   // binary output
  std::FILE* textFile = nullptr;     // text output when not appended
  bool* cancelled = nullptr;         // when given: set when the user cancels in the progress window
};

namespace UsbDataExport {

constexpr std::int64_t kBinaryLimit = 250000000;
constexpr std::int64_t kAppendLimit = 200000000;
constexpr std::int64_t kTextFileLimit = 62500000;
constexpr std::int64_t kLargestTransfer = 200000000;
constexpr int kBytesPerLine = 26;

// The hex text of data bytes as stored: each byte bit-reversed, two
// upper-case digits and a blank, CR LF after every 26th byte and after an
// incomplete last line, one more CR LF at the end.
std::string FormatData(const std::uint8_t* data, std::int64_t count);

// The header line of one transfer.
std::string HeaderLine(std::int32_t transferIndex, std::int64_t length, bool in);

// Writes text to a file opened for text output: a line feed that no
// carriage return precedes is written as CR LF.
void WriteText(std::FILE* file, const std::string& text);

// Whether a range can be exported: from and to of one level, and that the
// transfer level; false after the message that says why.
bool CheckExportRange(LevelItemId from, LevelItemId to);

// Exports the transfers from..to (level 3, from not after to); false on a
// refusal, a memory shortage or a cancel (after its message). out is
// cleared first and receives the text when options.append is set.
bool ExportTransfers(const CTraPool& store, CTraceRecordSource* source, LevelItemId from, LevelItemId to,
                     const UsbExportOptions& options, std::string& out);

}  // namespace UsbDataExport
