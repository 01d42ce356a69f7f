// The "View Level" toolbar taken off its row: floating, it shows the levels
// as a tree whose buttons work as the row's do.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/CMainFrame_p.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CommandIds.h"
#include "platform/core/Folders.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "tools/testsupport/ui/OtherProgram.h"
#include "trace/CViewSettings.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraLevelToolbar.h"

namespace {

using testsupport::PointerAt;
using testsupport::Xdotool;

class LevelToolbarOnXServer : public apptest::OnXServerTest {};

// The bar dragged by its handle into the middle of the window floats as the
// tree of levels; a click on its Transaction button shows transactions, as
// the docked row's button does; dragged back onto the row it is the row.
TEST_F(LevelToolbarOnXServer, TheFloatingTreesButtonsWork) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, apptest::MakeSampleTrace());
  ASSERT_NE(child, nullptr);
  CUsbMainFrame* frame = app.Frame();
  QToolBar* bar = frame->FindToolBar(CMainFrame::kLevelToolBarId);
  ASSERT_NE(bar, nullptr);
  ASSERT_FALSE(bar->isFloating());
  // A click that missed would open a menu and wait for the user.
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      ADD_FAILURE() << "a menu opened";
      popup->close();
    }
  });
  watchdog.start(1000);

  // Dragged by its handle into the middle of the window.
  ASSERT_TRUE(testsupport::FloatToolBar(*bar, frame->mapToGlobal(QPoint(frame->width() / 2, frame->height() / 2))));
  CTraLevelTreePanel* tree = nullptr;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        tree = bar->findChild<CTraLevelTreePanel*>();
        return tree != nullptr && tree->isVisible() && tree->findChildren<QToolButton*>().size() == 4;
      },
      "the floating bar's tree of four levels"));
  if (const char* png = std::getenv("LEVELBAR_GRAB")) bar->grab().save(png);

  QToolButton* transactions = nullptr;
  std::string states;
  for (QToolButton* button : tree->findChildren<QToolButton*>()) {
    states += button->toolTip().toStdString() + (button->isEnabled() ? " enabled; " : " grey; ");
    if (button->toolTip() == "Transaction level") transactions = button;
  }
  EXPECT_EQ(states,
            "Packet level enabled; Transaction level enabled; Split transaction level enabled; "
            "Transfer level enabled; ");
  ASSERT_NE(transactions, nullptr);
  CViewSettings* levels = child->GetViewSettings();
  ASSERT_FALSE(levels->GetViewLevels().Has(1));
  const QPoint centre = transactions->mapToGlobal(transactions->rect().center());
  ASSERT_TRUE(testsupport::WaitFor([&] { return testsupport::IsOnTopAt(*transactions, centre); },
                                   "the Transaction button on top"));
  ASSERT_TRUE(Xdotool(PointerAt(centre) << "click" << "1"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return levels->GetViewLevels().Has(1); }, "the transactions shown"));
  apptest::SettleChildFrame(child);
  EXPECT_TRUE(testsupport::WaitFor([&] { return transactions->isChecked(); }, "the Transaction button checked"));

  // A decoding script dropped into the scripts folder (from another
  // program) adds a level; the program looks when the user comes back to
  // it, and the floating bar shows the new level's button in the tree.
  const std::filesystem::path scripts = std::filesystem::path(platform::UserDataFolder()) / "Scripts";
  std::filesystem::create_directories(scripts);
  std::ofstream(scripts / "seven.dec") << "set ModuleType = \"Transaction Decoder\";\nset OutputType = \"Trans 7\";\n"
                                          "set InputType = \"Transfer\";\nset LevelName = \"Seven\";\n";
  testsupport::OtherProgram elsewhere;
  ASSERT_TRUE(elsewhere.Activate());
  ASSERT_TRUE(elsewhere.Return(frame->winId()));
  ASSERT_TRUE(testsupport::WaitFor([&] { return frame->isActiveWindow(); }, "the main window active"));
  tree = nullptr;
  ASSERT_TRUE(testsupport::WaitFor([&] {
    tree = bar->findChild<CTraLevelTreePanel*>();
    return tree != nullptr && tree->findChildren<QToolButton*>().size() == 5;
  }, "the new level's button in the tree"));
  for (QAction* action : bar->actions()) {
    if (platform::FrameWnd::CommandIdOf(action) != 0) EXPECT_FALSE(action->isVisible()) << action->text().toStdString();
  }
  std::filesystem::remove_all(scripts);

  // Back on the row: its buttons again, without the tree.
  ASSERT_TRUE(testsupport::DockToolBar(*bar, frame->mapToGlobal(QPoint(frame->width() - 60, 30))));
  EXPECT_EQ(bar->findChild<CTraLevelTreePanel*>(), nullptr);
  QWidget* rowButton = bar->widgetForAction(bar->actions().value(1));
  ASSERT_NE(rowButton, nullptr);
  EXPECT_TRUE(rowButton->isVisible());
  EXPECT_TRUE(rowButton->isEnabled());
}

}  // namespace
