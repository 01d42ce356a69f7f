// The Save As panel's range rules and the packet detail sheet's pages.
#include <gtest/gtest.h>

#include "legacy/dravo/CSaveAsFileDialog.h"
#include "legacy/dravo/PacketDetailSheet.h"
#include "legacy/tests/LegacyTestSupport.h"

using namespace legacy;

namespace {

// Builds a trace with the primary packets first, so the secondary ones are numbered on from them:
// Doc(50, 20) has its secondary packets at 50 to 69, although their SOF frame numbers start again
// at 0.
std::unique_ptr<CScrutanelDoc> Doc(int primary, int secondary) {
  std::string text;
  for (int i = 0; i < primary; ++i) text += "SOF " + std::to_string(i) + "\n";
  if (secondary > 0) text += "channel 1\n";
  for (int i = 0; i < secondary; ++i) text += "SOF " + std::to_string(i) + "\n";
  return legacytest::MemoryDoc(text);
}

// The buttons are 1404 for All, 1405 for a range, 1406 for leaving hidden packets out and 1407 for
// renaming; 1112 and 1113 are the first and last packet fields.
TEST(SaveAsPanel, NumbersInCNotationAndTheRangeRules) {
  auto doc = Doc(100, 0);
  CSaveAsPanel panel(doc.get(), 3, 50);
  panel.OnInitDialog();
  EXPECT_TRUE(panel.IsDlgButtonChecked(1404));
  EXPECT_FALSE(panel.GetDlgItem(1112)->isEnabled());
  EXPECT_TRUE(panel.IsDlgButtonChecked(1407));  // rename, the default
  // With "All", leaving hidden packets out greys renaming; clearing it restores the choice.
  panel.ClickButton(1404);
  panel.ClickButton(1406);
  EXPECT_FALSE(panel.GetDlgItem(1407)->isEnabled());
  EXPECT_FALSE(panel.IsDlgButtonChecked(1407));
  panel.ClickButton(1406);
  EXPECT_TRUE(panel.IsDlgButtonChecked(1407));
  panel.ClickButton(1405);                       // a range: hidden packets left out, no renaming
  EXPECT_TRUE(panel.IsDlgButtonChecked(1406));
  EXPECT_FALSE(panel.GetDlgItem(1407)->isEnabled());
  // A 0x prefix is read as hexadecimal and a leading 0 as octal, and a range that runs backwards,
  // 16 to 8, is kept as given. Empty fields mean the whole trace, 0 to 99, and a last packet of
  // 500 is cut to 99.
  const struct {
    const char* from;
    const char* to;
    std::int64_t first, last;
    int whole;
  } cases[] = {{"0x10", "010", 16, 8, 0}, {"", "", 0, 99, 1}, {"5", "500", 5, 99, 0}};
  for (const auto& c : cases) {
    panel.SetDlgItemText(1112, c.from);
    panel.SetDlgItemText(1113, c.to);
    panel.Accept();
    EXPECT_EQ(panel.first, c.first) << c.from;
    EXPECT_EQ(panel.last, c.last) << c.to;
    EXPECT_EQ(panel.wholeTrace, c.whole) << c.from;
  }
}

// Packet 60 is shown as 60 - 50 = 10 with the secondary box 1394 ticked. Ticking 1393 does the
// same for the first field, so 5 there means packet 55, while 40 would be packet 90 and is cut to
// 69.
TEST(SaveAsPanel, SecondaryChannelNumbers) {
  auto doc = Doc(50, 20);
  CSaveAsPanel panel(doc.get(), 10, 60);
  panel.OnInitDialog();
  EXPECT_EQ(panel.GetDlgItemText(1113), "10");
  EXPECT_TRUE(panel.IsDlgButtonChecked(1394));
  panel.ClickButton(1405);
  panel.SetDlgItemText(1112, "5");
  panel.CheckDlgButton(1393, 1);
  panel.SetDlgItemText(1113, "40");  // beyond the secondary packets: the last one
  panel.Accept();
  EXPECT_EQ(panel.first, 55);
  EXPECT_EQ(panel.last, 69);
}

TEST(SaveAsFileDialog, CarriesThePanelAndSaysSave) {
  auto doc = Doc(10, 0);
  CSaveAsFileDialog dialog(doc.get(), 0, 9, "usb", "a.usb", "USB Dravo Trace Files (*.usb)|*.usb|");
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Save As");
  EXPECT_EQ(dialog.labelText(QFileDialog::Accept).toStdString(), "Save");
  // Qt can't add its own widgets to a native file dialog, so the panel needs Qt's dialog.
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_NE(dialog.Panel()->GetDlgItem(1404), nullptr);
}

TEST(PackSpecUsbSheet, HexadecimalFirstThenTheRememberedPage) {
  // The remembered page is shared by all sheets and outlives them, so the test sets it at the
  // start and resets it at the end.
  PackSpecUsbSheet::SetRememberedPage(0);
  {
    PackSpecUsbSheet sheet("Packet # 1 - IN");
    sheet.OnInitDialog();
    EXPECT_EQ(sheet.GetPageCount(), 2);
    EXPECT_EQ(sheet.GetPage(0)->windowTitle().toStdString(), "Hexadecimal");
    EXPECT_EQ(sheet.GetPage(1)->windowTitle().toStdString(), "Binary");
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    sheet.SetActivePage(1);
  }
  PackSpecUsbSheet again("Packet # 2 - OUT");
  again.OnInitDialog();
  EXPECT_EQ(again.GetActiveIndex(), 1);
  EXPECT_EQ(again.hex.Mode(), 0);
  EXPECT_EQ(again.bin.Mode(), 1);
  // One step right and one left cancel out. After the position is set to 95, a single step right
  // reaches 100.
  again.rawScroll.OnHScroll(1);
  again.rawScroll.OnHScroll(0);
  EXPECT_EQ(again.rawScroll.Position(), 0);
  again.rawScroll.OnHScroll(4, 95);
  again.rawScroll.OnHScroll(1);
  EXPECT_EQ(again.rawScroll.Position(), 100);
  PackSpecUsbSheet::SetRememberedPage(0);
}

}  // namespace
