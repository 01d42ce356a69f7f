/*
 * Turns error lists into text and reads packet numbers back from text. A table ties each error
 * kind to its caption, control ids and report name, and BuildSavedErrorReport looks the report
 * names up there. ParseSummaryPacket reads back what FormatSummaryPacket wrote, so both need the
 * same twoChannels and firstSecondary. Nothing here keeps state between calls.
 */
#include "legacy/ErrorSummaryText.h"

#include <cstdio>

namespace legacy {

const ErrorSummaryRow kErrorSummaryRows[13] = {
    {"Bad PIDs:", 1307, 1290, 1313, "Bad PID Packets", ErrorSummary::kBadPid},
    {"Bad CRC5s:", 1127, 1099, 1028, "Bad CRC5", ErrorSummary::kBadCrc5},
    {"Bad CRC16s:", 1126, 1097, 1029, "Bad CRC16", ErrorSummary::kBadCrc16},
    {"Bad Stuff Bits:", 1308, 1291, 1314, "Bad StuffBits (not 0's)", ErrorSummary::kStuffBits},
    {"Bad Packet Length:", 1311, 1327, 1317, "Bad Packet Lengths", ErrorSummary::kPacketLength},
    {"Short EOP:", 1312, 1294, 1318, "EOP too short", ErrorSummary::kEopTooShort},
    {"Babble Start:", 1408, 1296, 1412, "Babble: Start Violation", ErrorSummary::kBabbleStart},
    {"Babble End (LOA):", 1409, 1297, 1413, "Babble: End Violation (LOA)", ErrorSummary::kBabbleEnd},
    {"Bad Frame Length:", 1410, 1298, 1414, "Bad Frame Length", ErrorSummary::kFrameLength},
    {"Bad Data Toggle:", 1411, 1299, 1415, "Toggle Violation", ErrorSummary::kBadToggle},
    {"Handshake Timeout:", 1417, 1416, 1418, "Handshake Timeout", ErrorSummary::kHandshakeTimeout},
    {"USB Dravo Internal Errors:", 1309, 1295, 1315, "USB Dravo Internal Errors", ErrorSummary::kInternal},
    {"Imperfect Sync (NOT an error):", 1310, 1292, 1316, "Non-perfect Sync detection", ErrorSummary::kNonPerfectSync},
};

// With two channels and firstSecondary 100, packet 103 becomes "3 S"; with one channel
// firstSecondary is ignored and the text is "103".
std::string FormatSummaryPacket(std::uint32_t packet, bool twoChannels, std::uint32_t firstSecondary) {
  char text[32];
  if (twoChannels && packet >= firstSecondary)
    std::snprintf(text, sizeof text, "%i%s", static_cast<int>(packet - firstSecondary), " S");
  else
    std::snprintf(text, sizeof text, "%i%s", static_cast<int>(packet), "");
  return text;
}

// Only the leading digits are read, so a text that starts with none counts as number 0, not as -1.
std::int64_t ParseSummaryPacket(const std::string& text, bool twoChannels, std::uint32_t firstSecondary) {
  if (text.empty()) return -1;
  std::int64_t n = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') n = n * 10 + (text[i++] - '0');
  // Either a space or an S marks the secondary channel: "3 S" with firstSecondary 100 gives 103.
  if (twoChannels && text.find_first_of(" S") != std::string::npos) n += firstSecondary;
  return n;
}

std::string SummaryRowLabel(int index, std::size_t count) {
  if (count == 0) return "   No errors";
  char text[64];
  std::snprintf(text, sizeof text, "Error %d of %d in packet #", index + 1, static_cast<int>(count));
  return text;
}

std::string BuildSavedErrorReport(const ErrorSummary& summary, const std::string& fileName) {
  // Written as text: every line break is CR LF.
  static const char kSeparator[] =
      "\r\n_______|_______________________________________________________________________\r\n";
  // The report's order differs from the dialog's, so a row is found by its kind and not by its
  // index.
  static const ErrorSummary::Kind kOrder[13] = {
      ErrorSummary::kBadCrc5,      ErrorSummary::kBadCrc16,    ErrorSummary::kBadPid,
      ErrorSummary::kStuffBits,    ErrorSummary::kPacketLength, ErrorSummary::kEopTooShort,
      ErrorSummary::kBabbleStart,  ErrorSummary::kBabbleEnd,   ErrorSummary::kFrameLength,
      ErrorSummary::kBadToggle,    ErrorSummary::kHandshakeTimeout, ErrorSummary::kInternal,
      ErrorSummary::kNonPerfectSync};
  std::string out = "\r\n   Error report for " + fileName + " recording file.\r\n";
  for (ErrorSummary::Kind kind : kOrder) {
    const char* name = "";
    for (const ErrorSummaryRow& row : kErrorSummaryRows)
      if (row.kind == kind) name = row.reportName;
    const auto& list = summary.lists[kind];
    out += kSeparator;
    char text[160];
    std::snprintf(text, sizeof text, "%s (%d):", name, static_cast<int>(list.size()));
    out += text;
    // Starting past the limit makes the first packet open a line; an empty list prints only its
    // heading.
    std::size_t column = 80;
    for (std::uint32_t packet : list) {
      const int length = std::snprintf(text, sizeof text, " %d;", static_cast<int>(packet));
      // The 8 characters of the line's start count, its CR LF does not: ten entries like " 12345;"
      // (7 characters) reach column 78, and the eleventh opens a new line.
      if (column + static_cast<std::size_t>(length) > 79) {
        out += "\r\n_______|";
        column = 8;
      }
      out += text;
      column += static_cast<std::size_t>(length);
    }
  }
  out += kSeparator;
  return out;
}

}  // namespace legacy
