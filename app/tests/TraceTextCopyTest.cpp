// Copying the trace view's drawn texts as a user does it: a drag with the
// mouse over rows of the program's sample trace, the repaints and timers
// that run between, then Ctrl+C (the Ctrl key pressed first) or the
// right-click "Copy"; the clipboard is read back.
#include <cstdlib>
#include <functional>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "reports/ReportDialogs.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CUsbTraceView.h"

namespace {

// The value texts of the sample trace's first five rows, as the view
// joins them: a blank between texts of a row, a line break between rows.
const char kFirstFiveRows[] =
    "0 -->  10.000 ms 00000.0000 0000\r\n"
    "1 ?   1.000 ms 00000.0080 0030\r\n"
    "2 -->  60.000 \u00b5s 00000.0088 0060\r\n"
    "3 ?  60.000 \u00b5s 00000.0088 3690\r\n"
    "4 -->  60.000 \u00b5s 00000.0088 7320";

std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }

class TraceTextCopyTest : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    apptest::ProgramSettingsTest::SetUp();
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    ASSERT_TRUE(app_->InitInstance());
    frame_ = app_->Frame();
    ASSERT_NE(frame_, nullptr);
    ASSERT_NE(app_->OpenDocumentFile(apptest::MakeSampleTrace()), nullptr);
    child_ = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    ASSERT_NE(child_, nullptr);
    apptest::SettleChildFrame(child_);
    view_ = dynamic_cast<CUsbTraceView*>(child_->GetTraceView());
    ASSERT_NE(view_, nullptr);
    frame_->activateWindow();
    view_->setFocus(Qt::OtherFocusReason);
    QTest::qWait(50);
    QGuiApplication::clipboard()->setText("before");
  }
  void TearDown() override {
    app_.reset();
    apptest::ProgramSettingsTest::TearDown();
  }

  // The middle of the first drawn text that reads `text`.
  QPoint TextCentre(const std::string& text) {
    const CDrawnTextList& texts = view_->GetDrawnTexts();
    for (int i = 0; i < texts.GetCount(); ++i) {
      const platform::Rect& r = texts.GetAt(i).rect;
      if (texts.GetAt(i).text == text) return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    ADD_FAILURE() << "no text " << text;
    return {};
  }

  // A drag with the left button from the empty part right of the first
  // row to the left edge at the height of the fifth row, as a hand moves
  // the mouse; the event loop runs between the steps.
  void DragOverFirstFiveRows() {
    // The first text drawn is the top row's number.
    const int top = std::stoi(view_->GetDrawnTexts().GetAt(0).text);
    const int bottom = TextCentre(std::to_string(top + 4)).y();
    QTest::mousePress(view_, Qt::LeftButton, {}, QPoint(view_->width() - 40, 3));
    QTest::qWait(20);
    for (int step = 1; step <= 8; ++step) {
      QTest::mouseMove(view_, QPoint(view_->width() - 40 - step * (view_->width() - 42) / 8, 3 + step * (bottom - 3) / 8));
      QTest::qWait(5);
    }
    QTest::mouseRelease(view_, Qt::LeftButton, {}, QPoint(2, bottom));
    QTest::qWait(50);
  }

  // Ctrl+C as a keyboard sends it: the Ctrl key, the C with Ctrl held,
  // the Ctrl let go.
  void PressCtrlC() {
    QTest::keyPress(view_, Qt::Key_Control, Qt::ControlModifier);
    QTest::qWait(30);
    QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
    QTest::keyRelease(view_, Qt::Key_Control, Qt::NoModifier);
    QTest::qWait(30);
  }

  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CUsbMainFrame* frame_ = nullptr;
  CChildFrame* child_ = nullptr;
  CUsbTraceView* view_ = nullptr;
};

TEST_F(TraceTextCopyTest, CtrlCPutsTheTextsDraggedOverOnTheClipboard) {
  DragOverFirstFiveRows();
  ASSERT_EQ(view_->GetDrawnTexts().GetSelectedText(), kFirstFiveRows);
  // The window system asks for a repaint (the window uncovered): the same
  // rows come out at the same places and keep their highlight.
  view_->update();
  QTest::qWait(50);
  PressCtrlC();
  EXPECT_EQ(Clipboard(), kFirstFiveRows);
  if (const char* png = std::getenv("COPY_GRAB")) view_->grab().save(png);
}

