// Windows as a user meets them on a real X server (the suite runs under an
// X server of its own, tools/testsupport/on-xvfb, with no window manager):
// the progress window of the first reading of the request and descriptor
// definition files is on the screen, drawn, while the files are read; the
// request window opens in front with its lines whole and takes the keys,
// so that Esc, typed on the X server, closes it; the torn-off "Hide
// devices" bar fits the rows of the trace window it follows.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "decoding/CClassDecodingManager.h"
#include "decoding/CDefinitionGroup.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/core/Messages.h"
#include "platform/core/Profile.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ModalLoop.h"
#include "search/dialogs/CUsbHideAddrEndpBar.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CRequestDecodeDlg.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"

namespace {

// What the X server shows where a window stands, and the window's own
// picture: equal when the window is drawn and nothing covers it.
QImage OnScreen(const QWidget* window) {
  const QRect r = window->geometry();
  return window->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(
      QImage::Format_RGB32);
}
QImage OwnPicture(QWidget* window) { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }

class WindowsOnXServer : public apptest::OnXServerTest {
 protected:
  void TearDown() override {
    app_.reset();
    apptest::ProgramSettingsTest::TearDown();
  }
  // The sample trace (as the build makes it) in a main window at the
  // screen's top left.
  CChildFrame* OpenSample() {
    std::ifstream in(std::string(ANALYZER_SOURCE_DIR) + "/data/samples/sample.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string sample = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/sample.usb";
    std::string error;
    EXPECT_TRUE(WriteUsbSynthTrace(text.str(), sample, 0, &error)) << error;
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    if (!app_->InitInstance()) return nullptr;
    frame_ = app_->Frame();
    frame_->move(0, 0);
    frame_->resize(1000, 760);
    frame_->show();
    if (app_->OpenDocumentFile(sample) == nullptr) return nullptr;
    auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    if (child == nullptr) return nullptr;
    apptest::SettleChildFrame(child);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame_, 60000));
    return child;
  }
  // Packets and transactions, the rows built.
  void ShowTransactions(CChildFrame* child) {
    frame_->OnCommand(kCmdFirstLevel + 1);
    apptest::SettleChildFrame(child);
    child->GetTraceView()->grab();
  }

  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CUsbMainFrame* frame_ = nullptr;
};

TEST_F(WindowsOnXServer, TheDefinitionFilesProgressWindowIsDrawnWhileTheyAreRead) {
  CChildFrame* child = OpenSample();
  ASSERT_NE(child, nullptr);
  CClassDecodingManager* manager = frame_->GetClassDecodingManager();
  ASSERT_NE(manager, nullptr);
  // The first file read (after the first step of the bar): the window is
  // on the screen as it draws itself. No event is handled meanwhile.
  std::string caption;
  bool drawn = false;
  manager->SetTextSource([&](const std::string& path, std::string& text) {
    if (caption.empty()) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = dynamic_cast<platform::Dialog*>(w);
        if (dialog == nullptr || dialog->TemplateId() != 206 || !dialog->isVisible()) continue;
        caption = dialog->windowTitle().toStdString();
        drawn = OnScreen(dialog) == OwnPicture(dialog);
      }
    }
    return ReadTextFile(path, text);
  });
  ShowTransactions(child);
  EXPECT_EQ(caption, "Reading Request/Descriptor definition files...");
  EXPECT_TRUE(drawn);
}

