// A cell's tip as a user meets it on a real X server: the pointer, moved by
// the X server's test extension (xdotool), rests on the red value of the
// sample trace's first row and the tip tells why it is red. The suite runs
// under an X server of its own (tools/testsupport/on-xvfb, the CTest test
// CellTipsOnXServer).
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "platform/core/Messages.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CInfoTipWnd.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"

namespace {

// Moves the X server's pointer as a mouse would.
void MovePointer(QPoint global) {
  ASSERT_TRUE(testsupport::Xdotool(testsupport::PointerAt(global)));
}

class CellTipOnXServer : public apptest::OnXServerTest {};

TEST_F(CellTipOnXServer, TheRedValueOfABusConditionTellsWhyWhenThePointerRestsOnIt) {
  // The sample trace as the build makes it ("tracetool synth").
  const std::string sample = apptest::MakeSampleTrace();
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, sample);
  ASSERT_NE(child, nullptr);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  CInfoTipWnd* tip = view->GetTipWindow();
  ASSERT_NE(tip, nullptr);
  // A loaded machine can take longer than the tip's five seconds to put it
  // on the screen: the tip stays until the pointer leaves.
  tip->SetDelayTime(CInfoTipWnd::TTDT_AUTOPOP, 600000);
  // The painted rows have given the tip window their regions.
  ASSERT_TRUE(testsupport::WaitFor([&] { return tip->GetToolCount() > 0; }, "the cells' tips registered"));

  // The first red value on screen: the single-ended zero of packet 0, on a
  // high-speed branch.
  CCell* red = nullptr;
  for (int r = 0; r < view->GetRowCount() && red == nullptr; ++r) {
    view->GetRow(r)->ForEachCell([&](CCell& cell) {
      if (red == nullptr && cell.IsError() && !cell.ValueRect().IsEmpty()) red = &cell;
    });
  }
  ASSERT_NE(red, nullptr);
  const platform::Rect& value = red->ValueRect();
  const QPoint inside(value.left + value.Width() / 2 - view->GetHorizontalScrollPosition(),
                      value.top + value.Height() / 2);
  // From outside the view onto the cell, as a hand moves the mouse.
  MovePointer(view->mapToGlobal(QPoint(view->width() - 40, view->height() - 40)));
  MovePointer(view->mapToGlobal(inside));
  ASSERT_TRUE(testsupport::WaitFor([&] { return tip->isVisible(); }, "the tip shown"));
  // The X server has put it on the screen.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(tip, 60000));
  EXPECT_EQ(tip->GetShownText(), "Single Ended Zero: High Speed Branch SE0!! This is highly unexpected!");
  // Below the pointer, at the tip's offset.
  EXPECT_EQ(tip->geometry().topLeft(), view->mapToGlobal(inside) + QPoint(0, 20));

  // Off the cells the tip goes.
  MovePointer(view->mapToGlobal(QPoint(view->width() - 40, view->height() - 40)));
  EXPECT_TRUE(testsupport::WaitFor([&] { return !tip->isVisible(); }, "the tip gone"));
}

}  // namespace
