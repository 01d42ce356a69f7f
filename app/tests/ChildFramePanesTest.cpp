// The panes of a trace or generator window as the user floats them and
// sizes the program's window: a floating pane names its document, and a
// pane docked at the bottom leaves the view room when the window shrinks.
#include <fstream>
#include <string>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "platform/ui/ModalLoop.h"
#include "traceview/CChildFrame.h"

namespace {

class ChildFramePanesTest : public apptest::ProgramSettingsTest {
 protected:
  void TearDown() override {
    app_.reset();
    apptest::ProgramSettingsTest::TearDown();
  }
  // The program shown with the file open: its window, settled.
  CChildFrame* Open(const std::string& path) {
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    if (!app_->InitInstance()) return nullptr;
    CUsbMainFrame* frame = app_->Frame();
    frame->move(0, 0);
    frame->resize(1000, 760);
    frame->show();
    if (app_->OpenDocumentFile(path) == nullptr) return nullptr;
    auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    if (child != nullptr) apptest::SettleChildFrame(child);
    return child;
  }
  static std::string Script(const std::string& name) {
    const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
    std::ofstream(path) << "file_mode=HOST\nfile_speed=FULL\npid=OUT addr=1 endp=2\npid=DATA0 data=(01 02)\npid=ACK\n";
    return path;
  }

  std::unique_ptr<apptest::TestAnalyzerApp> app_;
};

// A double click on a docked pane's title floats it; on the floating
// window's title (the window system's frame) docks it again.
void DoubleClickTitle(QDockWidget* pane) {
  if (!pane->isFloating()) {
    QTest::mouseDClick(pane, Qt::LeftButton, {}, QPoint(pane->width() / 2, 4));
  } else {
    const QPointF at(pane->width() / 2.0, -8);
    QMouseEvent click(QEvent::NonClientAreaMouseButtonDblClick, at, pane->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane, &click);
  }
  platform::PumpUiEvents();
}

// The Traffic Summary of a trace, floated and docked again: while floating,
// "Traffic Summary - [<file>]", as the other floating panes.
TEST_F(ChildFramePanesTest, TheFloatingTrafficSummaryNamesItsTrace) {
  CChildFrame* child = Open(apptest::MakeTrace("summary.usb"));
  ASSERT_NE(child, nullptr);
  CCoreDockingControlBar* pane = child->GetTrafficSummaryPane();
  // Report > Traffic Summary.
  ASSERT_NE(apptest::ClickMenuItem(apptest::ClickMenuBarTitle(app_->Frame(), "R&eport"), "&Traffic Summary"), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pane->isVisible(); }));
  EXPECT_EQ(pane->windowTitle().toStdString(), "Traffic Summary");
  DoubleClickTitle(pane);
  ASSERT_TRUE(pane->isFloating());
  EXPECT_EQ(pane->windowTitle().toStdString(), "Traffic Summary - [summary.usb]");
  DoubleClickTitle(pane);
  ASSERT_FALSE(pane->isFloating());
  EXPECT_EQ(pane->windowTitle().toStdString(), "Traffic Summary");
}

// A generator window opens with its script editor docked at the bottom,
// most of the window high. When the program's window shrinks, the pane
// gives up height so that the trace view keeps a share of the window: it
// never ends at no height at all.
TEST_F(ChildFramePanesTest, AShrinkingWindowLeavesTheViewRoomBesideTheScriptEditor) {
  CChildFrame* child = Open(Script("shrink.utg"));
  ASSERT_NE(child, nullptr);
  CCoreDockingControlBar* editor = child->GetScriptEditorPane();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isVisible() && editor->height() > child->height() / 2; }))
      << editor->height() << " of " << child->height();
  QWidget* view = child->GetTraceView();
  ASSERT_NE(view, nullptr);
  for (int height : {500, 300, 760}) {
    SCOPED_TRACE(height);
    app_->Frame()->resize(1000, height);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->height() >= child->height() / 5 - 2; }))
        << "view " << view->height() << ", editor " << editor->height() << " of " << child->height();
    // The pane keeps the rest, and takes its height back as the window grows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->height() > child->height() / 2; }))
        << editor->height() << " of " << child->height();
  }
}

}  // namespace
