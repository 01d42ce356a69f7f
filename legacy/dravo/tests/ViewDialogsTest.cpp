// Dialogs of the older trace view: marker captions, raw-bit scroll ranges,
// the frame search's element, the user data grid and the ID-list box.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "controls/CHexEdit.h"
#include "legacy/dravo/ViewDialogs.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "legacy/view/tests/ViewTestSupport.h"
#include "tools/testsupport/ui/GroupMembers.h"

using namespace legacy;

namespace {

TEST(MarkerCommentDlg, CaptionCountsTheSecondaryChannel) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "SOF " + std::to_string(i) + "\n";
  text += "channel 1\n";
  for (int i = 0; i < 10; ++i) text += "SOF " + std::to_string(i) + "\n";
  auto doc = legacytest::MemoryDoc(text);
  ASSERT_EQ(doc->FirstSecondary(), 1000u);
  const struct {
    std::uint32_t packet;
    int edit;
    const char* caption;
  } cases[] = {
      {1005, 0, "Mark packet # 5 S; enter optional marker comment:"},
      {999, 0, "Mark packet # 999; enter optional marker comment:"},
      {1002, 1, "Edit marker comment for packet # 2 S :"},
  };
  for (const auto& c : cases) {
    CMarkerCommentDlg dialog(doc.get());
    dialog.m_packet = c.packet;
    dialog.m_editMode = c.edit;
    dialog.m_comment = "note";
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption);
    EXPECT_EQ(dialog.GetDlgItemText(1058), "note");
  }
}

TEST(RawBitsDlg, ScrollRangesAndSteps) {
  const struct {
    int bits;
    bool win95;
    int max;
  } cases[] = {{100, false, 10}, {12, false, 2}, {16, false, 1}, {1000, true, 110}, {1000, false, 123}};
  for (const auto& c : cases) EXPECT_EQ(CRawBitsDlg::ScrollRange(c.bits, c.win95).second, c.max) << c.bits;

  CRawBitsDlg dialog("Packet # 3 - IN");
  dialog.OnInitDialog();  // no line: the smallest range, no stuff bits
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Packet # 3 - IN");
  EXPECT_FALSE(dialog.GetDlgItem(1006)->isEnabled());
  EXPECT_FALSE(dialog.GetDlgItem(1007)->isEnabled());
  dialog.m_maxPos = 10;
  dialog.OnHScroll(4, 8);
  dialog.m_stepMode = 1;
  dialog.OnHScroll(3);  // page right from 8 with maximum 10
  EXPECT_EQ(dialog.m_position, 10);
  EXPECT_EQ(dialog.m_stepMode, 0);
}

// Stepping to a stuff bit shows it: the shown position and the scroll bar
// follow the cursor, also when the step wraps back to the packet's start.
TEST(RawBitsDlg, SteppingBringsTheStuffBitIntoView) {
  viewtest::Host host;
  std::vector<std::uint8_t> packet{0x01};
  packet.insert(packet.end(), 200, 0xFF);
  auto row = viewtest::Row(host, viewtest::Record(0, 0x18, 0, packet));
  CRawBitsDlg dialog("Packet # 0 - DATA");
  dialog.m_line = row.get();
  dialog.OnInitDialog();
  ASSERT_TRUE(dialog.GetDlgItem(1006)->isEnabled());
  ASSERT_GT(dialog.m_maxPos, 100);
  dialog.OnHScroll(4, dialog.m_maxPos);  // the packet's end is shown
  dialog.OnNextStuffBit(1);              // the first stuff bit, near the start
  EXPECT_EQ(dialog.m_stepMode, 1);
  EXPECT_LE(dialog.m_position, 1);
  EXPECT_EQ(dialog.findChild<QScrollBar*>()->value(), dialog.m_position);
}

