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

using testsupport::PointerAt;
using testsupport::Xdotool;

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
  Xdotool({"windowfocus", QString::number(frame->winId())});
  QTest::qWait(200);
  Xdotool({"key", "ctrl+n"});
  CChildFrame* child = nullptr;
  ASSERT_TRUE(platform::PumpingWaitUntil([&] {
    child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    return child != nullptr && child->GetScriptEditorPane() != nullptr && child->GetScriptEditorPane()->isVisible();
  }, 10000));
  CCoreDockingControlBar* pane = child->GetScriptEditorPane();
  auto* editor = pane->findChild<CGenCodeEditCtrl*>();
  ASSERT_NE(editor, nullptr);
  QTest::qWait(300);
  const auto centre = [](QWidget* w) { return w->mapToGlobal(w->rect().center()); };
  Xdotool(PointerAt(centre(editor)) << "click" << "1");
  QTest::qWait(100);
  Xdotool({"type", "--delay", "20", "SOF 7"});
  QTest::qWait(200);
  ASSERT_EQ(editor->text().toStdString(), "SOF 7");

  // Each copy, the whole text selected first.
  QToolButton* copyButton = nullptr;
  for (QToolBar* bar : pane->findChildren<QToolBar*>())
    for (QAction* a : bar->actions())
      if (a->text() == "Copy") copyButton = qobject_cast<QToolButton*>(bar->widgetForAction(a));
  ASSERT_NE(copyButton, nullptr);
  const std::pair<const char*, std::function<void()>> copies[] = {
      {"Ctrl+C", [] { Xdotool({"key", "ctrl+c"}); }},
      {"Ctrl+Ins", [] { Xdotool({"key", "ctrl+Insert"}); }},
      {"the bar's Copy", [&] { Xdotool(PointerAt(centre(copyButton)) << "click" << "1"); }},
      {"the right-click Copy", [&] {
         QTimer::singleShot(400, [] {
           auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
           if (menu == nullptr) return;
           for (QAction* a : menu->actions())
             if (a->text().startsWith("&Copy")) Xdotool(PointerAt(menu->mapToGlobal(menu->actionGeometry(a).center())) << "click" << "1");
         });
         Xdotool(PointerAt(centre(editor)) << "click" << "3");
       }},
  };
  for (bool floating : {false, true}) {
    if (floating) {
      // A double click on the pane's caption floats it.
      Xdotool(PointerAt(pane->mapToGlobal(QPoint(40, 8))) << "click" << "--repeat" << "2" << "--delay" << "80" << "1");
      ASSERT_TRUE(platform::PumpingWaitUntil([&] { return pane->isFloating(); }, 5000));
      QTest::qWait(300);
    }
    for (const auto& [what, copy] : copies) {
      QGuiApplication::clipboard()->setText("before");
      // The click first (it gives a floating pane the keyboard), then the
      // whole text selected.
      Xdotool(PointerAt(centre(editor)) << "click" << "1");
      QTest::qWait(150);
      Xdotool({"key", "ctrl+a"});
      QTest::qWait(150);
      ASSERT_TRUE(editor->hasSelectedText());
      copy();
      QTest::qWait(700);
      EXPECT_EQ(Clipboard(), "SOF 7") << what << (floating ? " floating" : " docked");
    }
  }
}

}  // namespace