TEST_F(TraceTextCopyTest, TheRightClickCopyPutsTheTextsDraggedOverOnTheClipboard) {
  DragOverFirstFiveRows();
  // The pop-up menu over the selection; its "Copy" clicked with the mouse.
  std::string entries;
  QTimer::singleShot(100, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) {
      entries += action->text().toStdString() + ";";
      if (action->text() == "Copy") QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
  });
  QTest::mouseClick(view_, Qt::RightButton, {}, TextCentre("2"));
  QTest::qWait(150);
  EXPECT_EQ(entries, "Copy;");
  EXPECT_EQ(Clipboard(), kFirstFiveRows);
}

// Alt pressed and let go alone hands the keyboard to the menu bar for its
// menus; that is no key typed into the rows and ends no selection: Esc
// gives the keyboard back and Ctrl+C copies what was dragged over.
TEST_F(TraceTextCopyTest, AltAloneKeepsTheTextsDraggedOver) {
  DragOverFirstFiveRows();
  QWindow* window = frame_->windowHandle();
  ASSERT_NE(window, nullptr);
  QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
  QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
  QTest::qWait(50);
  ASSERT_EQ(QApplication::focusWidget(), frame_->menuBar());
  QTest::keyClick(window, Qt::Key_Escape);
  QTest::qWait(50);
  ASSERT_EQ(QApplication::focusWidget(), view_);
  PressCtrlC();
  EXPECT_EQ(Clipboard(), kFirstFiveRows);
}

