// Messages raised while a window builds and paints its rows: a decoding
// script that names neither UsbClassCode nor UsbVendorId, a generator
// script's wrap on an undeclared memory segment. Each comes up once the
// window has painted, never from inside the paint (the event loop of a box
// opened there paints the window again from the half-done paint, and the
// program ended), and the window works on.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QBackingStore>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CommandIds.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "tools/testsupport/HookGuard.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceView.h"

namespace {

using ScriptMessageWhilePainting = apptest::UserScriptsTest;

// Whether a window of the program is being painted now (a painter is open
// on its backing store, the picture its widgets paint into).
bool AnyWindowPainting() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    QBackingStore* store = w->backingStore();
    if (store != nullptr && store->paintDevice() != nullptr && store->paintDevice()->paintingActive()) return true;
  }
  return false;
}

struct ShownBox {
  std::string text;
  bool duringPaint;
};

TEST_F(ScriptMessageWhilePainting, AScriptsErrorSaysSoAfterThePaint) {
  struct Case {
    const char* what;
    const char* script;  // a decoding script of the user's, or none
    const char* file;    // the file opened
    const char* text;
    bool transfers;      // the user clicks the transfer level's button
    const char* message;
  };
  const Case cases[] = {
      {"a vendor request script and a class request",
       "set OutputType = \"VendThing\";\nset UsbDecodeType = \"Request\";\nset UsbReqType = \"Vendor\";\n",
       "script.usb", "speed fs\nSETUP 1 0\nDATA0 21 0A 00 00 00 00 00 00\nACK\nIN 1 0\nDATA1\nACK\n", true,
       "Script VendThing assigned to request has an error\nVerify that you have declared at least\n"
       "UsbClassCode or UsbVendorId\nin the Script File.\nThese are case-sensitive."},
      {"an endpoint script and a bulk transfer",
       "set OutputType = \"EndThing\";\nset UsbDecodeType = \"Endpoint\";\nset UsbEndpDir = \"Out\";\n"
       "set UsbEndpId = 1;\n",
       "script.usb", "speed fs\nOUT 3 2\nDATA0 01 02 03\nACK\nOUT 3 2\nDATA1 04\nACK\n", true,
       "Script EndThing assigned to endpoint has an error\nVerify that you have declared at least\n"
       "UsbClassCode or UsbVendorId\nin the Script File.\nThese are case-sensitive."},
      {"a generator script's wrap on an undeclared segment", nullptr, "wrap.utg",
       "file_speed=FULL file_mode=DEVICE\nbegin_config=HERE\n"
       "config_endpoint=CONTROL addr=0 endp=0 direction=OUT endp_mem_seg=1\nend_config=HERE\npid=ACK\nwrap=6\n",
       false,
       "wrap=6 (or loop=6) found in .utg file, but there is no\ncorresponding endp_mem_seg=6 declaration\n"
       "in the endpoint configuration section."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(scripts_);
    std::filesystem::create_directories(scripts_);
    if (c.script != nullptr) std::ofstream(scripts_ / "nokey.dec") << "set ModuleType = \"DataBlock Decoder\";\n" << c.script;
    std::vector<ShownBox> shown;
    testsupport::HookGuard boxes(&platform::SetMessageBoxHandler, [&](const platform::MessageBoxRequest& r) {
      shown.push_back({r.text, AnyWindowPainting()});
      return platform::DefaultAnswer(r.type);
    });
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    frame->resize(1000, 700);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + c.file;
    if (c.transfers) path = apptest::MakeTrace(c.file, c.text);
    else std::ofstream(path, std::ios::binary) << c.text;
    ASSERT_NE(app.OpenDocumentFile(path), nullptr);
    auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
    ASSERT_NE(child, nullptr);
    apptest::SettleChildFrame(child);
    if (c.transfers) {
      // The user clicks the transfer level's button of the View Level bar.
      CommandToolBar* bar = frame->FindToolBar(9408);
      ASSERT_NE(bar, nullptr);
      auto* transfers = qobject_cast<QToolButton*>(bar->widgetForAction(bar->ButtonAction(kCmdFirstLevel + 3)));
      ASSERT_NE(transfers, nullptr);
      QTest::mouseClick(transfers, Qt::LeftButton);
      apptest::SettleChildFrame(child);
    }
    // The message, once, and no box during a paint (the generator script
    // also hears at its load that device emulation takes Cadenzor mode).
    const auto times = [&] {
      return std::count_if(shown.begin(), shown.end(), [&](const ShownBox& b) { return b.text == c.message; });
    };
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return times() > 0; }, 10000)) << "no message";
    QTest::qWait(100);
    EXPECT_EQ(times(), 1);
    for (const ShownBox& b : shown) EXPECT_FALSE(b.duringPaint) << b.text;
    const std::size_t boxesBefore = shown.size();
    // The window paints on: a scroll to the end and back shows the rows.
    auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
    ASSERT_NE(view, nullptr);
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    view->repaint();
    EXPECT_FALSE(view->GetDrawnTexts().GetCount() == 0);
    EXPECT_EQ(shown.size(), boxesBefore);
  }
}

}  // namespace
