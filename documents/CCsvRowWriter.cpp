/*
 * Builds text lines from a list of columns, each with a caption and a current value, and reuses
 * the same columns for row after row. A caller can take one of the two column tables, call
 * ResetValuesToCaptions and WriteRow for the header, then ClearValues, SetValueFromCell and
 * WriteRow for a row. Values that are not cleared are written again with the next row.
 */
#include "documents/CCsvRowWriter.h"

#include <strings.h>

#include <array>

namespace {

// The order here is the order of the fields in a line. An array size above the number of entries
// would leave null captions, which the constructor turns into empty ones.
constexpr std::array<CsvColumnEntry, 34> kPacketColumns = {{
    {"Packet", 0}, {"Ch", 0},   {"Time Stamp", 0}, {"H", 0},    {"Dr", 0},    {"Sp", 0},       {"Sync", 0},
    {"Pid", 0},    {"Frame", 0}, {"Ad", 0},        {"Ep", 0},   {"CRC5", 0},  {"CRC16", 0},    {"EOP", 0},
    {"HiEOP", 0},  {"Reset", 0}, {"Sus", 0},       {"Rsm", 0},  {"ChK", 0},   {"ChJ", 0},      {"FSK", 0},
    {"FSJ", 0},    {"SE0", 0},   {"SE1", 0},       {"VBus", 0}, {"SC", 0},    {"HbA", 0},      {"P", 0},
    {"S", 0},      {"E", 0},     {"ET", 0},        {"External", 0}, {"PL", 0}, {"Data", 0},
}};

constexpr std::array<CsvColumnEntry, 27> kTransactionColumns = {{
    {"Transaction", 0}, {"Packet", 0}, {"Ch", 0},   {"Time Stamp", 0}, {"H", 0},       {"Pid", 0},    {"Frame", 0},
    {"Ad", 0},          {"Ep", 0},     {"T", 0},    {"D", 0},          {"Tp", 0},      {"R", 0},      {"bRequest", 0},
    {"wValue", 0},      {"wIndex", 0}, {"wLength", 0}, {"Hand", 0},    {"Reset", 0},   {"Sus", 0},    {"Rsm", 0},
    {"SE0", 0},         {"SE1", 0},    {"VBus", 0}, {"HNP", 0},        {"SRP", 0},     {"Data", 0},
}};

}  // namespace

std::span<const CsvColumnEntry> CCsvRowWriter::PacketColumns() { return kPacketColumns; }
std::span<const CsvColumnEntry> CCsvRowWriter::TransactionColumns() { return kTransactionColumns; }

// A null table or a count of zero or less gives no columns, and FormatRow then returns just the
// line end.
CCsvRowWriter::CCsvRowWriter(const CsvColumnEntry* table, int count) {
  for (int i = 0; table != nullptr && i < count; ++i) {
    Column c;
    c.caption = table[i].caption ? table[i].caption : "";
    c.id = table[i].id;
    columns_.push_back(std::move(c));
  }
}

void CCsvRowWriter::ClearValues() {
  for (Column& c : columns_) c.value.clear();
}

void CCsvRowWriter::ResetValuesToCaptions() {
  for (Column& c : columns_) c.value = c.caption;
}

void CCsvRowWriter::SetValueFromCell(const std::string& caption, const std::string& value) {
  for (Column& c : columns_) {
    if (strcasecmp(c.caption.c_str(), caption.c_str()) == 0) {
      c.value = value;
      return;
    }
  }
}

std::string CCsvRowWriter::Quote(const std::string& value) {
  // A value such as a"b,c comes out as "a""b,c"; one with neither character is returned unchanged.
  if (value.find_first_of("\",") == std::string::npos) return value;
  std::string out = "\"";
  for (char ch : value) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

std::string CCsvRowWriter::FormatRow() const {
  std::string line;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i) line += ',';
    line += Quote(columns_[i].value);
  }
  line += '\n';
  return line;
}

void CCsvRowWriter::WriteRow(std::ostream& out) const {
  std::string line = FormatRow();
  // FormatRow ends even a line without columns with a line feed, so size() - 1 is a valid position
  // to insert at.
  line.insert(line.size() - 1, 1, '\r');
  out << line;
}

void CCsvRowWriter::WriteRow(std::FILE* file) const {
  std::string line = FormatRow();
  line.insert(line.size() - 1, 1, '\r');
  std::fwrite(line.data(), 1, line.size(), file);
}
