/*
 * Renders a byte block as text of fixed-width units and works out any line or character range on
 * demand, without holding the whole text. Unit count, line count and positions all follow from the
 * block length and the current options, so a position is valid only until SetOptions changes them.
 * The block is referenced, not copied, and must outlive this object.
 */
#include "traceview/CDataBlockDlg_p.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Text.h"
#include "trace/FormatUtil.h"

namespace {

// The formatter's code of a dialog format.
int FormatterCode(int format) {
  switch (format) {
    case DataBlockOptions::kDecimal: return kDataFormatDecimal;
    case DataBlockOptions::kAscii: return kDataFormatChars;
    case DataBlockOptions::kBinary: return kDataFormatBinary;
    default: return kFieldFormatHex;
  }
}

}  // namespace

// Null data or a length of zero or less is stored as length 0; the counts are then 0 and the data
// pointer is not read.
DataBlockText::DataBlockText(const std::uint8_t* data, std::int64_t length, bool byteOrderSense)
    : data_(data), length_(data != nullptr && length > 0 ? length : 0), byteOrderSense_(byteOrderSense) {}

void DataBlockText::SetOptions(const DataBlockOptions& options) {
  options_ = options;
  // Restricting the size to 1, 2 or 4 keeps the divisions below away from zero and lets a unit fit
  // the four-byte buffers.
  if (options_.unitSize != 2 && options_.unitSize != 4) options_.unitSize = 1;
}

int DataBlockText::CharsPerUnit() const {
  const int size = options_.unitSize;
  int c = 0;
  switch (options_.format) {
    // Digits of the largest value of each size: 255 takes 3, 65535 takes 5 and 4294967295 takes
    // 10.
    case DataBlockOptions::kDecimal: c = size == 1 ? 3 : size == 2 ? 5 : 10; break;
    case DataBlockOptions::kAscii: c = size; break;
    case DataBlockOptions::kBinary: c = 8 * size; break;
    default: c = 2 * size; break;
  }
  return c + (options_.spaceOut ? 1 : 0);
}

// Rounds up so that a partial last unit counts: 10 bytes in units of 4 give (10 + 3) / 4 = 3.
std::int64_t DataBlockText::UnitCount() const { return (length_ + options_.unitSize - 1) / options_.unitSize; }

std::int64_t DataBlockText::LineCount() const { return (UnitCount() + UnitsPerLine() - 1) / UnitsPerLine(); }

bool DataBlockText::ByteOrderFlag() const { return options_.bigEndian ? !byteOrderSense_ : byteOrderSense_; }

void DataBlockText::AppendUnit(std::int64_t offset, std::string& text) const {
  std::uint8_t unit[4] = {};
  const std::int64_t left = length_ - offset;
  const int present = static_cast<int>(std::min<std::int64_t>(left, options_.unitSize));
  // Only bytes inside the block are copied; the rest of a partial last unit stays zero.
  std::memcpy(unit, data_ + offset, static_cast<std::size_t>(present));
  // The cap lets the 64-bit count of bytes left fit an int.
  int remaining = static_cast<int>(std::min<std::int64_t>(left, 1 << 30));
  std::string piece;
  // The bytes are stored in wire bit order (stored bit order 1); LSB shows
  // them as stored, MSB bit-reversed.
  FormatDataGroup(unit, remaining, nullptr, piece, options_.spaceOut ? 1 : 0, FormatterCode(options_.format),
                  options_.lsb ? 1 : 0, ByteOrderFlag() ? 1 : 0, options_.unitSize, 1);
  text += piece;
}

std::string DataBlockText::Line(std::int64_t line) const {
  std::string text;
  if (line < 0 || line >= LineCount()) return text;
  const std::int64_t bytesPerLine = static_cast<std::int64_t>(UnitsPerLine()) * options_.unitSize;
  const std::int64_t begin = line * bytesPerLine;
  const std::int64_t end = std::min(length_, begin + bytesPerLine);
  // Room for the units the line holds: the units-per-line choice may be far
  // larger than the block.
  text.reserve(static_cast<std::size_t>((end - begin + options_.unitSize - 1) / options_.unitSize * CharsPerUnit()));
  for (std::int64_t offset = begin; offset < end; offset += options_.unitSize) AppendUnit(offset, text);
  return text;
}

