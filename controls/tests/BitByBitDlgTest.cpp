// The bit-by-bit editor: bits, mask and match follow each other as the user
// types, OK reads the hexadecimal cells, the arrows move between bit cells.
#include <cstdint>
#include <string>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "controls/CBitByBitDlg.h"
#include "controls/CHexEdit.h"

namespace {

std::string Bits(const CBitByBitDlg& dlg, int byte) {
  std::string s;
  for (int j = 0; j < 8; ++j) s += dlg.BitCell(byte, j)->text().toStdString();
  return s;
}

std::string Text(QLineEdit* e) { return e->text().toStdString(); }

void Key(QWidget* w, Qt::Key key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
}

// Runs the dialog with a handler that acts as the user; answers the result.
int RunDialog(CBitByBitDlg& dlg, const std::function<void(CBitByBitDlg&)>& user) {
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog&) {
    user(dlg);
    return platform::IDCANCEL;
  });
  const int result = dlg.DoModal();
  platform::Dialog::SetModalHandler(previous);
  return result;
}

TEST(BitByBitDlg, LoadsCellsAndLabels) {
  CBitByBitDlg dlg(2);
  const std::uint8_t mask[] = {0xF0, 0x0F}, match[] = {0xA0, 0x05};
  EXPECT_EQ(dlg.SetMask(mask, 2), 2);
  EXPECT_EQ(dlg.SetMatch(match, 5), 2);  // copies at most the byte count
  dlg.SetByteLabel(0, "Byte 0:");
  RunDialog(dlg, [](CBitByBitDlg& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Bit-by-bit");
    EXPECT_EQ(Bits(d, 0), "1010XXXX");
    EXPECT_EQ(Bits(d, 1), "XXXX0101");
    EXPECT_EQ(Text(d.MaskCell(1)), "0F");
    EXPECT_EQ(Text(d.MatchCell(0)), "A0");
    EXPECT_EQ(d.ByteLabel(0)->text().toStdString(), "Byte 0:");
    EXPECT_EQ(d.GetDlgItem(200 + 8 + 3), d.BitCell(1, 3));
    EXPECT_EQ(d.GetDlgItem(501), d.MaskCell(1));
    EXPECT_EQ(d.GetDlgItem(600), d.MatchCell(0));
  });
}

TEST(BitByBitDlg, TypingBitsUpdatesMaskAndMatchAndMovesOn) {
  CBitByBitDlg dlg(1);
  const int result = RunDialog(dlg, [](CBitByBitDlg& d) {
    d.show();
    d.activateWindow();
    d.BitCell(0, 0)->setFocus();
    Key(d.BitCell(0, 0), Qt::Key_1, "1");
    EXPECT_EQ(Text(d.MaskCell(0)), "80");
    EXPECT_EQ(Text(d.MatchCell(0)), "80");
    EXPECT_EQ(d.focusWidget(), d.BitCell(0, 1));
    // "X" over a "1" clears both bits.
    d.BitCell(0, 0)->setText("X");
    EXPECT_EQ(Text(d.MaskCell(0)), "00");
    EXPECT_EQ(Text(d.MatchCell(0)), "00");
    d.BitCell(0, 7)->setText("0");
    EXPECT_EQ(Text(d.MaskCell(0)), "01");
    EXPECT_EQ(Text(d.MatchCell(0)), "00");
    d.ClickButton(platform::IDOK);
  });
  EXPECT_EQ(result, platform::IDOK);
  std::uint8_t mask = 0, match = 0xFF;
  dlg.GetMask(&mask, 1);
  dlg.GetMatch(&match, 1);
  EXPECT_EQ(mask, 0x01);
  EXPECT_EQ(match, 0x00);
}

// The cells are upper case: an "x" typed shows as "X", hexadecimal letters
// typed in lower case show in upper case.
TEST(BitByBitDlg, LettersTypedShowInUpperCase) {
  CBitByBitDlg dlg(1);
  const std::uint8_t ff = 0xFF;
  dlg.SetMask(&ff, 1);
  RunDialog(dlg, [](CBitByBitDlg& d) {
    d.show();
    d.activateWindow();
    d.BitCell(0, 0)->setFocus();
    Key(d.BitCell(0, 0), Qt::Key_X, "x");
    EXPECT_EQ(Bits(d, 0), "X0000000");
    EXPECT_EQ(Text(d.MaskCell(0)), "7F");
    d.MatchCell(0)->setFocus();
    d.MatchCell(0)->setCursorPosition(0);
    Key(d.MatchCell(0), Qt::Key_A, "a");
    Key(d.MatchCell(0), Qt::Key_B, "b");
    EXPECT_EQ(Text(d.MatchCell(0)), "AB");
    EXPECT_EQ(Bits(d, 0), "X0101011");
  });
}

