// The picture of a generator control row ("wrap", "break", "mode", ...):
// a control record takes no bus time and is shown as one cell with a short
// text and a long description, built from the record's control word and
// the document's endpoint-segment records. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gen {

class CUsbGenFile;

struct GenControlCell {
  int kind = 143;           // cell kind (its colour and caption group)
  std::string text;         // short text
  std::string description;  // long description (the cell's tip)
};

// True for a control record: byte 0 without the event bit and of kind 3.
bool IsGenControlRecord(const std::vector<std::uint8_t>& record);

// The item of one control row of a generator document.
class CGenControlItem {
 public:
  CGenControlItem(std::uint32_t row, std::vector<std::uint8_t> record, CUsbGenFile& document)
      : row_(row), record_(std::move(record)), document_(document) {}

  std::uint32_t Row() const { return row_; }
  // The control type (low byte of the control word) and its argument
  // (high 16 bits).
  int Type() const;
  int Argument() const;
  // The cell of the row. A wrap that names a segment the configuration
  // block never declared warns once per load of the document.
  GenControlCell BuildCell() const;

 private:
  std::uint32_t row_;
  std::vector<std::uint8_t> record_;
  CUsbGenFile& document_;
};

}  // namespace gen
