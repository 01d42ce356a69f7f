// Entry controls for numbers and bit patterns. CHexComboBox is an editable
// combo box whose list holds named values and whose edit field shows and
// takes the number itself (hexadecimal or decimal): typing a number selects
// the entry of that value, choosing an entry shows its number. CHexEdit is
// an edit field whose input mode filters the keys (hexadecimal, bit cell,
// decimal, hexadecimal overwrite). User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include <QComboBox>
#include <QLineEdit>

class CHexComboBox;

// The combo box's edit field.
class CHexComboEdit : public QLineEdit {
 public:
  explicit CHexComboEdit(CHexComboBox* combo);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  CHexComboBox* combo_;
};

class CHexComboBox : public QComboBox {
 public:
  explicit CHexComboBox(bool hexadecimal = true, QWidget* parent = nullptr);

  int AddEntry(const std::string& label, std::uint32_t value);
  virtual std::uint32_t ItemValue(int index) const;
  // The bits of the value that count (all by default).
  virtual std::uint32_t ItemMask(int index) const { return 0xFFFFFFFFu; }
  // The first entry whose masked value equals the value, -1 when none.
  virtual int IndexOfValue(std::uint32_t value) const;

  // The selection as this control keeps it.
  int GetCurSel() const { return current_; }
  // Stores the selection and shows the entry's number.
  void SetCurSel(int index);
  // What the edit field answers when asked for its text: the label of the
  // selected entry, else what it shows.
  std::string GetText() const;
  // What the edit field shows.
  std::string ShownText() const;
  bool IsHexadecimal() const { return hexadecimal_; }
  // The text was edited (what typing does).
  void OnEditChange();

 private:
  friend class CHexComboEdit;
  std::string NumberText(int index) const;
  void SetTextQuietly(const std::string& text);
  bool hexadecimal_;
  CHexComboEdit* edit_;
  int current_ = -1;
  bool quiet_ = false;
};

class CHexEdit : public QLineEdit {
 public:
  // 0 hexadecimal digits, backspace and comma; 1 bit cell; 2 decimal; 3
  // hexadecimal overwrite; 4 hexadecimal digits, backspace, "x" and "X";
  // 5 and above every character.
  int mode = 0;
  // The older program's key handling: mode 4 accepts every key like the
  // modes above it.
  bool olderKeys = false;
  // Letters typed show in upper case (an "x" as "X", an "a" as "A").
  bool upperCase = false;
  explicit CHexEdit(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void TellParent(std::uint32_t command);
  void OverwriteDigit(QChar digit);
  void OverwriteKey(int key);
};
