// The dialogs a packet's number cell opens from its menu: the marker's text
// in the program's several-line text input dialog (its note on Ctrl+Enter,
// the preset text selected, no OK for an empty text, Enter to confirm and
// Ctrl+Enter to break the line), and the raw bits of the packet, fitted to
// the plot of the dialog as it opens.
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "reports/ReportDialogs.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CPacketNumberCell.h"
#include "traceview/CRawBitsCtrl.h"
#include "traceview/CRawBitsDlg.h"
#include "traceview/CTraceLine.h"
#include "traceview/CUsbTraceView.h"

namespace {

class PacketNumberCellDialogsTest : public apptest::ProgramSettingsTest {
 protected:
  void TearDown() override {
    app_.reset();
    apptest::ProgramSettingsTest::TearDown();
  }
  // Opens the trace and answers its view, settled.
  CUsbTraceView* Open(const std::string& name, const std::string& text) {
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    if (!app_->InitInstance()) return nullptr;
    document_ = dynamic_cast<CAnalyzerDoc*>(app_->OpenDocumentFile(apptest::MakeTrace(name, text)));
    auto* child = dynamic_cast<CChildFrame*>(app_->Frame()->MDIGetActive());
    if (document_ == nullptr || child == nullptr) return nullptr;
    apptest::SettleChildFrame(child);
    return dynamic_cast<CUsbTraceView*>(child->GetTraceView());
  }
  // The packet-number cell of row 3 clicked, and the menu's entry with the
  // command chosen.
  void ClickNumberCellFor(CTraceView& view, int row, std::uint32_t command) {
    auto previous = CTraceView::SetPopupMenuHandler([command](QMenu& menu, QPoint) -> QAction* {
      for (QAction* a : menu.actions())
        if (platform::FrameWnd::CommandIdOf(a) == command) return a;
      return nullptr;
    });
    QPoint at(-1, -1);
    view.GetRow(row)->ForEachCell([&](CCell& cell) {
      if (at.x() < 0 && dynamic_cast<CPacketNumberCell*>(&cell) != nullptr) {
        const platform::Rect& r = cell.ValueRect();
        at = QPoint((r.left + r.right) / 2 - view.GetHorizontalScrollPosition(), (r.top + r.bottom) / 2);
      }
    });
    ASSERT_GE(at.x(), 0);
    view.OnLButtonDown(0, at.x(), at.y());
    CTraceView::SetPopupMenuHandler(previous);
  }

  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CAnalyzerDoc* document_ = nullptr;
};

TEST_F(PacketNumberCellDialogsTest, TheMarkerTextIsAskedInTheProgramsTextInputDialog) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "SOF " + std::to_string(i + 1) + "\n";
  CUsbTraceView* view = Open("marker.usb", text);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(ItemIndex(view->GetRow(3)->GetItem()), 3u);

  std::string title, note, selected;
  int templateId = 0;
  bool okOnPreset = false, okWhenEmpty = true, openAfterEnterOnEmpty = false;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    title = d.windowTitle().toStdString();
    templateId = static_cast<int>(d.TemplateId());
    for (QLabel* label : d.findChildren<QLabel*>()) note += label->text().toStdString();
    auto* edit = d.Item<QPlainTextEdit>(CTextInputDlg::kEditId);
    if (edit == nullptr) return static_cast<int>(platform::IDCANCEL);
    selected = edit->textCursor().selectedText().toStdString();
    okOnPreset = d.GetDlgItem(platform::IDOK)->isEnabled();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    okWhenEmpty = d.GetDlgItem(platform::IDOK)->isEnabled();
    QTest::keyClick(edit, Qt::Key_Return);
    openAfterEnterOnEmpty = d.IsModalRunning();
    QTest::keyClicks(edit, "first");
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(edit, "second");
    QTest::keyClick(edit, Qt::Key_Return);
    return static_cast<int>(platform::IDCANCEL);
  });
  ClickNumberCellFor(*view, 3, CellCommand::kSetMarker);
  platform::Dialog::SetModalHandler(previous);

  EXPECT_EQ(title, "Edit Marker for Packet # 3");
  EXPECT_EQ(templateId, CTextInputDlg::kMultiLineTemplate);
  EXPECT_EQ(note, "Press <Ctrl - Enter> to insert a line break.");
  EXPECT_EQ(selected, "Marker #1");
  EXPECT_TRUE(okOnPreset);
  EXPECT_FALSE(okWhenEmpty);
  EXPECT_TRUE(openAfterEnterOnEmpty);
  EXPECT_TRUE(document_->HasMarker(MakeItemId(0, 3)));
  EXPECT_EQ(document_->GetMarkerText(MakeItemId(0, 3)), "first\nsecond");
}

