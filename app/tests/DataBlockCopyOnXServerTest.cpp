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

using testsupport::Drive;
using testsupport::PointerAt;
using testsupport::WaitFor;

class DataBlockCopyOnXServer : public apptest::OnXServerTest {};

TEST_F(DataBlockCopyOnXServer, TheBytesDraggedOverGoToTheClipboardWithCtrlC) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, apptest::MakeSampleTrace());
  ASSERT_NE(child, nullptr);
  CUsbMainFrame* frame = app.Frame();
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Xdotool({"windowfocus", QString::number(frame->winId())}));
  ASSERT_TRUE(WaitFor([&] { return frame->isActiveWindow(); }, "the main window active"));
  // Packet 9's data: "8 bytes".
  QPoint data;
  ASSERT_TRUE(WaitFor([&] { return !(data = DrawnTextOnScreen(*view, "8 bytes")).isNull(); }, "packet 9's data drawn"));

  QGuiApplication::clipboard()->setText("before");
  std::string menuEntry, selected, copied = "not reached";
  bool clicked = false;
  ASSERT_TRUE(Xdotool(PointerAt(data) << "click" << "1"));
  Drive(
      [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
          for (QAction* a : menu->actions()) {
            if (clicked || a->text() != "&View Data Block") continue;
            menuEntry = a->text().toStdString();
            clicked = Xdotool(PointerAt(menu->mapToGlobal(menu->actionGeometry(a).center())) << "click" << "1");
          }
          return false;
        }
        auto* dialog = qobject_cast<CDataBlockDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return false;
        CSyncScrollEdit* edit = dialog->DataEdit();
        if (!WaitFor([&] { return edit->isVisible() && edit->viewport()->width() > 80; }, "the data block's bytes shown"))
          return true;
        // A drag over the first line's first bytes; the button let go once
        // every move before it was handled.
        const QPoint from = edit->viewport()->mapToGlobal(QPoint(4, 8));
        testsupport::DragWithMouse(from, from + QPoint(60, 0));
        std::int64_t start = 0, end = 0;
        WaitFor(
            [&] {
              edit->GetSel(start, end);
              return QGuiApplication::mouseButtons() == Qt::NoButton && end > start;
            },
            "the drag's selection");
        selected = edit->selectionText ? edit->selectionText(start, end) : "";
        Xdotool({"key", "ctrl+c"});
        WaitFor([] { return QGuiApplication::clipboard()->text() != "before"; }, "the copied bytes on the clipboard");
        copied = QGuiApplication::clipboard()->text().toStdString();
        dialog->close();
        return true;
      },
      "the cell menu's \"View Data Block\" and its window");
  EXPECT_EQ(menuEntry, "&View Data Block");
  EXPECT_FALSE(selected.empty());
  EXPECT_EQ(copied, selected);
  EXPECT_EQ(copied.rfind("80 06", 0), 0u) << copied;
}

}  // namespace
