// Rows of named values as comma-separated text lines: a fixed set of
// columns, each filled by the first cell whose caption matches it (without
// regard to case); values holding a comma or a double quote are quoted. The
// trace view's CSV export writes a header line of the captions and one line
// per row. One thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <span>
#include <string>
#include <vector>

struct CsvColumnEntry {
  const char* caption;
  std::int32_t id;
};

class CCsvRowWriter {
 public:
  // The column sets of packet rows (34 columns) and transaction rows (27).
  static std::span<const CsvColumnEntry> PacketColumns();
  static std::span<const CsvColumnEntry> TransactionColumns();

  CCsvRowWriter(const CsvColumnEntry* table, int count);
  explicit CCsvRowWriter(std::span<const CsvColumnEntry> table) : CCsvRowWriter(table.data(), static_cast<int>(table.size())) {}
  virtual ~CCsvRowWriter() = default;

  void ClearValues();
  void ResetValuesToCaptions();
  // The first column whose caption equals caption (ignoring case) takes the
  // value; a caption of no column is ignored.
  virtual void SetValueFromCell(const std::string& caption, const std::string& value);
  // The line of all values, quoted, joined with "," and ended by "\n" (a
  // text file on this system writes "\r\n": see LineEnd).
  std::string FormatRow() const;
  // Writes the line with the CR LF end of a text-mode file.
  void WriteRow(std::ostream& out) const;
  void WriteRow(std::FILE* file) const;

  std::size_t ColumnCount() const { return columns_.size(); }
  const std::string& Value(std::size_t column) const { return columns_[column].value; }

  // A value quoted by the CSV rule.
  static std::string Quote(const std::string& value);

 private:
  struct Column {
    std::int32_t unused1 = 0;
    std::int32_t unused2 = 0;
    std::string caption;
    std::int32_t id = 0;
    std::string value;
  };
  std::vector<Column> columns_;
};
