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
#include <QDrag>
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

using testsupport::ClickForKeyboard;
using testsupport::Drive;
using testsupport::PointerAt;
using testsupport::WaitFor;

class PasteOnXServer : public apptest::OnXServerTest {};

QPoint Centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// Gives up this program's ownership of the clipboard (mode Clipboard) or of
// the primary selection: nobody owns it then.
void NobodyOwns(QClipboard::Mode mode) {
  QGuiApplication::clipboard()->clear(mode);
  WaitFor([mode] { return mode == QClipboard::Clipboard ? !QGuiApplication::clipboard()->ownsClipboard()
                                                         : !QGuiApplication::clipboard()->ownsSelection(); },
          "the clipboard given up");
}

// The text of the edit once the keys and clicks sent before have been
// handled: "!" is typed at its end and waited for (the X server hands the
// keys over in order), then taken off again.
std::string TextAfterInput(const std::function<std::string()>& text) {
  if (!testsupport::Xdotool({"key", "ctrl+End", "exclam"})) ADD_FAILURE() << "xdotool failed";
  std::string shown;
  WaitFor([&] { return !(shown = text()).empty() && shown.back() == '!'; }, "the \"!\" typed last");
  if (!shown.empty() && shown.back() == '!') shown.pop_back();
  return shown;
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
  QPoint packet3;
  ASSERT_TRUE(WaitFor([&] { return !(packet3 = DrawnTextOnScreen(*view, "3")).isNull(); }, "packet 3's number drawn"));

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
         WaitFor([&] { return edit->textCursor().selectedText() == "Marker"; }, "\"Marker\" selected by the double click");
         // Past the double-click time: a press at once would be a third
         // click (the whole line).
         QTest::qWait(QApplication::doubleClickInterval() + 200);
         QTextCursor end(edit->document());
         end.movePosition(QTextCursor::End);
         const QPoint to = edit->viewport()->mapToGlobal(edit->cursorRect(end).center() + QPoint(4, 0));
         // The button pressed on the word, the pointer moved step by step
         // until the program's drag runs (its loop, with the pointer held,
         // runs this too), then the rest of the way and let go.
         Xdotool(PointerAt(on) << "mousedown" << "1");
         int step = 0;
         bool released = false;
         Drive(
             [&] {
               if (released) return QGuiApplication::mouseButtons() == Qt::NoButton;
               if (edit->findChild<QDrag*>() == nullptr && step < 4) {
                 Xdotool(PointerAt(on + (to - on) * ++step / 8));
                 return false;
               }
               QStringList rest;
               while (step < 8) rest << PointerAt(on + (to - on) * ++step / 8);
               Xdotool(rest << "mouseup" << "1");
               released = true;
               return false;
             },
             "the drag of the word, let go");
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
    bool clicked = false;
    ASSERT_TRUE(Xdotool(PointerAt(packet3) << "click" << "1"));
    Drive(
        [&] {
          if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
              if (clicked || platform::FrameWnd::CommandIdOf(action) != CellCommand::kSetMarker) continue;
              clicked = Xdotool(PointerAt(menu->mapToGlobal(menu->actionGeometry(action).center())) << "click" << "1");
            }
            return false;
          }
          auto* box = dynamic_cast<platform::Dialog*>(QApplication::activeModalWidget());
          auto* edit = box != nullptr ? box->Item<QPlainTextEdit>(CTextInputDlg::kEditId) : nullptr;
          if (edit == nullptr || !edit->hasFocus()) return false;
          c.paste(edit);
          text = TextAfterInput([edit] { return edit->toPlainText().toStdString(); });
          box->ClickButton(platform::IDCANCEL);
          return true;
        },
        "the cell menu's \"Set Marker\" and its box");
    ASSERT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, "the marker box closed"));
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
  ASSERT_TRUE(Xdotool({"windowfocus", QString::number(frame->winId())}));
  ASSERT_TRUE(WaitFor([&] { return frame->isActiveWindow(); }, "the main window active"));
  ASSERT_TRUE(Xdotool({"key", "ctrl+n"}));  // File > New
  CChildFrame* child = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
        return child != nullptr && child->GetScriptEditorPane() != nullptr && child->GetScriptEditorPane()->isVisible();
      },
      "File > New's script window"));
  auto* editor = child->GetScriptEditorPane()->findChild<CGenCodeEditCtrl*>();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(ClickForKeyboard(editor));
  ASSERT_TRUE(Xdotool({"type", "--delay", "20", "SOF 7"}));
  const auto text = [editor] { return editor->text().toStdString(); };
  ASSERT_EQ(TextAfterInput(text), "SOF 7");

  NobodyOwns(QClipboard::Clipboard);
  ASSERT_TRUE(Xdotool({"key", "ctrl+End", "BackSpace", "ctrl+v"}));
  EXPECT_EQ(TextAfterInput(text), "SOF 7");
  NobodyOwns(QClipboard::Selection);
  ASSERT_TRUE(Xdotool({"key", "ctrl+End", "BackSpace"}));
  ASSERT_TRUE(Xdotool(PointerAt(Centre(editor)) << "click" << "2"));
  EXPECT_EQ(TextAfterInput(text), "SOF 7");
  QGuiApplication::clipboard()->setText("\nSOF 8");
  ASSERT_TRUE(Xdotool({"key", "ctrl+End", "BackSpace", "ctrl+v"}));
  EXPECT_EQ(TextAfterInput(text), "SOF 7\nSOF 8");
  EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