// Under the bits the D+ and D- lines: the first sync bit (a 0) leaves the
// idle state J for K, and J is D+ high at full speed, D- high at low speed.
TEST(RawBitsDlg, DrawsTheDPlusAndDMinusLines) {
  for (const bool low : {false, true}) {
    SCOPED_TRACE(low);
    viewtest::Host host;
    auto row = viewtest::Row(host, viewtest::Record(low ? 0x04 : 0, 0x18, 0, {0x01, 0x96, 0x02, 0x10}));
    CRawBitsDlg dialog("Packet # 0 - IN");
    dialog.m_line = row.get();
    dialog.OnInitDialog();
    const QImage image = dialog.grab().toImage();
    QLabel* plus = nullptr;
    QLabel* minus = nullptr;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
      if (label->text() == "D+") plus = label;
      if (label->text() == "D-") minus = label;
    }
    ASSERT_TRUE(plus && minus);
    // The line's height beside a label, in the first bit's column.
    const int x = plus->geometry().right() + 12;
    auto high = [&](QLabel* label) {
      const QRect r = label->geometry();
      for (int y = r.top() - 12; y <= r.bottom() + 12; ++y)
        if (qGray(image.pixel(x, y)) < 80) return y < r.center().y() ? 1 : 0;
      return -1;  // no line
    };
    EXPECT_EQ(high(plus), low ? 1 : 0);
    EXPECT_EQ(high(minus), low ? 0 : 1);
  }
}

double Luminance(QColor c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// How well a colour shows on the commonest colour of the area (1: not at
// all, 21: black on white).
double ContrastOnArea(const QImage& image, const QRect& area, QColor text) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.rect().contains(x, y)) ++counts[image.pixel(x, y) & 0xFFFFFF];
  QRgb back = 0;
  int most = -1;
  for (const auto& [colour, count] : counts)
    if (count > most) most = count, back = colour;
  const double a = Luminance(text), b = Luminance(QColor::fromRgb(back));
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A DATA0 packet with stuffed bits in data bytes 5 and 20 (0xFF, each
// stuffed after its sixth 1): after "Next Stuff Bit" (Alt+N) twice the
// window shows the bytes around the second, and each field's band stays
// over its own bits (the stuffed bit before the shown ones moves them a
// cell), the "<0>" cursor the seventh cell under the band of byte 20; the
// stuffed bit, drawn white, shows on its background; and the fixed
// template cannot be made smaller than its controls.
TEST(RawBitsDlg, SteppingKeepsTheLabelsOverTheirBitsAndTheCursorShows) {
  viewtest::Host host;
  std::vector<std::uint8_t> packet{0x01, 0xC3};
  packet.insert(packet.end(), 24, 0x00);
  packet[2 + 5] = 0xFF;
  packet[2 + 20] = 0xFF;
  packet.insert(packet.end(), {0x00, 0x00});
  auto row = viewtest::Row(host, viewtest::Record(0, 0x18, 0, packet));
  ASSERT_EQ(row->Kind(), PacketKind::kData);
  CRawBitsDlg dialog("Packet # 0 - DATA0");
  dialog.m_line = row.get();
  dialog.OnInitDialog();
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  ASSERT_TRUE(dialog.GetDlgItem(1006)->isEnabled());
  QTest::keyClick(&dialog, Qt::Key_N, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.m_stepMode == 1 && dialog.m_position > 0; }, 5000));
  const int atFirst = dialog.m_position;
  QTest::keyClick(&dialog, Qt::Key_N, Qt::AltModifier);
  // Scrolled on to the second stuffed bit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.m_position > atFirst; }, 5000));

  // The drawing: the field bands across the top, each closed by a line
  // down its height at its right end, and the bits under them, 20 pixels
  // a cell; the stuffed bit under the cursor on its dark box.
  const QImage image = dialog.grab().toImage();
  const platform::Rect area = dialog.MapDialogRect({30, 4, 555, 34});
  const int h = QFontMetrics(dialog.font()).height();
  const int band = h / 2 + 2 * h;
  int boxLeft = -1, boxRight = -1;  // the widest run of the box's grey
  for (int x = area.left, run = 0; x < area.right; ++x) {
    run = (image.pixel(x, area.top + band + h - 1) & 0xFFFFFF) == 0x606060 ? run + 1 : 0;
    if (run > boxRight - boxLeft + 1) boxLeft = x - run + 1, boxRight = x;
  }
  ASSERT_GE(boxRight - boxLeft, 10) << "no stuffed bit on its box in view";
  const int cursor = (boxLeft + boxRight) / 2;
  std::vector<int> ends;
  for (int x = area.left; x < area.right; ++x)
    if (qGray(image.pixel(x, area.top + 1)) < 80 && qGray(image.pixel(x, area.top + band - 2)) < 80) ends.push_back(x);
  int left = area.left, right = area.right;
  for (int x : ends) {
    if (x <= cursor) left = std::max(left, x);
    if (x > cursor) right = std::min(right, x);
  }
  // Data byte 20, its eight bits and the stuffed one after its sixth:
  // nine cells, the cursor's the seventh.
  EXPECT_EQ(right - left, 9 * 20) << "the band over the cursor spans " << left << " to " << right;
  EXPECT_NEAR(cursor - left, 6 * 20 + 10, 2) << "the cursor at " << cursor << " in the band from " << left;
  // The white stuffed bit shows on its box; the bits after it keep their
  // own background, not that grey.
  const QRect cell(boxLeft, area.top + band, boxRight - boxLeft + 1, h);
  EXPECT_GE(ContrastOnArea(image, cell, Qt::white), 3.0) << "the white stuffed bit on its background";
  int grey = 0;
  for (int x = boxRight + 1; x < std::min(boxRight + 3 * 20, area.right); ++x)
    for (int y = area.top + band; y < area.top + band + h; ++y) grey += (image.pixel(x, y) & 0xFFFFFF) == 0x606060;
  EXPECT_EQ(grey, 0) << "pixels of the stuffed bit's grey behind the bits after it";

  const QSize planned = dialog.size();
  dialog.resize(planned.width() / 2, planned.height() / 2);
  EXPECT_EQ(dialog.size(), planned);
  for (std::uint32_t id : {1006u, 1007u, static_cast<std::uint32_t>(platform::IDOK)})
    EXPECT_TRUE(dialog.rect().contains(dialog.GetDlgItem(id)->geometry())) << id;
}

