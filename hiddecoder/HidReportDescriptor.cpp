/*
 * Lists a HID report descriptor item by item as text. FormatReportDescriptor makes one
 * ReportLister for each call, and its Run walks the bytes, handing each position to the long or
 * short item routine, which appends its text and returns where the next item starts. A short item
 * depends on what came before it: collections set the indent, and the last Usage Page decides how
 * later usages are named, with Push and Pop saving and restoring it. So items must be processed in
 * order from the first byte, and a lister is good for one run.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "hiddecoder/HidDescriptors.h"
#include "hiddecoder/HidStrings.h"
#include "hiddecoder/HidText.h"
#include "hiddecoder/HidUnits.h"

namespace hiddecoder {

namespace {

// Tested before ShortItem sees the byte, which would otherwise take 0xFE for a reserved short item
// with two data bytes.
constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::uint8_t kLastShortPrefix = 0xC3;
constexpr std::size_t kUsagePageStackDepth = 20;
constexpr int kIndentStep = 2;
constexpr std::size_t kContinuationIndent = 14;
constexpr std::size_t kLongItemBytesPerLine = 16;

// Prefix bytes with the two size bits cleared: 0x05, a Usage Page with one data byte, matches
// kUsagePage after masking with 0xFC.
enum : std::uint8_t {
  kUsagePage = 0x04, kUsage = 0x08, kLogicalMinimum = 0x14, kUsageMinimum = 0x18,
  kLogicalMaximum = 0x24, kUsageMaximum = 0x28, kPhysicalMinimum = 0x34,
  kDesignatorIndex = 0x38, kPhysicalMaximum = 0x44, kDesignatorMinimum = 0x48,
  kUnitExponent = 0x54, kDesignatorMaximum = 0x58, kUnit = 0x64, kReportSize = 0x74,
  kStringIndex = 0x78, kInput = 0x80, kReportId = 0x84, kStringMinimum = 0x88,
  kOutput = 0x90, kReportCount = 0x94, kStringMaximum = 0x98, kCollection = 0xA0,
  kPush = 0xA4, kSetDelimiter = 0xA8, kFeature = 0xB0, kPop = 0xB4, kEndCollection = 0xC0,
};

// One listing: the parser state of the report descriptor.
class ReportLister {
 public:
  ReportLister(const std::uint8_t* data, std::size_t length, const CHidUnitTable& units)
      : data_(data), length_(length), units_(units) {}

  std::string Run() {
    out_.reserve(256 + length_ * 48);
    out_ += "HID Class Report Descriptor :\r\n\r\nItem\t\t\t\t\t\tValue(Hex)\r\n";
    out_.append(108, '-');
    out_ += "\r\n";
    std::size_t position = 0;
    while (position < length_) {
      if (data_[position] == kLongItemPrefix)
        position = LongItem(position);
      else
        position = ShortItem(position);
    }
    return std::move(out_);
  }

 private:
  std::uint8_t ByteAt(std::size_t index) const { return index < length_ ? data_[index] : 0; }

  // Lists a long item; returns the position after it (past the end when it
  // claims more bytes than the descriptor holds).
  std::size_t LongItem(std::size_t position) {
    const unsigned size = ByteAt(position + 1);
    const unsigned tag = ByteAt(position + 2);
    out_.append(static_cast<std::size_t>(indent_), ' ');
    char head[64];
    std::snprintf(head, sizeof head, "LongItem (Tag=%u, Size=%u)\r\n\t\t", tag, size);
    out_ += head;
    const std::size_t start = position + 3;
    // A long item cut off by the end of the data shows just the bytes present; testing start first
    // keeps the subtraction from wrapping.
    const std::size_t present = start < length_ ? std::min<std::size_t>(size, length_ - start) : 0;
    char cell[8];
    for (std::size_t i = 0; i < present; ++i) {
      std::snprintf(cell, sizeof cell, "%02X ", data_[start + i]);
      out_ += cell;
      if ((i + 1) % kLongItemBytesPerLine == 0) out_ += "\r\n\t\t";
    }
    if (present % kLongItemBytesPerLine == 0)
      out_.resize(out_.size() - 2);  // drops the "\t\t" of a line never started
    else
      out_ += "\r\n";
    // Lies at least 3 bytes further on, so Run ends even when the size is 0.
    return start + size;
  }

  std::size_t ShortItem(std::size_t position) {
    static constexpr unsigned kDataSizes[4] = {0, 1, 2, 4};
    const std::uint8_t prefix = data_[position];
    const unsigned size = kDataSizes[prefix & 3];
    const bool hasData = size != 0;
    // The value from the bytes present; a missing byte counts as 0.
    std::uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i)
      value |= static_cast<std::uint32_t>(ByteAt(position + 1 + i)) << (8 * i);
    std::int32_t signedValue = 0;
    // Sign-extends from the item's own width: 15 81 is a Logical Minimum of -127, while 16 81 00
    // is 129.
    if (size == 1) signedValue = static_cast<std::int8_t>(value);
    else if (size == 2) signedValue = static_cast<std::int16_t>(value);
    else if (size == 4) signedValue = static_cast<std::int32_t>(value);

    std::string hex;
    char cell[8];
    const std::size_t end = std::min<std::size_t>(position + 1 + size, length_);
    for (std::size_t i = position; i < end; ++i) {
      std::snprintf(cell, sizeof cell, "%02X ", data_[i]);
      hex += cell;
    }

    const std::uint8_t tagType = prefix & 0xFC;
    // Steps back before the line is built, so End Collection lines up with its Collection; a
    // surplus one stays at column 0.
    if (tagType == kEndCollection) indent_ = std::max(0, indent_ - kIndentStep);
    std::string line(static_cast<std::size_t>(indent_), ' ');
    const char* name = prefix > kLastShortPrefix ? nullptr : ItemName(tagType);
    if (!name) {
      line += "Reserved";
      WriteLine(line, hex);
      return position + 1 + size;
    }
    line += name;

    char number[32];
    std::string part;  // the value text without parentheses
    // Without data bytes the value part is left out, even where a case below fills part in.
    bool showPart = hasData;
    switch (tagType) {
      case kUsagePage: {
        // An item without data leaves the page as it was.
        if (!hasData) break;
        page_ = static_cast<std::uint16_t>(value);
        const char* pageName = PageName(page_);
        part = pageName ? pageName : "Reserved";
        break;
      }
      case kUsage:
        part = UsageText(value & 0xFFFF);
        break;
      case kLogicalMinimum: case kLogicalMaximum: case kPhysicalMinimum:
      case kPhysicalMaximum: case kUnitExponent:
        std::snprintf(number, sizeof number, "%ld", static_cast<long>(signedValue));
        part = number;
        break;
      case kUsageMinimum: case kUsageMaximum: case kDesignatorMinimum:
      case kDesignatorMaximum: case kReportSize: case kStringIndex: case kReportId:
      case kStringMinimum: case kReportCount: case kStringMaximum:
        std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(value));
        part = number;
        break;
      case kDesignatorIndex: {
        const char* designator = value <= 255 ? DesignatorName(value) : nullptr;
        part = designator ? designator : "Reserved";
        break;
      }
      // Units and flag words can outgrow one line, so these cases write their own output and skip
      // the common ending. An Input without data still gets words, read from a value of 0.
      case kUnit:
        WriteWrapped(std::move(line), FormatUnitText(value, size, units_), hex);
        return position + 1 + size;
      case kInput: case kOutput: case kFeature:
        WriteWrapped(std::move(line), FlagWords(value), hex);
        return position + 1 + size;
      case kCollection:
        // Types 0 to 2 have names, 3 to 127 are Reserved and 128 up are Vendor.
        if (value <= 2) part = CollectionTypeName(value);
        else part = value < 128 ? "Reserved" : "Vendor";
        break;
      case kPush:
        showPart = false;
        // With 21 pushes in a row the last saves nothing, and the first Pop after it merely lowers
        // unsavedPushes_, so the other 20 still restore their own pages.
        if (pageStack_.size() < kUsagePageStackDepth)
          pageStack_.push_back(page_);
        else
          ++unsavedPushes_;  // the stack is full: this Push saves nothing
        break;
      case kPop:
        showPart = false;
        if (unsavedPushes_ > 0) {
          --unsavedPushes_;
        } else if (!pageStack_.empty()) {
          page_ = pageStack_.back();
          pageStack_.pop_back();
        }
        break;
      case kSetDelimiter:
        part = value == 1 ? "Open" : value == 0 ? "Close" : "Unknown";
        break;
      default:  // End Collection and the reserved item 0x00: no value part
        showPart = false;
        break;
    }
    if (showPart) line += " (" + part + ")";
    WriteLine(line, hex);
    // Raised after the line is written, so the items inside are indented, not the Collection
    // itself.
    if (tagType == kCollection) indent_ += kIndentStep;
    return position + 1 + size;
  }

  // Needs page_ from the last Usage Page. On page 9, usage 1 comes from the table as Button 1
  // (primary/trigger), while usage 5 is missing there and becomes Button 5.
  std::string UsageText(unsigned usage) const {
    char text[32];
    if (page_ == 10) {  // Ordinal
      if (usage == 0) return "Reserved";
      std::snprintf(text, sizeof text, "Instance %u", usage);
      return text;
    }
    if (page_ > 255 || !PageHasUsages(page_)) return "Reserved";
    if (usage <= 255) {
      if (const char* name = UsageName(page_, usage)) return name;
    }
    if (page_ == 9) {  // Button
      std::snprintf(text, sizeof text, "Button %u", usage);
      return text;
    }
    return "Reserved";
  }

  // The flag words of an Input, Output or Feature value: one word for a
  // constant field, nine for a variable one, three for an array.
  static std::vector<std::string> FlagWords(std::uint32_t value) {
    // Bit 0 wins over bit 1. A value of 0x02 tries nine bits but yields Data, Variable, Absolute,
    // because bits 3 to 8 have no word when clear.
    const int count = (value & 1) ? 1 : (value & 2) ? 9 : 3;
    std::vector<std::string> words;
    for (int bit = 0; bit < count; ++bit)
      if (const char* word = MainFlagWord(bit, (value >> bit) & 1)) words.emplace_back(word);
    return words;
  }

  void WriteLine(std::string& line, const std::string& hex) {
    FillToValueColumn(line);
    out_ += line;
    out_ += hex;
    out_ += "\r\n";
  }

  // Writes "name (word, word, ...)", cutting the line before a word that
  // brings it to the value column; continuation lines start with 14 blanks
  // and the item's bytes stay on the first line.
  void WriteWrapped(std::string line, const std::vector<std::string>& words,
                    const std::string& hex) {
    line += " (";
    bool cut = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) line += ", ";
      const std::size_t wordStart = line.size();
      line += words[i];
      if (TextWidth(line) < kValueColumn) continue;
      std::string first = line.substr(0, wordStart);
      FillToValueColumn(first);
      out_ += first;
      if (!cut) out_ += hex;
      out_ += "\r\n";
      cut = true;
      line.assign(kContinuationIndent, ' ');
      line += words[i];
    }
    line += ")";
    if (cut) {
      out_ += line;
      out_ += "\r\n";
    } else {
      WriteLine(line, hex);
    }
  }

  // Borrowed, like units_: both must outlive Run.
  const std::uint8_t* data_;
  std::size_t length_;
  const CHidUnitTable& units_;
  std::string out_;
  int indent_ = 0;
  std::uint16_t page_ = 0;
  std::vector<std::uint16_t> pageStack_;
  std::size_t unsavedPushes_ = 0;
};

}  // namespace

std::string FormatReportDescriptor(const std::uint8_t* data, std::size_t length,
                                   const CHidUnitTable& units) {
  return ReportLister(data, length, units).Run();
}

}  // namespace hiddecoder
