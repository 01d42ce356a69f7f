// Pasting into the program's several-line edits as a user does it on a real
// X server (xdotool keys and mouse, the X server's clipboard and primary
// selection): what the clipboard holds comes in, plain text, rich text as
// its plain text, a drag of a word within the edit moves it, and a paste
// while nobody owns the clipboard or the selection inserts nothing and
// leaves the program running. The suite runs under an X server of its own
// (tools/testsupport/on-xvfb, the CTest test CellTipsOnXServer).
#include <functional>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "generator/ui/CGenCodeEditCtrl.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "reports/ReportDialogs.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CUsbTraceView.h"

namespace {

using testsupport::PointerAt;
using testsupport::Xdotool;

class PasteOnXServer : public apptest::OnXServerTest {};

QPoint Centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// Gives up this program's ownership of the clipboard (mode Clipboard) or of
// the primary selection: nobody owns it then.
void NobodyOwns(QClipboard::Mode mode) {
  QGuiApplication::clipboard()->clear(mode);
  QTest::qWait(100);
}

// The marker comment box (a several-line edit of a dialog template), opened
// from the packet number's menu ("Set Marker"), as the edit a paste goes
// into.
TEST_F(PasteOnXServer, TheMarkerBoxPastesWhatTheClipboardHoldsAndNothingFromNobody) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, apptest::MakeSampleTrace());
  ASSERT_NE(child, nullptr);
  auto* view = dynamic_cast<CUsbTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  QTest::qWait(200);
  QPoint packet3;
  const CDrawnTextList& texts = view->GetDrawnTexts();
  for (int i = 0; i < texts.GetCount(); ++i) {
    const platform::Rect& r = texts.GetAt(i).rect;
    if (texts.GetAt(i).text == "3") {
      packet3 = view->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
      break;
    }
  }
  ASSERT_FALSE(packet3.isNull());

  struct Case {
    const char* what;
    std::function<void(QPlainTextEdit*)> paste;
    std::string expected;
  };
  const Case cases[] = {
      {"plain text, Ctrl+V over the whole text",
       [](QPlainTextEdit*) {
         QGuiApplication::clipboard()->setText("from the clipboard");
         Xdotool({"key", "ctrl+a", "ctrl+v"});
       },
       "from the clipboard"},
      {"plain text, Shift+Insert at the end",
       [](QPlainTextEdit*) {
         QGuiApplication::clipboard()->setText(" and more");
         Xdotool({"key", "ctrl+End", "shift+Insert"});
       },
       "Marker #1 and more"},
      {"rich text comes in as its text",
       [](QPlainTextEdit*) {
         auto* rich = new QMimeData;
         rich->setHtml("<p><b>bold</b> <i>words</i></p>");
         rich->setText("bold words");
         QGuiApplication::clipboard()->setMimeData(rich);
         Xdotool({"key", "ctrl+a", "ctrl+v"});
       },
       "bold words"},
      {"a word dragged to the end",
       [](QPlainTextEdit* edit) {
         // "Marker" selected by a double click, then dragged past "#1".
         const QRect word = edit->cursorRect(QTextCursor(edit->document()));
         const QPoint on = edit->viewport()->mapToGlobal(word.center() + QPoint(12, 0));
         Xdotool(PointerAt(on) << "click" << "--repeat" << "2" << "--delay" << "80" << "1");
         // Past the double-click time: a press at once would be a third
         // click (the whole line).
         QTest::qWait(QApplication::doubleClickInterval() + 200);
         QTextCursor end(edit->document());
         end.movePosition(QTextCursor::End);
         const QPoint to = edit->viewport()->mapToGlobal(edit->cursorRect(end).center() + QPoint(4, 0));
         // One xdotool run for the whole drag: Qt's drag loop runs while
         // the pointer moves and lets go.
         QStringList drag = PointerAt(on) << "mousedown" << "1";
         for (int step = 1; step <= 8; ++step)
           drag << "sleep" << "0.05" << PointerAt(on + (to - on) * step / 8);
         drag << "sleep" << "0.2" << "mouseup" << "1";
         QProcess xdotool;
         xdotool.start("xdotool", drag);
         ASSERT_TRUE(platform::PumpingWaitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
       },
       " #1Marker"},
      {"Ctrl+V while nobody owns the clipboard",
       [](QPlainTextEdit*) {
         NobodyOwns(QClipboard::Clipboard);
         Xdotool({"key", "ctrl+End", "ctrl+v"});
       },
       "Marker #1"},
      {"a middle click while nobody owns the selection",
       [](QPlainTextEdit* edit) {
         NobodyOwns(QClipboard::Selection);
         Xdotool(PointerAt(Centre(edit->viewport())) << "click" << "2");
       },
       "Marker #1"},
  };
  platform::RecordingMessageBoxes boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "not shown";
    bool opened = false;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions()) {
          if (platform::FrameWnd::CommandIdOf(action) != CellCommand::kSetMarker) continue;
          Xdotool(PointerAt(menu->mapToGlobal(menu->actionGeometry(action).center())) << "click" << "1");
          return;
        }
      }
      auto* box = dynamic_cast<platform::Dialog*>(QApplication::activeModalWidget());
      auto* edit = box != nullptr ? box->Item<QPlainTextEdit>(CTextInputDlg::kEditId) : nullptr;
      if (edit == nullptr || !edit->hasFocus() || opened) return;
      opened = true;
      driver.stop();
      c.paste(edit);
      QTest::qWait(300);
      text = edit->toPlainText().toStdString();
      box->ClickButton(platform::IDCANCEL);
    });
    driver.start();
    Xdotool(PointerAt(packet3) << "click" << "1");
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return !driver.isActive(); }, 20000));
    QTest::qWait(200);
    EXPECT_EQ(text, c.expected);
  }
  EXPECT_TRUE(boxes.Shown().empty());
}

