// The raw bits of a packet ("Show Raw Bits" of its number cell's menu) opened
// on a real X server while the pointer rests where the waveform comes: the
// read-out under the waveform names the bit under the pointer as the window
// opens, before the pointer moves. The suite runs under an X server of its
// own (tools/testsupport/on-xvfb, the CTest test CellTipsOnXServer).
#include <functional>
#include <string>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "documents/CommandIds.h"
#include "platform/ui/FrameWnd.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CPacketNumberCell.h"
#include "traceview/CRawBitsCtrl.h"
#include "traceview/CRawBitsDlg.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"

namespace {

using testsupport::Drive;
using testsupport::WaitFor;

class RawBitsReadOutOnXServer : public apptest::OnXServerTest {
 protected:
  // The middle of the first row's packet number on the screen.
  static QPoint NumberCell(CTraceView& view) {
    QPoint at(-1, -1);
    view.GetRow(0)->ForEachCell([&](CCell& cell) {
      if (at.x() >= 0 || dynamic_cast<CPacketNumberCell*>(&cell) == nullptr) return;
      const platform::Rect& r = cell.ValueRect();
      at = QPoint((r.left + r.right) / 2 - view.GetHorizontalScrollPosition(), (r.top + r.bottom) / 2);
    });
    return at.x() < 0 ? QPoint() : view.mapToGlobal(at);
  }

  // A click on the packet number, "Show Raw Bits" chosen from its menu
  // with Down and Return; once the pointer is moved to `restAt` (when
  // given) while the menu is up. `shown` runs on the raw bits window once
  // it shows, which is closed afterwards.
  void OpenRawBits(CTraceView& view, QPoint restAt, const std::function<void(CRawBitsDlg&)>& shown) {
    const QPoint cell = NumberCell(view);
    ASSERT_FALSE(cell.isNull()) << "no packet number on the first row";
    bool chosen = false;
    QElapsedTimer sinceClick;
    Drive(
        [&] {
          if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            if (chosen) return false;
            QAction* entry = nullptr;
            for (QAction* a : menu->actions())
              if (platform::FrameWnd::CommandIdOf(a) == CellCommand::kShowRawBits) entry = a;
            if (entry == nullptr) {
              ADD_FAILURE() << "no \"Show Raw Bits\" in the cell's menu";
              menu->close();
              return true;
            }
            if (!restAt.isNull()) {
              // Beside the menu, so that it does not take the pointer.
              EXPECT_FALSE(menu->geometry().contains(restAt));
              Xdotool(At(restAt));
            }
            for (int i = 0; i < menu->actions().size() && menu->activeAction() != entry; ++i) {
              Xdotool({"key", "Down"});
              WaitFor([&] { return menu->activeAction() != nullptr; }, "", 2000);
            }
            chosen = menu->activeAction() == entry;
            Xdotool({"key", chosen ? "Return" : "Escape"});
            return !chosen;
          }
          auto* dialog = dynamic_cast<CRawBitsDlg*>(QApplication::activeModalWidget());
          if (dialog == nullptr || !dialog->isVisible()) {
            // The click on the number, once the rows are on top there (a
            // window that just closed may still cover them), and again
            // when no menu came.
            if (!chosen && (!sinceClick.isValid() || sinceClick.elapsed() > 3000) &&
                testsupport::IsOnTopAt(view, cell)) {
              Xdotool(At(cell) << "click" << "1");
              sinceClick.start();
            }
            return false;
          }
          if (QTest::qWaitForWindowExposed(dialog, 60000))
            shown(*dialog);
          else
            ADD_FAILURE() << "the raw bits window was not shown";
          dialog->close();
          return true;
        },
        "the cell menu's \"Show Raw Bits\" and its window");
    EXPECT_TRUE(chosen);
  }
};

TEST_F(RawBitsReadOutOnXServer, TheReadOutNamesTheBitUnderTheRestingPointerAsTheWindowOpens) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, apptest::MakeTrace("readout.usb", "speed hs\nSOF 100\ngap 124800ns\nSOF 100\n"));
  ASSERT_NE(child, nullptr);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Xdotool({"windowfocus", QString::number(app.Frame()->winId())}));
  ASSERT_TRUE(WaitFor([&] { return app.Frame()->isActiveWindow(); }, "the main window active"));
  ASSERT_TRUE(WaitFor([&] { return view->GetRowCount() > 0; }, "the rows drawn"));

  // Where the waveform opens: a point a third into its plot.
  QPoint rest;
  OpenRawBits(*view, {}, [&](CRawBitsDlg& dialog) {
    CRawBitsCtrl& wave = *dialog.Wave();
    rest = wave.mapToGlobal(QPoint(wave.width() / 3, wave.height() / 2));
  });
  ASSERT_FALSE(rest.isNull());

  // Opened again from the keyboard with the pointer resting there.
  std::string readOut = "(not opened)", expected;
  QPoint pointer;
  OpenRawBits(*view, rest, [&](CRawBitsDlg& dialog) {
    CRawBitsCtrl& wave = *dialog.Wave();
    auto* label = dialog.Item<QLabel>(CRawBitsDlg::kReadOutId);
    ASSERT_NE(label, nullptr);
    expected = wave.ReadOutAt(wave.mapFromGlobal(rest));
    WaitFor([&] { return label->text().toStdString() == expected; }, "", 10000);
    readOut = label->text().toStdString();
    pointer = QCursor::pos();
  });
  EXPECT_EQ(pointer, rest) << "the pointer moved";
  ASSERT_NE(expected, "") << "the pointer does not rest over the bits";
  EXPECT_EQ(readOut, expected);
}

}  // namespace
