// Hex entry controls (the combo box that shows numbers for named values, the
// edit modes) and the range selector with RoundToDigits.
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include "controls/CHexEdit.h"
#include "controls/CRangeSelectorCtrl.h"
#include "documents/CommandIds.h"
#include "platform/ui/Dialog.h"
#include "trace/WindowMessageIds.h"

namespace {

// Each character goes out as a key press with key code 0 and only its text filled in, so these
// tests exercise what the controls do with the text. sendEvent delivers synchronously, so a result
// can be checked on the next line.
void Type(QWidget* w, const QString& keys) {
  for (QChar c : keys) {
    QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &e);
  }
}

// The reverse of Type: a key code with no text, for editing and arrow keys.
void Press(QWidget* w, int key) {
  QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST(HexComboBox, TypingANumberSelectsItsEntry) {
  CHexComboBox combo(true);
  combo.AddEntry("Six", 6);
  combo.AddEntry("Thirty-three", 0x21);
  combo.lineEdit()->clear();
  // The digits arrive one by one and the lookup follows the text: "2" matches no entry, then "21"
  // is read as hexadecimal 0x21 and selects index 1.
  Type(combo.lineEdit(), "21");
  EXPECT_EQ(combo.GetCurSel(), 1);
  EXPECT_EQ(combo.ShownText(), "21");
  EXPECT_EQ(combo.GetText(), "Thirty-three");  // the edit field answers with the label
  combo.lineEdit()->clear();
  // No entry has the value 7, so the selection drops to -1 while the typed text stays.
  Type(combo.lineEdit(), "7");
  EXPECT_EQ(combo.GetCurSel(), -1);
  EXPECT_EQ(combo.ShownText(), "7");
  // Letters beyond f are dropped in a hexadecimal box.
  Type(combo.lineEdit(), "g");
  EXPECT_EQ(combo.ShownText(), "7");
}

TEST(HexComboBox, ClearingPutsASelectedZeroAndChoosingShowsTheNumber) {
  CHexComboBox combo(true);
  combo.AddEntry("Six", 6);
  combo.AddEntry("Thirty-three", 0x21);
  combo.lineEdit()->setText("5");
  combo.lineEdit()->selectAll();
  // Deleting the whole text leaves a selected 0 rather than an empty field, so the next digit
  // typed replaces it.
  Press(combo.lineEdit(), Qt::Key_Backspace);
  EXPECT_EQ(combo.ShownText(), "0");
  EXPECT_EQ(combo.lineEdit()->selectedText(), "0");
  combo.SetCurSel(0);
  EXPECT_EQ(combo.ShownText(), "6");
  EXPECT_EQ(combo.GetText(), "Six");
}

TEST(HexComboBox, DecimalDropsHexLetters) {
  CHexComboBox combo(false);
  combo.AddEntry("Ten", 10);
  combo.lineEdit()->clear();
  // The "a" is dropped and "10" is left, read as decimal ten. Read as hexadecimal it would be 16
  // and match nothing.
  Type(combo.lineEdit(), "1a0");
  EXPECT_EQ(combo.ShownText(), "10");
  EXPECT_EQ(combo.GetCurSel(), 0);
}

TEST(HexEdit, ModesFilterTheCharacters) {
  struct Case {
    int mode;
    const char* typed;
    const char* shown;
  };
  // Mode 0 keeps hex digits and the comma, mode 2 decimal digits only, mode 4 also the x of a 0x
  // prefix, and mode 5 everything. Letter case is kept.
  const Case cases[] = {{0, "1aG,z", "1a,"}, {2, "12ab3", "123"}, {4, "0x1Fg", "0x1F"}, {5, "any?", "any?"}};
  for (const Case& c : cases) {
    CHexEdit edit;
    edit.mode = c.mode;
    Type(&edit, c.typed);
    EXPECT_EQ(edit.text().toStdString(), c.shown) << "mode " << c.mode;
  }
}

TEST(HexEdit, OverwriteModeEntersDigitsInPlace) {
  CHexEdit edit;
  edit.mode = 3;
  edit.setText("00 00");
  edit.setCursorPosition(0);
  // Without a selection each digit replaces the one at the caret and steps on: "00 00", "10 00",
  // "12 00".
  Type(&edit, "12");
  EXPECT_EQ(edit.text(), "12 00");
  EXPECT_EQ(edit.cursorPosition(), 2);
  // Selects the second pair. A digit then shifts the pair left and enters at its right end, and
  // the selection stays for the next one: 00, 05, 57.
  edit.setSelection(3, 2);
  Type(&edit, "5");
  EXPECT_EQ(edit.text(), "12 05");
  EXPECT_EQ(edit.selectedText(), "05");
  Type(&edit, "7");  // digits enter the selection from the right
  EXPECT_EQ(edit.text(), "12 57");
  Press(&edit, Qt::Key_Backspace);  // with a selection: shifts right, 0 first
  EXPECT_EQ(edit.text(), "12 05");
  edit.setCursorPosition(2);
  // Without a selection, Backspace writes 0 over the digit before the caret and steps back onto
  // it; the text keeps its length.
  Press(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), "10 05");
  EXPECT_EQ(edit.cursorPosition(), 1);
  edit.setCursorPosition(0);
  Press(&edit, Qt::Key_Delete);  // the caret stays
  EXPECT_EQ(edit.text(), "00 05");
  EXPECT_EQ(edit.cursorPosition(), 0);
  Type(&edit, "z");
  EXPECT_EQ(edit.text(), "00 05");
}