// The generation script editor: a paste brings the clipboard's text in,
// and one while nobody owns the clipboard or the selection brings nothing.
TEST_F(PasteOnXServer, TheScriptEditorPastesWhatTheClipboardHoldsAndNothingFromNobody) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->move(0, 0);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, 60000));
  platform::RecordingMessageBoxes boxes;
  Xdotool({"windowfocus", QString::number(frame->winId())});
  QTest::qWait(200);
  Xdotool({"key", "ctrl+n"});  // File > New
  CChildFrame* child = nullptr;
  ASSERT_TRUE(platform::PumpingWaitUntil([&] {
    child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    return child != nullptr && child->GetScriptEditorPane() != nullptr && child->GetScriptEditorPane()->isVisible();
  }, 10000));
  auto* editor = child->GetScriptEditorPane()->findChild<CGenCodeEditCtrl*>();
  ASSERT_NE(editor, nullptr);
  QTest::qWait(300);
  Xdotool(PointerAt(Centre(editor)) << "click" << "1");
  QTest::qWait(100);
  Xdotool({"type", "--delay", "20", "SOF 7"});
  QTest::qWait(200);
  ASSERT_EQ(editor->text().toStdString(), "SOF 7");

  NobodyOwns(QClipboard::Clipboard);
  Xdotool({"key", "ctrl+End", "ctrl+v"});
  QTest::qWait(300);
  EXPECT_EQ(editor->text().toStdString(), "SOF 7");
  NobodyOwns(QClipboard::Selection);
  Xdotool(PointerAt(Centre(editor)) << "click" << "2");
  QTest::qWait(300);
  EXPECT_EQ(editor->text().toStdString(), "SOF 7");
  QGuiApplication::clipboard()->setText("\nSOF 8");
  Xdotool({"key", "ctrl+End", "ctrl+v"});
  QTest::qWait(300);
  EXPECT_EQ(editor->text().toStdString(), "SOF 7\nSOF 8");
  EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
