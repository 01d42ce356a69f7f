// Copy in the generation script editor as a user reaches it, with the X
// server's mouse and keys (xdotool): Ctrl+C, Ctrl+Ins, the editor bar's
// Copy button and the editor's right-click "Copy", with the editor pane
// docked in its window and floating; the clipboard is read back. The suite
// runs under an X server of its own (tools/testsupport/on-xvfb, the CTest
// test CellTipsOnXServer).
#include <functional>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "documents/CommandIds.h"
#include "generator/ui/CGenCodeEditCtrl.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/ModalLoop.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "traceview/CChildFrame.h"

namespace {

using testsupport::ClickForKeyboard;
using testsupport::Drive;
using testsupport::PointerAt;
using testsupport::WaitFor;

class ScriptEditorCopyOnXServer : public apptest::OnXServerTest {};

std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }

TEST_F(ScriptEditorCopyOnXServer, EveryCopyOfTheEditorFillsTheClipboardDockedAndFloating) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->move(0, 0);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, 60000));
  platform::RecordingMessageBoxes boxes;
  // File > New, as its key.
  ASSERT_TRUE(Xdotool({"windowfocus", QString::number(frame->winId())}));
  ASSERT_TRUE(WaitFor([&] { return frame->isActiveWindow(); }, "the main window active"));
  ASSERT_TRUE(Xdotool({"key", "ctrl+n"}));
  CChildFrame* child = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
        return child != nullptr && child->GetScriptEditorPane() != nullptr && child->GetScriptEditorPane()->isVisible();
      },
      "File > New's script window"));
  CCoreDockingControlBar* pane = child->GetScriptEditorPane();
  auto* editor = pane->findChild<CGenCodeEditCtrl*>();
  ASSERT_NE(editor, nullptr);
  const auto centre = [](QWidget* w) { return w->mapToGlobal(w->rect().center()); };
  ASSERT_TRUE(ClickForKeyboard(editor));
  ASSERT_TRUE(Xdotool({"type", "--delay", "20", "SOF 7"}));
  ASSERT_TRUE(WaitFor([&] { return editor->text() == "SOF 7"; }, "\"SOF 7\" typed")) << editor->text().toStdString();

  // Each copy, the whole text selected first.
  QToolButton* copyButton = nullptr;
  for (QToolBar* bar : pane->findChildren<QToolBar*>())
    for (QAction* a : bar->actions())
      if (a->text() == "Copy") copyButton = qobject_cast<QToolButton*>(bar->widgetForAction(a));
  ASSERT_NE(copyButton, nullptr);
  const std::pair<const char*, std::function<void()>> copies[] = {
      {"Ctrl+C", [&] { Xdotool({"key", "ctrl+c"}); }},
      {"Ctrl+Ins", [&] { Xdotool({"key", "ctrl+Insert"}); }},
      {"the bar's Copy", [&] { Xdotool(PointerAt(centre(copyButton)) << "click" << "1"); }},
      {"the right-click Copy", [&] {
         bool clicked = false;
         Xdotool(PointerAt(centre(editor)) << "click" << "3");
         Drive(
             [&] {
               auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
               if (menu == nullptr) return clicked;
               for (QAction* a : menu->actions())
                 if (!clicked && a->text().startsWith("&Copy"))
                   clicked = Xdotool(PointerAt(menu->mapToGlobal(menu->actionGeometry(a).center())) << "click" << "1");
               return false;
             },
             "the editor's menu and its \"Copy\" clicked");
       }},
  };
  for (bool floating : {false, true}) {
    if (floating) {
      // A double click on the pane's caption floats it.
      ASSERT_TRUE(Xdotool(PointerAt(pane->mapToGlobal(QPoint(40, 8))) << "click" << "--repeat" << "2" << "--delay"
                                                                       << "80" << "1"));
      ASSERT_TRUE(WaitFor([&] { return pane->isFloating() && pane->isVisible(); }, "the pane floating"));
    }
    for (const auto& [what, copy] : copies) {
      SCOPED_TRACE(std::string(what) + (floating ? " floating" : " docked"));
      QGuiApplication::clipboard()->setText("before");
      // The click first (it gives a floating pane the keyboard), then the
      // whole text selected.
      ASSERT_TRUE(Xdotool(PointerAt(centre(editor)) << "click" << "1"));
      ASSERT_TRUE(ClickForKeyboard(editor));
      ASSERT_TRUE(Xdotool({"key", "ctrl+a"}));
      ASSERT_TRUE(WaitFor([&] { return editor->hasSelectedText(); }, "the whole text selected"));
      copy();
      EXPECT_TRUE(WaitFor([] { return Clipboard() == "SOF 7"; }, "the text on the clipboard")) << Clipboard();
    }
  }
}

}  // namespace
