// The text of a data block as the data block dialog shows it: lines of
// formatted units with a column of unit offsets, built line by line on
// demand so that blocks of hundreds of megabytes open at once. Positions
// are character positions in the whole text (lines joined by "\r\n"), as
// the dialog's selection and save use them. Any thread; no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The choices of the dialog (kept program-wide by the dialog).
struct DataBlockOptions {
  enum Format { kHex = 0, kDecimal = 1, kAscii = 2, kBinary = 3 };
  int format = kHex;
  int unitSize = 1;  // 1, 2 or 4
  int unitsPerLine = 8;
  bool spaceOut = true;
  bool lsb = false;        // false: MSB
  bool bigEndian = true;   // false: little endian
  int saveRange = 0;       // 0 all, 1 selection
  int saveMode = 0;        // 0 text, 1 binary
};

class DataBlockText {
 public:
  // The bytes stay the caller's; byteOrderSense is the document's flag that
  // decides, with the byte-order choice, whether a unit's bytes show in
  // stored or reversed order.
  DataBlockText(const std::uint8_t* data, std::int64_t length, bool byteOrderSense);

  void SetOptions(const DataBlockOptions& options);
  const DataBlockOptions& Options() const { return options_; }

  std::int64_t Length() const { return length_; }
  // Characters per unit (with the blank of space out).
  int CharsPerUnit() const;
  // Characters of a full line without its line break.
  std::int64_t LineChars() const { return static_cast<std::int64_t>(UnitsPerLine()) * CharsPerUnit(); }
  // Characters of a full line with its line break.
  std::int64_t LineStride() const { return LineChars() + 2; }
  int UnitsPerLine() const { return options_.unitsPerLine < 1 ? 1 : options_.unitsPerLine; }
  std::int64_t UnitCount() const;
  std::int64_t LineCount() const;
  // The formatted units of a line (no line break) and its offset ("%05X").
  std::string Line(std::int64_t line) const;
  std::string OffsetText(std::int64_t line) const;
  // The whole text length and a part of it, built from the lines it spans.
  std::int64_t TextLength() const;
  std::string TextRange(std::int64_t from, std::int64_t to) const;
  std::string Text() const { return TextRange(0, TextLength()); }

  // A character position as a byte offset and back (whole units).
  std::int64_t ByteOfPosition(std::int64_t position) const;
  std::int64_t PositionOfByte(std::int64_t byte) const;

  // The bytes of the units from byte `from` up to byte `to` (exclusive) in
  // the order and bit order the display uses, a unit past the end of the
  // data completed with zero bytes.
  std::vector<std::uint8_t> BinaryBytes(std::int64_t from, std::int64_t to) const;

  // "Data Block size is 3 words".
  std::string SizeText(const std::string& dataName) const;

 private:
  // The text of the unit at byte offset `offset`.
  void AppendUnit(std::int64_t offset, std::string& text) const;
  bool ByteOrderFlag() const;

  const std::uint8_t* data_;
  std::int64_t length_;
  bool byteOrderSense_;
  DataBlockOptions options_;
};
