// Resizable dialogs of a trace window resized as a user resizes them on a
// real X server: the size grip dragged with the mouse (xdotool), larger and
// smaller; what the X server shows afterwards is the dialog's own picture
// (nothing left black or stale) and its contents follow. The suite runs
// under an X server of its own (tools/testsupport/on-xvfb, the CTest test
// CellTipsOnXServer).
#include <string>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "controls/CEditableListCtrl.h"
#include "documents/CAnalyzerDoc.h"
#include "platform/core/Profile.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/ResizableLayout.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "traceview/CAllMarkersDlg.h"
#include "traceview/CChildFrame.h"
#include "traceview/CDataBlockDlg.h"
#include "traceview/CSyncScrollEdit.h"
#include "traceview/CTraceView.h"

namespace {

using testsupport::PointerAt;
using testsupport::Xdotool;

// What the X server shows where a widget stands, and the widget's own
// picture: equal when it is drawn and nothing covers it.
QImage OnScreen(const QWidget& widget) {
  const QPoint at = widget.mapToGlobal(QPoint(0, 0));
  return widget.screen()
      ->grabWindow(0, at.x(), at.y(), widget.width(), widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}
QImage OwnPicture(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

class ResizingOnXServer : public apptest::OnXServerTest {
 protected:
  // Drags the dialog's size grip by `by`, as a user does, and lets the
  // repaints through.
  static void DragGrip(platform::CResizableDialog& dialog, QPoint by) {
    QSizeGrip* grip = dialog.Layout().SizeGrip();
    ASSERT_NE(grip, nullptr);
    const QPoint from = grip->mapToGlobal(grip->rect().center());
    testsupport::DragWithMouse(from, from + by);
    // Let go once every move before it was handled.
    testsupport::WaitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }, "the grip let go");
  }
  // Whether the screen shows the widget as it draws itself, once its
  // repaints came (a fault shows as a picture that never comes).
  static bool DrawnAsItStands(QWidget& widget) {
    return testsupport::WaitFor([&] { return OnScreen(widget) == OwnPicture(widget); }, "the picture drawn as it stands",
                                20000);
  }
};

// Opens the modal dialog that `open` brings up (choosing `menuEntry` with
// the mouse when a menu comes up first) and runs `check` on it once it is
// on the screen; the dialog is closed afterwards.
template <typename D>
void WithDialog(const std::function<void()>& open, const std::function<void(D&)>& check,
                const QString& menuEntry = QString()) {
  bool clicked = false;
  open();
  testsupport::Drive(
      [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
          for (QAction* a : menu->actions())
            if (!clicked && a->text() == menuEntry)
              clicked = Xdotool(PointerAt(menu->mapToGlobal(menu->actionGeometry(a).center())) << "click" << "1");
          return false;
        }
        auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return false;
        if (QTest::qWaitForWindowExposed(dialog, 60000))
          check(*dialog);
        else
          ADD_FAILURE() << "the dialog was not shown";
        dialog->EndDialog(platform::IDCANCEL);
        return true;
      },
      "the dialog");
}

// "All Markers" (Ctrl+M) made larger and smaller by its grip: the list
// paints what the dialog shows, and a click selects a row that is drawn.
TEST_F(ResizingOnXServer, TheAllMarkersListRepaintsAfterEveryResize) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, apptest::MakeSampleTrace());
  ASSERT_NE(child, nullptr);
  auto* document = child->GetAnalyzerDoc();
  ASSERT_NE(document, nullptr);
  for (int i = 0; i < 12; ++i) document->AddMarker(MakeItemId(0, 2 * i), "Marker #" + std::to_string(i + 1), -1);
  ASSERT_TRUE(Xdotool({"windowfocus", QString::number(app.Frame()->winId())}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return app.Frame()->isActiveWindow(); }, "the main window active"));
  WithDialog<CAllMarkersDlg>([] { Xdotool({"key", "ctrl+m"}); }, [](CAllMarkersDlg& dialog) {
    CEditableListCtrl& list = *dialog.List();
    CListHostWnd& host = *list.Host();
    const QSize before = host.size();
    // (It is never smaller than it opened.)
    for (const QPoint by : {QPoint(160, 120), QPoint(-100, -80), QPoint(60, 40)}) {
      DragGrip(dialog, by);
      SCOPED_TRACE("after a drag by " + std::to_string(by.x()) + ", " + std::to_string(by.y()));
      EXPECT_NE(host.size(), before);
      EXPECT_TRUE(host.updatesEnabled());
      EXPECT_TRUE(DrawnAsItStands(host)) << "the list is not drawn as it stands";
    }
    // A click on the third row selects it, drawn as selected.
    const QPoint row = list.ItemRect(2).center();
    Xdotool(PointerAt(list.mapToGlobal(row)) << "click" << "1");
    testsupport::WaitFor([&] { return list.GetSelectedItem() == 2; }, "the third row selected");
    EXPECT_EQ(list.GetSelectedItem(), 2);
    EXPECT_TRUE(DrawnAsItStands(host)) << "the selection is not drawn";
    // A second click on its description edits it in place: one line, no
    // scroll bar, as wide as the text.
    const QRect cell = list.ItemRect(2);
    Xdotool(PointerAt(list.mapToGlobal(QPoint(cell.right() - 20, cell.center().y()))) << "click" << "1");
    ASSERT_TRUE(testsupport::WaitFor([&] { return list.Editor() != nullptr && list.Editor()->isVisible(); },
                                     "the description's edit"));
    CInPlaceCellEdit& editor = *list.Editor();
    // Seen once it is laid out: its scroll bar goes then, where it fits.
    testsupport::Drive([&] { return !editor.verticalScrollBar()->isVisible(); }, "", 10000);
    EXPECT_EQ(editor.Text(), "Marker #3");
    EXPECT_FALSE(editor.verticalScrollBar()->isVisible());
    EXPECT_LE(editor.height(), 2 * cell.height()) << "taller than one line";
    // As wide as its text, not as its column.
    const QFontMetrics metrics(editor.font());
    EXPECT_GE(editor.width(), metrics.horizontalAdvance("Marker #3"));
    EXPECT_LT(editor.width(), metrics.horizontalAdvance("Marker #3") + 40);
  });
}

