// The tip of a packet row's time stamp, shown as the pointer rests on the
// cell's caption: the description of a USB time stamp as a bus position,
// every one of its lines inside the tip window.
#include <fstream>
#include <sstream>
#include <string>

#include <QCursor>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "platform/core/Messages.h"
#include "platform/ui/ModalLoop.h"
#include "traceview/CChildFrame.h"
#include "traceview/CInfoTipWnd.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"
#include "traceview/CUsbItemCells.h"

namespace {

class TimeStampTipTest : public apptest::ProgramSettingsTest {};

TEST_F(TimeStampTipTest, TheTipShowsEveryLineOfTheTimeStampsDescription) {
  std::ifstream in(std::string(ANALYZER_SOURCE_DIR) + "/data/samples/sample.txt");
  std::stringstream text;
  text << in.rdbuf();
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  ASSERT_NE(app.OpenDocumentFile(apptest::MakeTrace("stamps.usb", text.str())), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  CInfoTipWnd* tip = view->GetTipWindow();
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return tip->GetToolCount() > 0; }, 10000));

  // The time stamp of the first SOF (row 5); the pointer rests on its caption.
  CCell* stamp = nullptr;
  view->GetRow(5)->ForEachCell([&](CCell& cell) {
    if (stamp == nullptr && dynamic_cast<CUsbTimeStampCell*>(&cell) != nullptr) stamp = &cell;
  });
  ASSERT_NE(stamp, nullptr);
  const platform::Rect& caption = stamp->CaptionRect();
  const QPoint at(caption.left + caption.Width() / 2 - view->GetHorizontalScrollPosition(),
                  caption.top + caption.Height() / 2);
  QCursor::setPos(view->mapToGlobal(at));
  tip->RelayEvent(view, WM_MOUSEMOVE, {at.x(), at.y()});
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return tip->isVisible(); }, 10000));

  const std::string shown = tip->GetShownText();
  EXPECT_EQ(shown,
            "(Decimal)  Seconds.uFrameCount uFrameOffset\n"
            "  uFrameCount is 0-7999 125 uSec intervals\n"
            "  uFrameOffset is 0-7499 16.66 nSec intervals (60MHz sampling)\n"
            "Time Stamp is taken at the BEGINNING of this packet/bus condition\n"
            "(At end of Sync for Low and Full speed packets)");
  // Laid out in the tip's text area (its client area less the margins of
  // 2 and 3 pixels), the lines take no more than the area's height.
  const QFontMetrics metrics(tip->font());
  const QRect area(0, 0, tip->width() - 5, 1 << 20);
  const QRect needed = metrics.boundingRect(area, Qt::TextWordWrap | Qt::TextExpandTabs, QString::fromStdString(shown));
  EXPECT_LE(needed.height(), tip->height() - 5);
  EXPECT_LE(needed.width(), tip->width() - 5);
}

}  // namespace
