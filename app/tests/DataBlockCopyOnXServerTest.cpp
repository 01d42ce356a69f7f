// Copy in the data block window ("View Data Block" of a data cell's menu)
// as a user does it on a real X server (xdotool): the bytes dragged over
// with the mouse, then Ctrl+C; the clipboard is read back. The suite runs
// under an X server of its own (tools/testsupport/on-xvfb, the CTest test
// CellTipsOnXServer).
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "platform/ui/ModalLoop.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "traceview/CChildFrame.h"
#include "traceview/CDataBlockDlg.h"
#include "traceview/CSyncScrollEdit.h"
#include "traceview/CTraceView.h"

namespace {

using testsupport::PointerAt;
using testsupport::Xdotool;

class DataBlockCopyOnXServer : public apptest::OnXServerTest {};

TEST_F(DataBlockCopyOnXServer, TheBytesDraggedOverGoToTheClipboardWithCtrlC) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, apptest::MakeSampleTrace());
  ASSERT_NE(child, nullptr);
  CUsbMainFrame* frame = app.Frame();
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  Xdotool({"windowfocus", QString::number(frame->winId())});
  QTest::qWait(300);
  // Packet 9's data: "8 bytes".
  const QPoint data = DrawnTextOnScreen(*view, "8 bytes");
  ASSERT_FALSE(data.isNull());

  QGuiApplication::clipboard()->setText("before");
  std::string menuEntry, selected, copied = "not reached";
  QTimer driver;
  driver.setInterval(100);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* a : menu->actions()) {
        if (a->text() != "&View Data Block") continue;
        menuEntry = a->text().toStdString();
        Xdotool(PointerAt(menu->mapToGlobal(menu->actionGeometry(a).center())) << "click" << "1");
      }
      return;
    }
    auto* dialog = qobject_cast<CDataBlockDlg*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    driver.stop();
    CSyncScrollEdit* edit = dialog->DataEdit();
    QTest::qWait(300);
    // A drag over the first line's first bytes.
    const QPoint from = edit->viewport()->mapToGlobal(QPoint(4, 8));
    testsupport::DragWithMouse(from, from + QPoint(60, 0));
    QTest::qWait(200);
    std::int64_t start = 0, end = 0;
    edit->GetSel(start, end);
    selected = edit->selectionText ? edit->selectionText(start, end) : "";
    Xdotool({"key", "ctrl+c"});
    QTest::qWait(300);
    copied = QGuiApplication::clipboard()->text().toStdString();
    dialog->close();
  });
  driver.start();
  Xdotool(PointerAt(data) << "click" << "1");
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return !driver.isActive(); }, 15000)) << menuEntry;
  QTest::qWait(500);
  EXPECT_FALSE(selected.empty());
  EXPECT_EQ(copied, selected);
  EXPECT_EQ(copied.rfind("80 06", 0), 0u) << copied;
}

}  // namespace