// "All Markers" dragged by its grip far narrower than it opened keeps its
// opening width (the height, dragged larger at the same time, follows), and
// dragged far lower keeps its opening height, its list whole; closed and
// opened again it comes back as it was left, and a placement stored smaller
// (an earlier run's) opens it no smaller than it opened.
TEST_F(ResizingOnXServer, AllMarkersIsNeverSmallerThanItOpened) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, apptest::MakeSampleTrace());
  ASSERT_NE(child, nullptr);
  auto* document = child->GetAnalyzerDoc();
  ASSERT_NE(document, nullptr);
  for (int i = 0; i < 3; ++i) document->AddMarker(MakeItemId(0, 2 * i), "Marker #" + std::to_string(i + 1), -1);
  QSize opened, list, left;
  // Ctrl+M in the main window, once it has the focus (back).
  const auto open = [&app] {
    Xdotool({"windowfocus", QString::number(app.Frame()->winId())});
    platform::PumpingWaitUntil([&app] { return app.Frame()->isActiveWindow(); }, 5000);
    Xdotool({"key", "ctrl+m"});
  };
  WithDialog<CAllMarkersDlg>(open, [&](CAllMarkersDlg& dialog) {
    opened = dialog.size();
    list = dialog.List()->Host()->size();
    DragGrip(dialog, QPoint(-opened.width() + 200, 60));
    EXPECT_TRUE(platform::PumpingWaitUntil([&] { return dialog.height() > opened.height(); }, 5000))
        << "the drag did not arrive";
    EXPECT_EQ(dialog.width(), opened.width());
    EXPECT_EQ(dialog.List()->Host()->width(), list.width());
    DragGrip(dialog, QPoint(60, -opened.height()));
    EXPECT_TRUE(platform::PumpingWaitUntil([&] { return dialog.width() > opened.width(); }, 5000))
        << "the drag did not arrive";
    EXPECT_EQ(dialog.height(), opened.height());
    EXPECT_EQ(dialog.List()->Host()->height(), list.height());
    EXPECT_TRUE(dialog.List()->isVisible());
    left = dialog.size();
  });
  ASSERT_FALSE(opened.isEmpty());
  WithDialog<CAllMarkersDlg>(open, [&](CAllMarkersDlg& dialog) { EXPECT_EQ(dialog.size(), left); });
  platform::Profile::User().WriteString("WindowPlacements", "IDD_ALL_MARKERS_DIALOG", "40,40,240,140,1,0");
  WithDialog<CAllMarkersDlg>(open, [&](CAllMarkersDlg& dialog) {
    EXPECT_EQ(dialog.size(), opened);
    EXPECT_EQ(dialog.List()->Host()->size(), list);
  });
}

// The data block window of packet 9 ("View Data Block" of its data cell's
// menu) grows and shrinks with its grip down to the size it opened at; the
// data edit follows and everything is drawn.
TEST_F(ResizingOnXServer, TheDataBlockWindowResizesBothWays) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, apptest::MakeSampleTrace());
  ASSERT_NE(child, nullptr);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Xdotool({"windowfocus", QString::number(app.Frame()->winId())}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return app.Frame()->isActiveWindow(); }, "the main window active"));
  const QPoint data = DrawnTextOnScreen(*view, "8 bytes");  // packet 9's data
  ASSERT_FALSE(data.isNull());
  WithDialog<CDataBlockDlg>(
      [&] { Xdotool(PointerAt(data) << "click" << "1"); },
      [](CDataBlockDlg& dialog) {
        const QSize opened = dialog.size();
        EXPECT_LE(dialog.minimumWidth(), dialog.maximumWidth());
        EXPECT_LE(dialog.minimumHeight(), dialog.maximumHeight());
        CSyncScrollEdit& edit = *dialog.DataEdit();
        const QSize edited = edit.size();
        DragGrip(dialog, QPoint(150, 100));
        EXPECT_EQ(dialog.size(), opened + QSize(150, 100));
        EXPECT_EQ(edit.size(), edited + QSize(150, 100));
        EXPECT_TRUE(DrawnAsItStands(dialog)) << "not drawn as it stands after growing";
        DragGrip(dialog, QPoint(-100, -60));
        EXPECT_EQ(dialog.size(), opened + QSize(50, 40));
        EXPECT_EQ(edit.size(), edited + QSize(50, 40));
        EXPECT_TRUE(DrawnAsItStands(dialog)) << "not drawn as it stands after shrinking";
        // Never smaller than it opened.
        DragGrip(dialog, QPoint(-200, -200));
        EXPECT_EQ(dialog.size(), opened);
      },
      "&View Data Block");
}

}  // namespace