TEST(FrameSearchDlg, FrameNumberElementAndRange) {
  CSearchOptions search;
  CFrameSearchDlg dialog(nullptr, &search);
  dialog.m_frameNumber = 2047;
  dialog.OnInitDialog();
  dialog.ClickButton(platform::IDOK);
  ASSERT_EQ(search.frameNumberList.items.size(), 1u);
  const CMaskMatch& m = search.frameNumberList.items[0];
  const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(m.wideValue), static_cast<std::uint8_t>(m.wideValue >> 8),
                                 static_cast<std::uint8_t>(m.wideValue >> 16)};
  EXPECT_EQ(bytes[0], 0xA5);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[2], 0xE0);
  EXPECT_EQ(m.wideMask, 0xE0FFFFu);
  EXPECT_EQ(m.offset, 9);
  EXPECT_EQ(search.frameNumberOn, 1);
  EXPECT_EQ(search.intersection, 1);

  CSearchOptions one;
  CFrameSearchDlg first(nullptr, &one);
  first.m_frameNumber = 1;
  first.OnInitDialog();
  first.ClickButton(platform::IDOK);
  EXPECT_EQ(one.frameNumberList.items.at(0).wideValue, 0x0080A5u);

  std::vector<std::string> log;
  auto previous = platform::SetMessageBoxHandler([&log](const platform::MessageBoxRequest& r) {
    log.push_back(r.text);
    return platform::IDOK;
  });
  CSearchOptions untouched;
  CFrameSearchDlg refused(nullptr, &untouched);
  refused.OnInitDialog();
  refused.SetDlgItemText(1302, "2048");
  refused.ClickButton(platform::IDOK);
  platform::SetMessageBoxHandler(previous);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(untouched.frameNumberList.items.empty());

  CSearchOptions empty;
  CFrameSearchDlg frames(nullptr, &empty);
  frames.OnInitDialog();
  // The number edit stands beside "&Frame Number :" in the group "Frame";
  // the buttons stand outside it, and a radio clicked clears the others.
  const std::map<std::uint32_t, std::string> groups = testsupport::GroupOfEachControl(frames);
  EXPECT_EQ(groups, (std::map<std::uint32_t, std::string>{
                        {1303, "Frame"}, {1302, "Frame"}, {1304, "Frame"}, {1305, "Frame"}, {1, ""}, {2, ""}}));
  frames.ClickButton(1305);
  EXPECT_FALSE(frames.IsDlgButtonChecked(1303));
  EXPECT_TRUE(frames.IsDlgButtonChecked(1305));
  frames.ClickButton(platform::IDOK);
  EXPECT_EQ(empty.frameMode, 3);
  EXPECT_EQ(empty.frameCounts[0], 5);
  EXPECT_EQ(empty.frameKindOn, 1);
}

