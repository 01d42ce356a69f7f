// The cells of the older trace view: one coloured box per field of a
// packet row (caption over value), its geometry, drawing, hover tip, text
// and generator-text output, double-click command and context menu, with
// the field cells of packets and bus events built on it. A cell belongs to
// one row and reaches the view, the document and the display options
// through it. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "documents/RecFileInfo.h"
#include "platform/core/Types.h"
#include "platform/ui/Dc.h"

namespace legacy {

class CViewLine;
class CPacketViewLine;
class RowHost;
struct ViewDisplayOptions;

constexpr COLORREF Rgb(int r, int g, int b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr COLORREF kWhite = Rgb(255, 255, 255);
constexpr COLORREF kBlack = 0;
constexpr COLORREF kRed = Rgb(255, 0, 0);
constexpr COLORREF kSecondaryTint = Rgb(244, 215, 152);

// Bit reversal of the low n bits (1..16) through the nibble table.
unsigned ReverseBits(unsigned value, int bits);

class CViewCell {
 public:
  CViewCell(CViewLine* row, unsigned captionId);
  virtual ~CViewCell() = default;
  CViewCell(const CViewCell&) = delete;
  CViewCell& operator=(const CViewCell&) = delete;

  virtual int GetInnerHeight() const { return height_ - 1; }
  virtual void SetSelection(int, int) {}
  // Draws at the row's running position and advances it; returns the
  // height the cell used. Without paint only the geometry is computed.
  virtual int Draw(platform::Dc& dc, platform::Point& position, bool wrapped, bool paint);
  // Measures a cell whose width follows its texts, so that the row can
  // tell whether it still fits on the line before it is drawn.
  void Measure(platform::Dc& dc);
  // Appends the cell's text (or generator-text) form; returns the column.
  virtual int WriteText(std::string& output, int maxColumn, int column);
  virtual void AppendContextMenu(std::vector<MenuItem>&) {}
  virtual int GetDoubleClickCommand() const { return 0; }
  virtual bool IsMultiLine() const { return false; }
  virtual void UpdateGeometry();
  virtual const std::uint8_t* GetData() const { return nullptr; }
  virtual int GetDataLength() const { return 0; }
  virtual void Validate() {}

  void SetColor(COLORREF color);
  // mode 0 auto width on, 1 off, other keeps; units -1: text length + 1.
  void SetWidth(int mode, double units);

  unsigned CaptionId() const { return captionId_; }
  const std::string& Caption() const { return caption_; }
  const std::string& Value() const { return value_; }
  const std::string& Tip() const { return tip_; }
  COLORREF Color() const { return color_; }
  COLORREF TextColor() const { return textColor_; }
  bool IsError() const { return error_; }
  bool IsAutoWidth() const { return autoWidth_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const platform::Rect& CaptionRect() const { return captionRect_; }
  CViewLine* Row() const { return row_; }

 protected:
  virtual void DrawValueBackground(platform::Dc& dc, const platform::Rect& rect);
  virtual void AutoSize(platform::Dc& dc);
  virtual int DrawValueLines(platform::Dc&, const platform::Rect&, bool) { return 0; }
  virtual int DrawValue(platform::Dc& dc, const platform::Rect& rect, bool paint);
  const ViewDisplayOptions& Options() const;
  RowHost* Host() const;
  int LineHeight() const;
  void RegisterTip(const platform::Rect& rect);
  // The illegal-length rule shared by the packet field cells.
  void CheckLength();
  void SetCaption(const std::string& text) { caption_ = text; }

  CViewLine* row_;
  unsigned captionId_;
  COLORREF color_ = kWhite;
  COLORREF textColor_ = kBlack;
  std::string caption_;
  std::string value_;
  std::string tip_;
  platform::Rect captionRect_;
  int width_ = 0;
  int height_ = 0;
  bool autoWidth_ = false;
  bool error_ = false;
  double widthFactor_ = 0;

  // An auto width is measured again only when what it depends on changes:
  // each paint lays out every shown row, and measuring text costs as much
  // as drawing it. True (width_ set) when the texts, font, resolution and
  // height are those of the last measure; otherwise notes them and the
  // caller measures and calls RememberAutoWidth.
  bool ReuseAutoWidth(const platform::Dc& dc, const platform::FontDesc& font, const std::string& first,
                      const std::string& second);
  void RememberAutoWidth() { autoMemo_.width = width_; }

 private:
  struct AutoWidthMemo {
    bool valid = false;
    int dpiX = 0, dpiY = 0, height = 0, width = 0;
    platform::FontDesc font;
    std::string first, second;
  };
  AutoWidthMemo autoMemo_;
};

// A quarter line height of nothing between cells.
class CSpacerViewCell : public CViewCell {
 public:
  explicit CSpacerViewCell(CViewLine* row);
  int Draw(platform::Dc& dc, platform::Point& position, bool wrapped, bool paint) override;
  int WriteText(std::string&, int, int column) override { return column; }
};

// A cell that shows the packet's data CRC state.
class CCrcCheckedViewCell : public CViewCell {
 public:
  using CViewCell::CViewCell;
  void Validate() override;
};

// A cell whose value part is filled with the cell colour.
class CFilledViewCell : public CViewCell {
 public:
  using CViewCell::CViewCell;

 protected:
  void DrawValueBackground(platform::Dc& dc, const platform::Rect& rect) override;
};

// One outlined box with its text inset (bus events, recording channel).
class CBoxViewCell : public CViewCell {
 public:
  CBoxViewCell(CViewLine* row, unsigned captionId, bool narrow);
  int Draw(platform::Dc& dc, platform::Point& position, bool wrapped, bool paint) override;
  void UpdateGeometry() override;
  void AppendContextMenu(std::vector<MenuItem>& menu) override;
  // "Packet # %i", with the secondary-channel number and " S" there.
  std::string FormatPacketTip() const;

 protected:
  void AutoSize(platform::Dc&) override { UpdateGeometry(); }
  bool narrow_;
  int inset_ = 0;
};

// A box with a duration or a time to the next packet.
class CDurationViewCell : public CViewCell {
 public:
  CDurationViewCell(CViewLine* row, const std::string& value);
  int Draw(platform::Dc& dc, platform::Point& position, bool wrapped, bool paint) override;
};

// ---------------------------------------------------------------- fields

class CRecordingChannelCell : public CBoxViewCell {
 public:
  explicit CRecordingChannelCell(CViewLine* row);
  void AppendContextMenu(std::vector<MenuItem>&) override {}
};

class CPacketNumberCell : public CFilledViewCell {
 public:
  explicit CPacketNumberCell(CViewLine* row);
  int WriteText(std::string& output, int maxColumn, int column) override;
  void AppendContextMenu(std::vector<MenuItem>& menu) override;
  int GetDoubleClickCommand() const override { return 2025; }
};

// Its value part, as its caption, in the colour of its speed.
class CSpeedCell : public CFilledViewCell {
 public:
  CSpeedCell(CViewLine* row, int speed);
  int WriteText(std::string& output, int maxColumn, int column) override;
};

class CSyncCell : public CViewCell {
 public:
  CSyncCell(CViewLine* row, std::uint8_t sync);
  void Validate() override;

 private:
  bool validated_ = false;
};

class CPidCell : public CViewCell {
 public:
  CPidCell(CViewLine* row, std::uint8_t pid);
  void Validate() override;
  void AppendContextMenu(std::vector<MenuItem>& menu) override;

 private:
  std::uint8_t pid_;
};

// ADDR, ENDP and Frame # share the CRC-bad rule.
class CTokenFieldCell : public CViewCell {
 public:
  CTokenFieldCell(CViewLine* row, unsigned captionId, const std::string& value);
  void Validate() override;
  void AppendContextMenu(std::vector<MenuItem>& menu) override;

 private:
  int address_ = -1;
  friend CViewCell* MakeAddressCell(CViewLine*, unsigned);
};
CViewCell* MakeAddressCell(CViewLine* row, unsigned address);
CViewCell* MakeEndpointCell(CViewLine* row, unsigned endpoint);
CViewCell* MakeFrameCell(CViewLine* row, unsigned wireFrame);

class CCrcCell : public CViewCell {
 public:
  CCrcCell(CViewLine* row, bool crc16, unsigned wireValue);
  void Validate() override;

 private:
  bool crc16_;
};

class CEopCell : public CViewCell {
 public:
  CEopCell(CViewLine* row, std::uint8_t b);
  void Validate() override { CheckLength(); }
  bool TooShort() const { return tooShort_; }

 private:
  bool tooShort_ = false;
};

class CDataCell : public CCrcCheckedViewCell {
 public:
  CDataCell(CViewLine* row, const std::uint8_t* bytes, int count, bool truncated);
  int Draw(platform::Dc& dc, platform::Point& position, bool wrapped, bool paint) override;
  void Validate() override;
  int WriteText(std::string& output, int maxColumn, int column) override;
  bool IsMultiLine() const override { return !collapsed_ && !truncated_ && bytesPerLine_ != count_; }
  void UpdateGeometry() override;
  const std::uint8_t* GetData() const override { return bytes_.data(); }
  int GetDataLength() const override { return count_; }
  void SetSelection(int first, int last) override;
  void AppendContextMenu(std::vector<MenuItem>& menu) override;
  int GetDoubleClickCommand() const override;
  int BytesPerLine() const { return bytesPerLine_; }
  int CharsPerLine() const { return charsPerLine_; }
  bool Collapsed() const { return collapsed_; }
  int SelectionFirst() const { return selFirst_; }
  int SelectionLast() const { return selLast_; }

 protected:
  void AutoSize(platform::Dc& dc) override;
  int DrawValue(platform::Dc& dc, const platform::Rect& rect, bool paint) override;
  int DrawValueLines(platform::Dc& dc, const platform::Rect& rect, bool paint) override;

 private:
  void BuildValue();
  int ChooseBytesPerLine() const;
  // The width of the first line in the fixed font.
  void MeasureWidth(platform::Dc& dc);
  // While printing: narrows the lines until they end on the page.
  void FitPrintedPage(platform::Dc& dc);
  // Highlights the selected bytes among those of one line of text drawn
  // from x = left in the band: the line shows the bytes from firstByte on
  // after `prefix` characters (its offset label).
  void FillSelection(platform::Dc& dc, const std::string& line, int prefix, int firstByte, int left,
                     const platform::Rect& band) const;
  std::vector<std::uint8_t> bytes_;
  int count_;
  bool truncated_;
  bool collapsed_ = false;
  int bytesPerLine_ = 0;
  int charsPerLine_ = 0;
  int selFirst_ = -1, selLast_ = -1;
  int left_ = 0;                 // where the cell is drawn
  int printedBytesPerLine_ = 0;  // the most a printed page holds; 0 no limit
};

class CBadPacketCell : public CViewCell {
 public:
  CBadPacketCell(CViewLine* row, const std::uint8_t* bytes, int length);
  void Validate() override { error_ = true; }
};

class CNoEopCell : public CViewCell {
 public:
  CNoEopCell(CViewLine* row, const std::uint8_t* bytes, int length);
  void Validate() override { CheckLength(); }
};

class CTimeStampCell : public CViewCell {
 public:
  CTimeStampCell(CViewLine* row, const std::uint8_t* record);
  int WriteText(std::string& output, int maxColumn, int column) override;
};

// Idle time to the next record (packet rows), or the time between two
// items (item rows: length negative, caption "Time").
class CIdleCell : public CViewCell {
 public:
  CIdleCell(CViewLine* row, const std::uint8_t* record, int length, const std::uint8_t* nextHead,
            double lowOffset, double fullOffset);
  int WriteText(std::string& output, int maxColumn, int column) override;
  double IdleNs() const { return idle_; }

 private:
  double idle_ = 0;
};

class CSe0Cell : public CBoxViewCell {
 public:
  CSe0Cell(CViewLine* row, double samples, bool lowSpeed);
};

class CEventCell : public CBoxViewCell {
 public:
  CEventCell(CViewLine* row, unsigned captionId, bool packetTip);
};

class CResumeEopCell : public CViewCell {
 public:
  CResumeEopCell(CViewLine* row, bool keepAlive, double ns);
};

class CUserDataCell : public CViewCell {
 public:
  CUserDataCell(CViewLine* row, const std::uint8_t* samples, int packetLength);
  int WriteText(std::string& output, int maxColumn, int column) override;
  void AppendContextMenu(std::vector<MenuItem>& menu) override;

 private:
  bool changed_ = false;
};

}  // namespace legacy
