// The hover tip of the generation script editor and its context menu, with
// the X server's mouse and keys (xdotool): whichever way the menu opens
// (a right click before the tip came, a right click on a shown tip, the
// Menu key while the tip shows), no tip is drawn while the menu is up.
// The suite runs under an X server of its own (tools/testsupport/on-xvfb,
// the CTest test CellTipsOnXServer).
#include <functional>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "generator/GenVocabulary.h"
#include "generator/ui/CGenCodeEditCtrl.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "traceview/CChildFrame.h"

namespace {

using testsupport::ClickForKeyboard;
using testsupport::CloseMenusAndDialogs;
using testsupport::Drive;
using testsupport::PointerAt;
using testsupport::WaitFor;

class ScriptEditorTipOnXServer : public apptest::OnXServerTest {};

QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

TEST_F(ScriptEditorTipOnXServer, NoTipIsDrawnOverTheEditorsContextMenu) {
  const std::string help = gen::GenHelpText("to_eof");
  ASSERT_FALSE(help.empty());
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->move(0, 0);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, 60000));
  platform::RecordingMessageBoxes boxes;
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
  auto* editor = child->GetScriptEditorPane()->findChild<CGenCodeEditCtrl*>();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->TipsEnabled());
  ASSERT_TRUE(ClickForKeyboard(editor));
  ASSERT_TRUE(Xdotool({"type", "--delay", "20", "to_eof"}));
  ASSERT_TRUE(WaitFor([&] { return editor->text() == "to_eof"; }, "\"to_eof\" typed")) << editor->text().toStdString();

  // The middle of the word and a place of the editor far from any word.
  const auto onWord = [&] {
    const int x = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, 3L));
    const int y = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, 3L));
    return editor->viewport()->mapToGlobal(QPoint(x, y + editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL) / 2));
  };
  const auto awayFromText = [&] { return editor->mapToGlobal(QPoint(editor->width() - 20, editor->height() - 20)); };
  const auto tipShown = [&] { return QToolTip::isVisible() && QToolTip::text().toStdString() == help; };

  const std::pair<const char*, std::function<bool()>> openings[] = {
      // Still before the tip's delay: the pointer comes to rest and the
      // right button goes down at once.
      {"a right click before the tip came",
       [&] { return Xdotool(PointerAt(onWord()) << "click" << "3"); }},
      {"a right click on a shown tip",
       [&] {
         return Xdotool(PointerAt(onWord())) && WaitFor(tipShown, "the word's tip") &&
                Xdotool({"click", "3"});
       }},
      {"the Menu key while the tip shows",
       [&] {
         return Xdotool(PointerAt(onWord())) && WaitFor(tipShown, "the word's tip") && Xdotool({"key", "Menu"});
       }},
  };
  for (const auto& [what, open] : openings) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(Xdotool(PointerAt(awayFromText())));
    ASSERT_TRUE(WaitFor([] { return !QToolTip::isVisible() && OpenMenu() == nullptr; }, "no tip and no menu"));
    ASSERT_TRUE(ClickForKeyboard(editor));
    ASSERT_TRUE(open());
    // Once the menu is up the pointer rests where it was, well beyond the
    // tip's delay: no tip may be drawn while the menu is up. (One wait for
    // all of it: the menu's loop runs inside the wait, which ends by closing
    // the menu.)
    QElapsedTimer sinceMenu;
    std::string menuName;
    bool tipOverMenu = false;
    std::string tipText;
    ASSERT_TRUE(Drive(
        [&] {
          QMenu* menu = OpenMenu();
          if (!sinceMenu.isValid()) {
            if (menu != nullptr) sinceMenu.start(), menuName = menu->objectName().toStdString();
            return false;
          }
          if (menu != nullptr && QToolTip::isVisible()) tipOverMenu = true, tipText = QToolTip::text().toStdString();
          if (!tipOverMenu && sinceMenu.elapsed() < 3000) return false;
          if (menu != nullptr) menu->close();
          return true;
        },
        "the editor's context menu"));
    EXPECT_EQ(menuName, "2175");
    EXPECT_FALSE(tipOverMenu) << "tip \"" << tipText << "\" drawn over the menu";
    CloseMenusAndDialogs();
  }
}

}  // namespace