class CellHost : public platform::Dialog {
 public:
  CellHost() : Dialog(platform::DialogTemplate{1, "", {}, {}}) {}
  // Records command ids in order of arrival, so a test can check both which were sent and that no
  // others were.
  bool OnCommand(std::uint32_t id) override {
    commands.push_back(id);
    return true;
  }
  std::vector<std::uint32_t> commands;
};

TEST(HexEdit, BitCellReplacesItsBitAndMovesOn) {
  CellHost host;
  auto* edit = new CHexEdit(&host);
  edit->mode = 1;
  edit->setText("0");
  // The 1 replaces the 0 instead of joining it, and the host is told to go to the next cell. The 7
  // is refused and sends no command.
  Type(edit, "1");
  EXPECT_EQ(edit->text(), "1");
  Type(edit, "7");
  EXPECT_EQ(edit->text(), "1");
  Press(edit, Qt::Key_Left);
  // Delete neither changes the bit nor sends a command; the 37 in the list comes from the Left
  // key.
  Press(edit, Qt::Key_Delete);
  EXPECT_EQ(edit->text(), "1");
  EXPECT_EQ(host.commands, (std::vector<std::uint32_t>{kCmdHexEditNextCell, 37}));
}

TEST(RoundToDigits, NextDigitAboveFiveRoundsUp) {
  EXPECT_DOUBLE_EQ(RoundToDigits(0.27, 1), 0.3);
  // A next digit of exactly 5 does not round up, unlike the usual half-up rule.
  EXPECT_DOUBLE_EQ(RoundToDigits(0.25, 1), 0.2);
  EXPECT_DOUBLE_EQ(RoundToDigits(0.249, 1), 0.2);
  EXPECT_DOUBLE_EQ(RoundToDigits(1.96, 0), 2.0);
  EXPECT_DOUBLE_EQ(RoundToDigits(7.0, 1), 7.0);
}

class RangeHost : public platform::Dialog {
 public:
  RangeHost() : Dialog(platform::DialogTemplate{2, "", {}, {}}) {
    resize(300, 60);
    OnMessage(kMsgRangeSelectorChanged, [this](platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
      changes.push_back(static_cast<int>(w));
      return 0;
    });
  }
  std::vector<int> changes;
};

TEST(RangeSelector, RangeOrderClampingAndDrags) {
  RangeHost host;
  CRangeSelectorCtrl range;
  ASSERT_TRUE(range.Create(QRect(0, 0, 230, 30), &host, 7));  // a scale of 200 pixels
  range.SetRange(8.0, 2.0);
  EXPECT_DOUBLE_EQ(range.Minimum(), 2.0);
  EXPECT_DOUBLE_EQ(range.Maximum(), 8.0);
  EXPECT_DOUBLE_EQ(range.SelectionStart(), 2.0);  // clamped into the scale
  EXPECT_DOUBLE_EQ(range.SelectionEnd(), 2.0);    // the end follows the start
  range.SetRange(0.0, 10.0);
  range.SetSelection(1.0, 3.0);
  // Drops whatever the setup calls reported, so that the later check sees the drag's messages
  // alone.
  host.changes.clear();
  // The whole range dragged to the far right.
  range.ButtonDown(range.PixelOf(2.0) + range.handleWidth);
  // The press at 2.0 falls midway between the handles at 1.0 and 3.0, which takes hold of the
  // whole range.
  EXPECT_EQ(range.DragHandle(), 3);
  // Far beyond the 230-pixel control. The selection keeps its width of 2, so it stops at 8 to 10.
  range.MoveTo(1000);
  EXPECT_DOUBLE_EQ(range.SelectionStart(), 8.0);
  EXPECT_DOUBLE_EQ(range.SelectionEnd(), 10.0);
  range.ButtonUp();
  EXPECT_EQ(host.changes, (std::vector<int>{2, 1}));
  // The left handle dragged past the right one stops at end - gap.
  range.minimumGap = 0.5;
  range.ButtonDown(range.PixelOf(8.0) + 2);
  EXPECT_EQ(range.DragHandle(), 1);
  range.MoveTo(1000);
  // The end stays at 10.0, so with a gap of 0.5 the start can reach 9.5 at most.
  EXPECT_DOUBLE_EQ(range.SelectionStart(), 9.5);
  range.ButtonUp();
}

}  // namespace

TEST(HexEdit, OlderKeyHandling) {
  CHexEdit edit;
  edit.olderKeys = true;
  edit.mode = 3;
  edit.setText("A5");
  edit.setCursorPosition(1);
  // Overwriting at the caret works here too: the C takes the place of the 5.
  Type(&edit, "C");
  EXPECT_EQ(edit.text(), "AC");
  // Mode 4 filters nothing in the older program.
  edit.mode = 4;
  edit.clear();
  Type(&edit, "g-1x");
  EXPECT_EQ(edit.text(), "g-1x");
}
