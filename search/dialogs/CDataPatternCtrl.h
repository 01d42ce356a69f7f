// The control in which the user types a bit pattern with a mask: lines of
// up to 32 bits, each shown as three bit-field edits side by side - the bits
// in binary with "X" for don't-care bits, the mask in hexadecimal and the
// match value in hexadecimal. Editing one cell updates the other two of its
// line, and the mask and match buffers always hold what the cells show.
// The cursor runs through the lines as through one text. User-interface
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QLabel>
#include <QWidget>

#include "controls/CBitFieldEdit.h"

struct DataPatternStyle {
  int digitFontHeight = 20;
  int leftMargin = 10, lineLabelWidth = 0, bitsGap = 10, maskGap = 20, matchGap = 10, rightMargin = 10;
  int topMargin = 20, headerGap = 20, lineGap = 20, bottomMargin = 20;
  int bitsDigitMode = 7, maskDigitMode = 3, matchDigitMode = 3;
  std::uint32_t columnFlags = 7;  // bit 0 bits, bit 1 mask, bit 2 match shown; bit 3 cells disabled
  std::string bitsHeader, maskHeader = "Mask", matchHeader = "Match";
  bool fitToRectangle = true;
  int tickLengths[7] = {5, 5, 3, 2, 5, 3, 2};
};

class CDataPatternCtrl : public QWidget, public CBitFieldEditOwner {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kValueChanged = 1625, kNavigated = 1624;
  CDataPatternCtrl(int lineCount, int bitsPerLine, QWidget* parent = nullptr);
  ~CDataPatternCtrl() override;

  void Init(int lineCount, int bitsPerLine, const DataPatternStyle* style = nullptr);
  // Lays out and creates the labels and cells in the parent; false when a
  // line is wider than 32 bits.
  bool Create(const QRect& rect, QWidget* parent);
  void SetLineLabels(const std::vector<std::string>& labels);
  std::vector<std::uint32_t>& GetMaskBuffer() { return mask_; }
  std::vector<std::uint32_t>& GetMatchBuffer() { return match_; }
  int GetBitsPerLine() const { return bitsPerLine_; }
  int GetLineCount() const { return lineCount_; }
  void RefreshFromBuffers();
  // Line whose bits cell has the focus (-1 none) and its caret.
  void GetFocusPos(int& line, int& caret);
  void SetFocusPos(int line, int caret);
  // Called after every value change (flags of the change).
  void SetChangeHandler(std::function<void(std::uint32_t flags)> handler) { onChange_ = std::move(handler); }

  enum Column { kBits = 0, kMask = 1, kMatch = 2 };
  CBitFieldEdit* Cell(Column column, int line) const;

  // CBitFieldEditOwner
  void OnCellNotify(CBitFieldEdit& edit, std::uint32_t code, std::uint32_t p1, std::uint32_t p2) override;
  void OnCellWheel(CBitFieldEdit& edit, int keyState, int delta, int x, int y) override;
  int GetTickLength(int kind) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool Locate(const CBitFieldEdit& edit, Column& column, int& line) const;
  void Navigate(CBitFieldEdit& edit, int key, int wheelDelta, int keyState);
  void ReadBuffers();
  std::uint32_t LineMask() const;
  int lineCount_ = 0;
  int bitsPerLine_ = 8;
  DataPatternStyle style_;
  std::vector<std::uint32_t> mask_, match_;
  std::vector<CBitFieldEdit*> cells_[3];
  std::vector<QLabel*> lineLabels_;
  QLabel* headers_[3] = {nullptr, nullptr, nullptr};
  std::vector<std::string> labelTexts_;
  std::function<void(std::uint32_t)> onChange_;
};