std::string DataBlockText::OffsetText(std::int64_t line) const {
  return platform::StrFormat("%05X", static_cast<unsigned>(line * UnitsPerLine()));
}

std::int64_t DataBlockText::TextLength() const {
  const std::int64_t lines = LineCount();
  if (lines == 0) return 0;
  const std::int64_t lastUnits = UnitCount() - (lines - 1) * UnitsPerLine();
  // Full lines count with their line break, the last line only with its units, because no break
  // follows it.
  return (lines - 1) * LineStride() + lastUnits * CharsPerUnit();
}

std::string DataBlockText::TextRange(std::int64_t from, std::int64_t to) const {
  from = std::max<std::int64_t>(from, 0);
  to = std::min(to, TextLength());
  std::string text;
  if (from >= to) return text;
  const std::int64_t stride = LineStride();
  for (std::int64_t line = from / stride; line * stride < to; ++line) {
    std::string piece = Line(line);
    if (line + 1 < LineCount()) piece += "\r\n";
    const std::int64_t start = line * stride;
    const std::int64_t a = std::max(from, start) - start;
    const std::int64_t b = std::min<std::int64_t>(to - start, static_cast<std::int64_t>(piece.size()));
    if (b > a) text.append(piece, static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
  }
  return text;
}

std::int64_t DataBlockText::ByteOfPosition(std::int64_t p) const {
  const std::int64_t g = LineStride();
  // Takes out the two line-break characters of each line before p, then counts whole units. With
  // 48 characters per line, stride 50 and 3 characters per one-byte unit, p = 53 gives (53 - 2) /
  // 3 = 17.
  return ((p - 2 * (p / g)) / CharsPerUnit()) * options_.unitSize;
}

std::int64_t DataBlockText::PositionOfByte(std::int64_t b) const {
  // The inverse of ByteOfPosition, exact for a unit's first character: in the same layout byte 17
  // gives 51, plus 2 for one line break, 53.
  const std::int64_t position = static_cast<std::int64_t>(CharsPerUnit()) * (b / options_.unitSize);
  return position + 2 * (position / LineChars());
}

std::vector<std::uint8_t> DataBlockText::BinaryBytes(std::int64_t from, std::int64_t to) const {
  std::vector<std::uint8_t> bytes;
  from = std::clamp<std::int64_t>(from, 0, length_);
  // Clamping against the adjusted `from` makes a reversed range empty.
  to = std::clamp<std::int64_t>(to, from, length_);
  const int size = options_.unitSize;
  bytes.reserve(static_cast<std::size_t>((to - from + size - 1) / size * size));
  // Units are grouped from `from`, not from the start of the block, so a start inside a unit
  // shifts the grouping.
  for (std::int64_t offset = from; offset < to; offset += size) {
    std::uint8_t unit[4] = {};
    const int present = static_cast<int>(std::min<std::int64_t>(length_ - offset, size));
    std::memcpy(unit, data_ + offset, static_cast<std::size_t>(present));
    // The whole unit counts as present: missing bytes are written as zero
    // in the place the display gives them.
    int remaining = size;
    std::uint8_t placed[4] = {};
    std::string unused;
    FormatDataGroup(unit, remaining, placed, unused, 0, kDataFormatNone, options_.lsb ? 1 : 0,
                    ByteOrderFlag() ? 1 : 0, size, 1);
    // Whole units are written, so the result can be longer than the range: 5 bytes in units of 4
    // give 8.
    bytes.insert(bytes.end(), placed, placed + size);
  }
  return bytes;
}

std::string DataBlockText::SizeText(const std::string& dataName) const {
  static const char* const kUnitNames[] = {"byte", "word", "", "dword"};
  const std::int64_t units = UnitCount();
  // The size less one picks the name: 1 byte, 2 word, 4 dword; the blank entry stands for size 3,
  // which SetOptions rules out.
  return platform::StrFormat("%s size is %d %s%s", dataName.c_str(), static_cast<int>(units),
                             kUnitNames[options_.unitSize - 1], units == 1 ? "" : "s");
}
