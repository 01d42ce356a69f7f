// The handles of an opened data block, dragged with the mouse in the trace
// window: the right edge of a ragged block's full lines and of its last
// line set the bytes a line holds, the way the edge moves.
#include <cstdlib>
#include <string>

#include <QTest>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "traceview/CTraceView.h"
#include "platform/core/Text.h"
#include "platform/ui/ModalLoop.h"
#include "traceview/CChildFrame.h"
#include "traceview/CDataFieldCell.h"
#include "traceview/CTraceLine.h"
#include "traceview/CUsbTraceView.h"

namespace {

// A bulk IN packet of 300 data bytes.
std::string LongPacketTrace() {
  std::string text = "speed hs\nIN 3 1\nDATA0";
  for (int i = 0; i < 300; ++i) text += " " + std::to_string(10 + i % 90);
  return text + "\nACK\n";
}

class DataBlockHandlesTest : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    apptest::ProgramSettingsTest::SetUp();
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    ASSERT_TRUE(app_->InitInstance());
    CUsbMainFrame* frame = app_->Frame();
    frame->GetDefaultDisplayOptions()->ExpandDataFields = 1;
    frame->resize(1600, 900);
    frame->show();
    ASSERT_NE(app_->OpenDocumentFile(apptest::MakeTrace("long.usb", LongPacketTrace())), nullptr);
    child_ = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    ASSERT_NE(child_, nullptr);
    child_->showMaximized();
    apptest::SettleChildFrame(child_);
    view_ = dynamic_cast<CUsbTraceView*>(child_->GetTraceView());
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    app_.reset();
    apptest::ProgramSettingsTest::TearDown();
  }

  // The data block as the window shows it now, or null.
  CDataFieldCell* Block() {
    view_->repaint();
    platform::PumpUiEvents();
    for (int r = 0; r < view_->GetRowCount(); ++r) {
      CDataFieldCell* found = nullptr;
      view_->GetRow(r)->ForEachCell([&](CCell& cell) {
        auto* data = dynamic_cast<CDataFieldCell*>(&cell);
        if (data != nullptr && data->GetLength() == 300) found = data;
      });
      if (found != nullptr) return found;
    }
    return nullptr;
  }
  // A press at from, moves to `to` in steps with the window's events run
  // between them, and the release there (window coordinates).
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(view_, Qt::LeftButton, Qt::NoModifier, from);
    platform::PumpUiEvents();
    for (int step = 1; step <= 4; ++step) {
      QTest::mouseMove(view_, from + (to - from) * step / 4);
      platform::PumpUiEvents();
    }
    // DATA_BLOCK_GRAB=prefix writes the window during the drag and after it.
    const char* grab = std::getenv("DATA_BLOCK_GRAB");
    if (grab != nullptr) view_->grab().save(QString("%1-%2-during.png").arg(grab).arg(++grabs_));
    QTest::mouseRelease(view_, Qt::LeftButton, Qt::NoModifier, to);
    apptest::SettleChildFrame(child_);
    if (grab != nullptr) view_->grab().save(QString("%1-%2-after.png").arg(grab).arg(grabs_));
  }

  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CChildFrame* child_ = nullptr;
  CUsbTraceView* view_ = nullptr;
  int grabs_ = 0;
};

