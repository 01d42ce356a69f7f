// The "USB Request" window: a request's texts, Next and Previous through
// the trace's requests with "No more requests" at either end, and the
// endpoint mode without the setup pane and the step buttons.
#include <gtest/gtest.h>

#include <QFontInfo>

#include "legacy/DravoDefinitions.h"
#include "legacy/dravo/CUsbRequestDlg.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "platform/core/MessageBox.h"

using namespace legacy;

TEST(RequestWindow, StepsThroughRequests) {
  auto doc = legacytest::MemoryDoc(
      "SETUP 2 0\nDATA0 80 06 00 01 00 00 02 00\nACK\nIN 2 0\nDATA1 12 01\nACK\nOUT 2 0\nDATA1\nACK\n"  // 0-8
      "IN 2 1\nDATA0 01 02\nACK\n"                                                                   // 9-11
      "SETUP 2 0\nDATA0 00 09 01 00 00 00 00 00\nACK\nIN 2 0\nDATA1\nACK\n");                        // 12-16
  CDravoDefinitions definitions({std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/"});
  std::vector<std::int64_t> shown;
  CUsbRequestDlg window(nullptr, *doc, definitions, [&](std::int64_t p) { shown.push_back(p); }, 768);
  std::vector<platform::MessageBoxRequest> messages;
  auto previous = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
    messages.push_back(r);
    return platform::IDOK;
  });
  window.ShowDecoded(0, 2500, false, 0);
  EXPECT_EQ(window.windowTitle().toStdString(), "Standard Request (packet #0)");
  EXPECT_EQ(window.FontHeight(), 16);
  EXPECT_TRUE(window.GetDlgItem(CUsbRequestDlg::kNext)->isVisibleTo(&window));
  EXPECT_TRUE(window.GetDlgItem(CUsbRequestDlg::kDataEdit)->isVisibleTo(&window));
  EXPECT_GT(window.GetDlgItem(CUsbRequestDlg::kDataEdit)->x(), window.GetDlgItem(CUsbRequestDlg::kSetupEdit)->x());
  // Previous and Next in the font of Done, not the panes' fixed-pitch one.
  auto fontOf = [&window](std::uint32_t id) {
    const QFontInfo info(window.GetDlgItem(id)->font());
    return info.family().toStdString() + " " + std::to_string(info.pixelSize());
  };
  EXPECT_EQ(fontOf(CUsbRequestDlg::kPrevious), fontOf(platform::IDOK));
  EXPECT_EQ(fontOf(CUsbRequestDlg::kNext), fontOf(platform::IDOK));
  // Previous on the first request: the message, the request stays.
  EXPECT_FALSE(window.Step(false));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "No more requests");
  EXPECT_EQ(messages[0].text,
            "There are no more USB device requests recorded\nin the remaining portion of the trace file.");
  EXPECT_EQ(window.Packet(), 0u);
  // Next: the second request, its decoder, the view at its packet.
  EXPECT_TRUE(window.Step(true));
  EXPECT_EQ(window.Packet(), 12u);
  EXPECT_EQ(window.Command(), 2500);
  EXPECT_EQ(shown, std::vector<std::int64_t>{12});
  EXPECT_NE(window.SetupText().find("  bRequest:  SET_CONFIGURATION"), std::string::npos) << window.SetupText();
  EXPECT_TRUE(window.DataText().empty());
  EXPECT_FALSE(window.GetDlgItem(CUsbRequestDlg::kDataEdit)->isVisibleTo(&window));
  EXPECT_FALSE(window.Step(true));
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_TRUE(window.Step(false));
  EXPECT_EQ(window.Packet(), 0u);
  // Endpoint mode: no setup pane, no step buttons.
  window.ShowDecoded(9, 2700, true, 0x96);
  EXPECT_EQ(window.windowTitle().toStdString(), "Endpoint Data (Packet #9)");
  EXPECT_FALSE(window.GetDlgItem(CUsbRequestDlg::kSetupEdit)->isVisibleTo(&window));
  EXPECT_FALSE(window.GetDlgItem(CUsbRequestDlg::kNext)->isVisibleTo(&window));
  EXPECT_FALSE(window.GetDlgItem(CUsbRequestDlg::kPrevious)->isVisibleTo(&window));
  platform::SetMessageBoxHandler(previous);
  GlobalDescriptorList().clear();
}

// The window is as large as its panes and buttons with a margin of 10
// pixels, and keeps that size: resized larger or smaller (as a drag of its
// frame asks) it stays, every control inside it; the next request sizes it
// anew to its own content.
TEST(RequestWindow, KeepsTheSizeOfItsContent) {
  auto doc = legacytest::MemoryDoc(
      "SETUP 2 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 2 0\nDATA1 12 01 00 02 00 00 00 40\nACK\nOUT 2 0\nDATA1\nACK\n"
      "SETUP 2 0\nDATA0 00 09 01 00 00 00 00 00\nACK\nIN 2 0\nDATA1\nACK\n");
  CDravoDefinitions definitions({std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/"});
  CUsbRequestDlg window(nullptr, *doc, definitions, nullptr, 768);
  auto check = [&window](const char* what) {
    SCOPED_TRACE(what);
    QRect content;
    for (std::uint32_t id : {CUsbRequestDlg::kSetupEdit, CUsbRequestDlg::kDataEdit,
                             static_cast<std::uint32_t>(platform::IDOK), CUsbRequestDlg::kNext,
                             CUsbRequestDlg::kPrevious})
      if (QWidget* w = window.GetDlgItem(id); w != nullptr && w->isVisibleTo(&window)) content |= w->geometry();
    const QSize planned(content.right() + 1 + 10, content.bottom() + 1 + 10);
    EXPECT_EQ(window.size(), planned);
    for (const QSize asked : {planned * 2, planned / 2}) {
      window.resize(asked);
      EXPECT_EQ(window.size(), planned) << asked.width() << "x" << asked.height();
    }
    EXPECT_TRUE(window.rect().contains(content));
  };
  window.ShowDecoded(0, 2500, false, 0);
  check("a request with data");
  window.ShowDecoded(9, 2500, false, 0);
  check("a request without data");
}
