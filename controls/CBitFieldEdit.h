// A one-line edit for a value of up to 32 bits written as binary or
// hexadecimal digits, optionally with "X" for don't-care digits, typed in
// overwrite mode with a one-character cursor. It tells its owner of every
// change (1625) and cursor move (1624) and of mouse-wheel steps, translates
// navigation keys into a row and cursor of the owner's grid, and draws tick
// marks at digit, nibble and byte boundaries and the names of a bit-field
// layout on its owner's surface. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QLineEdit>

#include "controls/CFontCache.h"

class QPainter;
class CBitFieldEdit;

// A field of a bit-field layout as the edit reads it: width in digits and
// name (the name may hold a line break).
struct CPatternFieldDescr {
  int width = 1;
  std::string name;
};

// What the edit asks of the grid that owns it.
class CBitFieldEditOwner {
 public:
  virtual ~CBitFieldEditOwner() = default;
  // 1625 (p1: 2 one digit changed, 1 several; p2: first changed digit) and
  // 1624 (p1: the key, p2: 0).
  virtual void OnCellNotify(CBitFieldEdit& edit, std::uint32_t code, std::uint32_t p1, std::uint32_t p2) = 0;
  // A wheel step: key state, wheel delta, x, y.
  virtual void OnCellWheel(CBitFieldEdit& edit, int keyState, int delta, int x, int y) {}
  // Tick length of a kind 1..7.
  virtual int GetTickLength(int kind) const;
  // Draws a field's name centred in the rectangle.
  virtual void DrawFieldName(QPainter& painter, const CPatternFieldDescr& field, const QRect& rect);
};

class CBitFieldEdit : public QLineEdit {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kNotifyChange = 1625, kNotifyNavigate = 1624;
  // Flags.
  static constexpr std::uint32_t kTicksAbove = 0x1, kTicksBelow = 0x2, kFieldMode = 0x4, kReadOnly = 0x8;
  // Format flag: only the digit at the position is rewritten.
  static constexpr std::uint32_t kFormatOneDigit = 0x2;
  // Out messages of the navigation routine.
  static constexpr int kNoMessage = 0, kMessageDelete = 1;

  explicit CBitFieldEdit(QWidget* parent = nullptr);
  ~CBitFieldEdit() override;
  CBitFieldEdit(const CBitFieldEdit&) = delete;
  CBitFieldEdit& operator=(const CBitFieldEdit&) = delete;

  // Creates the control on the draw window with the owner; its font is the
  // program's cached font of the description (held until the control ends).
  void CreateWithFont(const QRect& rect, QWidget* drawWindow, CBitFieldEditOwner* owner, std::uint32_t id,
                      const LogFont& font);
  void Setup(std::uint32_t flags, int mode, int length, std::uint32_t value, std::uint32_t mask,
             const std::vector<CPatternFieldDescr>& layout);
  void FormatValue(std::uint32_t value, bool useMask, std::uint32_t mask, std::uint32_t flags = 0, int position = 0);
  // Reads the value (valueOrMask true) or the mask back from the text.
  std::uint32_t ParseValue(int byteCount, bool valueOrMask) const;
  void SetCaret(int index);
  int GetCaret();
  // Moves row and cursor for a key (1624) or, with wheelDelta not 0, a
  // wheel step; outMessage becomes kMessageDelete for Backspace.
  void TranslateNavigation(int& outCursor, int& row, int rows, int key, int wheelDelta, int keyState,
                           int& outMessage);
  // Ticks and field names on the owner's surface (rect: this control in
  // the painter's coordinates).
  void DrawFieldMarks(QPainter& painter);

  int Length() const { return length_; }
  int Mode() const { return mode_; }
  std::uint32_t Flags() const { return flags_; }
  std::uint32_t ControlId() const { return id_; }
  const std::vector<CPatternFieldDescr>& Layout() const { return layout_; }
  // Left edge of character i within the control.
  int CharX(int i) const;
  // What a key and a typed character do (also from the key events).
  void HandleKey(int key);
  void HandleChar(QChar c);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override {}
  void mouseDoubleClickEvent(QMouseEvent* event) override {}
  void contextMenuEvent(QContextMenuEvent* event) override {}
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // The one-character cursor block shows only in the edit that has the
  // focus, as the system's edit hides its selection without it (a grid
  // of these edits shows one cursor).
  void ShowCursorBlock(bool shown);
  bool Allowed(QChar c) const;
  QChar FillChar() const;
  void ApplyText(const QString& before, bool moved, int key);
  QWidget* drawWindow_ = nullptr;
  CBitFieldEditOwner* owner_ = nullptr;
  const QFont* cachedFont_ = nullptr;
  std::uint32_t id_ = 0;
  int length_ = 0;
  int mode_ = 0;
  std::uint32_t flags_ = 0;
  int cursor_ = 0;
  std::vector<CPatternFieldDescr> layout_;
  QColor markColour_ = Qt::black;
};