// "Show Raw Bits" on an SOF: its 24 bits fill the plot of the dialog as the
// user first sees it, not the plot the dialog had before its layout.
TEST_F(PacketNumberCellDialogsTest, TheRawBitsOfAnSofFillThePlotAtTheFirstOpening) {
  CUsbTraceView* view = Open("sof.usb", "speed hs\nSOF 100\ngap 124800ns\nSOF 100\n");
  ASSERT_NE(view, nullptr);
  int bitCount = 0, bitWidth = 0, plotWidth = 0;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* dialog = dynamic_cast<CRawBitsDlg*>(&d);
    if (dialog == nullptr) return static_cast<int>(platform::IDCANCEL);
    d.show();
    platform::PumpUiEvents();
    bitCount = dialog->Wave()->GetBitCount();
    bitWidth = dialog->Wave()->GetBitWidth();
    plotWidth = dialog->Wave()->GetPlotWidth();
    return static_cast<int>(platform::IDCANCEL);
  });
  ClickNumberCellFor(*view, 0, CellCommand::kShowRawBits);
  platform::Dialog::SetModalHandler(previous);
  ASSERT_EQ(bitCount, 24);
  EXPECT_EQ(bitWidth, plotWidth / 24);
  EXPECT_GT(bitWidth * bitCount, plotWidth - 24);
}

// The read-out under the waveform: no placeholder text when the dialog
// opens away from the pointer, and a zoom with the keys reads the bit that
// is now under the pointer.
TEST_F(PacketNumberCellDialogsTest, TheRawBitsReadOutIsThePointersFromTheStart) {
  CUsbTraceView* view = Open("readout.usb", "speed hs\nSOF 100\ngap 124800ns\nSOF 100\n");
  ASSERT_NE(view, nullptr);
  QCursor::setPos(view->window()->geometry().bottomRight() + QPoint(200, 200));
  platform::PumpUiEvents();
  std::string atOpening = "(not opened)", afterZoom, expected;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* dialog = dynamic_cast<CRawBitsDlg*>(&d);
    auto* readOut = d.Item<QLabel>(CRawBitsDlg::kReadOutId);
    if (dialog == nullptr || readOut == nullptr) return static_cast<int>(platform::IDCANCEL);
    atOpening = readOut->text().toStdString();
    d.show();
    platform::PumpUiEvents();
    CRawBitsCtrl& wave = *dialog->Wave();
    const QPoint middle = wave.rect().center();
    QCursor::setPos(wave.mapToGlobal(middle));
    QTest::keyClick(&wave, Qt::Key_Up);  // one pixel more per bit
    afterZoom = readOut->text().toStdString();
    expected = wave.ReadOutAt(middle);
    return static_cast<int>(platform::IDCANCEL);
  });
  ClickNumberCellFor(*view, 0, CellCommand::kShowRawBits);
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(atOpening, "");
  EXPECT_NE(expected, "");
  EXPECT_EQ(afterZoom, expected);
}

// Below high speed the raw bits start with the SYNC field's 8 bits as the
// bus carries them, 00000001, whatever number of SYNC zeros the analyzer
// counted (nine here).
TEST_F(PacketNumberCellDialogsTest, TheRawBitsOfAFullSpeedPacketStartWithItsSyncField) {
  CUsbTraceView* view = Open("fs.usb", "speed fs\nSOF 100 sync=9\nSOF 101\n");
  ASSERT_NE(view, nullptr);
  std::string sync;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* dialog = dynamic_cast<CRawBitsDlg*>(&d);
    if (dialog == nullptr) return static_cast<int>(platform::IDCANCEL);
    for (int i = 0; i < 8 && i < dialog->Wave()->GetBitCount(); ++i) sync += dialog->Wave()->Bit(i) != 0 ? '1' : '0';
    return static_cast<int>(platform::IDCANCEL);
  });
  ClickNumberCellFor(*view, 0, CellCommand::kShowRawBits);
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(sync, "00000001");
}

}  // namespace
