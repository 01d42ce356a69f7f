// The docking bar base: the child that had the focus last gets it back.
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "controls/CCoreDockingControlBar.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/QtSupport.h"

namespace {

TEST(DockingBarTest, TheChildThatHadTheFocusGetsItBack) {
  ASSERT_TRUE(platform::EnsureQtApplication());
  QMainWindow frame;
  auto* view = new QLineEdit(&frame);
  frame.setCentralWidget(view);
  auto* bar = new CCoreDockingControlBar;
  ASSERT_TRUE(bar->Create("Pane", &frame, 59447));
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* first = new QLineEdit;
  auto* second = new QLineEdit;
  layout->addWidget(first);
  layout->addWidget(second);
  bar->setWidget(content);
  frame.addDockWidget(Qt::LeftDockWidgetArea, bar);
  frame.show();
  frame.activateWindow();
  platform::PumpUiEvents();
  ASSERT_TRUE(frame.isActiveWindow());
  EXPECT_EQ(bar->ContentWindow(), content);
  EXPECT_EQ(bar->ControlId(), 59447);

  second->setFocus();
  platform::PumpUiEvents();
  EXPECT_EQ(bar->RememberedFocus(), second);

  // While the frame processes its activation nothing is remembered.
  CCoreDockingControlBar::SetRememberFocus(false);
  view->setFocus();
  platform::PumpUiEvents();
  EXPECT_EQ(bar->RememberedFocus(), second);
  EXPECT_TRUE(bar->RestoreFocus());
  platform::PumpUiEvents();
  EXPECT_EQ(QApplication::focusWidget(), second);
  EXPECT_EQ(bar->RememberedFocus(), nullptr);
  EXPECT_FALSE(bar->RestoreFocus());
  CCoreDockingControlBar::SetRememberFocus(true);

  // Leaving the pane for another window of the program forgets the child.
  first->setFocus();
  platform::PumpUiEvents();
  EXPECT_EQ(bar->RememberedFocus(), first);
  view->setFocus();
  platform::PumpUiEvents();
  EXPECT_EQ(bar->RememberedFocus(), nullptr);

  // A remembered child that no longer exists is not restored.
  second->setFocus();
  platform::PumpUiEvents();
  CCoreDockingControlBar::SetRememberFocus(false);
  delete second;
  EXPECT_FALSE(bar->RestoreFocus());
  CCoreDockingControlBar::SetRememberFocus(true);
}

}  // namespace