TEST_F(WindowsOnXServer, TheRequestWindowOpensInFrontWithWholeLinesAndEscClosesIt) {
  platform::Profile::User().RemoveKey("WindowPlacements", "IDD_REQUEST_DECODE");
  CChildFrame* child = OpenSample();
  ASSERT_NE(child, nullptr);
  ShowTransactions(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  // The SETUP cell of the first transaction row, clicked; its menu's
  // "&Decode Standard Request" chosen.
  QPoint at(-1, -1);
  for (int i = 0; i < view->GetRowCount() && at.x() < 0; ++i) {
    CTraceLine* row = view->GetRow(i);
    if (row->GetLevel() != 1) continue;
    row->ForEachCell([&](CCell& cell) {
      if (at.x() >= 0 || cell.CaptionText() != "SETUP") return;
      const platform::Rect& r = cell.ValueRect();
      at = QPoint((r.left + r.right) / 2 - view->GetHorizontalScrollPosition(), (r.top + r.bottom) / 2);
    });
  }
  ASSERT_GE(at.x(), 0);
  auto previous = CTraceView::SetPopupMenuHandler([](QMenu& menu, QPoint) -> QAction* {
    for (QAction* a : menu.actions())
      if (MenuCommandId(a) == kCmdFirstRequestDecoder) return a;
    return nullptr;
  });
  view->OnLButtonDown(0, at.x(), at.y());
  CTraceView::SetPopupMenuHandler(previous);
  CRequestDecodeDlg* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<CRequestDecodeDlg*>(w); d != nullptr && d->isVisible()) window = d;
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));

  // It takes the keys and nothing covers it.
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, "the keyboard in the window"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return OnScreen(window) == OwnPicture(window); },
                                   "the window shown on top as it draws itself"));
  for (std::uint32_t id : {CRequestDecodeDlg::kSetupEditId, CRequestDecodeDlg::kDataEditId}) {
    auto* edit = window->Item<QPlainTextEdit>(id);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->horizontalScrollBar()->maximum(), 0) << id << " cuts its lines at width " << edit->width();
  }
  ASSERT_TRUE(testsupport::Xdotool({"key", "Escape"}));
  EXPECT_TRUE(testsupport::WaitFor([&] { return !window->isVisible(); }, "the window closed by Escape"));
}

// The torn-off "Hide devices" bar fits the rows of the trace window it
// follows: it grows for a trace with more addresses and shrinks again for
// one with fewer.
TEST_F(WindowsOnXServer, TheTornOffHideDevicesBarFitsTheRowsOfTheTraceItFollows) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  ASSERT_NE(ShowTrace(app, apptest::MakeTrace("d57.usb", "SOF 1\nIN 5 2\nNAK\nOUT 7 1\nDATA0 01\nACK\n")), nullptr);
  ASSERT_NE(ShowTrace(app, apptest::MakeTrace("d9.usb", "SOF 1\nIN 9 1\nNAK\n")), nullptr);
  CUsbMainFrame* frame = app.Frame();
  QWidget* button = nullptr;
  for (QToolBar* bar : frame->findChildren<QToolBar*>()) {
    for (QAction* a : bar->actions())
      if (platform::FrameWnd::CommandIdOf(a) == kCmdHideDevices && bar->widgetForAction(a) != nullptr)
        button = bar->widgetForAction(a);
  }
  ASSERT_NE(button, nullptr);
  frame->UpdateCommandUi();
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(testsupport::WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, "the button's menu"));
  auto* tearOff = QApplication::activePopupWidget()->findChild<QToolButton*>("TearOff");
  ASSERT_NE(tearOff, nullptr);
  QTest::mouseClick(tearOff, Qt::LeftButton);
  auto* floating = frame->findChild<CUsbHideAddrEndpBar*>("HideDevicesBar");
  ASSERT_NE(floating, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(floating->window(), 60000));
  // Torn off, it shows the devices of the trace it came from, and its
  // window stands at the size it was given (no resize left to come from
  // the X server).
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        QWidget* window = floating->window();
        return floating->Row(9).size() == 1u && window->windowHandle() != nullptr &&
               window->windowHandle()->geometry().size() == window->size() &&
               !window->testAttribute(Qt::WA_PendingResizeEvent);
      },
      "the torn-off bar with the devices of d9.usb, at its size"));
  const QSize oneRow = floating->window()->size();

  QTabBar* tabs = frame->MdiArea()->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  // A tab clicked; then the bar shows the devices of that trace, and its
  // window takes the size they need.
  const auto clickTab = [&](const std::string& name, unsigned address, bool taller) {
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i).toStdString() == name) QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
    return testsupport::WaitFor(
        [&] {
          return floating->Row(address).size() == 1u &&
                 (taller ? floating->window()->height() > oneRow.height() : floating->window()->size() == oneRow);
        },
        "the devices of " + name + " in the bar, at their size");
  };
  EXPECT_TRUE(clickTab("d57.usb", 7, true)) << floating->window()->height() << " against " << oneRow.height();
  EXPECT_TRUE(clickTab("d9.usb", 9, false));
}

}  // namespace