// Nothing selected, Copy leaves the clipboard as it was (and says nothing).
TEST_F(TraceTextCopyTest, CopyWithNothingSelectedLeavesTheClipboard) {
  struct Case {
    const char* what;
    std::function<void()> input;
  };
  const Case cases[] = {
      {"a click without a drag", [&] { QTest::mouseClick(view_, Qt::LeftButton, {}, QPoint(view_->width() - 40, 3)); }},
      // The rows move under the highlight: it goes, and so does the
      // selection. From row 6 at the top, one row down leaves as many texts
      // on screen (108), all of them moved.
      {"a drag, then the wheel scrolls", [&] {
         const auto rowDown = [&] {
           QWheelEvent wheel(QPointF(100, 100), view_->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
           QApplication::sendEvent(view_, &wheel);
           apptest::SettleChildFrame(child_);
           QTest::qWait(20);
         };
         for (int row = 0; row < 6; ++row) rowDown();
         DragOverFirstFiveRows();
         ASSERT_EQ(view_->GetDrawnTexts().GetSelectedText().substr(0, 2), "6 ");
         const int texts = view_->GetDrawnTexts().GetCount();
         rowDown();
         EXPECT_EQ(view_->GetDrawnTexts().GetCount(), texts);
       }},
      // The Ctrl key alone keeps the selection; with the wheel it zooms,
      // and the texts are drawn larger elsewhere.
      {"a drag, then Ctrl and the wheel zoom in", [&] {
         DragOverFirstFiveRows();
         QTest::keyPress(view_, Qt::Key_Control, Qt::ControlModifier);
         QWheelEvent wheel(QPointF(100, 100), view_->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                           Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(view_, &wheel);
         QTest::keyRelease(view_, Qt::Key_Control, Qt::NoModifier);
         apptest::SettleChildFrame(child_);
       }},
      // The window system makes the window larger: more rows come out.
      {"a drag, then the window grows", [&] {
         DragOverFirstFiveRows();
         frame_->resize(frame_->width() + 100, frame_->height() + 150);
       }},
  };
  platform::RecordingMessageBoxes boxes;
  for (const Case& c : cases) {
    QGuiApplication::clipboard()->setText("before");
    c.input();
    QTest::qWait(50);
    PressCtrlC();
    EXPECT_EQ(Clipboard(), "before") << c.what;
    EXPECT_TRUE(view_->GetDrawnTexts().GetSelectionRect().IsEmpty()) << c.what;
  }
  EXPECT_TRUE(boxes.Shown().empty());
}

// The same on a real X server (the suite runs under tools/testsupport/on-xvfb,
// the CTest test CellTipsOnXServer): the mouse and the keys come from the X
// server's test extension (xdotool), the clipboard is the X server's. The
// marker's comment box first takes a Ctrl+V while nobody owns the
// clipboard: Qt's own paste of such a clipboard ended the program. Each
// step waits for what it brings (a menu, the box, the selection, the
// clipboard's text), however slowly the machine runs.
class TraceTextCopyOnXServer : public apptest::OnXServerTest {};

using testsupport::Drive;
using testsupport::WaitFor;

TEST_F(TraceTextCopyOnXServer, DragCtrlCAndTheMenusCopyFillTheClipboardAndAnEmptyOnePastesNothing) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, apptest::MakeSampleTrace());
  ASSERT_NE(child, nullptr);
  CUsbMainFrame* frame = app.Frame();
  auto* view = dynamic_cast<CUsbTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  frame->activateWindow();
  view->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(WaitFor([&] { return view->hasFocus() && view->GetDrawnTexts().GetCount() > 0; }, "the rows, with the keyboard"));
  const auto centreOf = [&](const std::string& text) {
    const QPoint at = DrawnTextOnScreen(*view, text);
    if (at.isNull()) ADD_FAILURE() << "no text " << text;
    return at;
  };

  // 1. Nobody owns the clipboard; the marker box of packet 3 (its number
  // cell's menu, "Set Marker") takes Ctrl+V, then End and "!" typed after
  // it: once the "!" shows, the Ctrl+V was handled before it.
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(WaitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, "the clipboard given up"));
  std::string menuEntry, boxText = "not shown";
  bool menuClicked = false, typed = false;
  ASSERT_TRUE(Xdotool(At(centreOf("3")) << "click" << "1"));
  Drive(
      [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu != nullptr && !menuClicked) {
          for (QAction* action : menu->actions()) {
            if (platform::FrameWnd::CommandIdOf(action) != CellCommand::kSetMarker) continue;
            menuEntry = action->text().toStdString();
            menuClicked = Xdotool(At(menu->mapToGlobal(menu->actionGeometry(action).center())) << "click" << "1");
          }
          return false;
        }
        auto* box = dynamic_cast<platform::Dialog*>(QApplication::activeModalWidget());
        auto* edit = box != nullptr ? box->Item<QPlainTextEdit>(CTextInputDlg::kEditId) : nullptr;
        if (edit == nullptr || !edit->hasFocus()) return false;
        if (!typed) typed = Xdotool({"key", "ctrl+v", "End", "exclam"});
        boxText = edit->toPlainText().toStdString();
        if (boxText.empty() || boxText.back() != '!') return false;
        box->ClickButton(platform::IDCANCEL);
        return true;
      },
      "the cell menu's \"Set Marker\" and its box with the keys typed");
  EXPECT_EQ(menuEntry.empty(), false);
  EXPECT_EQ(boxText, "Marker #1!");
  ASSERT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, "the marker box closed"));

  // 2. A drag over rows 0-4 from the empty part right of the first row,
  // then Ctrl+C.
  QGuiApplication::clipboard()->setText("before");
  const QPoint start = view->mapToGlobal(QPoint(view->width() - 40, 3));
  const QPoint end = view->mapToGlobal(QPoint(2, centreOf("4").y() - view->mapToGlobal(QPoint()).y()));
  ASSERT_TRUE(Xdotool(At(start) << "mousedown" << "1"));
  for (int step = 1; step <= 8; ++step) ASSERT_TRUE(Xdotool(At(start + (end - start) * step / 8)));
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(WaitFor([&] { return view->GetDrawnTexts().GetSelectedText() == kFirstFiveRows; },
                      "the drag's selection of rows 0-4"))
      << view->GetDrawnTexts().GetSelectedText();
  ASSERT_TRUE(Xdotool({"key", "ctrl+c"}));
  EXPECT_TRUE(WaitFor([] { return Clipboard() == kFirstFiveRows; }, "the copied rows on the clipboard")) << Clipboard();
  if (const char* png = std::getenv("COPY_GRAB")) view->grab().save(png);

  // 3. The right-click "Copy" over the selection.
  QGuiApplication::clipboard()->setText("before");
  std::string entries;
  bool copyClicked = false;
  ASSERT_TRUE(Xdotool(At(centreOf("2")) << "click" << "3"));
  Drive(
      [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu != nullptr && entries.empty()) {
          for (QAction* action : menu->actions()) entries += action->text().toStdString() + ";";
          if (entries != "Copy;") {
            menu->close();
            return true;
          }
          copyClicked =
              Xdotool(At(menu->mapToGlobal(menu->actionGeometry(menu->actions().front()).center())) << "click" << "1");
        }
        return copyClicked && menu == nullptr && Clipboard() == kFirstFiveRows;
      },
      "the selection's menu, and its \"Copy\" on the clipboard");
  EXPECT_EQ(entries, "Copy;");
  EXPECT_EQ(Clipboard(), kFirstFiveRows);
}

}  // namespace