TEST(UserDataSearchDlg, GridFromMaskAndValue) {
  CUserDataSearchDlg dialog;
  dialog.m_mask = 0b1010;
  dialog.m_value = 0b1000;
  dialog.OnInitDialog();
  EXPECT_TRUE(dialog.IsDlgButtonChecked(1377));  // bit 3 on "1"
  EXPECT_TRUE(dialog.IsDlgButtonChecked(1381));  // bit 2 don't care
  EXPECT_TRUE(dialog.IsDlgButtonChecked(1382));  // bit 1 on "0"
  EXPECT_TRUE(dialog.IsDlgButtonChecked(1387));  // bit 0 don't care
  EXPECT_EQ(dialog.GetDlgItemText(1388), " 1 X 0 X");
  dialog.ClickButton(1386);  // bit 0 to "1"
  EXPECT_EQ(dialog.m_mask, 0b1011);
  EXPECT_EQ(dialog.m_value, 0b1001);
  EXPECT_EQ(dialog.GetDlgItemText(1388), " 1 X 0 1");
}

TEST(IdListComboBox, CommaEndsAValueAndChoosingRemovesIt) {
  CIdListComboBox box;
  int updates = 0, selections = 0;
  QObject::connect(&box, &CIdListComboBox::editUpdated, [&updates] { ++updates; });
  QObject::connect(&box, &CIdListComboBox::selectionChanged, [&selections] { ++selections; });
  QTest::keyClicks(box.Edit(), "1f");
  EXPECT_EQ(box.count(), 0);
  EXPECT_EQ(updates, 0);
  QTest::keyClicks(box.Edit(), ",");
  ASSERT_EQ(box.count(), 1);
  EXPECT_EQ(box.itemText(0).toStdString(), "1f");
  EXPECT_TRUE(box.Edit()->text().isEmpty());
  EXPECT_EQ(updates, 1);
  QTest::keyClicks(box.Edit(), "g");  // not a hexadecimal digit: refused
  EXPECT_TRUE(box.Edit()->text().isEmpty());
  emit box.activated(0);
  EXPECT_EQ(box.count(), 0);
  EXPECT_EQ(selections, 1);
}

}  // namespace

namespace {

// The external data shows in the dialog's font made fixed-pitch, under the
// packet's caption.
TEST(ExternalDataDlg, FixedPitchTextUnderThePacketsCaption) {
  CExternalDataDlg dialog;
  dialog.m_packet = 7;
  dialog.m_text = "3 Nibbles.\r\n\r\nData Byte #\tInput (Hex)\r\n\r\n1\t\tA\r\n3\t\tB\r\nCRC16\t\tC\r\n";
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "External data for packet #7");
  QWidget* edit = dialog.GetDlgItem(1220);
  ASSERT_NE(edit, nullptr);
  // Asked for as fixed pitch, and drawn so: every character of the text
  // takes the same width, whatever the face the system maps it to (a
  // fixed-pitch face such as Noto Sans Mono reports itself as proportional
  // through its few wide symbols, so the face's own flag proves nothing).
  EXPECT_TRUE(edit->font().fixedPitch());
  EXPECT_EQ(edit->font().pointSizeF(), dialog.font().pointSizeF());
  const QFontMetricsF metrics(edit->font());
  std::map<qreal, std::string> widths;  // width -> the characters drawn that wide
  for (char c : dialog.m_text)
    if (c != '\r' && c != '\n' && c != '\t') widths[metrics.horizontalAdvance(QLatin1Char(c))] += c;
  EXPECT_EQ(widths.size(), 1u) << ::testing::PrintToString(widths);
}

}  // namespace
