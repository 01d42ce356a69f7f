// A block of data bytes in a row (a packet's payload, a transaction's or
// transfer's data, a decoded field's bytes). Collapsed it shows a one-line
// summary of its size; expanded a dump in the kind's format (hexadecimal,
// decimal, binary or ASCII) in units of 1, 2 or 4 bytes, wrapped into lines
// with address prefixes, with notes when the block was cut short, a
// highlighted selection, a menu to expand, collapse and view the block, and
// two handles that change the units per line and the number of lines.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "traceview/CCell.h"

// How the data formatter reads the block (the four formatting words).
struct DataFieldFormat {
  int storedBitOrder = 1;  // bit order of the bytes as held (2: least significant bit first)
  int byteOrderFlag = 1;   // units are byte-reversed when (stored XOR shown bit order) equals it
  int keepOrder = 0;       // keep the byte order inside words
  int wordSize = 1;
};

class CDataFieldCell : public CCell {
 public:
  // limit: bytes shown at most (negative: all); recorded and total: bytes
  // recorded and bytes the block had (-1 unknown); truncated: the recording
  // cut the block.
  CDataFieldCell(int kind, CTraceLine* row, const std::uint8_t* data, int length, int unitSize, bool truncated,
                 std::uint32_t viewFlagId, const DataFieldFormat& format, int limit, int recorded, int total);

  void SetData(const std::uint8_t* data, int length, int unitSize, bool truncated, std::uint32_t viewFlagId,
               const DataFieldFormat& format, int limit, int recorded, int total);
  // Units first to last selected; none when last < first or either is -1.
  void SetSelection(int first, int last);

  bool TrackOutline(int x, int y, platform::Rect& rect, std::string& label) override;
  void PrepareText() override;
  void BuildContextMenu(QMenu& menu) override;
  int GetCaptionCommand() override;
  int GetCaptionAltCommand() override;
  int WriteText(std::string& output, int lineWidth, int column) override;
  void GetValueText(std::string& out) override;
  void ComputeWidth(platform::Dc& dc) override;
  int DrawValue(platform::Dc& dc, bool paint) override;
  int DrawValueWrapped(platform::Dc& dc, bool paint, bool* wrapRequest) override;
  bool HasWrappedValue() override { return IsWrapped(); }

  virtual void AppendDataBlockItem(QMenu& menu);
  virtual int GetUnitsPerLine();
  virtual void LoadCaption();
  virtual void GetUnitName(bool plural, std::string& out);
  // Each returns the length of the (first full) line.
  virtual int BuildDumpText(std::string& out);
  virtual int BuildSummaryText(std::string& out);
  virtual void AppendTruncationNotes(std::string& out);

  bool IsCollapsed();
  bool IsShownTruncated();
  bool IsWrapped() const { return bytesPerLine_ != -1 && bytesPerLine_ < shownLength_; }
  int GetBytesPerLine() const { return bytesPerLine_; }
  int GetAddressDigits() const { return addressDigits_; }
  int GetShownLength() const { return shownLength_; }
  int GetUnitCount() const { return unitCount_; }
  // The block's bytes (the row's) and their number.
  const std::uint8_t* GetData() const { return data_; }
  int GetLength() const { return length_; }

 protected:
  // The text of the unit at data; answers the bytes consumed.
  int FormatUnit(const std::uint8_t* data, int remaining, std::string& text);
  void PrepareLayout();
  void ComputeAddressDigits();
  // While printing: narrows the dump's lines until they fit the page from
  // where the row's continuation lines start.
  void FitPrintedPage(platform::Dc& dc);
  bool IsExpandForbidden();
  int Format() const;
  bool DecimalAddresses() const;
  std::string LinePrefix(int offset) const;
  // The bytes a formatting step moves on: what the formatter took, at least one unit.
  int StepOf(int used) const;
  void DrawSelection(platform::Dc& dc, int line, const platform::Rect& rect, int charWidth);

 protected:  // state
  std::uint32_t viewFlagId_ = 0;
  const std::uint8_t* data_ = nullptr;
  int length_ = 0;
  int unitSize_ = 1;
  int unitCount_ = 0;
  int limit_ = -1;
  int shownLength_ = 0;
  bool truncated_ = false;
  int bytesPerLine_ = -1;
  int charsPerUnit_ = 3;
  int separator_ = 1;
  int deleted_ = 0;
  int dropped_ = 0;
  int selectionFirst_ = -1;
  int selectionLast_ = -1;
  int textWidth_ = 0;
  int bottom_ = 0;
  int addressDigits_ = 1;
  int prefixLength_ = 0;
  int lineLength_ = 0;  // characters of a full line of the dump
  int printedBytesPerLine_ = 0;  // the most a printed page holds; 0 no limit
  DataFieldFormat format_;
  int total_ = -1;
  int recorded_ = -1;
};
