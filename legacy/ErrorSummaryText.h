// Texts of the error summary: the row names of the thirteen error kinds,
// the packet numbers as the dialog shows them (" S" for the secondary
// channel) and the error report that "Save As..." writes (lines of at most
// 79 characters, CR LF line ends).
#pragma once

#include <cstdint>
#include <string>

#include "legacy/CScrutanelDoc.h"

namespace legacy {

struct ErrorSummaryRow {
  const char* text;        // the row's caption
  int labelId, buttonId, spinId;
  const char* reportName;  // the name in the saved report
  ErrorSummary::Kind kind;
};
// The thirteen rows in the dialog's order.
extern const ErrorSummaryRow kErrorSummaryRows[13];

// "%i%s": a secondary-channel packet as its number on that channel and " S".
std::string FormatSummaryPacket(std::uint32_t packet, bool twoChannels, std::uint32_t firstSecondary);
// The number a packet button's text stands for; -1 for an empty text.
std::int64_t ParseSummaryPacket(const std::string& text, bool twoChannels, std::uint32_t firstSecondary);
// "Error %d of %d in packet #" or "   No errors".
std::string SummaryRowLabel(int index, std::size_t count);
// The saved error report of a trace file name.
std::string BuildSavedErrorReport(const ErrorSummary& summary, const std::string& fileName);

}  // namespace legacy