TEST(BitByBitDlg, HexadecimalCellsRewriteTheBits) {
  CBitByBitDlg dlg(1);
  const std::uint8_t ff = 0xFF;
  dlg.SetMatch(&ff, 1);
  RunDialog(dlg, [](CBitByBitDlg& d) {
    d.MaskCell(0)->setText("FF");
    d.MatchCell(0)->setText("0F");
    EXPECT_EQ(Bits(d, 0), "00001111");
    // A narrower mask reduces the stored match, the match cell keeps its text.
    d.MatchCell(0)->setText("FF");
    d.MaskCell(0)->setText("0F");
    EXPECT_EQ(Bits(d, 0), "XXXX1111");
    EXPECT_EQ(Text(d.MatchCell(0)), "FF");
    d.ClickButton(platform::IDOK);
  });
  std::uint8_t mask = 0, match = 0;
  dlg.GetMask(&mask, 1);
  dlg.GetMatch(&match, 1);
  EXPECT_EQ(mask, 0x0F);
  EXPECT_EQ(match, 0xFF);  // taken as typed
}

// A mask typed over its whole text digit by digit passes through another
// mask (the digits enter the selection from the right: FF, F0 over A5 reads
// 5F first); the bits end as the typed mask and the match cell show them.
TEST(BitByBitDlg, AMaskTypedOverItsTextKeepsTheMatchItCovers) {
  CBitByBitDlg dlg(1);
  const std::uint8_t mask = 0xA5, match = 0xA5;
  dlg.SetMask(&mask, 1);
  dlg.SetMatch(&match, 1);
  RunDialog(dlg, [](CBitByBitDlg& d) {
    d.show();
    d.activateWindow();
    d.MaskCell(0)->setFocus();
    d.MaskCell(0)->selectAll();
    Key(d.MaskCell(0), Qt::Key_F, "f");
    Key(d.MaskCell(0), Qt::Key_0, "0");
    EXPECT_EQ(Text(d.MaskCell(0)), "F0");
    EXPECT_EQ(Text(d.MatchCell(0)), "A5");
    EXPECT_EQ(Bits(d, 0), "1010XXXX");
    // A bit set afterwards keeps the others of the match.
    d.BitCell(0, 7)->setText("1");
    EXPECT_EQ(Text(d.MatchCell(0)), "A1");
    EXPECT_EQ(Bits(d, 0), "1010XXX1");
  });
}

TEST(BitByBitDlg, CancelAnswersCancel) {
  CBitByBitDlg dlg(1);
  const int result = RunDialog(dlg, [](CBitByBitDlg& d) {
    d.MaskCell(0)->setText("00");
    d.ClickButton(platform::IDCANCEL);
  });
  EXPECT_EQ(result, platform::IDCANCEL);
}

TEST(BitByBitDlg, ArrowsMoveBetweenBitCellsAndStopAtTheEdges) {
  CBitByBitDlg dlg(2);
  RunDialog(dlg, [](CBitByBitDlg& d) {
    d.show();
    d.activateWindow();
    struct Case {
      int fromByte, fromBit;
      Qt::Key key;
      int toByte, toBit;
    } cases[] = {
        {0, 3, Qt::Key_Down, 1, 3}, {1, 3, Qt::Key_Down, 1, 3}, {1, 3, Qt::Key_Up, 0, 3},
        {0, 3, Qt::Key_Up, 0, 3},   {0, 0, Qt::Key_Left, 0, 0}, {0, 7, Qt::Key_Right, 1, 0},
        {1, 7, Qt::Key_Right, 1, 7},
    };
    for (const Case& c : cases) {
      d.BitCell(c.fromByte, c.fromBit)->setFocus();
      Key(d.BitCell(c.fromByte, c.fromBit), c.key);
      EXPECT_EQ(d.focusWidget(), d.BitCell(c.toByte, c.toBit))
          << c.fromByte << "/" << c.fromBit << " key " << c.key;
    }
  });
}

TEST(BitByBitDlg, LongPatternsKeepEveryByteEditable) {
  CBitByBitDlg dlg(40);
  RunDialog(dlg, [](CBitByBitDlg& d) {
    d.BitCell(39, 0)->setText("1");
    EXPECT_EQ(Text(d.MaskCell(39)), "80");
    EXPECT_NE(d.GetDlgItem(d.MaskId(0)), d.GetDlgItem(d.BitId(37, 4)));
    d.ClickButton(platform::IDOK);
  });
  std::uint8_t mask[40] = {};
  dlg.GetMask(mask, 40);
  EXPECT_EQ(mask[39], 0x80);
}

}  // namespace
