// The collapsible splitter: hiding and showing a column with its pane ids,
// the active pane, the fixed tools width of mode 3 and bars that move only
// in mode 1.
#include "controls/CCollapsibleSplitterWnd.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

constexpr int kPane00 = 0xE900;

class SplitterTest : public ::testing::Test {
 protected:
  // The child frame's splitter: one row, the view and the 30-pixel tools pane.
  void CreateTraceSplitter(int width) {
    frame.resize(width, 300);
    splitter.CreateStatic(&frame, 1, 2);
    splitter.SetColumnInfo(0, width - 30, 0);
    splitter.SetPane(0, 0, view);
    splitter.SetPane(0, 1, tools);
    splitter.setGeometry(0, 0, width, 300);
    frame.show();
    splitter.RecalcLayout();
  }
  void Drag(int fromX, int toX) {
    const auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent e(type, QPointF(x, 100), QPointF(x, 100), button, held, Qt::NoModifier);
      QCoreApplication::sendEvent(&splitter, &e);
    };
    send(QEvent::MouseButtonPress, fromX, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, toX, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, toX, Qt::LeftButton, Qt::NoButton);
  }

  QWidget frame;
  CCollapsibleSplitterWnd splitter;
  QWidget* view = new QWidget;
  QWidget* tools = new QWidget;
};

TEST_F(SplitterTest, ChildFrameLayoutHidesAndShowsTheToolsColumn) {
  CreateTraceSplitter(400);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 370, 300));
  EXPECT_EQ(tools->geometry(), QRect(374, 0, 26, 300));
  EXPECT_EQ(splitter.GetPaneId(tools), kPane00 + 1);

  splitter.SetMode(2);
  EXPECT_EQ(splitter.GetColumnCount(), 1);
  EXPECT_EQ(splitter.GetHiddenColumn(), 1);
  EXPECT_FALSE(tools->isVisible());
  EXPECT_EQ(splitter.GetPaneId(tools), kPane00 + 2);  // one past the last column
  EXPECT_EQ(splitter.GetPane(0, 1), nullptr);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 400, 300));

  // Hiding twice does nothing the second time.
  splitter.HideColumn(0);
  EXPECT_EQ(splitter.GetColumnCount(), 1);
  EXPECT_TRUE(view->isVisible());

  splitter.SetMode(3);
  EXPECT_EQ(splitter.GetColumnCount(), 2);
  EXPECT_TRUE(tools->isVisible());
  EXPECT_EQ(splitter.GetPane(0, 1), tools);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 370, 300));
  EXPECT_EQ(tools->geometry(), QRect(374, 0, 26, 300));

  // Showing with nothing hidden does nothing.
  splitter.ShowColumn();
  EXPECT_EQ(splitter.GetColumnCount(), 2);

  // Mode 3 keeps the tools in the last 30 pixels as the window grows.
  splitter.resize(600, 300);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 570, 300));
  EXPECT_EQ(tools->geometry(), QRect(574, 0, 26, 300));
  int current = 0, minimum = 0;
  splitter.GetColumnInfo(0, current, minimum);
  EXPECT_EQ(current, 570);
  EXPECT_EQ(minimum, 570);
  // 30 pixels or less: the column sizes stay as they were.
  splitter.resize(30, 300);
  splitter.GetColumnInfo(0, current, minimum);
  EXPECT_EQ(minimum, 570);
}

TEST_F(SplitterTest, HidingTheActivePanesColumnActivatesTheNext) {
  CreateTraceSplitter(400);
  splitter.SetActivePane(0, 1);
  int row = -1, column = -1;
  EXPECT_EQ(splitter.GetActivePane(&row, &column), tools);
  EXPECT_EQ(column, 1);
  splitter.HideColumn(1);
  EXPECT_EQ(splitter.GetActivePane(&row, &column), view);
  EXPECT_EQ(column, 0);
}

TEST_F(SplitterTest, PaneIdsFollowAHiddenMiddleColumn) {
  frame.resize(600, 200);
  splitter.CreateStatic(&frame, 1, 3);
  splitter.setGeometry(0, 0, 600, 200);
  QWidget* third = new QWidget;
  splitter.SetColumnInfo(0, 200, 10);
  splitter.SetColumnInfo(1, 150, 10);
  splitter.SetPane(0, 0, view);
  splitter.SetPane(0, 1, tools);
  splitter.SetPane(0, 2, third);
  frame.show();
  splitter.RecalcLayout();
  EXPECT_EQ(third->geometry(), QRect(358, 0, 242, 200));

  splitter.SetActivePane(0, 1);
  splitter.HideColumn(1);
  EXPECT_EQ(splitter.GetActivePane(), third);  // the next column's pane
  EXPECT_EQ(splitter.GetPane(0, 1), third);
  EXPECT_EQ(splitter.GetPaneId(tools), kPane00 + 3);
  EXPECT_EQ(third->geometry(), QRect(204, 0, 396, 200));

  splitter.ShowColumn();
  EXPECT_EQ(splitter.GetPane(0, 1), tools);
  EXPECT_EQ(splitter.GetPane(0, 2), third);
  EXPECT_EQ(tools->geometry(), QRect(204, 0, 150, 200));  // its kept size
}

TEST_F(SplitterTest, BarsMoveOnlyInModeOne) {
  CreateTraceSplitter(400);
  Drag(372, 300);  // on the bar, mode 0
  EXPECT_EQ(view->width(), 370);
  splitter.SetMode(1);
  Drag(372, 300);
  EXPECT_EQ(view->width(), 300);
  EXPECT_EQ(tools->geometry(), QRect(304, 0, 96, 300));
  Drag(100, 50);  // not on a bar
  EXPECT_EQ(view->width(), 300);
}

}  // namespace

TEST_F(SplitterTest, OlderBuildKeepsTheColumnSizesOnResize) {
  splitter.SetOlderBuild(true);
  CreateTraceSplitter(400);
  splitter.SetMode(3);
  splitter.resize(600, 300);
  // Without the size handler the first column keeps its width and the
  // tools column takes what is left.
  EXPECT_EQ(view->geometry(), QRect(0, 0, 370, 300));
  EXPECT_EQ(tools->geometry(), QRect(374, 0, 226, 300));
}
