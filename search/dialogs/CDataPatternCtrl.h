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
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "controls/CBitFieldEdit.h"
#include "controls/CHexEdit.h"
#include "traceview/CInfoTipWnd.h"

// A field of a line's bit-field layout (bit 0 is the line's most
// significant bit).
struct DataPatternField {
  struct Predefined {
    std::uint32_t value = 0;
    std::string name;
    std::uint32_t mask = 0xFFFFFFFFu;
  };
  static constexpr std::uint32_t kSorted = 0x2, kMatchStoredValue = 0x4;
  int width = 1;
  std::string name;  // may hold a line break
  std::uint32_t currentValue = 0;
  std::uint32_t colour = 0;
  std::string tipText;  // replaces the built tip when not empty
  std::uint32_t flags = 0;
  std::vector<Predefined> predefined;
};

struct DataPatternStyle {
  int digitFontHeight = 20;
  int leftMargin = 10, lineLabelWidth = 0, bitsGap = 10, maskGap = 20, matchGap = 10, rightMargin = 10;
  int topMargin = 20, headerGap = 20, lineGap = 20, bottomMargin = 20;
  int bitsDigitMode = 7, maskDigitMode = 3, matchDigitMode = 3;
  std::uint32_t columnFlags = 7;  // bit 0 bits, bit 1 mask, bit 2 match shown; bit 3 cells disabled
  std::string bitsHeader, maskHeader = "Mask", matchHeader = "Match";
  bool fitToRectangle = true;
  bool fieldMode = false;  // field names, tips and in-place value editing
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
  // line is wider than 32 bits. With "fit to rectangle" the gaps and
  // margins are scaled to fill the control's size whenever it changes (a
  // layout that holds the control gives it its size).
  bool Create(const QRect& rect, QWidget* parent);
  // The size with the style's horizontal spacing and a quarter of its
  // vertical spacing; at least the size of the cells without gaps.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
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

  // ---- fields (field mode) ----
  // The line's layout (none by default).
  virtual const std::vector<DataPatternField>* GetLineLayout(int line) const;
  void SetLineLayouts(const std::vector<std::vector<DataPatternField>>& layouts) { layouts_ = layouts; }
  // The field's value in the match buffer, 0xFEFEFEFE when it does not fit
  // into the line's storage.
  std::uint32_t ReadField(int line, int startBit, int width) const;
  std::uint32_t ReadFieldMask(int line, int startBit, int width) const;
  // Writes mask into the field's mask bits and value AND mask into its
  // match bits; a field that does not fit is not written.
  void WriteField(int line, int startBit, int width, std::uint32_t value, std::uint32_t mask);
  // Field index and first bit of the field that holds the bit (-1 none).
  int FieldAt(int line, int bit, int* startBit = nullptr) const;
  // The caret moves to the first digit of the next field (or the last
  // digit of the previous one), across lines, wrapping at the ends.
  void NextField();
  void PrevField();
  // The HTML tip of a field with its value and mask.
  static std::string BuildTipText(const DataPatternField& field, std::uint32_t value, std::uint32_t mask);
  // The name drawn for a field: the first letter of a one-bit field
  // whose name has no line break.
  static std::string DrawnFieldName(const DataPatternField& field);
  // Opens the value editor of the field under the line's bit: the bit
  // cell for a one-bit field without predefined values, the hexadecimal
  // edit, or the list of predefined values. Returns the editing mode
  // (0 none, 1 value list, 2 hex edit).
  int EditField(int line, int bit);
  // Closes the open editor; with commit the text (or the chosen value) is
  // applied: an empty text makes the field don't-care.
  void CloseFieldEditor(bool commit);
  int EditingMode() const { return editingMode_; }
  QLineEdit* HexEdit() const { return hexEdit_; }
  CHexComboBox* ValueList() const { return valueList_; }

  enum Column { kBits = 0, kMask = 1, kMatch = 2 };
  CBitFieldEdit* Cell(Column column, int line) const;

  // A field name drawn in field mode: where, for which field, and the tip
  // registered for it.
  struct DrawnName {
    QRect rect;
    int line = 0, field = 0, startBit = 0;
    std::string tip;
  };
  const std::vector<DrawnName>& DrawnNames() const { return drawn_; }
  // The drawn name under the mouse (-1 none) and a name's colour now.
  int HighlightedName() const { return highlighted_; }
  QColor NameColour(int line, int field) const;
  CInfoTipWnd* TipWindow() const { return tip_.get(); }
  // The hover step: highlights the name under the point (client
  // coordinates of this control).
  void HoverAt(const QPoint& point);

  // CBitFieldEditOwner
  void OnCellNotify(CBitFieldEdit& edit, std::uint32_t code, std::uint32_t p1, std::uint32_t p2) override;
  void OnCellWheel(CBitFieldEdit& edit, int keyState, int delta, int x, int y) override;
  int GetTickLength(int kind) const override;
  void DrawFieldName(QPainter& painter, const CPatternFieldDescr& field, const QRect& rect) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool Locate(const CBitFieldEdit& edit, Column& column, int& line) const;
  // Places the headers, labels and cells in a rectangle of that size.
  void PlaceChildren(QSize size);
  // The size of the parts without spacing, and the sums of the spacing
  // values that stretch horizontally and vertically.
  QSize FixedSize() const;
  int HorizontalSpacing() const;
  int VerticalSpacing() const;
  // Measured by Create.
  int labelWidth_ = 0, headerHeight_ = 0, lineHeight_ = 0;
  int columnWidths_[3] = {0, 0, 0};
  int cellWidths_[3] = {0, 0, 0};
  bool created_ = false;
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
  std::vector<std::vector<DataPatternField>> layouts_;
  QLineEdit* hexEdit_ = nullptr;
  CHexComboBox* valueList_ = nullptr;
  int editingMode_ = 0;
  bool commit_ = false;  // the hex edit's text was typed
  int editLine_ = -1, editField_ = -1, editStart_ = 0;
  int focusLine_ = -1, focusCaret_ = -1;  // the remembered position
  void ApplyFieldValue(std::uint32_t value, std::uint32_t mask, bool commit);
  int StorageBits() const { return bitsPerLine_ <= 8 ? 8 : bitsPerLine_ <= 16 ? 16 : 32; }
  int NameAt(const QPoint& point) const;
  // Field mode: the names drawn at the last paint with their tips, the
  // highlighted one, and the names the hover has turned blue.
  std::unique_ptr<CInfoTipWnd> tip_;
  std::vector<DrawnName> drawn_;
  int paintLine_ = -1, paintField_ = 0, paintStart_ = 0;
  int highlighted_ = -1;
  std::set<std::pair<int, int>> touched_;
  QTimer* hoverTimer_ = nullptr;
};