// 300 bytes at 32 a line leave a last line of 12. Each right-edge handle
// (the full lines' edge, the short last line's edge) pressed and let go
// where it is keeps the layout; dragged left by a third of the lines'
// width it narrows the lines, dragged right it widens them.
TEST_F(DataBlockHandlesTest, RightEdgesOfARaggedBlockMoveTheLinesEdgeWithThePointer) {
  CDataFieldCell* block = Block();
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->GetBytesPerLine(), 32);
  // The right arrow key scrolls the block's right edge into the window,
  // where the pointer can take it.
  for (int i = 0; i < 10 && block->ValueRect().right - view_->GetHorizontalScrollPosition() > view_->width() - 40;
       ++i) {
    QTest::keyClick(view_, Qt::Key_Right);
    block = Block();
    ASSERT_NE(block, nullptr);
  }
  const platform::Rect v = block->ValueRect();
  const int lineHeight = block->GetLineHeight();
  const int scroll = view_->GetHorizontalScrollPosition();
  // The full lines' edge, just right of the block beside its second line;
  // the last line's edge, 12 bytes of 32 from the left.
  const QPoint fullEdge(v.right - scroll, v.top + lineHeight + lineHeight / 2);
  const int lastLineTop = v.top + 9 * (lineHeight - 1);
  const CellOutline* lastOutline = nullptr;
  for (int x = v.left; x < v.right && lastOutline == nullptr; ++x) {
    const CellOutline* hit = block->HitTestSecondaryOutline({x, lastLineTop + lineHeight / 2});
    if (hit != nullptr && hit->x1 < v.right - 10) lastOutline = hit;
  }
  ASSERT_NE(lastOutline, nullptr) << "no handle at the short last line's edge";
  const QPoint lastEdge(lastOutline->x1 + 2 - scroll, lastLineTop + lineHeight / 2);
  ASSERT_NE(block->HitTestSecondaryOutline({fullEdge.x() + scroll, fullEdge.y()}), nullptr);
  ASSERT_TRUE(view_->rect().contains(fullEdge) && view_->rect().contains(lastEdge));

  const int third = v.Width() / 3;
  const struct {
    const char* what;
    QPoint at;
    int dx;
    bool narrower, wider;
  } cases[] = {
      {"full lines, let go where pressed", fullEdge, 0, false, false},
      {"full lines, dragged left", fullEdge, -third, true, false},
      {"full lines, dragged right", fullEdge, third, false, true},
      {"last line, let go where pressed", lastEdge, 0, false, false},
      {"last line, dragged left", lastEdge, -third / 2, true, false},
  };
  // A menu that opens instead of a drag fails the case.
  int menus = 0;
  auto previous = CTraceView::SetPopupMenuHandler([&](QMenu&, QPoint) -> QAction* {
    ++menus;
    return nullptr;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A press inside the block opens its menu unless menus come with the
    // right button: the last line's edge lies inside it.
    view_->GetDisplayOptions()->CellContextMenu = c.at == lastEdge ? 1 : 0;
    // Back to 32 bytes a line: a press and release on the full lines'
    // edge where it is.
    block = Block();
    ASSERT_NE(block, nullptr);
    if (block->GetBytesPerLine() != 32) {
      view_->GetUsbDisplayOptions()->StepFunction.reset();
      view_->GoToItem(view_->GetTopItem(), true);
      apptest::SettleChildFrame(child_);
      block = Block();
      ASSERT_NE(block, nullptr);
      ASSERT_EQ(block->GetBytesPerLine(), 32);
    }
    Drag(c.at, c.at + QPoint(c.dx, 0));
    block = Block();
    ASSERT_NE(block, nullptr);
    const int bytes = block->GetBytesPerLine();
    if (c.narrower) {
      EXPECT_LT(bytes, 32);
      EXPECT_GE(bytes, 8);
    } else if (c.wider) {
      EXPECT_GT(bytes, 32);
    } else {
      EXPECT_EQ(bytes, 32);
    }
    // The dump shows it: its second line starts at that address (decimal
    // or hexadecimal, as the options have it).
    const std::string& dump = block->ValueText();
    EXPECT_TRUE(dump.find(platform::StrFormat("%*i: ", block->GetAddressDigits(), bytes)) != std::string::npos ||
                dump.find(platform::StrFormat("0x%0*X:", block->GetAddressDigits(), bytes)) != std::string::npos)
        << bytes << "\n" << dump;
  }
  CTraceView::SetPopupMenuHandler(previous);
  EXPECT_EQ(menus, 0);
}

}  // namespace
