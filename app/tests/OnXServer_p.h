// Program tests on a real X server: the suites named *OnXServer that
// tools/testsupport/on-xvfb runs (the CTest test CellTipsOnXServer); run
// elsewhere they are skipped.
#pragma once

#include <string>

#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "traceview/CChildFrame.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "tools/testsupport/ui/Waits.h"
#include "traceview/CTraceView.h"

namespace apptest {

class OnXServerTest : public ProgramSettingsTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run by CellTipsOnXServer)";
    ProgramSettingsTest::SetUp();
  }

  // The program's main window shown at the screen's top left with the trace
  // at path open and its window settled: that window, or nullptr with the
  // failure reported.
  static CChildFrame* ShowTrace(TestAnalyzerApp& app, const std::string& path) {
    CUsbMainFrame* frame = app.Frame();
    frame->move(0, 0);
    frame->show();
    if (app.OpenDocumentFile(path) == nullptr) {
      ADD_FAILURE() << "the program did not open " << path;
      return nullptr;
    }
    auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    if (child == nullptr) {
      ADD_FAILURE() << "no trace window for " << path;
      return nullptr;
    }
    SettleChildFrame(child);
    if (!QTest::qWaitForWindowExposed(frame, 60000)) {
      ADD_FAILURE() << "the main window was not shown";
      return nullptr;
    }
    return child;
  }

  // xdotool with the arguments: false, with the failure reported, when it
  // failed or did not end.
  static bool Xdotool(const QStringList& arguments) {
    if (testsupport::Xdotool(arguments)) return true;
    ADD_FAILURE() << "xdotool " << arguments.join(' ').toStdString() << " failed or did not end";
    return false;
  }
  static QStringList At(QPoint global) { return testsupport::PointerAt(global); }

  // The middle of the first text the view drew as `text`, on the screen
  // (global); a null point when it drew none.
  static QPoint DrawnTextOnScreen(CTraceView& view, const std::string& text) {
    const CDrawnTextList& texts = view.GetDrawnTexts();
    for (int i = 0; i < texts.GetCount(); ++i) {
      const platform::Rect& r = texts.GetAt(i).rect;
      if (texts.GetAt(i).text == text) return view.mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    return {};
  }
};

}  // namespace apptest
