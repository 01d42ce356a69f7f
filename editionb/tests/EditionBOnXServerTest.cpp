// Edition B on a real X server, with the X server's mouse and keys
// (xdotool): every toolbar taken off its row works floating as it does
// docked, and the texts dragged over in the trace view go to the
// clipboard with Ctrl+C. The suite runs under an X server of its own
// (tools/testsupport/on-xvfb, the CTest test EditionBOnXServer).
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CMainFrame.h"
#include "app/CMainFrame_p.h"
#include "documents/CommandIds.h"
#include "editionb/CQuorbelAnalyzerApp.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/ModalLoop.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CViewSettings.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceView.h"

namespace {

using testsupport::PointerAt;
using testsupport::Xdotool;

// The edition B application without the test program's own arguments, and without registering file
// types or an automation server on the machine.
class XQuorbelApp : public CQuorbelAnalyzerApp {
 public:
  XQuorbelApp() { SetArguments({}); }
  ~XQuorbelApp() override {
    CloseAllDocuments(true);
    ExitInstance();
  }

 protected:
  void RegisterFileTypes() override {}
  bool RegisterAutomationServer() override { return true; }
};

class EditionBOnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp with app_ still null; TearDown runs all the same.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run by EditionBOnXServer)";
    // Each test from the program's first settings (the last test's levels
    // and hiding are not this one's).
    std::filesystem::remove_all(std::string(std::getenv("XDG_CONFIG_HOME")) + "/ZEDA/UsbQuorbel");
    platform::InitProgram("UsbQuorbel");
    // The settings folder was deleted above, so the profile is read again before the application
    // is built.
    platform::Profile::User().Reload();
    app_ = std::make_unique<XQuorbelApp>();
    ASSERT_TRUE(app_->InitInstance());
    frame_ = app_->GetMainFrame();
    frame_->move(0, 0);
    frame_->show();
    // The build's sample trace.
    std::ifstream in(std::string(ANALYZER_SOURCE_DIR) + "/data/samples/sample.txt", std::ios::binary);
    const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/sample.usb";
    std::string error;
    // The sample is text; it is first turned into a .usb trace, which is what the application
    // opens.
    ASSERT_TRUE(WriteUsbSynthTrace(std::string(std::istreambuf_iterator<char>(in), {}), path, 0, &error)) << error;
    ASSERT_NE(app_->OpenDocumentFile(path), nullptr);
    child_ = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    ASSERT_NE(child_, nullptr);
    // Decoding can go on after OpenDocumentFile has returned, so the job has to end before the
    // tests look at the view.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !child_->GetViewSettings()->IsJobRunning(); },
                                     "the trace window's decoding done"));
    view_ = dynamic_cast<CTraceView*>(child_->GetTraceView());
    ASSERT_NE(view_, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_, 60000));
    // The texts and their rectangles are known once the view has drawn them; the copy test finds
    // its row there.
    ASSERT_TRUE(testsupport::WaitFor([&] { return view_->GetDrawnTexts().GetCount() > 0; }, "the rows drawn"));
  }

  void TearDown() override {
    app_.reset();
    // Handles events still queued from the closed windows, so that they do not reach the next
    // test.
    platform::PumpUiEvents();
  }

  std::unique_ptr<XQuorbelApp> app_;
  // The fixture does not own these three: SetUp gets them through app_, and they are not to be
  // used after its reset.
  CMainFrame* frame_ = nullptr;
  CChildFrame* child_ = nullptr;
  CTraceView* view_ = nullptr;
};

TEST_F(EditionBOnXServer, EveryToolBarWorksFloating) {
  platform::RecordingMessageBoxes boxes;
  // Dialogs are answered at once with a cancel and file choices with an empty list, so a button
  // that opens one cannot hold up the sweep in a modal loop.
  auto previousModal = platform::Dialog::SetModalHandler([](platform::Dialog&) { return int(platform::IDCANCEL); });
  auto previousFiles =
      platform::SetFileDialogHandler([](platform::FileDialogRequest&) { return std::vector<std::string>(); });
  // The windows visible before the sweep; closeOpened leaves these open.
  std::set<QWidget*> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) windows.insert(w);
  // Handed to the sweep to clear away what a button opened: first an active popup, then new
  // top-level windows. Toolbars are spared, because a floating toolbar is a top-level window
  // itself. The trace window is activated again at the end, as the opened windows may have taken
  // its place.
  const auto closeOpened = [&] {
    QTest::qWait(100);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && windows.count(w) == 0 && qobject_cast<QToolBar*>(w) == nullptr) w->close();
    child_->MDIActivate();
    QTest::qWait(100);
  };
  std::string problems;
  int bars = 0;
  for (CommandToolBar* bar : frame_->ToolBars()) {
    if (!bar->isVisible()) continue;
    ++bars;
    for (const std::string& p : testsupport::SweepFloatingToolBar(
             *bar, frame_->mapToGlobal(QPoint(frame_->width() / 2, frame_->height() / 2)),
             frame_->mapToGlobal(QPoint(frame_->width() - 60, 30)), closeOpened))
      problems += p + "\n";
  }
  // Without this count a sweep that found no visible bar would pass, as its problem text would be
  // empty too.
  EXPECT_EQ(bars, 4);  // Standard, Frequently Used, Analysis, View Level
  EXPECT_EQ(problems, "");
  // The handlers outlive this test unless they are put back. The checks above are EXPECT, not
  // ASSERT, so a failed one still lets these lines run.
  platform::Dialog::SetModalHandler(previousModal);
  platform::SetFileDialogHandler(previousFiles);
}

TEST_F(EditionBOnXServer, CtrlCCopiesTheTraceTextsDraggedOver) {
  QPoint row4;
  const CDrawnTextList& texts = view_->GetDrawnTexts();
  // Looks for the text "4" and takes the middle height of its rectangle: top 20 and bottom 36
  // would give y 28. As x is 2, a found point is not null, so isNull means not found yet.
  for (int i = 0; i < texts.GetCount() && row4.isNull(); ++i) {
    const platform::Rect& r = texts.GetAt(i).rect;
    if (texts.GetAt(i).text == "4") row4 = QPoint(2, (r.top + r.bottom) / 2);
  }
  ASSERT_FALSE(row4.isNull());
  ASSERT_TRUE(Xdotool({"windowfocus", QString::number(frame_->winId())}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return frame_->isActiveWindow(); }, "the main window active"));
  QGuiApplication::clipboard()->setText("before");
  // Drags from near the top right corner down to the left edge of row 4, across the rows in
  // between.
  testsupport::DragWithMouse(view_->mapToGlobal(QPoint(view_->width() - 40, 3)), view_->mapToGlobal(row4));
  // Let go once every move before it was handled.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return QGuiApplication::mouseButtons() == Qt::NoButton && !view_->GetDrawnTexts().GetSelectedText().empty(); },
      "the drag's selection"));
  ASSERT_TRUE(Xdotool({"key", "ctrl+c"}));
  EXPECT_TRUE(testsupport::WaitFor([&] { return QGuiApplication::clipboard()->text() != "before"; },
                                   "the copied texts on the clipboard"));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), view_->GetDrawnTexts().GetSelectedText());
  // rfind at position 0 tests for a prefix: the copied text must begin with row 0.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString().rfind("0 -->", 0), 0u);
}

}  // namespace
